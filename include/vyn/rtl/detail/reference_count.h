#pragma once
// The one reference count of the module's objects: the base of the internal
// objects, the construction template of the factory-made objects and the
// event subscription sink each keep one.

#include <atomic>
#include <cstdint>

#include "vyn/rtl/config.h"

namespace vyn {
namespace detail {

class ReferenceCount {
public:
    // Internal objects start at 0 (their creator takes the first reference),
    // factory-made ones at 1 (the creating routine's).
    explicit constexpr ReferenceCount(std::uint32_t initial) : m_count(initial) {}
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    // AddRef: answers the new count. Relaxed: taking a reference publishes nothing.
    std::uint32_t Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Release: answers the new count; at 0 the caller destroys the object,
    // after PinForDestruction. Acquire-release, so that whoever sees 0 also
    // sees every other holder's last writes to the object.
    std::uint32_t Remove() {
        const std::uint32_t before = m_count.fetch_sub(1, std::memory_order_acq_rel);
        // A release at 0 gives back a reference nobody held: the object is
        // gone already or the books are wrong.
        VYN_DEBUG_ASSERT(before != 0);
        return before - 1;
    }

    // Run once the count has reached 0, just before the object is destroyed:
    // a reference taken and dropped by the destructor itself then brings the
    // count back to 1, not to 0 a second time, and the object is not freed twice.
    void PinForDestruction() { m_count.store(1, std::memory_order_relaxed); }

    // Whether anyone holds a reference now.
    bool Held() const noexcept { return m_count.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<std::uint32_t> m_count;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a reference count must be lock-free");

}  // namespace detail
}  // namespace vyn

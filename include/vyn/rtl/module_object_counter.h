#pragma once
// The module's one count of live objects: every framework object, every object
// made by a factory and every factory object adds 1 while it lives. The module
// may be unloaded exactly when the count is 0.
//
// Only the object bases and the factory construction path change it; an
// implementation class never touches it itself, so nothing is counted twice.

#include <atomic>
#include <cstdint>

namespace vyn {

class ModuleObjectCounter {
public:
    // Locked additions: the host may create and release objects from any thread.
    static std::uint32_t Increment() { return s_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Release order so that the object's last writes are visible to whoever
    // then sees 0 and unloads the module.
    static std::uint32_t Decrement() { return s_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    static std::uint32_t Value() { return s_count.load(std::memory_order_acquire); }

private:
    // Constant-initialised: no constructor runs before the image's own start-up.
    static inline std::atomic<std::uint32_t> s_count{0};
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the live-object count must be lock-free");

inline std::uint32_t IncrementModuleObjectCount() {
    return ModuleObjectCounter::Increment();
}

// Used by the factory construction path when a constructor throws.
inline std::uint32_t DecrementModuleObjectCount() {
    return ModuleObjectCounter::Decrement();
}

}  // namespace vyn

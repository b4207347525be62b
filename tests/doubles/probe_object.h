#pragma once
// Probe interfaces and a plain internal object over any of them, for tests of
// object plumbing (interface maps, holders, chains, casts). Each probe
// interface has one operation, Tag, that answers the interface's own id through
// its own sub-object, so a test can tell which sub-object it was handed.

#include <cstdint>

#include "vyn/rtl/object_wrapper.h"

namespace doubles {

template <vyn::iid_t Id>
struct IProbe : vyn::IObject {
    static constexpr vyn::iid_t IID = Id;
    virtual vyn::iid_t VYN_CALL Tag() = 0;
};

template <class Interface>
struct Tagged : Interface {
    vyn::iid_t VYN_CALL Tag() override { return Interface::IID; }
};

// Counts its destructions in a counter that the test owns.
template <class... Interfaces>
class ProbeObject final : public vyn::PlainObjectWrapper<Tagged<Interfaces>...> {
public:
    explicit ProbeObject(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~ProbeObject() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }

private:
    int* m_destroyed;
};

// The object's count, read without changing it; the object must be alive.
template <class Interface>
std::uint32_t RefCount(Interface* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace doubles

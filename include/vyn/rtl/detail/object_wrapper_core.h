#pragma once
// The reference counting and interface map that both variants of the framework
// base share. Include vyn/rtl/object_wrapper.h, not this file.

#include <cstdint>
#include <utility>

#include "vyn/rtl/detail/interface_map.h"
#include "vyn/rtl/detail/reference_count.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/object.h"

namespace vyn {
namespace detail {

template <class... Interfaces>
constexpr bool DistinctInterfaceIds() {
    const iid_t ids[] = {Interfaces::IID...};
    for (std::size_t i = 0; i < sizeof...(Interfaces); ++i) {
        if (ids[i] == IObject::IID) {
            return false;
        }
        for (std::size_t j = i + 1; j < sizeof...(Interfaces); ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}

// Services: what the base holds between the interface table pointers and the
// reference count (nothing for the plain variant).
template <class Services, class... Interfaces>
class ObjectWrapperCore : public Interfaces..., public Services {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
    static_assert(DistinctInterfaceIds<Interfaces...>(), "interface ids must be distinct and not 0");

public:
    using interface_list = InterfaceList<Interfaces...>;
    using primary_interface = typename InterfaceMap<interface_list>::primary_type;

    ObjectWrapperCore(const ObjectWrapperCore&) = delete;
    ObjectWrapperCore& operator=(const ObjectWrapperCore&) = delete;

    std::uint32_t VYN_CALL AddRef() final { return m_refCount.Add(); }

    std::uint32_t VYN_CALL Release() final {
        const std::uint32_t count = m_refCount.Remove();
        if (count == 0) {
            m_refCount.PinForDestruction();
            delete this;
        }
        // The object may be gone: only the local copy is read from here on.
        return count;
    }

    result_t VYN_CALL QueryInterface(iid_t iid, void** out) final { return QueryInterfaceMap(iid, out); }

    // The implementation class's destructor has run; the services (if any) are
    // released after this body, by the Services base.
    virtual ~ObjectWrapperCore() { ModuleObjectCounter::Decrement(); }

protected:
    // Services are acquired first: when that throws, nothing was counted.
    template <class... Args>
    explicit ObjectWrapperCore(Args&&... args) : Services(std::forward<Args>(args)...) {
        ModuleObjectCounter::Increment();
    }

    // The interface map, after the destructor in the primary table. Internal
    // objects leave the out pointer as it was on an id they lack.
    virtual result_t QueryInterfaceMap(iid_t iid, void** out) {
        return InterfaceMap<interface_list>::template QueryInterface<UnknownIdPolicy::kLeaveOut>(this, iid,
                                                                                                 out);
    }

private:
    // A new object starts at 0; its creator takes the first reference.
    ReferenceCount m_refCount{0};
};

}  // namespace detail
}  // namespace vyn

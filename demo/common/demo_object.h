#pragma once
// The reference-counted base of every object the demo engines and the demo
// host hand across the module's interfaces. The demo is a product of its own
// beside the module: its objects are not counted in the module's live-object
// counter, each product keeps its own count (DemoLiveObjects).
//
//   class Io final : public demo::Object<IIO, IFileDescriptor> { ... };
//   vyn::objptr_t<IIO> io(new Io(...));   // count 0 -> 1 by its creator
//
// An id the object lacks clears the out pointer and answers
// vyn::eInterfaceNotSupported, as objects handed to another product should.

#include <cstdint>

#include "vyn/rtl/detail/interface_map.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/objptr.h"

namespace demo {

// Objects of the demo alive in this image (or this process): the leak report
// of the demo host reads it after everything is released.
std::uint32_t DemoLiveObjects();
void CountDemoObject(int delta);

template <class... Interfaces>
class Object : public Interfaces... {
public:
    using interface_list = vyn::InterfaceList<Interfaces...>;
    using primary = typename vyn::detail::InterfaceMap<interface_list>::primary_type;

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    std::uint32_t VYN_CALL AddRef() override { return __atomic_add_fetch(&m_count, 1, __ATOMIC_SEQ_CST); }
    std::uint32_t VYN_CALL Release() override {
        const std::uint32_t left = __atomic_sub_fetch(&m_count, 1, __ATOMIC_SEQ_CST);
        if (left == 0) {
            // A release from inside the destructor must not free twice.
            m_count = 1;
            delete this;
        }
        return left;
    }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        return vyn::detail::InterfaceMap<interface_list>::template QueryInterface<vyn::UnknownIdPolicy::kClearOut>(
            this, iid, out);
    }

    primary* AsPrimary() { return static_cast<primary*>(this); }

protected:
    Object() { CountDemoObject(1); }
    virtual ~Object() { CountDemoObject(-1); }

private:
    std::uint32_t m_count = 0;
};

// Asks an object for another of its interfaces; null when it has none.
template <class Interface>
vyn::objptr_t<Interface> Query(vyn::IObject* object) {
    Interface* found = nullptr;
    if (object == nullptr ||
        VYN_FAILED(object->QueryInterface(Interface::IID, reinterpret_cast<void**>(&found))) ||
        found == nullptr) {
        return {};
    }
    return vyn::objptr_t<Interface>::Adopt(found);
}

// Asks a service locator for an interface; null when it serves none.
template <class Interface, class Locator>
vyn::objptr_t<Interface> Service(Locator* locator) {
    Interface* found = nullptr;
    if (locator == nullptr ||
        VYN_FAILED(locator->GetInterface(Interface::IID, 0, reinterpret_cast<void**>(&found))) ||
        found == nullptr) {
        return {};
    }
    return vyn::objptr_t<Interface>::Adopt(found);
}

}  // namespace demo

#pragma once
// vyn::ServiceLocatorChain: a service locator of the module's own that answers a
// few interface ids with objects it is handed and passes every other request on
// to a parent locator (usually the one the host gave).
//
//   vyn::ServiceLocatorChain<IIOContextFactory, IInterruptChecker, IEngineNotification>
//       m_locator{this_as_factory, this_as_checker, this_as_notification, GetServiceLocator()};
//   engine->Start(&m_locator, ...);
//
// The chain is a row of layers, one per interface, tried strictly in order; the
// first layer whose id matches answers, even when a later layer or the parent
// could too. A layer with a null pointer is transparent.
//
// Layers are not reference counted and hold no references: AddRef and Release
// do nothing. The owner of a chain (an object's member, or the stack) must
// outlive every user of it and every object the chain hands out references of.

#include <cstdint>

#include "vyn/rtl/object.h"
#include "vyn/rtl/service_locator.h"

namespace vyn {
namespace detail {

// What every layer answers as an object: itself, uncounted.
class LocatorLayer : public IServiceLocator {
public:
    std::uint32_t VYN_CALL AddRef() final { return 0; }
    std::uint32_t VYN_CALL Release() final { return 0; }
    // Only the layer itself: its map does not reach the objects it holds.
    result_t VYN_CALL QueryInterface(iid_t iid, void** out) final {
        if (iid == IObject::IID || iid == IServiceLocator::IID) {
            *out = static_cast<IServiceLocator*>(this);
            return sOk;
        }
        *out = nullptr;
        return eInterfaceNotSupported;
    }

protected:
    LocatorLayer() = default;
    LocatorLayer(const LocatorLayer&) = delete;
    LocatorLayer& operator=(const LocatorLayer&) = delete;
    ~LocatorLayer() = default;

    // The held object is asked by id alone; the parameter belongs to the parent.
    // A held object that lacks the id ends the search: the parent is not asked.
    template <class Interface>
    static result_t AskHeld(Interface* held, iid_t iid, void** out) {
        const result_t result = held->QueryInterface(iid, out);
        if (result == eInterfaceNotSupported) {
            *out = nullptr;
        }
        return result;
    }

    static result_t AskParent(IServiceLocator* parent, iid_t iid, std::uint64_t parameter, void** out) {
        if (parent == nullptr) {
            *out = nullptr;
            return eInterfaceNotSupported;
        }
        const result_t result = parent->GetInterface(iid, parameter, out);
        if (result == eInterfaceNotSupported) {
            *out = nullptr;
        }
        return result;
    }
};

}  // namespace detail

template <class... Interfaces>
class ServiceLocatorChain;

// The last layer: its interface, then the parent.
template <class Interface>
class ServiceLocatorChain<Interface> final : public detail::LocatorLayer {
public:
    ServiceLocatorChain(Interface* held, IServiceLocator* parent) : m_held(held), m_parent(parent) {}

    result_t VYN_CALL GetInterface(iid_t iid, std::uint64_t parameter, void** out) override {
        if (m_held != nullptr && iid == Interface::IID) {
            return AskHeld(m_held, iid, out);
        }
        return AskParent(m_parent, iid, parameter, out);
    }

private:
    Interface* m_held;          // not owned
    IServiceLocator* m_parent;  // not owned
};

// A layer followed by the rest of the chain, in the same object.
template <class Interface, class Next, class... Rest>
class ServiceLocatorChain<Interface, Next, Rest...> final : public detail::LocatorLayer {
public:
    ServiceLocatorChain(Interface* held, Next* next, Rest*... rest, IServiceLocator* parent)
        : m_held(held), m_next(next, rest..., parent) {}

    result_t VYN_CALL GetInterface(iid_t iid, std::uint64_t parameter, void** out) override {
        if (m_held != nullptr && iid == Interface::IID) {
            return AskHeld(m_held, iid, out);
        }
        return m_next.GetInterface(iid, parameter, out);
    }

private:
    Interface* m_held;  // not owned
    ServiceLocatorChain<Next, Rest...> m_next;
};

}  // namespace vyn

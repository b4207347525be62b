#pragma once
// The factory an engine module hands out through its factory getter: one
// class, whose objects are made with the locator given to CreateInstance.

#include "demo/common/demo_object.h"
#include "vyn/rtl/object_factory.h"
#include "vyn/rtl/service_locator.h"

namespace demo {

template <class Made>
class EngineFactory final : public Object<vyn::IObjectFactory> {
public:
    vyn::result_t VYN_CALL CreateInstance(vyn::IServiceLocator* locator, vyn::iid_t iid, void** out) override try {
        if (locator == nullptr || out == nullptr) {
            return vyn::eInvalidArgument;
        }
        *out = nullptr;
        vyn::objptr_t<typename Made::primary> made((new Made(locator))->AsPrimary());
        return made->QueryInterface(iid, out);
    } catch (...) {
        return vyn::eOutOfMemory;
    }
};

// The body of an engine module's factory getter: the factory of Made for its
// class id, vyn::eNotImplemented and a null factory for any other.
template <class Made>
vyn::result_t GetEngineFactory(vyn::clsid_t asked, vyn::clsid_t served, vyn::IObjectFactory** factory) try {
    if (factory == nullptr) {
        return vyn::eInvalidArgument;
    }
    *factory = nullptr;
    if (asked != served) {
        return vyn::eNotImplemented;
    }
    vyn::objptr_t<vyn::IObjectFactory> made(new EngineFactory<Made>());
    *factory = made.Detach();
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo

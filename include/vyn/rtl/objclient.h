#pragma once
// Interface acquisition: asking a service locator for an interface by its type
// (throwing and returning forms), asking an object for another interface
// (vyn::query_interface_cast), and the holders through which objects keep the
// host's three services.
//
//   auto tracer = vyn::GetInterface<vyn::ITracer>(locator);   // throws on failure
//   vyn::objptr_t<IRegistry> registry;
//   if (VYN_FAILED(vyn::GetInterface(locator, registry.Ref()))) ...
//
// A locator that answers success but hands back no pointer is answered as
// vyn::eUnexpected: the pointer would be called through next.

#include <cstdint>

#include "vyn/rtl/error_handling/exception_conversion.h"
#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/service_locator.h"
#include "vyn/rtl/tracer.h"

namespace vyn {

// Returning form: the request for the holder's interface type; the code says
// whether *out now holds a reference.
template <class Interface>
result_t GetInterface(IServiceLocator* locator, Interface** out) {
    *out = nullptr;
    const result_t result = locator->GetInterface(Interface::IID, 0, AsOut(out));
    if (VYN_SUCCEEDED(result) && *out == nullptr) {
        return eUnexpected;
    }
    return result;
}

// Throwing form: vyn::GetInterfaceException with the locator's code.
template <class Interface>
objptr_t<Interface> GetInterface(IServiceLocator* locator, std::uint64_t parameter = 0) {
    objptr_t<Interface> holder;
    result_t result = locator->GetInterface(Interface::IID, parameter, AsOut(holder.Ref()));
    if (VYN_SUCCEEDED(result) && !holder) {
        result = eUnexpected;
    }
    if (VYN_FAILED(result)) {
        // Whatever a failing locator may have stored is released with the holder.
        throw GetInterfaceException(Interface::IID, kGetInterfaceSourceFile, kGetInterfaceLine, result);
    }
    return holder;
}

// Empties target, then asks source for the target's interface. A null source
// answers vyn::sOk with target left empty.
template <class Target, class Source>
result_t query_interface_cast(Source* source, objptr_t<Target>& target) {
    // The source may be reachable only through target: keep it alive while
    // target lets go of it.
    objptr_t<Source> keep(source);
    target.Reset();
    if (source == nullptr) {
        return sOk;
    }
    return source->QueryInterface(Target::IID, AsOut(target.Ref()));
}

template <class Target, class Source>
result_t query_interface_cast(const objptr_t<Source>& source, objptr_t<Target>& target) {
    return query_interface_cast(source.Get(), target);
}

// The host's allocator, one reference kept.
class AllocatorClient {
public:
    explicit AllocatorClient(IServiceLocator* locator) : m_allocator(GetInterface<IAllocator>(locator)) {}

    IAllocator* GetAllocator() const { return m_allocator.Get(); }

private:
    objptr_t<IAllocator> m_allocator;
};

// The host's tracer, then the locator itself; released locator first.
class LocatorClient {
public:
    explicit LocatorClient(IServiceLocator* locator)
        : m_tracer(GetInterface<ITracer>(locator)), m_locator(locator) {}

    ITracer* GetTracer() const { return m_tracer.Get(); }
    IServiceLocator* GetServiceLocator() const { return m_locator.Get(); }

private:
    objptr_t<ITracer> m_tracer;
    objptr_t<IServiceLocator> m_locator;
};

// The three host services as an object holds them: allocator, tracer, locator,
// acquired in that order and released in the reverse one. When an acquisition
// throws, what was acquired before it is released and the exception leaves.
class ServiceMembers : public AllocatorClient, public LocatorClient {
public:
    explicit ServiceMembers(IServiceLocator* locator) : AllocatorClient(locator), LocatorClient(locator) {}
    ServiceMembers(const ServiceMembers&) = delete;
    ServiceMembers& operator=(const ServiceMembers&) = delete;

    // The catch dispatch of this object's operations, with its own tracer:
    //   result_t VYN_CALL Op() override try { ... } catch (...) { return HandleException(); }
    result_t HandleException() const { return ::vyn::ManageException(GetTracer(), kTraceError, nullptr); }
};

}  // namespace vyn

#pragma once
// vyn::ObjectWrapper: the framework base of every internal implementation
// class. Declare the interfaces once; the base gives AddRef, Release,
// QueryInterface (id 0 and each listed id, in sub-object order, the first being
// the primary interface), the virtual destructor and the live-object count.
//
//   class Session final : public vyn::ObjectWrapper<IYields, IIOContextFactory> {
//   public:
//       explicit Session(vyn::IServiceLocator* locator) : ObjectWrapper(locator) {}
//       result_t VYN_CALL Yield() override try { ...; return vyn::sOk; }
//                                          catch (...) { return HandleException(); }
//   };
//   vyn::objptr_t<IYields> session(new Session(locator));   // count 0 -> 1 by its creator
//
// The service variant (vyn::ObjectWrapper) takes the allocator and the tracer
// from the locator given to its constructor and keeps the locator; they are
// GetAllocator(), GetTracer() and GetServiceLocator(), and HandleException()
// ends an operation in the catch dispatch with that tracer. When the locator
// cannot give one of them the constructor throws vyn::GetInterfaceException,
// nothing stays acquired and nothing was counted. The plain variant
// (vyn::PlainObjectWrapper) holds only the count; its HandleException()
// converts without tracing.
//
// Internal objects are made with operator new and start with a count of 0: the
// creator's AddRef (usually by storing it in a vyn::objptr_t) takes the first
// reference, the Release that brings it back to 0 destroys it (so a
// constructor must not take and drop a reference to its own object). On an id
// they lack they answer vyn::eInterfaceNotSupported and leave the out pointer
// as it was, so callers clear it first (vyn::objptr_t::Ref does).
//
// Objects created by a factory for the host do not derive from this base; they
// use vyn::ModuleClass of vyn/rtl/object_factory.h, which counts them once.

#include "vyn/rtl/detail/object_wrapper_core.h"
#include "vyn/rtl/error_handling/exception_conversion.h"
#include "vyn/rtl/objclient.h"
#include "vyn/rtl/objptr.h"

namespace vyn {

// Service variant: allocator, tracer and locator, then the reference count.
template <class... Interfaces>
class ObjectWrapper : public detail::ObjectWrapperCore<ServiceMembers, Interfaces...> {
protected:
    explicit ObjectWrapper(IServiceLocator* locator)
        : detail::ObjectWrapperCore<ServiceMembers, Interfaces...>(locator) {}
};

namespace detail {
struct NoServices {
    // No tracer at hand: the exception in flight becomes its code, untraced.
    static result_t HandleException() { return ExceptionToResultCode(); }
};
}  // namespace detail

// Plain variant: the reference count only.
template <class... Interfaces>
class PlainObjectWrapper : public detail::ObjectWrapperCore<detail::NoServices, Interfaces...> {
protected:
    PlainObjectWrapper() = default;
};

}  // namespace vyn

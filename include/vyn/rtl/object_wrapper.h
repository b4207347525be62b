#pragma once
// vyn::ObjectWrapper: the framework base of every internal implementation
// class. Declare the interfaces once; the base gives AddRef, Release,
// QueryInterface (id 0 and each listed id, in sub-object order, the first being
// the primary interface), the virtual destructor and the live-object count.
//
//   class Session final : public vyn::PlainObjectWrapper<IYields, IIOContextFactory> {
//   public:
//       result_t VYN_CALL Yield() override try { ...; return vyn::sOk; }
//                                          catch (...) { return vyn::ExceptionToResultCode(); }
//   };
//   vyn::objptr_t<IYields> session(new Session);   // count 0 -> 1 by its creator
//
// Internal objects are made with operator new and start with a count of 0: the
// creator's AddRef (usually by storing it in a vyn::objptr_t) takes the first
// reference, the Release that brings it back to 0 destroys it. On an id they
// lack they answer vyn::eInterfaceNotSupported and leave the out pointer as it
// was, so callers clear it first (vyn::objptr_t::Ref does).
//
// Objects created by a factory for the host do not derive from this base; they
// use vyn::ModuleClass of vyn/rtl/object_factory.h, which counts them once.

#include "vyn/rtl/detail/object_wrapper_core.h"

namespace vyn {

// Plain variant: the reference count only.
template <class... Interfaces>
class PlainObjectWrapper : public detail::ObjectWrapperCore<detail::NoServices, Interfaces...> {
protected:
    PlainObjectWrapper() = default;
};

}  // namespace vyn

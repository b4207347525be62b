#pragma once
// Object factories: how the host (or the module itself) creates an object of a
// class id, and how the module builds the objects it hands the host.
//
// A class that a factory creates for the host derives from vyn::ModuleClass
// over its interfaces (the first is the primary one) and takes the locator in
// its constructor; it holds the host's three services as members and
// implements only its interfaces' own operations:
//
//   class FileMatcher : public vyn::ModuleClass<IFileMatcher, IFileMatcherSetup> {
//   public:
//       explicit FileMatcher(vyn::IServiceLocator* locator) : ModuleClass(locator) {}
//       result_t VYN_CALL Match(...) override try { ... } catch (...) { return HandleException(); }
//   };
//   // in the factory's CreateInstance:
//   return vyn::CreateObjectInstance<FileMatcher>(locator, iid, out);
//
// vyn::ConstructObject places vyn::ConstructedObject<T> (T followed by its
// reference count, born at 1) in a block of the host's allocator and counts it
// once in vyn::ModuleObjectCounter; its final Release runs vyn::DestroyObject,
// which gives the block back to the same allocator. Such a class must not
// derive from vyn::ObjectWrapper: the object would be counted twice.
// The object operations come from the template, which is not yet in place
// while T's constructor runs and no longer while its destructor runs: neither
// may call AddRef, Release or QueryInterface on the object itself (work that
// needs the finished object belongs in a step after construction).
//
// vyn::CreateInstanceDirect creates an object through a factory getter (the
// shape of the module export and of a loaded engine module's export) in one call.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "vyn/rtl/detail/interface_map.h"
#include "vyn/rtl/detail/object_wrapper_core.h"
#include "vyn/rtl/detail/reference_count.h"
#include "vyn/rtl/error_handling/exception_conversion.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objclient.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/service_locator.h"

namespace vyn {

struct IObjectFactory : IObject {
    static constexpr iid_t IID = 0x80077a33;
    // Creates one object of the factory's class and answers its interface iid
    // with one reference for the caller.
    virtual result_t VYN_CALL CreateInstance(IServiceLocator* locator, iid_t iid, void** out) = 0;
};

// The factory getter: the locator of the caller, a class id, the factory out.
using FactoryGetter = result_t(VYN_CALL*)(IServiceLocator* locator, clsid_t clsid, IObjectFactory** factory);

// The context text of every construction failure traced by the module.
constexpr const char* kObjectConstructionContext = "Exception during object construction: ";

// Asks getter for the factory of clsid, then the factory for one object. A
// getter or factory that answers success without a pointer is answered
// vyn::eUnexpected: the caller would call through it next.
inline result_t CreateInstanceDirect(FactoryGetter getter, IServiceLocator* locator, iid_t iid, clsid_t clsid,
                                     void** out) {
    objptr_t<IObjectFactory> factory;
    const result_t found = getter(locator, clsid, factory.Ref());
    if (VYN_FAILED(found)) {
        return found;
    }
    if (!factory) {
        return eUnexpected;
    }
    const result_t created = factory->CreateInstance(locator, iid, out);
    if (VYN_SUCCEEDED(created) && *out == nullptr) {
        return eUnexpected;
    }
    return created;
}

// The same, for the interface type of the caller's holder: ..., clsid, holder.Ref().
template <class Interface>
result_t CreateInstanceDirect(FactoryGetter getter, IServiceLocator* locator, clsid_t clsid,
                              Interface** out) {
    return CreateInstanceDirect(getter, locator, Interface::IID, clsid, AsOut(out));
}

// The base of a factory-created class: its interfaces and the host's services,
// no reference count (vyn::ConstructedObject adds it).
template <class... Interfaces>
class ModuleClass : public Interfaces..., public ServiceMembers {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
    static_assert(detail::DistinctInterfaceIds<Interfaces...>(), "interface ids must be distinct and not 0");

public:
    using interface_list = InterfaceList<Interfaces...>;

protected:
    explicit ModuleClass(IServiceLocator* locator) : ServiceMembers(locator) {}
    ~ModuleClass() = default;
};

template <class T>
class ConstructedObject;

namespace detail {
// A class whose object keeps itself alive through a link of its own (the
// owner of an event subscription, vyn/rtl/event_subscription.h) provides
//   bool HoldsReleaseLink() const;  whether the link holds a reference now
//   void BreakReleaseLink();        gives the link up; may release that reference
// and its final Release breaks the link first.
template <class T, class = void>
struct HasReleaseLink : std::false_type {};
template <class T>
struct HasReleaseLink<T, std::void_t<decltype(std::declval<const T&>().HoldsReleaseLink()),
                                     decltype(std::declval<T&>().BreakReleaseLink())>> : std::true_type {};
}  // namespace detail

// The final release of a factory-made object.
template <class T>
void DestroyObject(ConstructedObject<T>* object) {
    // The object holds the allocator its block came from: keep it past the
    // object's own destruction.
    objptr_t<IAllocator> allocator(object->GetAllocator());
    object->~ConstructedObject<T>();
    ModuleObjectCounter::Decrement();
    allocator->Free(object);
}

// The construction template: T, then its reference count. It supplies the
// object operations; an id the class lacks clears the out pointer.
template <class T>
class ConstructedObject final : public T {
public:
    explicit ConstructedObject(IServiceLocator* locator) : T(locator) {}
    ConstructedObject(const ConstructedObject&) = delete;
    ConstructedObject& operator=(const ConstructedObject&) = delete;

    std::uint32_t VYN_CALL AddRef() override { return m_refCount.Add(); }

    std::uint32_t VYN_CALL Release() override {
        const std::uint32_t count = m_refCount.Remove();
        if constexpr (detail::HasReleaseLink<T>::value) {
            if (this->HoldsReleaseLink()) {
                return ReleaseLinked(count);
            }
        }
        if (count == 0) {
            Destroy();
        }
        return count;
    }

    result_t VYN_CALL QueryInterface(iid_t iid, void** out) override {
        return detail::InterfaceMap<typename T::interface_list>::template QueryInterface<
            UnknownIdPolicy::kClearOut>(this, iid, out);
    }

private:
    void Destroy() {
        m_refCount.PinForDestruction();
        DestroyObject<T>(this);
    }

    // The Release of an object whose link holds one of its references, count
    // being the count after this Release. The link's reference is not shown
    // to callers.
    std::uint32_t ReleaseLinked(std::uint32_t count) {
        if (count > 1) {
            return count - 1;
        }
        if (count == 1) {
            // Only the link is left. Breaking it may give up that last
            // reference while the break is still running (and a source that
            // lets go of the sink but answers a failure would have it broken
            // twice): a reference of this call keeps the object whole until
            // the break is done, and its release destroys the object when
            // nothing else holds it.
            m_refCount.Add();
            this->BreakReleaseLink();
            if (m_refCount.Remove() == 0) {
                Destroy();
            }
            return 0;
        }
        this->BreakReleaseLink();
        Destroy();
        return 0;
    }

    // Born with the reference of the creating routine.
    detail::ReferenceCount m_refCount{1};
};

// Constructs one T in a block of the host's allocator, with a count of 1. When
// the locator gives no allocator its code is answered untraced; every other
// failure is traced through the locator's tracer and answered with its code.
template <class T>
result_t ConstructObject(IServiceLocator* locator, ConstructedObject<T>** out) {
    objptr_t<IAllocator> allocator;
    const result_t found = GetInterface(locator, allocator.Ref());
    if (VYN_FAILED(found)) {
        return found;
    }
    try {
        // The block holds the whole object: the class and the count after it.
        void* const block = allocator->Alloc(sizeof(ConstructedObject<T>));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        ModuleObjectCounter::Increment();
        try {
            *out = new (block) ConstructedObject<T>(locator);
        } catch (...) {
            ModuleObjectCounter::Decrement();
            allocator->Free(block);
            throw;
        }
        return sOk;
    } catch (...) {
        return ManageException(locator, kObjectConstructionContext);
    }
}

// How an object of T comes to be: vyn::ConstructObject, or a form that runs a
// step after construction.
template <class T>
using ObjectConstructor = result_t (*)(IServiceLocator* locator, ConstructedObject<T>** out);

// The CreateInstance of a factory of the module: construct, ask the new object
// for iid, drop the creation reference. An id the class lacks thus destroys the
// object at once and answers vyn::eInterfaceNotSupported.
template <class T, ObjectConstructor<T> Construct = &ConstructObject<T>>
result_t CreateObjectInstance(IServiceLocator* locator, iid_t iid, void** out) {
    if (out == nullptr) {
        return eInvalidArgument;
    }
    ConstructedObject<T>* object = nullptr;
    const result_t made = Construct(locator, &object);
    if (VYN_FAILED(made)) {
        return made;
    }
    const result_t result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

}  // namespace vyn

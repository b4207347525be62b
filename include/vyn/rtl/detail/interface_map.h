#pragma once
// The interface map shared by the object bases: an ordered list of interfaces,
// each one sub-object of the object, answered by id. Id 0 answers the primary
// (first) interface, which shares the object's address.
//
// A map tests at most three ids itself and hands every other id to the map of
// the next group of sub-objects; the last group answers "not supported". The
// answer is the same as that of one flat list, and it is a fixed sequence of
// comparisons: nothing is allocated, nothing is locked.

#include "vyn/rtl/object.h"

namespace vyn {

// What an object does with the out pointer when it lacks the id asked for.
enum class UnknownIdPolicy {
    // The module's internal objects: the out pointer stays as it was, so
    // callers clear it before asking.
    kLeaveOut,
    // Objects of the class table, factory objects and locator layers.
    kClearOut,
};

template <class... Interfaces>
struct InterfaceList {};

namespace detail {

template <class Interface, class Object>
bool AnswerIfMatch(Object* object, iid_t iid, void** out) {
    if (iid != Interface::IID) {
        return false;
    }
    Interface* sub = static_cast<Interface*>(object);
    sub->AddRef();
    *out = sub;
    return true;
}

// One group of the chain: its first three interfaces, then the next group.
template <class... Interfaces>
struct InterfaceGroup;

template <>
struct InterfaceGroup<> {
    template <class Object>
    static result_t Find(Object*, iid_t, void**) {
        return eInterfaceNotSupported;
    }
};

template <class I1>
struct InterfaceGroup<I1> {
    template <class Object>
    static result_t Find(Object* object, iid_t iid, void** out) {
        return AnswerIfMatch<I1>(object, iid, out) ? sOk : eInterfaceNotSupported;
    }
};

template <class I1, class I2>
struct InterfaceGroup<I1, I2> {
    template <class Object>
    static result_t Find(Object* object, iid_t iid, void** out) {
        return AnswerIfMatch<I1>(object, iid, out) || AnswerIfMatch<I2>(object, iid, out)
                   ? sOk
                   : eInterfaceNotSupported;
    }
};

template <class I1, class I2, class I3, class... Rest>
struct InterfaceGroup<I1, I2, I3, Rest...> {
    template <class Object>
    static result_t Find(Object* object, iid_t iid, void** out) {
        if (AnswerIfMatch<I1>(object, iid, out) || AnswerIfMatch<I2>(object, iid, out) ||
            AnswerIfMatch<I3>(object, iid, out)) {
            return sOk;
        }
        return InterfaceGroup<Rest...>::Find(object, iid, out);
    }
};

template <class List>
struct InterfaceMap;

template <class Primary, class... Others>
struct InterfaceMap<InterfaceList<Primary, Others...>> {
    using primary_type = Primary;

    template <UnknownIdPolicy policy, class Object>
    static result_t QueryInterface(Object* object, iid_t iid, void** out) {
        if (iid == IObject::IID) {
            Primary* primary = static_cast<Primary*>(object);
            primary->AddRef();
            *out = primary;
            return sOk;
        }
        const result_t result = InterfaceGroup<Primary, Others...>::Find(object, iid, out);
        if (result != sOk && policy == UnknownIdPolicy::kClearOut) {
            *out = nullptr;
        }
        return result;
    }
};

}  // namespace detail
}  // namespace vyn

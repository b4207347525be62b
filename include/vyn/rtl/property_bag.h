#pragma once
// Property bags: maps from 32-bit keys to variants that carry per-object and
// per-detection properties between the facade, the host and the engine
// modules. vyn::PropertyBag is the module's own bag; vyn::get and vyn::set
// read and write typed values through any bag.
//
//   vyn::PropertyBag bag;                    // lives in its owner's scope
//   vyn::set(&bag, 0x2000308, std::uint32_t{1});
//   std::uint32_t curable = 0;
//   if (vyn::get(&bag, 0x2000308, curable) == vyn::sOk) ...
//
// Every operation is called by outside modules: none lets an exception out,
// and a null pointer that would be written or read through is answered
// vyn::eInvalidArgument.

#include <cstddef>
#include <cstdint>
#include <map>

#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/object_wrapper.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/result_code.h"
#include "vyn/rtl/variant.h"

namespace vyn {

struct IPropertyEnumerator : IObject {
    static constexpr iid_t IID = 0xd7d72096;
    // Back to the first key.
    virtual result_t VYN_CALL Reset() = 0;
    // The current entry (key and value each only when its pointer is given),
    // then the next; vyn::eUnspecifiedError past the last key.
    virtual result_t VYN_CALL Next(std::uint32_t* key, variant* value) = 0;
    // n moves; vyn::sFalse when a move is tried at the end.
    virtual result_t VYN_CALL Skip(std::size_t n) = 0;
};

struct IPropertyBag : IObject {
    static constexpr iid_t IID = 0x3a4e9ae4;
    // Assigns the stored value to *value; vyn::eNotFound for an absent key.
    virtual result_t VYN_CALL Get(std::uint32_t key, variant* value) = 0;
    // Inserts or replaces the key's value.
    virtual result_t VYN_CALL Set(std::uint32_t key, const variant* value) = 0;
    // A new enumerator at the first key, with one reference for the caller.
    virtual result_t VYN_CALL CreateEnumerator(IPropertyEnumerator** enumerator) = 0;
    virtual result_t VYN_CALL GetCount(std::size_t* count) = 0;
};

class PropertyEnumerator;

// A local object: it lives in its owner's scope, its AddRef and Release do
// nothing, and whoever is handed it must not keep it past that call.
class PropertyBag final : public IPropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(const PropertyBag&) = delete;
    PropertyBag& operator=(const PropertyBag&) = delete;
    ~PropertyBag() = default;

    std::uint32_t VYN_CALL AddRef() override { return 0; }
    std::uint32_t VYN_CALL Release() override { return 0; }
    result_t VYN_CALL QueryInterface(iid_t iid, void** out) override;

    result_t VYN_CALL Get(std::uint32_t key, variant* value) override;
    result_t VYN_CALL Set(std::uint32_t key, const variant* value) override;
    result_t VYN_CALL CreateEnumerator(IPropertyEnumerator** enumerator) override;
    result_t VYN_CALL GetCount(std::size_t* count) override;

private:
    friend class PropertyEnumerator;
    // Ascending by key; inserting keeps every position an enumerator holds.
    std::map<std::uint32_t, variant> m_entries;
};

// Walks a bag in ascending key order; counted in the module's live objects.
class PropertyEnumerator final : public PlainObjectWrapper<IPropertyEnumerator> {
public:
    explicit PropertyEnumerator(PropertyBag* bag);
    ~PropertyEnumerator() override;

    result_t VYN_CALL Reset() override;
    result_t VYN_CALL Next(std::uint32_t* key, variant* value) override;
    result_t VYN_CALL Skip(std::size_t n) override;

private:
    PropertyBag* m_bag;
    std::map<std::uint32_t, variant>::iterator m_position;
};

// --- typed access -------------------------------------------------------------

namespace detail {

template <class T>
struct bag_value {
    static bool read(const variant& v, T& value) { return v.get(value); }
    static void write(variant& v, const T& value) { v.set<T>(value); }
};
template <>
struct bag_value<wstring_t> {
    static bool read(const variant& v, wstring_t& value) {
        if (v.wstring() == nullptr) {
            return false;
        }
        value = *v.wstring();
        return true;
    }
    static void write(variant& v, const wstring_t& value) { v.set_wstring(value); }
};
template <>
struct bag_value<string_t> {
    static bool read(const variant& v, string_t& value) {
        if (v.string() == nullptr) {
            return false;
        }
        value = *v.string();
        return true;
    }
    static void write(variant& v, const string_t& value) { v.set_string(value); }
};

}  // namespace detail

// Reads the key's value as T (an unsigned 32-bit value is tag 9): 0 and the
// value; vyn::eInvalidType with value unchanged when the stored tag is
// another; the bag's own code when it has no such key (vyn::eNotFound) or
// fails. A copied string value may throw std::bad_alloc.
template <class T>
result_t get(IPropertyBag* bag, std::uint32_t key, T& value) {
    if (bag == nullptr) {
        return eInvalidArgument;
    }
    variant stored;
    const result_t result = bag->Get(key, &stored);
    if (result != sOk) {
        return result;
    }
    return detail::bag_value<T>::read(stored, value) ? sOk : eInvalidType;
}

template <class T>
result_t get(const objptr_t<IPropertyBag>& bag, std::uint32_t key, T& value) {
    return get(bag.Get(), key, value);
}

// Stores value under the key with T's tag; the bag's code.
template <class T>
result_t set(IPropertyBag* bag, std::uint32_t key, const T& value) {
    if (bag == nullptr) {
        return eInvalidArgument;
    }
    variant stored;
    detail::bag_value<T>::write(stored, value);
    return bag->Set(key, &stored);
}

template <class T>
result_t set(const objptr_t<IPropertyBag>& bag, std::uint32_t key, const T& value) {
    return set(bag.Get(), key, value);
}

}  // namespace vyn

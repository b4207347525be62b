#include "vyn/rtl/property_bag.h"

#include "vyn/rtl/error_handling/exception_conversion.h"

namespace vyn {

// The bag holds no tracer: what its operations throw (a variant copy that
// runs out of memory or length) becomes its code untraced.

result_t VYN_CALL PropertyBag::QueryInterface(iid_t iid, void** out) {
    if (out == nullptr) {
        return eInvalidArgument;
    }
    if (iid == IObject::IID || iid == IPropertyBag::IID) {
        *out = static_cast<IPropertyBag*>(this);
        return sOk;
    }
    *out = nullptr;
    return eInterfaceNotSupported;
}

result_t VYN_CALL PropertyBag::Get(std::uint32_t key, variant* value) try {
    if (value == nullptr) {
        return eInvalidArgument;
    }
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return eNotFound;
    }
    *value = it->second;
    return sOk;
} catch (...) {
    return ManageException();
}

result_t VYN_CALL PropertyBag::Set(std::uint32_t key, const variant* value) try {
    if (value == nullptr) {
        return eInvalidArgument;
    }
    // Copied before the bag changes, then swapped in: a copy that fails
    // leaves the key absent or holding its old value, and the old value goes
    // with the copy. The stored variant stays where it is, so an enumerator
    // positioned on the key keeps its place.
    variant copy(*value);
    m_entries.try_emplace(key).first->second.swap(copy);
    return sOk;
} catch (...) {
    return ManageException();
}

result_t VYN_CALL PropertyBag::CreateEnumerator(IPropertyEnumerator** enumerator) try {
    if (enumerator == nullptr) {
        return eInvalidArgument;
    }
    // *enumerator is written only once the allocation has succeeded.
    objptr_t<IPropertyEnumerator> created(new PropertyEnumerator(this));
    *enumerator = created.Detach();
    return sOk;
} catch (...) {
    return ManageException();
}

result_t VYN_CALL PropertyBag::GetCount(std::size_t* count) {
    if (count == nullptr) {
        return eInvalidArgument;
    }
    *count = m_entries.size();
    return sOk;
}

PropertyEnumerator::PropertyEnumerator(PropertyBag* bag) : m_bag(bag), m_position(bag->m_entries.begin()) {
    m_bag->AddRef();
}

PropertyEnumerator::~PropertyEnumerator() {
    m_bag->Release();
}

result_t VYN_CALL PropertyEnumerator::Reset() {
    m_position = m_bag->m_entries.begin();
    return sOk;
}

result_t VYN_CALL PropertyEnumerator::Next(std::uint32_t* key, variant* value) try {
    // The end is tested on the live map: an enumerator made on an empty bag stays at the end when
    // keys are added later, until Reset.
    if (m_position == m_bag->m_entries.end()) {
        return eUnspecifiedError;
    }
    if (value != nullptr) {
        // First, so that a failed copy leaves the position where it was.
        *value = m_position->second;
    }
    if (key != nullptr) {
        *key = m_position->first;
    }
    ++m_position;
    return sOk;
} catch (...) {
    return ManageException();
}

// With three entries and the position on the first, Skip(3) answers sOk and stops at the end,
// while Skip(4) makes the same three moves and answers sFalse.
result_t VYN_CALL PropertyEnumerator::Skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (m_position == m_bag->m_entries.end()) {
            return sFalse;
        }
        ++m_position;
    }
    return sOk;
}

}  // namespace vyn

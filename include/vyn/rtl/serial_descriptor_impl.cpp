/*
 * Gives serialization code uniform access to containers it knows only as untyped pointers, through
 * three accessors with the same five calls. One serves an array whose length and element size are
 * constants, one a vector of wide strings that can be resized, and the last refuses every call. A
 * reader sets the count first, then fetches each element's address by index and fills it in place.
 * The accessors keep no state between calls and cannot check that the pointer really is their kind
 * of container.
 */
#include "vyn/rtl/serial_descriptor.h"

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/error_handling/exception_conversion.h"
#include "vyn/rtl/vector.h"

namespace vyn {
namespace {

// Neither element kind of the framework's accessors is a record.
result_t NoElementType(const SerialTypeDescriptor** type) {
    if (type == nullptr) {
        return eInvalidArgument;
    }
    *type = nullptr;
    // Distinct from the bad-argument result: the question was valid, and the answer is that no
    // descriptor exists.
    return eNotFound;
}

result_t ElementSize(std::uint32_t* size, std::uint32_t value) {
    if (size == nullptr) {
        return eInvalidArgument;
    }
    *size = value;
    return sOk;
}

using string_vector = vector_t<wstring_t>;

}  // namespace

result_t VYN_CALL FixedArrayAccessor::SetCount(void* container, std::uint32_t count) const {
    if (container == nullptr) {
        return eInvalidArgument;
    }
    // The length cannot change, so this only confirms a match; a smaller count is refused just
    // like a larger one.
    return count == kCount ? sOk : eUnexpected;
}

result_t VYN_CALL FixedArrayAccessor::GetCount(const void* container, std::uint32_t* count) const {
    if (container == nullptr || count == nullptr) {
        return eInvalidArgument;
    }
    *count = kCount;
    return sOk;
}

// The offset is in bytes: index 2 gives the start plus twice kElementSize. An index equal to
// kCount is refused.
result_t VYN_CALL FixedArrayAccessor::GetElement(void* container, std::uint32_t index, void** element) const {
    if (container == nullptr || element == nullptr || index >= kCount) {
        return eInvalidArgument;
    }
    *element = static_cast<unsigned char*>(container) + index * kElementSize;
    return sOk;
}

result_t VYN_CALL FixedArrayAccessor::GetElementType(const SerialTypeDescriptor** type) const {
    return NoElementType(type);
}

result_t VYN_CALL FixedArrayAccessor::GetElementSize(std::uint32_t* size) const {
    return ElementSize(size, kElementSize);
}

// Resizing allocates; what it throws must not cross into the peer that asked.
result_t VYN_CALL StringVectorAccessor::SetCount(void* container, std::uint32_t count) const {
    if (container == nullptr) {
        return eInvalidArgument;
    }
    try {
        // Addresses from GetElement point into this vector, so fetch them again after a resize.
        static_cast<string_vector*>(container)->resize(count);
        return sOk;
    } catch (...) {
        return ManageException();
    }
}

result_t VYN_CALL StringVectorAccessor::GetCount(const void* container, std::uint32_t* count) const {
    if (container == nullptr || count == nullptr) {
        return eInvalidArgument;
    }
    *count = static_cast<std::uint32_t>(static_cast<const string_vector*>(container)->size());
    return sOk;
}

result_t VYN_CALL StringVectorAccessor::GetElement(void* container, std::uint32_t index,
                                                   void** element) const {
    if (container == nullptr || element == nullptr) {
        return eInvalidArgument;
    }
    auto* strings = static_cast<string_vector*>(container);
    // Checked against the current size: after SetCount(3), indexes 0 to 2 pass and 3 is refused.
    if (index >= strings->size()) {
        return eInvalidArgument;
    }
    *element = &(*strings)[index];
    return sOk;
}

result_t VYN_CALL StringVectorAccessor::GetElementType(const SerialTypeDescriptor** type) const {
    return NoElementType(type);
}

result_t VYN_CALL StringVectorAccessor::GetElementSize(std::uint32_t* size) const {
    // Size of the string object itself, whatever the length of its text.
    return ElementSize(size, sizeof(wstring_t));
}

// Arguments are ignored here and in the calls below, so outputs stay unwritten; check the result
// before reading them.
result_t VYN_CALL NullAccessor::SetCount(void*, std::uint32_t) const {
    return eNotSupported;
}
result_t VYN_CALL NullAccessor::GetCount(const void*, std::uint32_t*) const {
    return eNotSupported;
}
result_t VYN_CALL NullAccessor::GetElement(void*, std::uint32_t, void**) const {
    return eNotSupported;
}
result_t VYN_CALL NullAccessor::GetElementType(const SerialTypeDescriptor**) const {
    return eNotSupported;
}
result_t VYN_CALL NullAccessor::GetElementSize(std::uint32_t*) const {
    return eNotSupported;
}

}  // namespace vyn

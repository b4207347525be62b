#pragma once
// Constant metadata of plain record types: one type descriptor per type, one
// field table per type, the type operations through which generic code builds,
// copies and destroys a record it has no declaration of, and the accessors that
// reach the elements of vector and array fields.
//
// The metadata is read by outside modules that walk records by field name,
// type and offset, so every descriptor layout is fixed (checked below). All of
// it is constant-initialised: it is complete before any code of the module
// runs, and it never changes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

struct SerialTypeDescriptor;

namespace serial {

// Type codes of field values; a nested record's field carries the nested
// type's id instead.
constexpr std::uint32_t kTypeU8 = 0x0f;
constexpr std::uint32_t kTypeU32 = 0x12;
constexpr std::uint32_t kTypeU64 = 0x13;
constexpr std::uint32_t kTypeBool = 0x26;
constexpr std::uint32_t kTypeWideString = 0x40;

// Field kinds.
constexpr std::uint32_t kFieldValue = 0;
constexpr std::uint32_t kFieldVector = 0x2000;
constexpr std::uint32_t kFieldArray = 0x4000;
constexpr std::uint32_t kFieldNested = 0x20010000;
// The flags of the descriptor that ends a field table.
constexpr std::uint32_t kFieldTableEnd = 0xffffffff;

// The first word of every nested-type reference.
constexpr std::uint32_t kNestedKind = 2;

}  // namespace serial

// How a record of one type is built, copied and destroyed. One constant object
// per type; no object operations precede these.
class TypeOps {
public:
    // Builds a record at place as a copy of source, or as a default record
    // when source is null. Nothing happens when place is null.
    virtual void VYN_CALL construct(void* place, const void* source) const = 0;
    // A new record in a block of the allocator, built from source (a default
    // record without one); null when the allocation gave null.
    virtual void* VYN_CALL create(const void* source, IAllocator* allocator) const = 0;
    // Runs the record's destructor; its memory stays.
    virtual void VYN_CALL destroy(void* record) const = 0;
    virtual void VYN_CALL assign(const void* source, void* destination) const = 0;
    // Kept for the layout of the table; answers 0 for every type.
    virtual std::uint32_t VYN_CALL reserved() const = 0;
};

// Reaches the elements of one vector or array field. No object operations
// precede these.
class SerialAccessor {
public:
    virtual result_t VYN_CALL SetCount(void* container, std::uint32_t count) const = 0;
    virtual result_t VYN_CALL GetCount(const void* container, std::uint32_t* count) const = 0;
    virtual result_t VYN_CALL GetElement(void* container, std::uint32_t index, void** element) const = 0;
    // Writes the elements' descriptor, which is null for elements that are no
    // records; answers vyn::eNotFound then.
    virtual result_t VYN_CALL GetElementType(const SerialTypeDescriptor** type) const = 0;
    virtual result_t VYN_CALL GetElementSize(std::uint32_t* size) const = 0;
};

// The reference of a nested-record field to the nested type. The descriptor
// is reached through the place that holds its pointer, so tables may refer to
// each other in any order.
struct SerialNestedType {
    std::uint32_t kind;   // serial::kNestedKind
    std::uint32_t flags;  // serial::kFieldNested
    std::uint64_t size;   // of the nested record
    std::uint64_t reserved;
    const SerialTypeDescriptor* const* descriptor;
};

// One field, in declaration order; a table ends with flags serial::kFieldTableEnd.
struct SerialFieldDescriptor {
    std::uint32_t typeCode;
    const char* name;
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t size;  // 0 for a nested record
    std::uint32_t reserved0;
    std::uint64_t reserved1;
    // A SerialAccessor for vector and array fields, a SerialNestedType for
    // nested records, null otherwise.
    const void* link;
};

struct SerialTypeDescriptor {
    std::uint32_t id;
    const char* name;
    std::uint64_t size;
    const SerialFieldDescriptor* fields;
    const TypeOps* ops;
};

static_assert(sizeof(SerialNestedType) == 32 && offsetof(SerialNestedType, descriptor) == 24,
              "nested-type references are read by outside modules");
static_assert(sizeof(SerialFieldDescriptor) == 48 && offsetof(SerialFieldDescriptor, name) == 8 &&
                  offsetof(SerialFieldDescriptor, flags) == 16 &&
                  offsetof(SerialFieldDescriptor, offset) == 20 &&
                  offsetof(SerialFieldDescriptor, size) == 24 && offsetof(SerialFieldDescriptor, link) == 40,
              "field descriptors are read by outside modules");
static_assert(sizeof(SerialTypeDescriptor) == 40 && offsetof(SerialTypeDescriptor, name) == 8 &&
                  offsetof(SerialTypeDescriptor, size) == 16 &&
                  offsetof(SerialTypeDescriptor, fields) == 24 && offsetof(SerialTypeDescriptor, ops) == 32,
              "type descriptors are read by outside modules");

// The link of a field, seen as what its kind says it is.
inline const SerialAccessor* FieldAccessor(const SerialFieldDescriptor& field) {
    return field.flags == serial::kFieldVector || field.flags == serial::kFieldArray
               ? static_cast<const SerialAccessor*>(field.link)
               : nullptr;
}
inline const SerialNestedType* FieldNestedType(const SerialFieldDescriptor& field) {
    return field.flags == serial::kFieldNested ? static_cast<const SerialNestedType*>(field.link) : nullptr;
}

namespace detail {

// create() shared by every type: a record made without a source starts from
// zeroed memory, so no stale bytes of the block survive in it, and a block
// whose construction throws goes back to the allocator.
template <class Ops>
void* CreateRecord(const Ops& ops, std::size_t size, const void* source, IAllocator* allocator) {
    if (allocator == nullptr) {
        return nullptr;
    }
    void* block = allocator->Alloc(size);
    if (block == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        std::memset(block, 0, size);
    }
    try {
        ops.construct(block, source);
    } catch (...) {
        allocator->Free(block);
        throw;
    }
    return block;
}

}  // namespace detail

// The operations of a record that owns memory: its own constructors,
// assignment and destructor.
template <class T>
class RecordTypeOps final : public TypeOps {
public:
    constexpr RecordTypeOps() = default;

    void VYN_CALL construct(void* place, const void* source) const override {
        if (place == nullptr) {
            return;
        }
        if (source != nullptr) {
            ::new (place) T(*static_cast<const T*>(source));
        } else {
            ::new (place) T();
        }
    }
    void* VYN_CALL create(const void* source, IAllocator* allocator) const override {
        return detail::CreateRecord(*this, sizeof(T), source, allocator);
    }
    void VYN_CALL destroy(void* record) const override {
        if (record != nullptr) {
            static_cast<T*>(record)->~T();
        }
    }
    void VYN_CALL assign(const void* source, void* destination) const override {
        if (source != nullptr && destination != nullptr) {
            *static_cast<T*>(destination) = *static_cast<const T*>(source);
        }
    }
    std::uint32_t VYN_CALL reserved() const override { return 0; }
};

// The operations of a trivially copyable value: bytes are copied, nothing is
// destroyed. Without a source construct leaves the place as it is.
template <class T>
class PlainTypeOps final : public TypeOps {
public:
    constexpr PlainTypeOps() = default;

    void VYN_CALL construct(void* place, const void* source) const override {
        if (place != nullptr && source != nullptr) {
            std::memmove(place, source, sizeof(T));
        }
    }
    void* VYN_CALL create(const void* source, IAllocator* allocator) const override {
        return detail::CreateRecord(*this, sizeof(T), source, allocator);
    }
    void VYN_CALL destroy(void*) const override {}
    void VYN_CALL assign(const void* source, void* destination) const override {
        if (source != nullptr && destination != nullptr) {
            std::memmove(destination, source, sizeof(T));
        }
    }
    std::uint32_t VYN_CALL reserved() const override { return 0; }
};

// A fixed array of two 8-byte elements.
class FixedArrayAccessor final : public SerialAccessor {
public:
    static constexpr std::uint32_t kCount = 2;
    static constexpr std::uint32_t kElementSize = 8;

    constexpr FixedArrayAccessor() = default;
    result_t VYN_CALL SetCount(void* container, std::uint32_t count) const override;
    result_t VYN_CALL GetCount(const void* container, std::uint32_t* count) const override;
    result_t VYN_CALL GetElement(void* container, std::uint32_t index, void** element) const override;
    result_t VYN_CALL GetElementType(const SerialTypeDescriptor** type) const override;
    result_t VYN_CALL GetElementSize(std::uint32_t* size) const override;
};

// A framework vector of framework wide strings.
class StringVectorAccessor final : public SerialAccessor {
public:
    constexpr StringVectorAccessor() = default;
    // Surplus strings are destroyed, new ones are empty.
    result_t VYN_CALL SetCount(void* container, std::uint32_t count) const override;
    result_t VYN_CALL GetCount(const void* container, std::uint32_t* count) const override;
    result_t VYN_CALL GetElement(void* container, std::uint32_t index, void** element) const override;
    result_t VYN_CALL GetElementType(const SerialTypeDescriptor** type) const override;
    result_t VYN_CALL GetElementSize(std::uint32_t* size) const override;
};

// Answers vyn::eNotSupported to everything.
class NullAccessor final : public SerialAccessor {
public:
    constexpr NullAccessor() = default;
    result_t VYN_CALL SetCount(void* container, std::uint32_t count) const override;
    result_t VYN_CALL GetCount(const void* container, std::uint32_t* count) const override;
    result_t VYN_CALL GetElement(void* container, std::uint32_t index, void** element) const override;
    result_t VYN_CALL GetElementType(const SerialTypeDescriptor** type) const override;
    result_t VYN_CALL GetElementSize(std::uint32_t* size) const override;
};

}  // namespace vyn

#pragma once
// vyn::variant: the framework's tagged value, the value type of property bags.
// One 32-bit type tag and a 48-byte payload; the layout is shared with the host
// and the engine modules, which read and fill variants through property bags.
//
//   vyn::variant v;                 // tag 0, false
//   v.set<std::uint32_t>(7);        // tag 9
//   std::uint32_t n = 0;
//   if (v.get(n)) ...               // false when the tag is not 9
//   v.set_wstring(name);            // tag 15, a copy with name's allocator
//
// Copy and assignment follow the tag of the source: values are copied, an
// interface gains a reference, strings, byte vectors and typed objects are
// deep-copied with the source's allocator, and the pointer tags (0x4000 added
// to a tag) copy the pointer and never free it. A copy or assignment that
// throws leaves the destination holding a bool (tag 0), never a half-built
// payload.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/serial_descriptor.h"
#include "vyn/rtl/vector.h"

namespace vyn {

// The complete set of tags. Only the widths of the scalar tags are shared with
// the peers; the C++ types named here are the module's reading of them.
namespace variant_tag {
constexpr std::uint32_t kBool = 0;
constexpr std::uint32_t kChar = 1;
constexpr std::uint32_t kInt8 = 2;
constexpr std::uint32_t kUChar = 3;
constexpr std::uint32_t kInt16 = 4;
constexpr std::uint32_t kInt32 = 5;
constexpr std::uint32_t kInt64 = 6;
constexpr std::uint32_t kUInt8 = 7;
constexpr std::uint32_t kUInt16 = 8;
constexpr std::uint32_t kUInt32 = 9;
constexpr std::uint32_t kUInt64 = 10;
constexpr std::uint32_t kDouble = 11;
constexpr std::uint32_t kQword = 12;
constexpr std::uint32_t kInterface = 13;
constexpr std::uint32_t kString = 14;
constexpr std::uint32_t kWideString = 15;
constexpr std::uint32_t kBytes16 = 16;
constexpr std::uint32_t kTypedObject = 17;
constexpr std::uint32_t kByteVector = 0x1007;
// Added to a tag: the payload is a pointer to such a value, kept by its owner.
constexpr std::uint32_t kPointerFlag = 0x4000;
constexpr std::uint32_t kPointerLast = kPointerFlag + kTypedObject;
constexpr std::uint32_t kByteVectorPointer = kPointerFlag + kByteVector;

// Width in bytes of a tag whose payload is a plain value (scalars, the
// 16-byte value, the pointer tags); 0 for every other tag.
constexpr std::size_t ValueWidth(std::uint32_t tag) {
    switch (tag) {
        case kBool:
        case kChar:
        case kInt8:
        case kUChar:
        case kUInt8:
            return 1;
        case kInt16:
        case kUInt16:
            return 2;
        case kInt32:
        case kUInt32:
            return 4;
        case kInt64:
        case kUInt64:
        case kDouble:
        case kQword:
            return 8;
        case kBytes16:
            return 16;
        case kByteVectorPointer:
            return sizeof(void*);
        default:
            return tag >= kPointerFlag && tag <= kPointerLast ? sizeof(void*) : 0;
    }
}

constexpr bool IsPointerTag(std::uint32_t tag) {
    return (tag >= kPointerFlag && tag <= kPointerLast) || tag == kByteVectorPointer;
}
}  // namespace variant_tag

// Which tag holds a C++ scalar type.
template <class T>
struct variant_scalar;
#define VYN_VARIANT_SCALAR(type, tagValue)                          \
    template <>                                                     \
    struct variant_scalar<type> {                                   \
        static constexpr std::uint32_t tag = variant_tag::tagValue; \
    }
VYN_VARIANT_SCALAR(bool, kBool);
VYN_VARIANT_SCALAR(char, kChar);
VYN_VARIANT_SCALAR(std::int8_t, kInt8);
VYN_VARIANT_SCALAR(std::int16_t, kInt16);
VYN_VARIANT_SCALAR(std::int32_t, kInt32);
VYN_VARIANT_SCALAR(std::int64_t, kInt64);
VYN_VARIANT_SCALAR(std::uint8_t, kUInt8);
VYN_VARIANT_SCALAR(std::uint16_t, kUInt16);
VYN_VARIANT_SCALAR(std::uint32_t, kUInt32);
VYN_VARIANT_SCALAR(std::uint64_t, kUInt64);
VYN_VARIANT_SCALAR(double, kDouble);
#undef VYN_VARIANT_SCALAR

// The typed object of tag 17: a record of a type known only by its descriptor,
// in a block of the allocator it holds (one reference). Empty when data is null.
class typed_object_t {
public:
    typed_object_t() noexcept = default;
    // A copy of other's record with allocator, or with other's own allocator
    // when allocator is null. An empty source gives an empty holder.
    explicit typed_object_t(const typed_object_t& other, IAllocator* allocator = nullptr);
    typed_object_t& operator=(const typed_object_t& other) {
        assign(other, nullptr);
        return *this;
    }
    ~typed_object_t();

    // Replaces the record by a copy of data made with descriptor's type
    // operations in a block of allocator. Throws std::bad_alloc without an
    // allocator (or descriptor), or when no copy could be made; the holder is
    // then unchanged.
    void create(const void* data, const SerialTypeDescriptor* descriptor, IAllocator* allocator);
    // As the copy constructor, onto this holder.
    void assign(const typed_object_t& other, IAllocator* allocator);
    // Destroys and frees the record; the descriptor and allocator stay.
    void reset() noexcept;
    void swap(typed_object_t& other) noexcept;

    void* data() const noexcept { return m_data; }
    const SerialTypeDescriptor* descriptor() const noexcept { return m_descriptor; }
    // No reference is added.
    IAllocator* allocator() const noexcept { return m_allocator; }
    bool empty() const noexcept { return m_data == nullptr; }

private:
    void* m_data = nullptr;
    const SerialTypeDescriptor* m_descriptor = nullptr;
    IAllocator* m_allocator = nullptr;
};

static_assert(sizeof(typed_object_t) == 24, "the typed object is part of the shared variant layout");

class variant {
public:
    using byte_vector = vector_t<std::uint8_t>;

    variant() noexcept : m_type(variant_tag::kBool), m_unused(0) { as<bool>() = false; }
    explicit variant(bool value) noexcept : variant() { as<bool>() = value; }
    variant(const variant& other);
    variant& operator=(const variant& other);
    ~variant() { destroy_payload(); }

    // Back to the default state: the payload is destroyed, tag 0, false.
    void clear() noexcept;
    // Exchanges tags and payloads; nothing is copied, so nothing can fail.
    void swap(variant& other) noexcept;

    std::uint32_t type() const noexcept { return m_type; }

    // --- setters: each replaces what the variant held -----------------------
    template <class T>
    void set(T value) {
        static_assert(std::is_trivially_copyable<T>::value, "scalar types only");
        set_value(variant_scalar<T>::tag, &value, sizeof(T));
    }
    // A value tag (scalars, 16-byte value, pointer tags) with width bytes from
    // bytes; throws std::invalid_argument for another tag or a wrong width.
    void set_value(std::uint32_t tag, const void* bytes, std::size_t width);
    // Takes a reference on object (null allowed).
    void set_interface(IObject* object) noexcept;
    void set_string(const string_t& text);
    void set_wstring(const wstring_t& text);
    void set_bytes16(const void* bytes) { set_value(variant_tag::kBytes16, bytes, 16); }
    // A copy of the record made by descriptor's type operations with allocator.
    void set_typed_object(const void* data, const SerialTypeDescriptor* descriptor, IAllocator* allocator);
    void set_byte_vector(const byte_vector& bytes);
    // A pointer tag (0x4000 to 0x4011, 0x5007): the pointer is kept, never freed.
    void set_pointer(std::uint32_t tag, void* pointer) { set_value(tag, &pointer, sizeof(pointer)); }

    // --- readers: null or false when the tag is another ---------------------
    template <class T>
    bool get(T& value) const noexcept {
        static_assert(std::is_trivially_copyable<T>::value, "scalar types only");
        if (m_type != variant_scalar<T>::tag) {
            return false;
        }
        std::memcpy(&value, m_payload, sizeof(T));
        return true;
    }
    // No reference is added.
    IObject* interface_pointer() const noexcept {
        return m_type == variant_tag::kInterface ? as<IObject*>() : nullptr;
    }
    const string_t* string() const noexcept {
        return m_type == variant_tag::kString ? &as<string_t>() : nullptr;
    }
    const wstring_t* wstring() const noexcept {
        return m_type == variant_tag::kWideString ? &as<wstring_t>() : nullptr;
    }
    const std::uint8_t* bytes16() const noexcept {
        return m_type == variant_tag::kBytes16 ? m_payload : nullptr;
    }
    const typed_object_t* typed_object() const noexcept {
        return m_type == variant_tag::kTypedObject ? &as<typed_object_t>() : nullptr;
    }
    const byte_vector* bytes() const noexcept {
        return m_type == variant_tag::kByteVector ? &as<byte_vector>() : nullptr;
    }
    void* pointer() const noexcept { return variant_tag::IsPointerTag(m_type) ? as<void*>() : nullptr; }
    // The payload as the peers see it, from offset 8.
    const void* payload() const noexcept { return m_payload; }

private:
    template <class T>
    T& as() noexcept {
        return *std::launder(reinterpret_cast<T*>(m_payload));
    }
    template <class T>
    const T& as() const noexcept {
        return *std::launder(reinterpret_cast<const T*>(m_payload));
    }

    // Builds other's payload into this variant, which holds none; on failure
    // the variant is left holding false.
    void construct_from(const variant& other);
    // Same tag: the payload is assigned in place.
    void assign_same_tag(const variant& other);
    // Moves source's tag and payload into this variant, which holds none;
    // source is left holding false.
    void take_payload(variant& source) noexcept;
    template <class T, class... Args>
    void take_owned(variant& source, Args... args) noexcept;
    void destroy_payload() noexcept;

    std::uint32_t m_type;
    [[maybe_unused]] std::uint32_t m_unused;  // alignment; never read
    alignas(8) std::uint8_t m_payload[48];

    friend struct variant_layout;
};

struct variant_layout {
    static constexpr std::size_t kTypeOffset = offsetof(variant, m_type);
    static constexpr std::size_t kPayloadOffset = offsetof(variant, m_payload);
};
static_assert(sizeof(variant) == 56 && variant_layout::kTypeOffset == 0 &&
                  variant_layout::kPayloadOffset == 8,
              "the variant layout is shared with the host and the engine modules");
static_assert(sizeof(string_t) <= 48 && sizeof(wstring_t) <= 48 && sizeof(variant::byte_vector) <= 48,
              "every payload fits the shared payload area");

}  // namespace vyn

/*
 * Implements a tagged value holder and the type-erased record holder it can carry. The tag in
 * m_type says what the bytes of m_payload currently are, and copying, moving and destroying switch
 * on that tag to run the matching reference count, constructor or destructor. A payload is built
 * first and the tag written after it, while clear() returns the pair to a plain false, so the two
 * agree between calls. typed_object_t pairs a record with the descriptor that can copy and destroy
 * it and with a counted allocator that owns its memory.
 */
#include "vyn/rtl/variant.h"

#include <utility>

namespace vyn {

// --- typed object -----------------------------------------------------------

typed_object_t::typed_object_t(const typed_object_t& other, IAllocator* allocator) {
    assign(other, allocator);
}

typed_object_t::~typed_object_t() {
    // The record goes first because reset() frees it through m_allocator; dropping the allocator
    // reference earlier could end the allocator while it is still needed.
    if (m_data != nullptr) {
        reset();
    }
    if (m_allocator != nullptr) {
        m_allocator->Release();
    }
}

void typed_object_t::create(const void* data, const SerialTypeDescriptor* descriptor, IAllocator* allocator) {
    // A missing allocator or descriptor is reported with the same exception as exhausted memory,
    // and the holder keeps its old record.
    if (allocator == nullptr || descriptor == nullptr || descriptor->ops == nullptr) {
        throw std::bad_alloc();
    }
    // The copy is made before anything of this holder changes: data may be
    // this holder's own record.
    void* copy = descriptor->ops->create(data, allocator);
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    // The new reference is taken before the old one is dropped: when both are the same allocator
    // and this holder has its last reference, the other order would destroy it in between. Taking
    // it only after the copy succeeded means the failure paths have nothing to give back.
    allocator->AddRef();
    // Must run while m_descriptor and m_allocator still describe the old record, since it is
    // destroyed and freed through them.
    reset();
    IAllocator* old = m_allocator;
    m_data = copy;
    m_descriptor = descriptor;
    m_allocator = allocator;
    if (old != nullptr) {
        old->Release();
    }
}

void typed_object_t::assign(const typed_object_t& other, IAllocator* allocator) {
    // An empty source empties this holder too, but the allocator argument is then ignored and the
    // current allocator reference stays.
    if (other.m_data == nullptr) {
        reset();
        return;
    }
    create(other.m_data, other.m_descriptor, allocator != nullptr ? allocator : other.m_allocator);
}

// Destroys and frees the record but keeps the allocator reference, which the destructor or the
// next create() releases. Clearing m_data makes a second call do nothing.
void typed_object_t::reset() noexcept {
    if (m_allocator != nullptr && m_data != nullptr) {
        if (m_descriptor != nullptr && m_descriptor->ops != nullptr) {
            m_descriptor->ops->destroy(m_data);
        }
        m_allocator->Free(m_data);
    }
    m_data = nullptr;
}

void typed_object_t::swap(typed_object_t& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_allocator, other.m_allocator);
}

// --- variant ----------------------------------------------------------------

variant::variant(const variant& other) : variant() {
    // The default constructor has already finished here, so an exception from the copy still runs
    // the destructor; construct_from() leaves a plain false behind for it.
    construct_from(other);
}

variant& variant::operator=(const variant& other) {
    if (this == &other) {
        return *this;
    }
    // A failed assignment does not bring the old value back: the target ends as false and the
    // exception goes on. With equal tags the existing payload is assigned in place, otherwise it
    // is destroyed before the new one is built.
    try {
        if (m_type == other.m_type) {
            assign_same_tag(other);
        } else {
            clear();
            construct_from(other);
        }
    } catch (...) {
        clear();
        throw;
    }
    return *this;
}

void variant::clear() noexcept {
    destroy_payload();
    m_type = variant_tag::kBool;
    as<bool>() = false;
}

// Each of the three steps writes over a target that owns nothing, as take_payload() requires. With
// a string here and the number 7 in other, held takes 7 and other becomes false; other takes the
// string and this becomes false; then this takes 7.
void variant::swap(variant& other) noexcept {
    if (this == &other) {
        return;
    }
    variant held;
    held.take_payload(other);
    other.take_payload(*this);
    take_payload(held);
}

// The owned payloads change hands through their own swaps, which keep an
// inline buffer where it belongs: an empty T is built here and swapped with
// the source's, which then goes with the source's clear. T's constructor
// from args makes an empty payload without allocating.
template <class T, class... Args>
void variant::take_owned(variant& source, Args... args) noexcept {
    // The function is noexcept, so a throwing constructor would end the program.
    static_assert(noexcept(T(args...)), "an empty payload is made without failing");
    ::new (m_payload) T(args...);
    as<T>().swap(source.as<T>());
    // The source still carries its old tag and a live, now empty T; clear() runs that destructor
    // and sets the tag back to bool.
    source.clear();
}

void variant::take_payload(variant& source) noexcept {
    // Read up front because the branches reset the source's tag before this variant's own tag is
    // set.
    const std::uint32_t tag = source.m_type;
    switch (tag) {
        case variant_tag::kString:
            take_owned<string_t>(source, static_cast<IAllocator*>(nullptr));
            break;
        case variant_tag::kWideString:
            take_owned<wstring_t>(source, static_cast<IAllocator*>(nullptr));
            break;
        case variant_tag::kByteVector:
            take_owned<byte_vector>(source);
            break;
        case variant_tag::kTypedObject:
            take_owned<typed_object_t>(source);
            break;
        default:
            // Values, pointers and the interface reference are bytes: they
            // move as they are, and the source forgets them unreleased.
            std::memcpy(m_payload, source.m_payload, sizeof(m_payload));
            // The tag is set by hand because clear() would release the interface reference that
            // has just moved.
            source.m_type = variant_tag::kBool;
            source.as<bool>() = false;
            break;
    }
    m_type = tag;
}

// Requires that this variant owns nothing, since the payload is written over. m_type changes only
// on success, so clear() in the handler still sees the old tag and does not destroy a half-built
// payload.
void variant::construct_from(const variant& other) {
    const std::uint32_t tag = other.m_type;
    try {
        switch (tag) {
            case variant_tag::kInterface: {
                IObject* object = other.as<IObject*>();
                if (object != nullptr) {
                    object->AddRef();
                }
                ::new (m_payload) IObject*(object);
                break;
            }
            case variant_tag::kString:
                ::new (m_payload) string_t(other.as<string_t>());
                break;
            case variant_tag::kWideString:
                ::new (m_payload) wstring_t(other.as<wstring_t>());
                break;
            case variant_tag::kByteVector:
                ::new (m_payload) byte_vector(other.as<byte_vector>());
                break;
            case variant_tag::kTypedObject:
                ::new (m_payload) typed_object_t(other.as<typed_object_t>());
                break;
            default: {
                const std::size_t width = variant_tag::ValueWidth(tag);
                if (width == 0) {
                    // A tag outside the set: nothing is known of its payload,
                    // so nothing of it is taken over.
                    clear();
                    return;
                }
                std::memcpy(m_payload, other.m_payload, width);
                break;
            }
        }
    } catch (...) {
        clear();
        throw;
    }
    m_type = tag;
}

void variant::assign_same_tag(const variant& other) {
    switch (m_type) {
        case variant_tag::kInterface: {
            IObject* object = other.as<IObject*>();
            if (object != nullptr) {
                // The new reference comes before the old one is released, because both variants
                // may hold the same object.
                object->AddRef();
            }
            IObject* old = as<IObject*>();
            as<IObject*>() = object;
            if (old != nullptr) {
                old->Release();
            }
            break;
        }
        case variant_tag::kString:
            as<string_t>() = other.as<string_t>();
            break;
        case variant_tag::kWideString:
            as<wstring_t>() = other.as<wstring_t>();
            break;
        case variant_tag::kByteVector:
            // Copy and swap: the destination takes the source's allocator.
            as<byte_vector>() = other.as<byte_vector>();
            break;
        case variant_tag::kTypedObject:
            as<typed_object_t>() = other.as<typed_object_t>();
            break;
        default: {
            const std::size_t width = variant_tag::ValueWidth(m_type);
            if (width != 0) {
                std::memcpy(m_payload, other.m_payload, width);
            }
            break;
        }
    }
}

// Leaves m_type and the dead bytes in place, so the caller has to set a new payload and tag at
// once, as clear() does.
void variant::destroy_payload() noexcept {
    switch (m_type) {
        case variant_tag::kInterface: {
            IObject* object = as<IObject*>();
            if (object != nullptr) {
                object->Release();
            }
            break;
        }
        case variant_tag::kString:
            as<string_t>().~string_t();
            break;
        case variant_tag::kWideString:
            as<wstring_t>().~wstring_t();
            break;
        case variant_tag::kByteVector:
            as<byte_vector>().~byte_vector();
            break;
        case variant_tag::kTypedObject:
            as<typed_object_t>().~typed_object_t();
            break;
        default:
            // Values and the pointer tags: nothing is owned.
            break;
    }
}

void variant::set_value(std::uint32_t tag, const void* bytes, std::size_t width) {
    // The width must match the tag exactly. Bad arguments are refused before clear(), so the old
    // value survives the exception.
    if (variant_tag::ValueWidth(tag) == 0 || variant_tag::ValueWidth(tag) != width || bytes == nullptr) {
        throw std::invalid_argument("vyn::variant::set_value");
    }
    // bytes may lie in this variant's own payload.
    std::uint8_t copy[16];
    // The checked width bounds this copy, so ValueWidth() may not exceed the 16 bytes of the
    // buffer.
    std::memcpy(copy, bytes, width);
    clear();
    std::memcpy(m_payload, copy, width);
    m_type = tag;
}

void variant::set_interface(IObject* object) noexcept {
    // The object may be the one already held here, with its last reference; counting it before
    // clear() keeps it alive. A null object is stored as a null pointer under the interface tag.
    if (object != nullptr) {
        object->AddRef();
    }
    clear();
    ::new (m_payload) IObject*(object);
    m_type = variant_tag::kInterface;
}

// Each setter copies first, so that its argument may be this variant's own
// payload, and moves the copy in once the old payload is gone.
void variant::set_string(const string_t& text) {
    // If this copy throws, the old payload and tag are untouched.
    string_t copy(text);
    clear();
    ::new (m_payload) string_t(std::move(copy));
    m_type = variant_tag::kString;
}

void variant::set_wstring(const wstring_t& text) {
    wstring_t copy(text);
    clear();
    ::new (m_payload) wstring_t(std::move(copy));
    m_type = variant_tag::kWideString;
}

void variant::set_typed_object(const void* data, const SerialTypeDescriptor* descriptor,
                               IAllocator* allocator) {
    typed_object_t holder;
    // create() may throw, so it works on a local holder; data may also point into the record that
    // clear() is about to destroy.
    holder.create(data, descriptor, allocator);
    clear();
    ::new (m_payload) typed_object_t();
    as<typed_object_t>().swap(holder);
    m_type = variant_tag::kTypedObject;
}

void variant::set_byte_vector(const byte_vector& bytes) {
    byte_vector copy(bytes);
    clear();
    ::new (m_payload) byte_vector();
    // After clear() there is only an empty vector to build and a swap, so no allocation can fail
    // while the old value is already lost.
    as<byte_vector>().swap(copy);
    m_type = variant_tag::kByteVector;
}

}  // namespace vyn

#pragma once
// The framework string: narrow (bytes) or wide (UTF-16 units), with a counted
// reference to the allocator it takes memory from and a 16-byte inline buffer
// for short texts. Characters are never interpreted: zero units may sit inside
// the length and surrogate pairs are not checked.
//
// The layout is fixed (data, length, capacity, allocator, inline buffer; 48
// bytes) because records holding strings are exchanged with outside modules.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "vyn/rtl/allocate.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"

namespace vyn {
namespace detail {

// Keeps a string's old heap block alive until the operation that replaced it
// has finished reading from it (appending a string's own text to itself).
// The block goes back through whatever allocator the owning string holds when
// the guard ends.
class storage_guard {
public:
    storage_guard() noexcept = default;
    storage_guard(const storage_guard&) = delete;
    storage_guard& operator=(const storage_guard&) = delete;
    ~storage_guard() { release(); }

    // A block already held is released before the new one is taken.
    void take(void* block, IAllocator* const* allocatorSlot, std::uint64_t count) noexcept {
        release();
        m_data = block;
        m_allocatorSlot = allocatorSlot;
        m_count = count;
    }

    void release() noexcept {
        if (m_data != nullptr && m_allocatorSlot != nullptr) {
            Deallocate(*m_allocatorSlot, m_data);
        }
        m_data = nullptr;
        m_count = 0;
    }

    void* data() const noexcept { return m_data; }
    std::uint64_t count() const noexcept { return m_count; }

private:
    void* m_data = nullptr;
    IAllocator* const* m_allocatorSlot = nullptr;
    std::uint64_t m_count = 0;  // characters in the block: its old capacity + 1
};

}  // namespace detail

template <class C>
class basic_string_t {
    static_assert(sizeof(C) == 1 || sizeof(C) == 2, "narrow or 16-bit wide characters only");

public:
    using value_type = C;
    using size_type = std::size_t;
    using iterator = C*;
    using const_iterator = const C*;

    static constexpr size_type kInlineCapacity = 16 / sizeof(C) - 1;
    // Growth refuses to reach this length.
    static constexpr size_type kLimit = sizeof(C) == 1 ? 0xfffffffffffffffeull : 0x7fffffffffffffffull;

    basic_string_t() noexcept : basic_string_t(static_cast<IAllocator*>(nullptr)) {}

    explicit basic_string_t(IAllocator* allocator) noexcept
        : m_data(m_inline), m_length(0), m_capacity(kInlineCapacity), m_allocator(allocator), m_inline() {
        if (m_allocator != nullptr) {
            m_allocator->AddRef();
        }
    }

    // Null is the empty text. Grows from the inline buffer by the growth rule.
    explicit basic_string_t(const C* text, IAllocator* allocator = nullptr) : basic_string_t(allocator) {
        if (text != nullptr) {
            append(text, text_length(text));
        }
    }

    // Exact capacity: a count that does not fit inline gets a block of count + 1.
    basic_string_t(const C* text, size_type count, IAllocator* allocator = nullptr)
        : basic_string_t(allocator) {
        if (count > kMaxExactCount) {
            throw std::length_error("vyn::basic_string_t constructor");
        }
        if (count > kInlineCapacity) {
            m_data = allocate_block(count);
            m_capacity = count;
        }
        copy_chars(m_data, text, count);
        m_length = count;
        m_data[count] = 0;
    }

    // The copy shares the allocator; its capacity follows the growth rule.
    basic_string_t(const basic_string_t& other) : basic_string_t(other.m_allocator) {
        append(other.m_data, other.m_length);
    }

    // A heap block changes hands; inline characters are copied. The source is
    // left empty on its inline buffer and keeps its own allocator reference.
    basic_string_t(basic_string_t&& other) noexcept : basic_string_t(other.m_allocator) {
        if (other.owns_heap_block()) {
            m_data = other.m_data;
            m_length = other.m_length;
            m_capacity = other.m_capacity;
            other.m_data = other.m_inline;
            other.m_length = 0;
            other.m_capacity = kInlineCapacity;
            other.m_inline[0] = 0;
        } else {
            copy_chars(m_inline, other.m_data, other.m_length + 1);
            m_length = other.m_length;
        }
    }

    ~basic_string_t() {
        release_storage(nullptr);
        if (m_allocator != nullptr) {
            m_allocator->Release();
        }
    }

    basic_string_t& operator=(const basic_string_t& other) {
        if (this == &other) {
            return *this;
        }
        if (m_allocator == other.m_allocator) {
            return assign(other.m_data, other.m_length);
        }
        // Another allocator: the target takes the source's allocator, and its old
        // block goes back through its old one when the temporary ends.
        basic_string_t temp(other);
        swap(temp);
        return *this;
    }

    basic_string_t& operator=(const C* text) {
        if (text == nullptr) {
            return assign(m_data, 0);
        }
        return assign(text, text_length(text));
    }

    // --- growth primitives -------------------------------------------------

    // Room for extra more characters; the length is unchanged and the
    // terminator is left for the caller to write. An old heap block goes to
    // the guard, or is released at once without one.
    void reserve_extra(detail::storage_guard* guard, size_type extra) {
        if (m_capacity - m_length >= extra) {
            return;
        }
        if (extra >= kLimit - m_length) {
            throw std::length_error("vyn::basic_string_t::reserve_extra()");
        }
        const size_type newCapacity = grown_capacity(m_length + extra);
        C* block = allocate_block(newCapacity);
        copy_chars(block, m_data, m_length);
        release_storage(guard);
        m_data = block;
        m_capacity = newCapacity;
    }

    // Opens room for count + extra characters at pos in place of the count
    // characters there and lengthens the string by extra; the room's contents
    // are left for the caller.
    void resize_extra_at(detail::storage_guard* guard, size_type extra, size_type pos, size_type count) {
        if (pos > m_length || count > m_length - pos) {
            throw std::out_of_range("vyn::basic_string_t::resize_extra_at");
        }
        const size_type tail = m_length - pos - count;
        if (m_capacity - m_length >= extra) {
            move_chars(m_data + pos + count + extra, m_data + pos + count, tail);
            m_length += extra;
            m_data[m_length] = 0;
            return;
        }
        if (extra >= kLimit - m_length) {
            throw std::length_error("vyn::basic_string_t::resize_extra_at");
        }
        const size_type newLength = m_length + extra;
        const size_type newCapacity = grown_capacity(newLength);
        C* block = allocate_block(newCapacity);
        // The count characters being replaced are not copied.
        copy_chars(block, m_data, pos);
        copy_chars(block + pos + count + extra, m_data + pos + count, tail);
        block[newLength] = 0;
        release_storage(guard);
        m_data = block;
        m_length = newLength;
        m_capacity = newCapacity;
    }

    // --- operations --------------------------------------------------------

    // A longer text that does not fit gets a new block without the old
    // characters being copied; otherwise the block is kept.
    basic_string_t& assign(const C* text, size_type count) {
        if (count > m_length) {
            resize_extra_at(nullptr, count - m_length, 0, m_length);
        } else {
            m_length = count;
        }
        move_chars(m_data, text, count);
        m_data[count] = 0;
        return *this;
    }

    // The text may be part of this string: the block it is read from outlives
    // the copy.
    basic_string_t& append(const C* text, size_type count) {
        if (count == 0 || text == nullptr) {
            return *this;
        }
        detail::storage_guard guard;
        reserve_extra(&guard, count);
        copy_chars(m_data + m_length, text, count);
        m_length += count;
        m_data[m_length] = 0;
        return *this;
    }

    basic_string_t& operator+=(const C* text) {
        if (text == nullptr) {
            return *this;
        }
        return append(text, text_length(text));
    }

    basic_string_t& operator+=(const basic_string_t& other) { return append(other.m_data, other.m_length); }

    // As append; [first, last) may be part of this string too.
    basic_string_t& append_range(const C* first, const C* last) {
        return append(first, static_cast<size_type>(last - first));
    }

    // The text may be part of this string; it is then copied first.
    basic_string_t& insert(size_type pos, const C* text, size_type count) {
        if (pos > m_length) {
            throw std::out_of_range("vyn::basic_string_t::insert");
        }
        if (count == 0) {
            return *this;
        }
        if (overlaps_own_text(text, count)) {
            basic_string_t copy(m_allocator);
            copy.append(text, count);
            return insert_room(pos, copy.m_data, count);
        }
        return insert_room(pos, text, count);
    }

    basic_string_t& erase_impl(size_type pos, size_type count) {
        if (pos > m_length) {
            throw std::out_of_range("vyn::basic_string_t::erase_impl");
        }
        if (count == 0) {
            return *this;
        }
        if (count < m_length - pos) {
            move_chars(m_data + pos, m_data + pos + count, m_length - pos - count);
            m_length -= count;
        } else {
            m_length = pos;
        }
        m_data[m_length] = 0;
        return *this;
    }

    // Never shrinks the block.
    void resize(size_type n, C ch) {
        if (n > m_length) {
            reserve_extra(nullptr, n - m_length);
            for (size_type i = m_length; i < n; ++i) {
                m_data[i] = ch;
            }
        }
        m_length = n;
        m_data[n] = 0;
    }

    // An inline buffer cannot change hands: inline characters are copied into
    // the other string's inline buffer, heap blocks are handed over.
    void swap(basic_string_t& other) noexcept {
        if (this == &other) {
            return;
        }
        C saved[kInlineCapacity + 1];
        std::memcpy(saved, m_inline, sizeof(saved));
        const bool thisInline = m_data == m_inline;
        const bool otherInline = other.m_data == other.m_inline;
        C* const thisData = m_data;
        if (otherInline) {
            std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
            m_data = m_inline;
        } else {
            m_data = other.m_data;
        }
        if (thisInline) {
            std::memcpy(other.m_inline, saved, sizeof(saved));
            other.m_data = other.m_inline;
        } else {
            other.m_data = thisData;
        }
        swap_values(m_length, other.m_length);
        swap_values(m_capacity, other.m_capacity);
        swap_values(m_allocator, other.m_allocator);
    }

    friend void swap(basic_string_t& a, basic_string_t& b) noexcept { a.swap(b); }

    // Hands the heap block to the guard, or releases it at once without one.
    // The fields still name the block: the caller overwrites them.
    void release_storage(detail::storage_guard* guard) noexcept {
        if (!owns_heap_block()) {
            return;
        }
        if (guard != nullptr) {
            guard->take(m_data, &m_allocator, m_capacity + 1);
        } else {
            free_storage();
        }
    }

    // The caller has made sure there is a heap block.
    void free_storage() noexcept { Deallocate(m_allocator, m_data); }

    // --- access ------------------------------------------------------------

    C* data() noexcept { return m_data; }
    const C* data() const noexcept { return m_data; }
    const C* c_str() const noexcept { return m_data; }
    size_type size() const noexcept { return m_length; }
    size_type length() const noexcept { return m_length; }
    size_type capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_length == 0; }
    // No reference is added.
    IAllocator* get_allocator() const noexcept { return m_allocator; }

    C& operator[](size_type i) noexcept { return m_data[i]; }
    const C& operator[](size_type i) const noexcept { return m_data[i]; }

    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_length; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_length; }

    // Unit by unit, no case folding; a null text counts as empty.
    friend bool operator==(const basic_string_t& s, const C* text) noexcept {
        const size_type n = text == nullptr ? 0 : text_length(text);
        return s.m_length == n && equal_chars(s.m_data, text, n);
    }
    friend bool operator==(const C* text, const basic_string_t& s) noexcept { return s == text; }
    friend bool operator!=(const basic_string_t& s, const C* text) noexcept { return !(s == text); }
    friend bool operator!=(const C* text, const basic_string_t& s) noexcept { return !(s == text); }
    friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
        return a.m_length == b.m_length && equal_chars(a.m_data, b.m_data, a.m_length);
    }
    friend bool operator!=(const basic_string_t& a, const basic_string_t& b) noexcept { return !(a == b); }

    static size_type text_length(const C* text) noexcept {
        size_type n = 0;
        while (text[n] != 0) {
            ++n;
        }
        return n;
    }

private:
    // The constructor's own limit, lowered where the block's byte size
    // (count + 1 characters) would wrap.
    static constexpr size_type kConstructorLimit = 0x7fffffffffffffffull;
    static constexpr size_type kMaxExactCount =
        kConstructorLimit < ~size_type(0) / sizeof(C) - 1 ? kConstructorLimit : ~size_type(0) / sizeof(C) - 1;

    // Compared as addresses, in a form that cannot wrap for any count.
    bool overlaps_own_text(const C* text, size_type count) const noexcept {
        const auto first = reinterpret_cast<std::uintptr_t>(text);
        const auto own = reinterpret_cast<std::uintptr_t>(m_data);
        if (first >= own) {
            return (first - own) / sizeof(C) < m_length;
        }
        return (own - first) / sizeof(C) < count;
    }

    bool owns_heap_block() const noexcept { return m_capacity != 0 && m_data != m_inline; }

    size_type grown_capacity(size_type needed) const noexcept {
        const size_type doubled = 2 * m_capacity;
        return doubled > needed ? doubled : needed;
    }

    C* allocate_block(size_type capacity) {
        return static_cast<C*>(Allocate(m_allocator, (capacity + 1) * sizeof(C)));
    }

    basic_string_t& insert_room(size_type pos, const C* text, size_type count) {
        detail::storage_guard guard;
        resize_extra_at(&guard, count, pos, 0);
        copy_chars(m_data + pos, text, count);
        return *this;
    }

    static void copy_chars(C* to, const C* from, size_type count) noexcept {
        if (count != 0) {
            std::memcpy(to, from, count * sizeof(C));
        }
    }
    static void move_chars(C* to, const C* from, size_type count) noexcept {
        if (count != 0) {
            std::memmove(to, from, count * sizeof(C));
        }
    }
    static bool equal_chars(const C* a, const C* b, size_type count) noexcept {
        for (size_type i = 0; i < count; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    template <class T>
    static void swap_values(T& a, T& b) noexcept {
        T t = a;
        a = b;
        b = t;
    }

    C* m_data;
    std::uint64_t m_length;
    std::uint64_t m_capacity;
    IAllocator* m_allocator;
    C m_inline[kInlineCapacity + 1];
};

using string_t = basic_string_t<char>;
using wstring_t = basic_string_t<wchar>;

static_assert(sizeof(string_t) == 48, "string records are exchanged with outside modules");
static_assert(sizeof(wstring_t) == 48, "string records are exchanged with outside modules");

}  // namespace vyn

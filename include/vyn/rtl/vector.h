#pragma once
// The framework's growable array. It keeps its own block in the memory of the
// allocator it was given (or the runtime heap without one) and reports every
// failure by an exception, which the catch dispatch at the interface boundary
// turns into a result code.
//
// The layout (begin, end, capacity end, allocator) is shared with the host and
// the engine modules, which hand such vectors across the binary interface.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "vyn/rtl/allocate.h"
#include "vyn/rtl/object.h"

namespace vyn {

namespace detail {

// How an element reaches a new block when the vector grows:
//  - plain values are copied as one run of bytes;
//  - elements with a move that cannot fail (strings hand their heap block
//    over) are moved one by one;
//  - everything else (records) is copied, and the old element destroyed later.
enum class relocation { bytes, move, copy };

template <class T>
constexpr relocation relocation_of() {
    if (std::is_trivially_copyable<T>::value) {
        return relocation::bytes;
    }
    if (std::is_nothrow_move_constructible<T>::value) {
        return relocation::move;
    }
    return relocation::copy;
}

}  // namespace detail

template <class T>
class vector_t {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    // Empty, without a block or an allocator; grows on the runtime heap.
    vector_t() noexcept = default;

    // An empty vector with room for exactly n elements. The vector holds its
    // own reference on the allocator; a null allocator selects the runtime heap.
    explicit vector_t(IAllocator* allocator, size_type n = 0) { construct(allocator, n); }

    // The copy has exactly the source's size as its capacity and uses the
    // source's allocator.
    vector_t(const vector_t& other) {
        construct(other.m_allocator, other.size());
        try {
            m_end = copy_range(other.m_begin, other.m_end, m_begin);
        } catch (...) {
            release_block_and_allocator();
            throw;
        }
    }

    // Copy and swap: the target takes the source's allocator and a fresh copy
    // of its elements; its old elements and block go with the temporary.
    vector_t& operator=(const vector_t& other) {
        if (this != &other) {
            vector_t copy(other);
            swap(copy);
        }
        return *this;
    }

    ~vector_t() {
        destroy_range(m_begin, m_end);
        release_block_and_allocator();
    }

    void swap(vector_t& other) noexcept {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capEnd, other.m_capEnd);
        std::swap(m_allocator, other.m_allocator);
    }

    // Adds n copies of value at the end. value may be an element of this vector:
    // the copies are built before the old elements move.
    void append(size_type n, const T& value) {
        const size_type count = size();
        if (n <= max_size() && n <= static_cast<size_type>(m_capEnd - m_end)) {
            m_end = fill_range(m_end, n, value);
            return;
        }
        if (n > max_size() - count) {
            throw std::length_error("vector::append");
        }
        const size_type newCapacity = count + n > 2 * count ? count + n : 2 * count;
        T* block = allocate_block(newCapacity);
        T* filled = block + count;
        try {
            filled = fill_range(block + count, n, value);
            relocate_into(block);
        } catch (...) {
            destroy_range_backwards(block + count, filled);
            Deallocate(m_allocator, block);
            throw;
        }
        adopt_block(block, count + n, newCapacity);
    }

    void push_back(const T& value) { append(1, value); }

    // Makes the capacity at least n; a larger n gives exactly that capacity.
    void reserve(size_type n) {
        if (n <= capacity()) {
            return;
        }
        if (n > max_size()) {
            throw std::length_error("vector::reserve");
        }
        const size_type count = size();
        T* block = allocate_block(n);
        try {
            relocate_into(block);
        } catch (...) {
            Deallocate(m_allocator, block);
            throw;
        }
        adopt_block(block, count, n);
    }

    // Shrinking destroys the tail; growing adds default elements (for strings:
    // empty strings without an allocator).
    void resize(size_type n) {
        const size_type count = size();
        if (n < count) {
            destroy_range(m_begin + n, m_end);
            m_end = m_begin + n;
        } else if (n > count) {
            const T empty{};
            append(n - count, empty);
        }
    }

    // Destroys the elements and keeps the block.
    void clear() noexcept {
        destroy_range(m_begin, m_end);
        m_end = m_begin;
    }

    size_type size() const noexcept { return static_cast<size_type>(m_end - m_begin); }
    size_type capacity() const noexcept { return static_cast<size_type>(m_capEnd - m_begin); }
    bool empty() const noexcept { return m_begin == m_end; }
    // The largest count whose size in bytes fits in 64 bits.
    static constexpr size_type max_size() noexcept { return ~static_cast<std::uint64_t>(0) / sizeof(T); }
    IAllocator* allocator() const noexcept { return m_allocator; }

    T* data() noexcept { return m_begin; }
    const T* data() const noexcept { return m_begin; }
    T& operator[](size_type i) noexcept { return m_begin[i]; }
    const T& operator[](size_type i) const noexcept { return m_begin[i]; }
    T& front() noexcept { return *m_begin; }
    const T& front() const noexcept { return *m_begin; }
    T& back() noexcept { return m_end[-1]; }
    const T& back() const noexcept { return m_end[-1]; }

    iterator begin() noexcept { return m_begin; }
    iterator end() noexcept { return m_end; }
    const_iterator begin() const noexcept { return m_begin; }
    const_iterator end() const noexcept { return m_end; }
    const_iterator cbegin() const noexcept { return m_begin; }
    const_iterator cend() const noexcept { return m_end; }

private:
    static constexpr detail::relocation kRelocation = detail::relocation_of<T>();

    void construct(IAllocator* allocator, size_type n) {
        m_allocator = allocator;
        if (m_allocator != nullptr) {
            m_allocator->AddRef();
        }
        if (n > max_size()) {
            release_allocator();
            throw std::length_error("construct");
        }
        if (n == 0) {
            return;
        }
        try {
            m_begin = allocate_block(n);
        } catch (...) {
            release_allocator();
            throw;
        }
        m_end = m_begin;
        m_capEnd = m_begin + n;
    }

    T* allocate_block(size_type n) { return static_cast<T*>(Allocate(m_allocator, n * sizeof(T))); }

    // Moves or copies the elements into the front of block (by the element
    // kind's rule); on a failed copy the old elements stay as they were.
    void relocate_into(T* block) {
        if constexpr (kRelocation == detail::relocation::move) {
            T* out = block;
            for (T* in = m_begin; in != m_end; ++in, ++out) {
                ::new (static_cast<void*>(out)) T(std::move(*in));
            }
        } else {
            // Byte-copied kinds take copy_range's own memcpy.
            copy_range(m_begin, m_end, block);
        }
    }

    // Takes block as the new storage after its elements were built: the old
    // elements are destroyed first to last, then the old block is released.
    void adopt_block(T* block, size_type count, size_type capacity) noexcept {
        destroy_range(m_begin, m_end);
        T* old = m_begin;
        m_begin = block;
        m_end = block + count;
        m_capEnd = block + capacity;
        if (old != nullptr) {
            Deallocate(m_allocator, old);
        }
    }

    // Builds copies of [first, last) at out one after another; when one fails,
    // those built so far are destroyed last to first and the exception goes on.
    static T* copy_range(const T* first, const T* last, T* out) {
        if constexpr (kRelocation == detail::relocation::bytes) {
            if (first != last) {
                std::memcpy(static_cast<void*>(out), static_cast<const void*>(first),
                            static_cast<size_type>(last - first) * sizeof(T));
            }
            return out + (last - first);
        } else {
            T* const start = out;
            try {
                for (; first != last; ++first, ++out) {
                    ::new (static_cast<void*>(out)) T(*first);
                }
            } catch (...) {
                destroy_range_backwards(start, out);
                throw;
            }
            return out;
        }
    }

    // n copies of value at out, with the same failure rule as copy_range.
    static T* fill_range(T* out, size_type n, const T& value) {
        T* const start = out;
        try {
            for (size_type i = 0; i < n; ++i, ++out) {
                ::new (static_cast<void*>(out)) T(value);
            }
        } catch (...) {
            destroy_range_backwards(start, out);
            throw;
        }
        return out;
    }

    static void destroy_range(T* first, T* last) noexcept {
        for (; first != last; ++first) {
            first->~T();
        }
    }

    static void destroy_range_backwards(T* first, T* last) noexcept {
        while (last != first) {
            (--last)->~T();
        }
    }

    void release_block_and_allocator() noexcept {
        if (m_begin != nullptr) {
            Deallocate(m_allocator, m_begin);
        }
        m_begin = m_end = m_capEnd = nullptr;
        release_allocator();
    }

    void release_allocator() noexcept {
        if (m_allocator != nullptr) {
            m_allocator->Release();
            m_allocator = nullptr;
        }
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capEnd = nullptr;
    IAllocator* m_allocator = nullptr;
};

}  // namespace vyn

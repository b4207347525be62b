#pragma once
// vyn::objptr_t: the holder of one interface pointer that owns one reference.
//
// Ownership vocabulary:
//   objptr_t<I> p(raw);              takes a new reference (AddRef)
//   auto p = objptr_t<I>::Adopt(raw) takes over a reference handed to us
//   op(p.Ref())                      an out parameter: the holder is emptied
//                                    first, the operation stores a new reference
//   I* raw = p.Detach()              hands our reference on; must be used
//   p = raw                          AddRef raw, then release the old pointer

#include <cstddef>
#include <utility>

#include "vyn/rtl/object.h"

namespace vyn {

template <class T>
class objptr_t {
public:
    using interface_type = T;

    objptr_t() noexcept = default;
    objptr_t(std::nullptr_t) noexcept {}
    explicit objptr_t(T* pointer) noexcept : m_pointer(pointer) {
        if (m_pointer != nullptr) {
            m_pointer->AddRef();
        }
    }
    objptr_t(const objptr_t& other) noexcept : objptr_t(other.m_pointer) {}
    objptr_t(objptr_t&& other) noexcept : m_pointer(other.m_pointer) { other.m_pointer = nullptr; }
    ~objptr_t() { Reset(); }

    [[nodiscard]] static objptr_t Adopt(T* pointer) noexcept {
        objptr_t holder;
        holder.m_pointer = pointer;
        return holder;
    }

    // The new pointer gains its reference before the old one loses its own, so
    // assigning the held pointer to itself keeps the object alive.
    T* operator=(T* pointer) noexcept {
        if (pointer != nullptr) {
            pointer->AddRef();
        }
        T* old = m_pointer;
        m_pointer = pointer;
        if (old != nullptr) {
            old->Release();
        }
        return m_pointer;
    }
    objptr_t& operator=(const objptr_t& other) noexcept {
        *this = other.m_pointer;
        return *this;
    }
    objptr_t& operator=(objptr_t&& other) noexcept {
        if (this != &other) {
            T* old = m_pointer;
            m_pointer = other.m_pointer;
            other.m_pointer = nullptr;
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }
    objptr_t& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    T& operator*() const noexcept { return *m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

    // The address of the held pointer, for an operation that stores a new
    // reference into it. What the holder held is released first, so a callee
    // that leaves the out pointer as it was leaves it null.
    T** Ref() noexcept {
        Reset();
        return &m_pointer;
    }

    [[nodiscard]] T* Detach() noexcept {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    void Reset() noexcept {
        T* old = m_pointer;
        m_pointer = nullptr;
        if (old != nullptr) {
            old->Release();
        }
    }

    friend bool operator==(const objptr_t& a, const objptr_t& b) noexcept {
        return a.m_pointer == b.m_pointer;
    }
    friend bool operator!=(const objptr_t& a, const objptr_t& b) noexcept {
        return a.m_pointer != b.m_pointer;
    }
    friend bool operator==(const objptr_t& a, std::nullptr_t) noexcept { return a.m_pointer == nullptr; }
    friend bool operator!=(const objptr_t& a, std::nullptr_t) noexcept { return a.m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

// The out pointer of an object operation as the binary interface types it.
template <class T>
void** AsOut(T** out) noexcept {
    return reinterpret_cast<void**>(out);
}

}  // namespace vyn

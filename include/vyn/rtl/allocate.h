#pragma once
// The one allocation rule shared by strings, vectors and every other owner of a
// raw block: the owner's allocator when it has one, the C library's heap when it
// has none. A block must go back the same way it came.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "vyn/rtl/object.h"

namespace vyn {

// Answers a block of at least size bytes; throws std::bad_alloc instead of
// answering null.
inline void* Allocate(IAllocator* allocator, std::size_t size) {
    void* block = allocator != nullptr ? allocator->Alloc(size) : std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

inline void Deallocate(IAllocator* allocator, void* block) noexcept {
    if (allocator != nullptr) {
        allocator->Free(block);
    } else {
        std::free(block);
    }
}

}  // namespace vyn

#pragma once
// The three operations every interface begins with, and the allocator
// interface that strings, vectors and factories take their memory from.
//
// Interfaces declare no destructor and no overloads, so their slot order is the
// declaration order under every C++ ABI: slots 0-2 are AddRef, Release and
// QueryInterface, the interface's own operations follow.

#include <cstddef>
#include <cstdint>

#include "vyn/rtl/config.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

using iid_t = std::uint32_t;
using clsid_t = std::uint32_t;

struct IObject {
    static constexpr iid_t IID = 0;
    virtual std::uint32_t VYN_CALL AddRef() = 0;
    virtual std::uint32_t VYN_CALL Release() = 0;
    virtual result_t VYN_CALL QueryInterface(iid_t iid, void** out) = 0;
};

struct IAllocator : IObject {
    static constexpr iid_t IID = 0x9cca5603;
    virtual void* VYN_CALL Alloc(std::size_t size) = 0;
    // Slot 4 belongs to the host; the module never calls it.
    virtual void* VYN_CALL Reserved(void* block, std::size_t size) = 0;
    virtual void VYN_CALL Free(void* block) = 0;
};

}  // namespace vyn

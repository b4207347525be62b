#pragma once
// The runtime's malloc, free, realloc and calloc, over the firmware's pool
// memory. Each block is 64-byte aligned and carries a header just below it by
// which free and realloc know the allocator's own blocks.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/rt_name.h"

namespace rt {

struct AllocationHeader {
    std::uint64_t distance;  // from the pool allocation's start to this header
    std::uint64_t size;      // what the caller asked for
    std::uint64_t guard;     // kAllocationMagic while the block is live
};
static_assert(sizeof(AllocationHeader) == 24, "AllocationHeader layout");

constexpr std::uint64_t kAllocationMagic = 0x6b6c426c6f6f5076ull;
// Written over the guard as the block goes back to the pool, so that a second
// free of the same pointer is recognised and the pool is not freed twice.
constexpr std::uint64_t kFreedBlockMark = 0x6465657246727442ull;
constexpr std::size_t kBlockAlignment = 64;
// Room for the header plus rounding the block start up to 64 bytes.
constexpr std::size_t kPoolOverhead = 0x57;

}  // namespace rt

extern "C" {
void* RT_C(malloc)(std::size_t size);
void RT_C(free)(void* block);
void* RT_C(realloc)(void* block, std::size_t size);
void* RT_C(calloc)(std::size_t count, std::size_t size);
}

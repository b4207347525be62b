/*
 * Serves heap requests from firmware pool memory, hiding a header in front of every block handed
 * out. malloc lays the header down, and free and realloc read it back to find the pool start and
 * the requested size. realloc and calloc are built on malloc and free, so the header is written in
 * one place. Failures set errno.
 */
#include "uefi_runtime/memory.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_string.h"

namespace {

using rt::AllocationHeader;

AllocationHeader* HeaderOf(void* block) {
    return reinterpret_cast<AllocationHeader*>(static_cast<unsigned char*>(block) - sizeof(AllocationHeader));
}

// A foreign pointer may be anywhere, not only on a header's alignment.
bool IsOwnBlock(void* block) {
    std::uint64_t guard = 0;
    __builtin_memcpy(&guard, static_cast<unsigned char*>(block) - sizeof(std::uint64_t), sizeof(guard));
    return guard == rt::kAllocationMagic;
}

void SetErrno(int value) {
    RT_ERRNO = value;
}

}  // namespace

extern "C" void* RT_C(malloc)(std::size_t size) {
    // Checked first so that adding the overhead below cannot wrap to a small pool request.
    if (size > SIZE_MAX - rt::kPoolOverhead || rt::gBootServices == nullptr) {
        SetErrno(RT_ENOMEM);
        return nullptr;
    }
    void* pool = nullptr;
    if (rt::gBootServices->AllocatePool(EfiLoaderData, size + rt::kPoolOverhead, &pool) != EFI_SUCCESS ||
        pool == nullptr) {
        SetErrno(RT_ENOMEM);
        return nullptr;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(pool);
    // The overhead is 24 header bytes plus 63 for rounding, so the header fits at or after the
    // pool start. A pool at 0x1008 gives 0x105f, rounded down to 0x1040; the header lies at 0x1028
    // and distance is 0x20.
    const std::uintptr_t block = (start + rt::kPoolOverhead) & ~(std::uintptr_t{rt::kBlockAlignment} - 1);
    AllocationHeader* header = HeaderOf(reinterpret_cast<void*>(block));
    header->distance = reinterpret_cast<std::uintptr_t>(header) - start;
    header->size = size;
    header->guard = rt::kAllocationMagic;
    return reinterpret_cast<void*>(block);
}

extern "C" void RT_C(free)(void* block) {
    if (block == nullptr) {
        return;
    }
    if (!IsOwnBlock(block)) {
        SetErrno(RT_EINVAL);
        return;
    }
    AllocationHeader* header = HeaderOf(block);
    // Must precede FreePool, after which the header is no longer ours to write.
    header->guard = rt::kFreedBlockMark;
    rt::gBootServices->FreePool(reinterpret_cast<unsigned char*>(header) - header->distance);
}

extern "C" void* RT_C(realloc)(void* block, std::size_t size) {
    if (block == nullptr) {
        return RT_C(malloc)(size);
    }
    if (size == 0) {
        RT_C(free)(block);
        return nullptr;
    }
    if (!IsOwnBlock(block)) {
        SetErrno(RT_EINVAL);
        return nullptr;
    }
    AllocationHeader* header = HeaderOf(block);
    // Blocks never shrink: the recorded size stays what was first asked for.
    if (size <= header->size) {
        return block;
    }
    void* grown = RT_C(malloc)(size);
    // The old block is untouched here and still belongs to the caller.
    if (grown == nullptr) {
        return nullptr;
    }
    RT_C(memcpy)(grown, block, header->size);
    RT_C(free)(block);
    return grown;
}

extern "C" void* RT_C(calloc)(std::size_t count, std::size_t size) {
    // Dividing avoids the overflow it tests for: 2^33 items of 2^31 bytes would multiply to 0. A
    // zero size skips the division.
    if (size != 0 && count > SIZE_MAX / size) {
        SetErrno(RT_ENOMEM);
        return nullptr;
    }
    const std::size_t total = count * size;
    void* block = RT_C(malloc)(total);
    if (block != nullptr) {
        RT_C(memset)(block, 0, total);
    }
    return block;
}

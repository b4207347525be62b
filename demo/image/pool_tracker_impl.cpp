#include "demo/image/pool_tracker.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/uefi/uefi.h"

namespace demo::host {

namespace {

constexpr std::uint64_t kPageSize = 4096;
// Open addressing over the block's address; a power of two.
constexpr std::uint64_t kSlots = 1 << 15;
constexpr std::uint64_t kEmpty = 0;
constexpr std::uint64_t kRemoved = 1;

struct Slot {
    std::uint64_t address;
    std::uint64_t bytes;
};

using CalculateCrc32 = EFI_STATUS(EFIAPI*)(void* data, UINTN size, std::uint32_t* crc);

// One tracker for the application: the hooks are plain functions of the
// firmware's table and find their state here.
struct Tracker {
    EFI_ALLOCATE_POOL allocatePool = nullptr;
    EFI_FREE_POOL freePool = nullptr;
    EFI_ALLOCATE_PAGES allocatePages = nullptr;
    EFI_FREE_PAGES freePages = nullptr;
    Slot* slots = nullptr;
    std::uint64_t used = 0;  // slots not empty (live or removed)
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    PoolFigures figures;
};
Tracker gTracker;

std::uint64_t SlotOf(std::uint64_t address) {
    return ((address >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
}

bool InImage(const void* caller) {
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    return at >= gTracker.first && at < gTracker.last;
}

// The table changes at the highest priority: a timer's notification may
// allocate in between.
void Note(std::uint64_t address, std::uint64_t bytes) {
    const EFI_TPL old = rt::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
    PoolFigures& f = gTracker.figures;
    ++f.allocations;
    // Kept below three quarters full so that a search always ends.
    if (gTracker.used >= kSlots / 4 * 3) {
        ++f.untracked;
    } else {
        std::uint64_t i = SlotOf(address);
        while (gTracker.slots[i].address > kRemoved) {
            i = (i + 1) & (kSlots - 1);
        }
        if (gTracker.slots[i].address == kEmpty) {
            ++gTracker.used;
        }
        gTracker.slots[i] = Slot{address, bytes};
        ++f.liveBlocks;
        f.liveBytes += bytes;
        if (f.liveBytes > f.peakBytes) {
            f.peakBytes = f.liveBytes;
        }
        if (f.liveBlocks > f.peakBlocks) {
            f.peakBlocks = f.liveBlocks;
        }
    }
    rt::gBootServices->RestoreTPL(old);
}

void Forget(std::uint64_t address) {
    const EFI_TPL old = rt::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
    for (std::uint64_t i = SlotOf(address); gTracker.slots[i].address != kEmpty; i = (i + 1) & (kSlots - 1)) {
        if (gTracker.slots[i].address == address) {
            gTracker.slots[i].address = kRemoved;
            --gTracker.figures.liveBlocks;
            gTracker.figures.liveBytes -= gTracker.slots[i].bytes;
            break;
        }
    }
    rt::gBootServices->RestoreTPL(old);
}

EFI_STATUS EFIAPI TrackedAllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    const void* caller = __builtin_return_address(0);
    const EFI_STATUS status = gTracker.allocatePool(type, size, buffer);
    if (status == EFI_SUCCESS && buffer != nullptr && InImage(caller)) {
        Note(reinterpret_cast<std::uint64_t>(*buffer), size);
    }
    return status;
}

EFI_STATUS EFIAPI TrackedFreePool(void* buffer) {
    const EFI_STATUS status = gTracker.freePool(buffer);
    if (status == EFI_SUCCESS) {
        Forget(reinterpret_cast<std::uint64_t>(buffer));
    }
    return status;
}

EFI_STATUS EFIAPI TrackedAllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                       EFI_PHYSICAL_ADDRESS* memory) {
    const void* caller = __builtin_return_address(0);
    const EFI_STATUS status = gTracker.allocatePages(type, memoryType, pages, memory);
    if (status == EFI_SUCCESS && memory != nullptr && InImage(caller)) {
        Note(*memory, pages * kPageSize);
    }
    return status;
}

EFI_STATUS EFIAPI TrackedFreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    const EFI_STATUS status = gTracker.freePages(memory, pages);
    if (status == EFI_SUCCESS) {
        Forget(memory);
    }
    return status;
}

// The table's checksum over its new contents, as the firmware keeps it.
void Resum(EFI_BOOT_SERVICES* bs) {
    bs->Hdr.CRC32 = 0;
    std::uint32_t crc = 0;
    if (reinterpret_cast<CalculateCrc32>(bs->CalculateCrc32)(bs, bs->Hdr.HeaderSize, &crc) == EFI_SUCCESS) {
        bs->Hdr.CRC32 = crc;
    }
}

void Clear() {
    for (std::uint64_t i = 0; i < kSlots; ++i) {
        gTracker.slots[i] = Slot{kEmpty, 0};
    }
    gTracker.used = 0;
}

}  // namespace

bool StartPoolTracking() {
    EFI_BOOT_SERVICES* bs = rt::gBootServices;
    EFI_PHYSICAL_ADDRESS table = 0;
    const UINTN pages = kSlots * sizeof(Slot) / kPageSize;
    if (gTracker.slots != nullptr || bs->AllocatePages(AllocateAnyPages, EfiLoaderData, pages, &table) != EFI_SUCCESS) {
        return false;
    }
    gTracker.slots = reinterpret_cast<Slot*>(table);
    Clear();
    gTracker.figures = PoolFigures{};
    const EFI_TPL old = bs->RaiseTPL(TPL_HIGH_LEVEL);
    gTracker.allocatePool = bs->AllocatePool;
    gTracker.freePool = bs->FreePool;
    gTracker.allocatePages = bs->AllocatePages;
    gTracker.freePages = bs->FreePages;
    bs->AllocatePool = &TrackedAllocatePool;
    bs->FreePool = &TrackedFreePool;
    bs->AllocatePages = &TrackedAllocatePages;
    bs->FreePages = &TrackedFreePages;
    Resum(bs);
    bs->RestoreTPL(old);
    return true;
}

void StopPoolTracking() {
    if (gTracker.slots == nullptr) {
        return;
    }
    EFI_BOOT_SERVICES* bs = rt::gBootServices;
    const EFI_TPL old = bs->RaiseTPL(TPL_HIGH_LEVEL);
    bs->AllocatePool = gTracker.allocatePool;
    bs->FreePool = gTracker.freePool;
    bs->AllocatePages = gTracker.allocatePages;
    bs->FreePages = gTracker.freePages;
    Resum(bs);
    bs->RestoreTPL(old);
    bs->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(gTracker.slots), kSlots * sizeof(Slot) / kPageSize);
    gTracker.slots = nullptr;
}

void TrackImage(const void* base, std::uint64_t size) {
    const EFI_TPL old = rt::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
    if (gTracker.figures.liveBlocks == 0) {
        // Nothing live: the removed marks can go.
        Clear();
    }
    gTracker.first = reinterpret_cast<std::uintptr_t>(base);
    gTracker.last = gTracker.first + size;
    gTracker.figures.peakBlocks = gTracker.figures.liveBlocks;
    gTracker.figures.peakBytes = gTracker.figures.liveBytes;
    rt::gBootServices->RestoreTPL(old);
}

PoolFigures PoolCounts() {
    return gTracker.figures;
}

}  // namespace demo::host

#pragma once
// Counts the pool and the pages that code of one image takes from the boot
// services: while tracking, the boot-services table's AllocatePool, FreePool,
// AllocatePages and FreePages are the tracker's, which pass every call on and
// note each block allocated from a return address inside the tracked image
// until someone frees it. The demo host application uses it to show that
// loading, starting, scanning with and unloading the module leaves none of
// the module's blocks behind.

#include <cstdint>

namespace demo::host {

struct PoolFigures {
    std::uint64_t liveBlocks = 0;
    std::uint64_t liveBytes = 0;
    std::uint64_t peakBlocks = 0;
    std::uint64_t peakBytes = 0;
    std::uint64_t allocations = 0;
    // Blocks the tracker had no room to note: the figures are then incomplete.
    std::uint64_t untracked = 0;
};

// Takes the tracker's table from the firmware and hooks the four services;
// false when the table cannot be had (nothing is hooked then).
bool StartPoolTracking();
// Puts the firmware's services back and gives the table back.
void StopPoolTracking();
// Attributes from now on the blocks allocated from [base, base + size); the
// peak starts again from what is live.
void TrackImage(const void* base, std::uint64_t size);
PoolFigures PoolCounts();

}  // namespace demo::host

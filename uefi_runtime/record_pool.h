#pragma once
// Pools of fixed-size records for path names and file information, so that
// one path or one information buffer never needs a second allocation and
// repeated opens and fstat calls allocate nothing after the first. Released
// records wait on a free list and are handed out again oldest first.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/uefi/uefi.h"

namespace rt {

// Both pools serve names of up to this many UTF-16 units.
constexpr std::size_t kRecordNameUnits = 0x400;

// Every record is preceded by its link on the free list (circular, doubly
// linked through the pool's own link).
struct PoolLink {
    PoolLink* prev;
    PoolLink* next;
};

struct RecordPool {
    PoolLink freeList;
    std::size_t maxNameLength;
    // What one record of this pool takes behind its link, and how a record
    // handed out is reset.
    std::size_t recordBytes;
    void (*reset)(void* record);

    // The first record on the free list (the oldest released) or, when the
    // list is empty, a new allocation (null when that fails); reset.
    static void* Acquire(RecordPool& pool);
    // A null record is ignored; otherwise it goes to the end of the free list,
    // which has no length limit.
    static void Release(RecordPool& pool, void* record);
};

// A path or name buffer: [begin, capacityEnd) holds 1024 units, so a text of
// at most 1023 units and its terminating 0.
struct PathRecord {
    CHAR16* begin;
    CHAR16* capacityEnd;
    std::uint64_t reserved[3];
    CHAR16 buffer[kRecordNameUnits];
};

// A file-information record with room for a 1024-unit name; its Size field
// holds this capacity when handed out, so it can go straight to GetInfo.
constexpr UINTN kFileInfoRecordCapacity = kFileInfoNameOffset + 2 * kRecordNameUnits;
union FileInfoRecord {
    EFI_FILE_INFO info;
    unsigned char bytes[kFileInfoRecordCapacity];
};
static_assert(sizeof(FileInfoRecord) == kFileInfoRecordCapacity, "FileInfoRecord layout");

extern RecordPool gPathPool;
extern RecordPool gFileInfoPool;

// Empty free list bound to the pool's maximum name length.
void RecordPoolStart(RecordPool& pool);
// Frees every record on the free list; records in use are not tracked.
void RecordPoolStop(RecordPool& pool);

// RecordPool::Acquire and RecordPool::Release on each pool.
PathRecord* AcquirePathRecord();
void ReleasePathRecord(PathRecord* record);
FileInfoRecord* AcquireFileInfoRecord();
void ReleaseFileInfoRecord(FileInfoRecord* record);

// The number of records waiting on a pool's free list.
std::size_t RecordPoolFreeCount(const RecordPool& pool);

}  // namespace rt

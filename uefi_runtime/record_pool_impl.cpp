/*
 * Recycles path and file-information buffers through one free list per pool. Acquire takes the
 * record at the front or allocates a new one, and Release appends it at the back; the typed
 * functions at the end only bind these two to a pool. Null links mark a pool that is not started:
 * it still hands out records, but frees them on release.
 */
#include "uefi_runtime/record_pool.h"

#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

namespace {

void ResetPathRecord(void* memory) {
    auto* record = static_cast<PathRecord*>(memory);
    // These point into the record itself, so a record must not be copied or moved by value.
    record->begin = record->buffer;
    record->capacityEnd = record->buffer + kRecordNameUnits;
    record->reserved[0] = record->reserved[1] = record->reserved[2] = 0;
    record->buffer[0] = 0;
}

void ResetFileInfoRecord(void* memory) {
    auto* record = static_cast<FileInfoRecord*>(memory);
    RT_C(memset)(record, 0, sizeof(FileInfoRecord));
    record->info.Size = kFileInfoRecordCapacity;
}

}  // namespace

// Null links leave the pool not started until RecordPoolStart runs.
RecordPool gPathPool = {{nullptr, nullptr}, kRecordNameUnits, sizeof(PathRecord), &ResetPathRecord};
RecordPool gFileInfoPool = {
    {nullptr, nullptr}, kRecordNameUnits, sizeof(FileInfoRecord), &ResetFileInfoRecord};

namespace {

bool Started(const RecordPool& pool) {
    return pool.freeList.next != nullptr;
}

void* Payload(PoolLink* link) {
    // Callers see only the memory after the link; LinkOf steps back by the same amount to find the
    // malloc block.
    return link + 1;
}

PoolLink* LinkOf(void* payload) {
    return static_cast<PoolLink*>(payload) - 1;
}

}  // namespace

void* RecordPool::Acquire(RecordPool& pool) {
    PoolLink* link = nullptr;
    // A started but empty list points at itself, which is told apart here from one never started.
    if (Started(pool) && pool.freeList.next != &pool.freeList) {
        link = pool.freeList.next;
        link->prev->next = link->next;
        link->next->prev = link->prev;
    } else {
        link = static_cast<PoolLink*>(RT_C(malloc)(sizeof(PoolLink) + pool.recordBytes));
        if (link == nullptr) {
            return nullptr;
        }
    }
    link->prev = link->next = nullptr;
    void* record = Payload(link);
    pool.reset(record);
    return record;
}

void RecordPool::Release(RecordPool& pool, void* record) {
    if (record == nullptr) {
        return;
    }
    PoolLink* link = LinkOf(record);
    // A pool that is not running keeps nothing: the record goes back at once.
    if (!Started(pool)) {
        RT_C(free)(link);
        return;
    }
    // The old last link is still needed to attach the new one, so the pool's prev is changed last.
    // On an empty list that old last link is the pool's own, and the same steps work.
    link->next = &pool.freeList;
    link->prev = pool.freeList.prev;
    pool.freeList.prev->next = link;
    pool.freeList.prev = link;
}

void RecordPoolStart(RecordPool& pool) {
    // Any records still waiting would be lost from the list, so a running pool must be stopped
    // before it is started again.
    pool.freeList.prev = pool.freeList.next = &pool.freeList;
    pool.maxNameLength = kRecordNameUnits;
}

void RecordPoolStop(RecordPool& pool) {
    if (Started(pool)) {
        PoolLink* link = pool.freeList.next;
        while (link != &pool.freeList) {
            // Read before the free, since the link lies inside the block being freed.
            PoolLink* next = link->next;
            RT_C(free)(link);
            link = next;
        }
    }
    // Records still in use at this point are freed by their later release instead of being queued.
    pool.freeList.prev = pool.freeList.next = nullptr;
}

std::size_t RecordPoolFreeCount(const RecordPool& pool) {
    std::size_t count = 0;
    if (Started(pool)) {
        for (const PoolLink* link = pool.freeList.next; link != &pool.freeList; link = link->next) {
            ++count;
        }
    }
    return count;
}

PathRecord* AcquirePathRecord() {
    return static_cast<PathRecord*>(RecordPool::Acquire(gPathPool));
}

void ReleasePathRecord(PathRecord* record) {
    RecordPool::Release(gPathPool, record);
}

FileInfoRecord* AcquireFileInfoRecord() {
    return static_cast<FileInfoRecord*>(RecordPool::Acquire(gFileInfoPool));
}

void ReleaseFileInfoRecord(FileInfoRecord* record) {
    RecordPool::Release(gFileInfoPool, record);
}

}  // namespace rt

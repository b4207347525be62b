#include "uefi_runtime/record_pool.h"

#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

RecordPool gPathPool = {{nullptr, nullptr}, kRecordNameUnits};
RecordPool gFileInfoPool = {{nullptr, nullptr}, kRecordNameUnits};

namespace {

constexpr std::size_t kPathRecordBytes = sizeof(PoolLink) + sizeof(PathRecord);
constexpr std::size_t kFileInfoRecordBytes = sizeof(PoolLink) + kFileInfoRecordCapacity;

bool Started(const RecordPool& pool) {
    return pool.freeList.next != nullptr;
}

void* Payload(PoolLink* link) {
    return link + 1;
}

PoolLink* LinkOf(void* payload) {
    return static_cast<PoolLink*>(payload) - 1;
}

void* Acquire(RecordPool& pool, std::size_t bytes) {
    if (Started(pool) && pool.freeList.next != &pool.freeList) {
        PoolLink* link = pool.freeList.next;
        link->prev->next = link->next;
        link->next->prev = link->prev;
        link->prev = link->next = nullptr;
        return Payload(link);
    }
    auto* link = static_cast<PoolLink*>(RT_C(malloc)(bytes));
    if (link == nullptr) {
        return nullptr;
    }
    link->prev = link->next = nullptr;
    return Payload(link);
}

void Release(RecordPool& pool, void* payload) {
    if (payload == nullptr) {
        return;
    }
    PoolLink* link = LinkOf(payload);
    // A pool that is not running keeps nothing: the record goes back at once.
    if (!Started(pool)) {
        RT_C(free)(link);
        return;
    }
    link->next = &pool.freeList;
    link->prev = pool.freeList.prev;
    pool.freeList.prev->next = link;
    pool.freeList.prev = link;
}

}  // namespace

void RecordPoolStart(RecordPool& pool) {
    pool.freeList.prev = pool.freeList.next = &pool.freeList;
    pool.maxNameLength = kRecordNameUnits;
}

void RecordPoolStop(RecordPool& pool) {
    if (Started(pool)) {
        PoolLink* link = pool.freeList.next;
        while (link != &pool.freeList) {
            PoolLink* next = link->next;
            RT_C(free)(link);
            link = next;
        }
    }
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
    auto* record = static_cast<PathRecord*>(Acquire(gPathPool, kPathRecordBytes));
    if (record != nullptr) {
        record->begin = record->buffer;
        record->capacityEnd = record->buffer + kRecordNameUnits;
        record->reserved[0] = record->reserved[1] = record->reserved[2] = 0;
        record->buffer[0] = 0;
    }
    return record;
}

void ReleasePathRecord(PathRecord* record) {
    Release(gPathPool, record);
}

EFI_FILE_INFO* AcquireFileInfoRecord() {
    auto* record = static_cast<EFI_FILE_INFO*>(Acquire(gFileInfoPool, kFileInfoRecordBytes));
    if (record != nullptr) {
        RT_C(memset)(record, 0, kFileInfoRecordCapacity);
        record->Size = kFileInfoRecordCapacity;
    }
    return record;
}

void ReleaseFileInfoRecord(EFI_FILE_INFO* record) {
    Release(gFileInfoPool, record);
}

}  // namespace rt

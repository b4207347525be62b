#pragma once
// The crash-dump record block: a fixed block in the image's data that an
// outside dump writer finds by its two markers. It names the module, tells
// where the image lies and points to a circular list of two records, one for
// the module and one for the only thread with its stack base.
//
// The layout is fixed by that outside reader; nothing in the module reads the
// records back.

#include <cstddef>
#include <cstdint>

namespace rt {

struct DumpLink {
    DumpLink* next;
    DumpLink* previous;
};

using DumpCallback = void (*)();

struct DumpRecord {
    DumpLink link;
    DumpCallback callback;
    char name[128];
    char buildId[32];
    std::uint64_t base;  // module: load base; thread: 0
    std::uint64_t end;   // module: load base + image size; thread: stack base
    std::uint64_t zero;
    std::uint64_t kind;
};
static_assert(offsetof(DumpRecord, callback) == 0x10, "DumpRecord layout");
static_assert(offsetof(DumpRecord, name) == 0x18, "DumpRecord layout");
static_assert(offsetof(DumpRecord, buildId) == 0x98, "DumpRecord layout");
static_assert(offsetof(DumpRecord, base) == 0xB8, "DumpRecord layout");
static_assert(offsetof(DumpRecord, end) == 0xC0, "DumpRecord layout");
static_assert(offsetof(DumpRecord, kind) == 0xD0, "DumpRecord layout");
static_assert(sizeof(DumpRecord) == 0xD8, "DumpRecord layout");

struct DumpWriterApplicationId {
    char beginMarker[32];
    char version[8];
    char applicationId[128];
    char buildId[32];
    // The block's own address as linked: never relocated, so that the
    // difference to the block's run-time address is the load base.
    const void* linkedAddress;
    std::uint64_t imageSize;
    char endMarker[32];
    DumpLink* records;
};
static_assert(offsetof(DumpWriterApplicationId, version) == 0x20, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, applicationId) == 0x28, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, buildId) == 0xA8, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, linkedAddress) == 0xC8, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, imageSize) == 0xD0, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, endMarker) == 0xD8, "DumpWriterApplicationId layout");
static_assert(offsetof(DumpWriterApplicationId, records) == 0xF8, "DumpWriterApplicationId layout");
static_assert(sizeof(DumpWriterApplicationId) == 0x100, "DumpWriterApplicationId layout");

constexpr std::uint64_t kModuleRecordKind = 1;
constexpr std::uint64_t kThreadRecordKind = 6;

extern DumpWriterApplicationId gDumpWriterApplicationId;
extern DumpLink gDumpRecordList;
extern DumpRecord gModuleDumpRecord;
extern DumpRecord gThreadDumpRecord;

void InitDumpRecords();
void MarkThreadStackBase(const void* address);
void ClearThreadStackBase(const void* address);
void CopyStringPadded(char* destination, std::size_t n, const char* source);

}  // namespace rt

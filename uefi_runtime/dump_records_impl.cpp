/*
 * Defines the block that an outside dump writer looks for and fills in the records it leads to.
 * InitDumpRecords derives the module's load range from the block's linked and run-time addresses
 * and links both records into a ring. The stack base of the thread record is set and cleared
 * separately by the two functions at the end.
 */
#include "uefi_runtime/dump_records.h"

#include "uefi_runtime/rt_string.h"

#if !defined(VYN_BUILD_ID)
#define VYN_BUILD_ID "00_01_01_00_00_00_0"
#endif

#if defined(VYN_IMAGE_BUILD)
// Laid down by the image's linker script as absolute values, so the loader
// does not relocate them.
extern "C" const char __vyn_dump_block_link_address[] __attribute__((visibility("hidden")));
// The value is the symbol's address; there is nothing to read behind it.
extern "C" const char __vyn_image_size[] __attribute__((visibility("hidden")));
#define VYN_DUMP_LINKED_ADDRESS __vyn_dump_block_link_address
#define VYN_DUMP_IMAGE_SIZE reinterpret_cast<std::uint64_t>(__vyn_image_size)
#else
// The host has no image; tests write these two fields to stand for one.
#define VYN_DUMP_LINKED_ADDRESS nullptr
#define VYN_DUMP_IMAGE_SIZE 0x17E300
#endif

namespace rt {

namespace {

void EmptyDumpCallback() {}

}  // namespace

DumpLink gDumpRecordList = {nullptr, nullptr};
DumpRecord gModuleDumpRecord = {};
DumpRecord gThreadDumpRecord = {};

// Kept even if nothing referred to it: the outside reader finds it by its markers.
__attribute__((used)) DumpWriterApplicationId gDumpWriterApplicationId = {
    "DumpWriterApplicationIdBegin",
    "v1",
    "wardgate_boot.efi",
    VYN_BUILD_ID,
    VYN_DUMP_LINKED_ADDRESS,
    VYN_DUMP_IMAGE_SIZE,
    "DumpWriterApplicationIdEnd",
    &gDumpRecordList,
};

// Fills all n bytes, but leaves no terminator if the source has n or more characters.
void CopyStringPadded(char* destination, std::size_t n, const char* source) {
    std::size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    for (; i < n; ++i) {
        destination[i] = '\0';
    }
}

void InitDumpRecords() {
    DumpWriterApplicationId& block = gDumpWriterApplicationId;
    DumpRecord& module = gModuleDumpRecord;
    RT_C(memcpy)(module.name, block.applicationId, sizeof(module.name));
    RT_C(memcpy)(module.buildId, block.buildId, sizeof(module.buildId));
    module.kind = kModuleRecordKind;
    module.zero = 0;
    module.callback = &EmptyDumpCallback;
    // Without an image size no range can be given, so both bounds are zero.
    if (block.imageSize == 0) {
        module.base = 0;
        module.end = 0;
    } else {
        // A block linked at 0x2000 and found at 0x7F002000 gives the base 0x7F000000.
        module.base =
            reinterpret_cast<std::uintptr_t>(&block) - reinterpret_cast<std::uintptr_t>(block.linkedAddress);
        module.end = module.base + block.imageSize;
    }

    DumpRecord& thread = gThreadDumpRecord;
    CopyStringPadded(thread.name, sizeof(thread.name), "Thread 1");
    thread.kind = kThreadRecordKind;
    thread.zero = 0;
    thread.callback = &EmptyDumpCallback;

    gDumpRecordList.next = &module.link;
    module.link.previous = &gDumpRecordList;
    module.link.next = &thread.link;
    thread.link.previous = &module.link;
    // The last record points back to the list head, so a reader stops when it meets the head
    // again.
    thread.link.next = &gDumpRecordList;
    gDumpRecordList.previous = &thread.link;
}

void MarkThreadStackBase(const void* address) {
    // The first address stays until cleared, so a nested call does not replace the outer one.
    if (gThreadDumpRecord.end == 0) {
        gThreadDumpRecord.end = reinterpret_cast<std::uintptr_t>(address);
    }
}

void ClearThreadStackBase(const void* address) {
    // Only the address that was recorded clears the field; a nested caller's leaves it alone.
    if (gThreadDumpRecord.end == reinterpret_cast<std::uintptr_t>(address)) {
        gThreadDumpRecord.end = 0;
    }
}

}  // namespace rt

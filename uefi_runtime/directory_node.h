#pragma once
// The runtime's file name space: a small tree of synthetic directories laid
// over the firmware's file systems. A node holds named entries, each leading
// to another node or to a volume (optionally with a path inside it); paths are
// resolved one firmware Open per component; directory handles are file
// objects that list a node's entries.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/file_object.h"
#include "uefi_runtime/record_pool.h"

namespace rt {

struct DirectoryNode;

// Anything whose second slot opens its root with two arguments: a node, or a
// volume's simple file system protocol.
using OpenRootTarget = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

struct DirectoryEntry {
    DirectoryEntry* next;
    DirectoryNode* owner;
    OpenRootTarget* target;  // or null: the device's protocol is looked up on each open
    EFI_HANDLE device;
    CHAR16* name;  // without leading or trailing '/', terminated
    std::size_t nameLength;
    CHAR16* subpath;  // terminated, possibly empty
};

struct DirectoryNode {
    // Revision and OpenHandle, in the places of a simple file system's
    // Revision and OpenVolume, so a node serves as an entry's target.
    OpenRootTarget root;
    DirectoryEntry* entries;  // in insertion order
    // Creation, access and modification time of every handle on the node.
    EFI_TIME time;
};

EFI_STATUS EFIAPI UnsupportedOpenRoot(OpenRootTarget* self, FileObject** root);

// A node that is not initialised: its OpenHandle answers EFI_UNSUPPORTED.
constexpr DirectoryNode InertDirectoryNode() {
    return DirectoryNode{{EFI_FILE_PROTOCOL_REVISION, &UnsupportedOpenRoot}, nullptr, EFI_TIME{}};
}

inline OpenRootTarget* AsTarget(DirectoryNode* node) {
    return node == nullptr ? nullptr : &node->root;
}

struct DirectoryHandle {
    FileObject file;
    CHAR16* nameBegin;
    CHAR16* nameEnd;
    PathRecord* nameRecord;
    DirectoryNode* node;
    DirectoryNode* parent;
    std::uint64_t position;
};

// Information types a directory handle's SetInfo accepts: its name (UTF-16
// units, size in bytes) and its parent node (a buffer of 8 bytes holding the
// node's address). Firmware handles answer EFI_UNSUPPORTED to both.
constexpr EFI_GUID kDirectoryNameInfoId = {
    0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x02, 0xA1, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kDirectoryParentInfoId = {
    0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x02, 0xA2, 0xC9, 0x69, 0x72, 0x3B}};

void DirectoryNodeInit(DirectoryNode* node);
// Frees every entry and leaves the node inert.
void DirectoryNodeRelease(DirectoryNode* node);
EFI_STATUS AddDirectoryEntry(DirectoryNode* node, const CHAR16* name, const CHAR16* subpath,
                             OpenRootTarget* target, EFI_HANDLE device);
EFI_STATUS RemoveDirectoryEntry(DirectoryNode* node, const CHAR16* name);
void SwapDirectoryEntries(DirectoryNode* a, DirectoryNode* b);

// Walks a '/'-separated path (leading '/' skipped) from start's root, one
// Open per component: the last with the caller's mode and attributes, every
// earlier one for reading. Never leaves a handle open on failure.
EFI_STATUS ResolvePath(OpenRootTarget* start, FileObject** out, const CHAR16* path, std::uint64_t openMode,
                       std::uint64_t attributes);

// The file information of an entry: the target root's own information under
// the entry's name, or only the directory attribute when the root cannot be
// opened or asked.
EFI_STATUS DescribeEntry(const CHAR16* name, OpenRootTarget* target, UINTN* bufferSize, void* buffer);

// Whether the object is one of the runtime's directory handles whose
// listing is past its last entry (its Read then answers EFI_DEVICE_ERROR).
bool DirectoryHandleAtEnd(FileObject* file);

// The root of the name space.
DirectoryNode* RootDirectory();

// Called with its context at the start of every resolution; the default does
// nothing, and a null function restores it.
using ProfilerHook = void (*)(void* context);
void SetKernelProfilerHook(ProfilerHook hook, void* context);

}  // namespace rt

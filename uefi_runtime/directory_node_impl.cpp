#include "uefi_runtime/directory_node.h"

#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

namespace {

// Can be opened only between StartRootDirectory and StopRootDirectory, which install and withdraw
// its OpenVolume.
DirectoryNode gRootDirectory = InertDirectoryNode();

void NoProfiling(void*) {}

// Never null, so ResolvePath calls it without a check.
ProfilerHook gProfilerHook = &NoProfiling;
void* gProfilerContext = nullptr;

constexpr std::uint64_t kDirectoryAttributes = EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY;
// The answer of an open whose driver reported success but handed back no
// handle; the same as for a device without a file system protocol.
constexpr EFI_STATUS kNoHandleOpened = EFI_INVALID_PARAMETER;

// Drops every leading and trailing '/'; answers the length that remains.
const CHAR16* TrimSlashes(const CHAR16* name, std::size_t& length) {
    while (*name == u'/') {
        ++name;
    }
    length = RT_C(wcslen)(name);
    // The string itself is not cut: "/efifs/" yields a pointer to "efifs/" and the length 5, so
    // callers must compare and copy by length. A name of slashes alone yields length 0, which the
    // callers refuse.
    while (length > 0 && name[length - 1] == u'/') {
        --length;
    }
    return name;
}

// The lengths are compared first, so memcmp never reads past the stored name. The match is exact,
// including case.
bool SameName(const DirectoryEntry& entry, const CHAR16* name, std::size_t length) {
    return entry.nameLength == length && RT_C(memcmp)(entry.name, name, length * sizeof(CHAR16)) == 0;
}

// The first match wins. AddDirectoryEntry does not look for duplicates, so a later entry of the
// same name stays hidden until the earlier one is removed.
DirectoryEntry* FindEntry(DirectoryNode* node, const CHAR16* name, std::size_t length) {
    for (DirectoryEntry* entry = node->entries; entry != nullptr; entry = entry->next) {
        if (SameName(*entry, name, length)) {
            return entry;
        }
    }
    return nullptr;
}

// The entry at that place in the node's list, or null past its end.
const DirectoryEntry* EntryAt(const DirectoryNode* node, std::uint64_t index) {
    const DirectoryEntry* entry = node->entries;
    for (; entry != nullptr && index > 0; --index) {
        entry = entry->next;
    }
    return entry;
}

// One free per entry is enough, because its name and subpath lie in the same allocation.
void FreeEntries(DirectoryEntry* entry) {
    while (entry != nullptr) {
        DirectoryEntry* next = entry->next;
        RT_C(free)(entry);
        entry = next;
    }
}

// The length excludes the terminator, which is added here: "." needs the name offset plus two
// units.
UINTN InfoSizeForName(std::size_t length) {
    return kFileInfoNameOffset + sizeof(CHAR16) * (length + 1);
}

// The caller must have checked that the buffer holds size bytes. The name is taken by length and
// terminated here, since a handle's stored name has no terminator.
void FillDirectoryInfo(EFI_FILE_INFO* info, UINTN size, const DirectoryNode* node, const CHAR16* name,
                       std::size_t length) {
    info->Size = size;
    info->FileSize = 0;
    info->PhysicalSize = 0;
    info->CreateTime = node->time;
    info->LastAccessTime = node->time;
    info->ModificationTime = node->time;
    info->Attribute = kDirectoryAttributes;
    RT_C(memcpy)(info->FileName, name, length * sizeof(CHAR16));
    info->FileName[length] = 0;
}

// The simple file system protocol of an entry that names a device; a device
// without it answers EFI_INVALID_PARAMETER.
EFI_STATUS EntryTarget(const DirectoryEntry& entry, OpenRootTarget** target) {
    // A fixed target takes precedence over a device. The protocol found for a device is not kept
    // in the entry, so the firmware is asked again on each use.
    if (entry.target != nullptr) {
        *target = entry.target;
        return EFI_SUCCESS;
    }
    void* protocol = nullptr;
    const EFI_STATUS status =
        gBootServices->HandleProtocol(entry.device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &protocol);
    if (EfiIsError(status)) {
        return status;
    }
    if (protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *target = static_cast<OpenRootTarget*>(protocol);
    return EFI_SUCCESS;
}

// OpenHandle gives out the address of the file member, so this cast holds only while that member
// stands first in DirectoryHandle.
DirectoryHandle* HandleOf(FileObject* file) {
    return reinterpret_cast<DirectoryHandle*>(file);
}

// The same rule applies to the root member of DirectoryNode.
DirectoryNode* NodeOf(OpenRootTarget* target) {
    return reinterpret_cast<DirectoryNode*>(target);
}

// --- Directory handle operations ----------------------------------------------

EFI_STATUS EFIAPI HandleOpen(FileObject* self, FileObject** newHandle, const CHAR16* fileName,
                             std::uint64_t openMode, std::uint64_t attributes) {
    if (self == nullptr || newHandle == nullptr || fileName == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DirectoryHandle* handle = HandleOf(self);
    const std::size_t length = RT_C(wcslen)(fileName);
    // The empty path makes ResolvePath stop right after OpenVolume, so "." gives a fresh handle on
    // the same node, reading from its start.
    if (length == 1 && fileName[0] == u'.') {
        return ResolvePath(AsTarget(handle->node), newHandle, u"", openMode, attributes);
    }
    if (length == 2 && fileName[0] == u'.' && fileName[1] == u'.') {
        return ResolvePath(AsTarget(handle->parent), newHandle, u"", openMode, attributes);
    }
    // The name is matched whole, without splitting at '/'; ResolvePath has already split the path
    // when it calls Open.
    const DirectoryEntry* entry = FindEntry(handle->node, fileName, length);
    if (entry == nullptr) {
        return EFI_NOT_FOUND;
    }
    OpenRootTarget* target = nullptr;
    EFI_STATUS status = EntryTarget(*entry, &target);
    if (EfiIsError(status)) {
        return status;
    }
    // The subpath is resolved from the target's root, with the caller's mode applying to its last
    // component. An empty subpath opens that root itself.
    status = ResolvePath(target, newHandle, entry->subpath, openMode, attributes);
    if (EfiIsError(status)) {
        return status;
    }
    // Firmware handles do not know these types and answer EFI_UNSUPPORTED.
    FileObject* opened = *newHandle;
    opened->SetInfo(opened, &kDirectoryNameInfoId, entry->nameLength * sizeof(CHAR16), entry->name);
    DirectoryNode* owner = entry->owner;
    // The payload is the pointer value, so the address of owner is passed. The receiving handle
    // uses it for ".." and for the second record of a listing.
    opened->SetInfo(opened, &kDirectoryParentInfoId, sizeof(owner), &owner);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleClose(FileObject* self) {
    if (self == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DirectoryHandle* handle = HandleOf(self);
    handle->file = UnsupportedFileObject();
    // The handle owns its name record, which has to go back to the pool while the handle can still
    // be read.
    ReleasePathRecord(handle->nameRecord);
    RT_C(free)(handle);
    return EFI_SUCCESS;
}

// The handle is closed although nothing is deleted, as the protocol requires of Delete. The caller
// gets a warning rather than an error and must not use the handle again.
EFI_STATUS EFIAPI HandleDelete(FileObject* self) {
    const EFI_STATUS status = HandleClose(self);
    return EfiIsError(status) ? status : EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS EFIAPI HandleRead(FileObject* self, UINTN* bufferSize, void* buffer) {
    if (self == nullptr || bufferSize == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DirectoryHandle* handle = HandleOf(self);
    if (handle->position == 1 && handle->parent == nullptr) {
        handle->position = 2;
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (handle->position == 0) {
        const UINTN needed = InfoSizeForName(1);
        if (*bufferSize < needed) {
            *bufferSize = needed;
            return EFI_BUFFER_TOO_SMALL;
        }
        FillDirectoryInfo(static_cast<EFI_FILE_INFO*>(buffer), needed, handle->node, u".", 1);
    } else if (handle->position == 1) {
        status = DescribeEntry(u"..", AsTarget(handle->parent), bufferSize, buffer);
    } else {
        const DirectoryEntry* entry = EntryAt(handle->node, handle->position - 2);
        if (entry == nullptr) {
            return EFI_DEVICE_ERROR;
        }
        OpenRootTarget* target = nullptr;
        status = EntryTarget(*entry, &target);
        if (EfiIsError(status)) {
            return status;
        }
        status = DescribeEntry(entry->name, target, bufferSize, buffer);
    }
    if (!EfiIsError(status)) {
        ++handle->position;
    }
    return status;
}

EFI_STATUS EFIAPI HandleGetPosition(FileObject* self, std::uint64_t* position) {
    if (self == nullptr || position == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *position = HandleOf(self)->position;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleSetPosition(FileObject* self, std::uint64_t position) {
    if (self == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The position counts directory records, not bytes, and a directory can only be rewound.
    if (position != 0) {
        return EFI_UNSUPPORTED;
    }
    HandleOf(self)->position = 0;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleGetInfo(FileObject* self, const EFI_GUID* informationType, UINTN* bufferSize,
                                void* buffer) {
    if (self == nullptr || informationType == nullptr || bufferSize == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!SameGuid(*informationType, EFI_FILE_INFO_ID)) {
        return EFI_UNSUPPORTED;
    }
    DirectoryHandle* handle = HandleOf(self);
    // The length comes from the two pointers because the stored name has no terminator. A handle
    // that was never given a name reports an empty one.
    const std::size_t length = static_cast<std::size_t>(handle->nameEnd - handle->nameBegin);
    const UINTN needed = InfoSizeForName(length);
    if (*bufferSize < needed) {
        *bufferSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    FillDirectoryInfo(static_cast<EFI_FILE_INFO*>(buffer), needed, handle->node, handle->nameBegin, length);
    *bufferSize = needed;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleSetInfo(FileObject* self, const EFI_GUID* informationType, UINTN bufferSize,
                                const void* buffer) {
    if (self == nullptr || informationType == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DirectoryHandle* handle = HandleOf(self);
    if (SameGuid(*informationType, kDirectoryNameInfoId)) {
        if (handle->nameRecord == nullptr) {
            return EFI_UNSUPPORTED;
        }
        PathRecord* record = handle->nameRecord;
        const std::size_t units = bufferSize / sizeof(CHAR16);
        // The size arrives in bytes and is compared in units. A name may fill the record to its
        // end, since no terminator is stored.
        if (units > static_cast<std::size_t>(record->capacityEnd - record->begin)) {
            return EFI_BAD_BUFFER_SIZE;
        }
        RT_C(memcpy)(record->begin, buffer, units * sizeof(CHAR16));
        handle->nameBegin = record->begin;
        handle->nameEnd = record->begin + units;
        return EFI_SUCCESS;
    }
    if (SameGuid(*informationType, kDirectoryParentInfoId)) {
        // The buffer holds a node pointer, not a node, hence the exact size check. The node is not
        // copied and stays owned by others.
        if (bufferSize != sizeof(DirectoryNode*)) {
            return EFI_BAD_BUFFER_SIZE;
        }
        RT_C(memcpy)(&handle->parent, buffer, sizeof(DirectoryNode*));
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI OpenHandle(OpenRootTarget* self, FileObject** out) {
    if (self == nullptr || out == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* handle = static_cast<DirectoryHandle*>(RT_C(malloc)(sizeof(DirectoryHandle)));
    if (handle == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    PathRecord* record = AcquirePathRecord();
    if (record == nullptr) {
        // The handle was allocated first, so it must be given back when no name record can be had.
        RT_C(free)(handle);
        return EFI_INVALID_PARAMETER;
    }
    // The four null members at the end are the asynchronous calls of the protocol's second
    // revision. The revision announced here is the first, so callers must not use them.
    handle->file = FileObject{EFI_FILE_PROTOCOL_REVISION,
                              &HandleOpen,
                              &HandleClose,
                              &HandleDelete,
                              &HandleRead,
                              &UnsupportedWrite,
                              &HandleGetPosition,
                              &HandleSetPosition,
                              &HandleGetInfo,
                              &HandleSetInfo,
                              &SucceedingFlush,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
    // Name and parent stay empty until HandleOpen supplies them through SetInfo; a handle opened
    // directly on a node keeps them empty.
    handle->nameBegin = handle->nameEnd = record->begin;
    handle->nameRecord = record;
    handle->node = NodeOf(self);
    handle->parent = nullptr;
    handle->position = 0;
    *out = &handle->file;
    return EFI_SUCCESS;
}

}  // namespace

// Stands in for OpenHandle in a released node, so that opening it fails with a status instead of
// handing out a handle.
EFI_STATUS EFIAPI UnsupportedOpenRoot(OpenRootTarget*, FileObject**) {
    return EFI_UNSUPPORTED;
}

// The old list pointer is dropped without freeing, so this is for a node that holds no entries.
void DirectoryNodeInit(DirectoryNode* node) {
    node->root.Revision = EFI_FILE_PROTOCOL_REVISION;
    node->root.OpenVolume = &OpenHandle;
    node->entries = nullptr;
    node->time = EFI_TIME{};
    // The time is read into a local, so a failed read leaves the node's time all zero.
    EFI_TIME now{};
    if (ReadFirmwareTime(now)) {
        node->time = now;
    }
}

// May be called repeatedly, since the list is empty after the first call. DirectoryNodeInit makes
// the node usable again.
void DirectoryNodeRelease(DirectoryNode* node) {
    FreeEntries(node->entries);
    node->entries = nullptr;
    node->root.Revision = EFI_FILE_PROTOCOL_REVISION;
    node->root.OpenVolume = &UnsupportedOpenRoot;
}

EFI_STATUS AddDirectoryEntry(DirectoryNode* node, const CHAR16* name, const CHAR16* subpath,
                             OpenRootTarget* target, EFI_HANDLE device) {
    if (name == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::size_t length = 0;
    name = TrimSlashes(name, length);
    if (length == 0 || node == nullptr || (target == nullptr && device == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    if (subpath == nullptr) {
        subpath = u"";
    }
    const std::size_t subpathLength = RT_C(wcslen)(subpath);
    // Entry, name and subpath share one block. For "efifs" with an empty subpath, 5 + 1 + 0 + 1 =
    // 7 units follow the entry, and the subpath begins at unit 6.
    auto* entry = static_cast<DirectoryEntry*>(
        RT_C(malloc)(sizeof(DirectoryEntry) + sizeof(CHAR16) * (length + 1 + subpathLength + 1)));
    if (entry == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    entry->next = nullptr;
    entry->owner = node;
    // The target is kept by pointer and must outlive the entry, whereas both strings are copied.
    entry->target = target;
    entry->device = device;
    entry->name = reinterpret_cast<CHAR16*>(entry + 1);
    entry->nameLength = length;
    RT_C(memcpy)(entry->name, name, length * sizeof(CHAR16));
    // Terminated separately, because the trimmed source may go on with a slash here.
    entry->name[length] = 0;
    entry->subpath = entry->name + length + 1;
    RT_C(memcpy)(entry->subpath, subpath, (subpathLength + 1) * sizeof(CHAR16));
    // Appending keeps the order of registration, which is the order a listing shows. Walking the
    // links rather than the entries makes an empty list no special case.
    DirectoryEntry** tail = &node->entries;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
    return EFI_SUCCESS;
}

EFI_STATUS RemoveDirectoryEntry(DirectoryNode* node, const CHAR16* name) {
    if (name == nullptr || node == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::size_t length = 0;
    name = TrimSlashes(name, length);
    if (length == 0) {
        return EFI_INVALID_PARAMETER;
    }
    // Following the links lets the head be unlinked like any other entry. Only the first match
    // goes, and its target is left alone.
    for (DirectoryEntry** link = &node->entries; *link != nullptr; link = &(*link)->next) {
        if (SameName(**link, name, length)) {
            DirectoryEntry* entry = *link;
            *link = entry->next;
            RT_C(free)(entry);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// Only the lists change places; root and time stay with their nodes. Nothing is allocated, so the
// exchange cannot fail.
void SwapDirectoryEntries(DirectoryNode* a, DirectoryNode* b) {
    DirectoryEntry* entries = a->entries;
    a->entries = b->entries;
    b->entries = entries;
    // Each entry names the node whose list holds it.
    for (DirectoryEntry* entry = a->entries; entry != nullptr; entry = entry->next) {
        entry->owner = a;
    }
    for (DirectoryEntry* entry = b->entries; entry != nullptr; entry = entry->next) {
        entry->owner = b;
    }
}

EFI_STATUS ResolvePath(OpenRootTarget* start, FileObject** out, const CHAR16* path, std::uint64_t openMode,
                       std::uint64_t attributes) {
    if (out == nullptr || start == nullptr || path == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Runs once per resolution, which includes the nested ones that HandleOpen starts.
    gProfilerHook(gProfilerContext);
    while (*path == u'/') {
        ++path;
    }
    FileObject* current = nullptr;
    // If the start cannot be opened, the caller's out is left as it was, whereas later failures
    // set it to null. Callers must go by the status.
    EFI_STATUS status = start->OpenVolume(start, &current);
    if (EfiIsError(status)) {
        return status;
    }
    // A driver that answers success without a handle has opened nothing that
    // could be called through: that open failed.
    if (current == nullptr) {
        return kNoHandleOpened;
    }
    if (*path == 0) {
        *out = current;
        return EFI_SUCCESS;
    }
    // One record serves all components of this walk in turn. A nested ResolvePath takes its own,
    // so the component is not overwritten while Open still uses it.
    PathRecord* record = AcquirePathRecord();
    if (record == nullptr) {
        current->Close(current);
        *out = nullptr;
        return EFI_OUT_OF_RESOURCES;
    }
    const std::size_t capacity = static_cast<std::size_t>(record->capacityEnd - record->begin);
    for (;;) {
        const CHAR16* end = path;
        while (*end != 0 && *end != u'/') {
            ++end;
        }
        const std::size_t length = static_cast<std::size_t>(end - path);
        // A component and its terminator must fit the record; a longer one
        // names nothing that could be opened.
        if (length >= capacity) {
            current->Close(current);
            current = nullptr;
            status = EFI_INVALID_PARAMETER;
            break;
        }
        RT_C(memcpy)(record->begin, path, length * sizeof(CHAR16));
        record->begin[length] = 0;
        // Skipping the whole run of slashes before testing for the end makes "a//b/" two
        // components, with "b" as the last.
        while (*end == u'/') {
            ++end;
        }
        const bool last = *end == 0;
        FileObject* next = nullptr;
        // Only the last component gets the caller's mode and attributes. The ones before it are
        // opened for reading, so a create request cannot make intermediate directories.
        status = current->Open(current, &next, record->begin, last ? openMode : EFI_FILE_MODE_READ,
                               last ? attributes : 0);
        // The parent is closed before the status is looked at, so success and failure alike leave
        // no handle behind but the new one.
        current->Close(current);
        if (!EfiIsError(status) && next == nullptr) {
            status = kNoHandleOpened;
        }
        if (EfiIsError(status)) {
            current = nullptr;
            break;
        }
        current = next;
        if (last) {
            break;
        }
        path = end;
    }
    ReleasePathRecord(record);
    *out = current;
    return status;
}

EFI_STATUS DescribeEntry(const CHAR16* name, OpenRootTarget* target, UINTN* bufferSize, void* buffer) {
    if (name == nullptr || bufferSize == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const std::size_t length = RT_C(wcslen)(name);
    const UINTN needed = InfoSizeForName(length);
    // The size is checked before the buffer, so a caller may pass a null buffer with size 0 to
    // learn the size needed.
    if (*bufferSize < needed) {
        *bufferSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FileInfoRecord* acquired = AcquireFileInfoRecord();
    const EFI_FILE_INFO* record = acquired != nullptr ? &acquired->info : nullptr;
    bool described = false;
    if (acquired != nullptr && target != nullptr) {
        FileObject* root = nullptr;
        if (!EfiIsError(target->OpenVolume(target, &root)) && root != nullptr) {
            // The target's information goes into a pool record, not the caller's buffer, because
            // the target's own name may be longer than the entry's.
            UINTN capacity = kFileInfoRecordCapacity;
            described = !EfiIsError(root->GetInfo(root, &EFI_FILE_INFO_ID, &capacity, &acquired->info));
            root->Close(root);
        }
    }
    auto* info = static_cast<EFI_FILE_INFO*>(buffer);
    // Size and name are not taken over: they describe the target's root, while this record
    // describes the entry.
    if (described) {
        info->FileSize = record->FileSize;
        info->PhysicalSize = record->PhysicalSize;
        info->CreateTime = record->CreateTime;
        info->LastAccessTime = record->LastAccessTime;
        info->ModificationTime = record->ModificationTime;
        info->Attribute = record->Attribute;
    } else {
        // A target that cannot be opened or queried does not fail the call; it is listed as a
        // plain directory with zero times.
        info->FileSize = 0;
        info->PhysicalSize = 0;
        info->CreateTime = EFI_TIME{};
        info->LastAccessTime = EFI_TIME{};
        info->ModificationTime = EFI_TIME{};
        info->Attribute = EFI_FILE_DIRECTORY;
    }
    info->Size = needed;
    RT_C(memcpy)(info->FileName, name, length * sizeof(CHAR16));
    info->FileName[length] = 0;
    ReleaseFileInfoRecord(acquired);
    return EFI_SUCCESS;
}

bool DirectoryHandleAtEnd(FileObject* file) {
    if (file == nullptr || file->Read != &HandleRead) {
        return false;
    }
    const DirectoryHandle* handle = HandleOf(file);
    // Without a parent the ".." position reads the first entry.
    std::uint64_t next = handle->position;
    if (next == 1 && handle->parent == nullptr) {
        next = 2;
    }
    if (next < 2) {
        return false;
    }
    return EntryAt(handle->node, next - 2) == nullptr;
}

DirectoryNode* RootDirectory() {
    return &gRootDirectory;
}

void SetKernelProfilerHook(ProfilerHook hook, void* context) {
    // A null hook restores the empty one, which ignores the context.
    gProfilerHook = hook != nullptr ? hook : &NoProfiling;
    gProfilerContext = context;
}

// --- Services -----------------------------------------------------------------------

EFI_STATUS StartFileInfoPool() {
    RecordPoolStart(gFileInfoPool);
    return EFI_SUCCESS;
}

EFI_STATUS StopFileInfoPool() {
    RecordPoolStop(gFileInfoPool);
    return EFI_SUCCESS;
}

EFI_STATUS StartPathPool() {
    RecordPoolStart(gPathPool);
    return EFI_SUCCESS;
}

EFI_STATUS StopPathPool() {
    RecordPoolStop(gPathPool);
    return EFI_SUCCESS;
}

// Must come before anything is added to the root, because initialising drops the list.
EFI_STATUS StartRootDirectory() {
    DirectoryNodeInit(&gRootDirectory);
    return EFI_SUCCESS;
}

EFI_STATUS StopRootDirectory() {
    DirectoryNodeRelease(&gRootDirectory);
    return EFI_SUCCESS;
}

}  // namespace rt

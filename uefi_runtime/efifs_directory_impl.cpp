/*
 * Publishes the firmware's volumes as entries of one directory node that hangs in the root
 * directory. MountEfifsVolumes builds a new list in a local node and swaps it in, so it can be
 * repeated. StartEfifsDirectory has to run after the root directory is initialised, and before
 * mounting, because it resets the node's list.
 */
#include "uefi_runtime/efifs_directory.h"

#include <cstdint>

#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"

namespace rt {

namespace {

DirectoryNode gEfifsDirectory = InertDirectoryNode();

const CHAR16 kEfifsName[] = u"efifs";
const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

int FormatVolumeName(EFI_HANDLE handle, CHAR16* buffer, CHAR16* end) {
    if (handle == nullptr || buffer == nullptr || end <= buffer) {
        RT_ERRNO = RT_EINVAL;
        return -1;
    }
    if (static_cast<std::size_t>(end - buffer) < kVolumeNameUnits + 1) {
        RT_ERRNO = RT_ERANGE;
        return -1;
    }
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    buffer[0] = u'0';
    buffer[1] = u'x';
    for (int digit = 0; digit < 16; ++digit) {
        // The highest digit comes first: the shift runs from 60 down to 0, so handle 0x1F becomes
        // 0x000000000000001F.
        buffer[2 + digit] = static_cast<CHAR16>(kHexDigits[(value >> (60 - 4 * digit)) & 0xF]);
    }
    buffer[kVolumeNameUnits] = 0;
    return 0;
}

void MountEfifsVolumes() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (gBootServices == nullptr ||
        EfiIsError(gBootServices->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                     nullptr, &count, &handles))) {
        // A failed search counts as no volumes, and the swap below then empties the directory.
        count = 0;
    }
    DirectoryNode mounted = InertDirectoryNode();
    DirectoryNodeInit(&mounted);
    for (UINTN i = 0; i < count && handles != nullptr; ++i) {
        CHAR16 name[kVolumeNameUnits + 1];
        if (FormatVolumeName(handles[i], name, name + kVolumeNameUnits + 1) != 0) {
            continue;
        }
        // An entry that cannot be allocated is left out.
        AddDirectoryEntry(&mounted, name, nullptr, nullptr, handles[i]);
    }
    // The swap also resets the owners, so no entry keeps pointing at the local node. That node now
    // holds the old list, which its release frees.
    SwapDirectoryEntries(&gEfifsDirectory, &mounted);
    if (handles != nullptr) {
        // The firmware allocates the handle buffer from its pool and leaves freeing it to the
        // caller.
        gBootServices->FreePool(handles);
    }
    DirectoryNodeRelease(&mounted);
}

int MountVolumesMain(int, char**) {
    MountEfifsVolumes();
    return 0;
}

DirectoryNode* EfifsDirectory() {
    return &gEfifsDirectory;
}

EFI_STATUS StartEfifsDirectory() {
    DirectoryNodeInit(&gEfifsDirectory);
    return AddDirectoryEntry(RootDirectory(), kEfifsName, nullptr, AsTarget(&gEfifsDirectory), nullptr);
}

EFI_STATUS StopEfifsDirectory() {
    CleanupEfifsDirectory();
    return EFI_SUCCESS;
}

void CleanupEfifsDirectory() {
    // Unlinked from the root first, so no path leads to the node while it is released.
    RemoveDirectoryEntry(RootDirectory(), kEfifsName);
    DirectoryNodeRelease(&gEfifsDirectory);
}

}  // namespace rt

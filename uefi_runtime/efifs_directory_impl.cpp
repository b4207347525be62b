#include "uefi_runtime/efifs_directory.h"

#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"

namespace rt {

namespace {

DirectoryNode gEfifsDirectory = InertDirectoryNode();

}  // namespace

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
    return AddDirectoryEntry(RootDirectory(), kEfifsDirectoryName, nullptr, AsTarget(&gEfifsDirectory),
                             nullptr);
}

EFI_STATUS StopEfifsDirectory() {
    CleanupEfifsDirectory();
    return EFI_SUCCESS;
}

void CleanupEfifsDirectory() {
    RemoveDirectoryEntry(RootDirectory(), kEfifsDirectoryName);
    DirectoryNodeRelease(&gEfifsDirectory);
}

}  // namespace rt

#pragma once
// Everything a descriptor can name has the shape of the firmware's file
// protocol: the runtime's own objects (null input, console, reservation
// placeholder, directory handles) as well as the firmware's files. Slots an
// object does not serve answer EFI_UNSUPPORTED through the shared functions
// below.

#include "uefi_runtime/uefi/uefi.h"

namespace rt {

using FileObject = EFI_FILE_PROTOCOL;

EFI_STATUS EFIAPI UnsupportedOpen(FileObject* self, FileObject** newHandle, const CHAR16* fileName,
                                  std::uint64_t openMode, std::uint64_t attributes);
EFI_STATUS EFIAPI UnsupportedClose(FileObject* self);
EFI_STATUS EFIAPI UnsupportedDelete(FileObject* self);
EFI_STATUS EFIAPI UnsupportedRead(FileObject* self, UINTN* bufferSize, void* buffer);
EFI_STATUS EFIAPI UnsupportedWrite(FileObject* self, UINTN* bufferSize, const void* buffer);
EFI_STATUS EFIAPI UnsupportedGetPosition(FileObject* self, std::uint64_t* position);
EFI_STATUS EFIAPI UnsupportedSetPosition(FileObject* self, std::uint64_t position);
EFI_STATUS EFIAPI UnsupportedGetInfo(FileObject* self, const EFI_GUID* informationType, UINTN* bufferSize,
                                     void* buffer);
EFI_STATUS EFIAPI UnsupportedSetInfo(FileObject* self, const EFI_GUID* informationType, UINTN bufferSize,
                                     const void* buffer);
EFI_STATUS EFIAPI UnsupportedFlush(FileObject* self);
EFI_STATUS EFIAPI SucceedingClose(FileObject* self);
EFI_STATUS EFIAPI SucceedingFlush(FileObject* self);

// An object whose every slot answers EFI_UNSUPPORTED.
constexpr FileObject UnsupportedFileObject() {
    return FileObject{EFI_FILE_PROTOCOL_REVISION,
                      &UnsupportedOpen,
                      &UnsupportedClose,
                      &UnsupportedDelete,
                      &UnsupportedRead,
                      &UnsupportedWrite,
                      &UnsupportedGetPosition,
                      &UnsupportedSetPosition,
                      &UnsupportedGetInfo,
                      &UnsupportedSetInfo,
                      &UnsupportedFlush,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};
}

}  // namespace rt

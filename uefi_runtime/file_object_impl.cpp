/*
 * Supplies the shared functions for the slots a file object does not serve, plus a close and a
 * flush that succeed. None of them touches its arguments, so handles, sizes, positions and buffers
 * passed in stay as they were.
 */
#include "uefi_runtime/file_object.h"

namespace rt {

EFI_STATUS EFIAPI UnsupportedOpen(FileObject*, FileObject**, const CHAR16*, std::uint64_t, std::uint64_t) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedClose(FileObject*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedDelete(FileObject*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedRead(FileObject*, UINTN*, void*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedWrite(FileObject*, UINTN*, const void*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedGetPosition(FileObject*, std::uint64_t*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedSetPosition(FileObject*, std::uint64_t) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedGetInfo(FileObject*, const EFI_GUID*, UINTN*, void*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedSetInfo(FileObject*, const EFI_GUID*, UINTN, const void*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedFlush(FileObject*) {
    return EFI_UNSUPPORTED;
}

// For an object with nothing to release: a caller that checks the answer sees success, which
// UnsupportedClose would not give.
EFI_STATUS EFIAPI SucceedingClose(FileObject*) {
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SucceedingFlush(FileObject*) {
    return EFI_SUCCESS;
}

}  // namespace rt

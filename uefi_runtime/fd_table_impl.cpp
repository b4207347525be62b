#include "uefi_runtime/fd_table.h"

#include "uefi_runtime/console.h"
#include "uefi_runtime/file_services.h"

namespace rt {

namespace {

FileObject* gFdTable[kFdTableSlots] = {};
std::uint32_t gFdFlags[kFdTableSlots] = {};
FileObject gNullInput = UnsupportedFileObject();
// A distinct object, so that a slot still reserved is told from an open one.
FileObject gPlaceholder = UnsupportedFileObject();

bool InTable(int fd) {
    return fd >= 0 && fd < kFdTableSlots;
}

}  // namespace

void FdTableInit() {
    for (int fd = 0; fd < kFdTableSlots; ++fd) {
        gFdTable[fd] = nullptr;
        gFdFlags[fd] = 0;
    }
    gFdTable[0] = &gNullInput;
    gFdTable[1] = ConsoleFile();
    gFdTable[2] = ConsoleFile();
}

int FdTableReserve() {
    for (int fd = 0; fd < kFdTableSlots; ++fd) {
        if (gFdTable[fd] == nullptr) {
            // Being non-null, the placeholder keeps the next search off this slot: right after
            // start-up the first call gives 3 and the second 4.
            gFdTable[fd] = &gPlaceholder;
            return fd;
        }
    }
    return -1;
}

void FdTableUnreserve(int fd) {
    if (InTable(fd) && gFdTable[fd] == &gPlaceholder) {
        gFdTable[fd] = nullptr;
    }
}

bool FdTableClose(int fd) {
    if (!InTable(fd) || gFdTable[fd] == nullptr) {
        return false;
    }
    FileObject* object = gFdTable[fd];
    gFdTable[fd] = nullptr;
    gFdFlags[fd] = 0;
    object->Close(object);
    return true;
}

void FdTableCloseAll() {
    for (int fd = 0; fd < kFdTableSlots; ++fd) {
        FdTableClose(fd);
    }
}

FileObject* FdTableGet(int fd) {
    return InTable(fd) ? gFdTable[fd] : nullptr;
}

std::uint32_t FdTableFlags(int fd) {
    return InTable(fd) ? gFdFlags[fd] : 0;
}

void FdTableSet(int fd, FileObject* object, std::uint32_t flags) {
    if (InTable(fd)) {
        gFdTable[fd] = object;
        gFdFlags[fd] = flags;
    }
}

FileObject* NullInputFile() {
    return &gNullInput;
}

FileObject* ReservationPlaceholder() {
    return &gPlaceholder;
}

EFI_STATUS StartFdTable() {
    FdTableInit();
    return EFI_SUCCESS;
}

EFI_STATUS StopFdTable() {
    FdTableCloseAll();
    return EFI_SUCCESS;
}

}  // namespace rt

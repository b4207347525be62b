/*
 * Holds the shared firmware pointers, null until written, and reads the clock only after checking
 * the services pointer and its GetTime slot.
 */
#include "uefi_runtime/firmware_globals.h"

namespace rt {

EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE* gSystemTable = nullptr;
EFI_BOOT_SERVICES* gBootServices = nullptr;
EFI_RUNTIME_SERVICES* gRuntimeServices = nullptr;

bool ReadFirmwareTime(EFI_TIME& now) {
    return gRuntimeServices != nullptr && gRuntimeServices->GetTime != nullptr &&
           !EfiIsError(gRuntimeServices->GetTime(&now, nullptr));
}

}  // namespace rt

#pragma once
// The runtime's pointers to the firmware. The entry point writes the image
// handle and the system table; the boot- and runtime-services pointers are
// what the runtime services set when they start, and every other part of the
// runtime reaches the firmware through them.

#include "uefi_runtime/uefi/uefi.h"

namespace rt {

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gSystemTable;
extern EFI_BOOT_SERVICES* gBootServices;
extern EFI_RUNTIME_SERVICES* gRuntimeServices;

// The firmware's clock through the runtime-services pointer; false, with `now`
// as it was, when the services are not there, have no clock or report an error.
bool ReadFirmwareTime(EFI_TIME& now);

}  // namespace rt

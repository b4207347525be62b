#pragma once
// Start and stop of the runtime services of the file layer: the two record
// pools, the root directory, the descriptor table and the volume directory.
// The runtime's service table calls them in dependency order.

#include "uefi_runtime/uefi/uefi.h"

namespace rt {

EFI_STATUS StartFileInfoPool();
EFI_STATUS StopFileInfoPool();
EFI_STATUS StartPathPool();
EFI_STATUS StopPathPool();
EFI_STATUS StartRootDirectory();
EFI_STATUS StopRootDirectory();
EFI_STATUS StartFdTable();
EFI_STATUS StopFdTable();
EFI_STATUS StartEfifsDirectory();
EFI_STATUS StopEfifsDirectory();
void CleanupEfifsDirectory();

}  // namespace rt

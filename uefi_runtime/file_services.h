#pragma once
// The runtime services of the file layer: the two record pools, the root
// directory, the descriptor table and the volume directory, each a named
// service with its dependencies (see runtime_services.h). The plain start and
// stop functions below are what the services' start and stop do.

#include "uefi_runtime/runtime_services.h"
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

extern const ServiceDescriptor kServiceSorelFileInfoPool;
extern const ServiceDescriptor kServiceSorelPathPool;
extern const ServiceDescriptor kServiceSorelRootDirectory;
extern const ServiceDescriptor kServiceSorelFdTable;
extern const ServiceDescriptor kServiceSorelEfifsDirectory;

RT_STARTUP_STAGE(RT_STAGE_SorelFileInfoPool) void start_service_SorelFileInfoPool();
RT_STARTUP_STAGE(RT_STAGE_SorelPathPool) void start_service_SorelPathPool();
RT_STARTUP_STAGE(RT_STAGE_SorelRootDirectory) void start_service_SorelRootDirectory();
RT_STARTUP_STAGE(RT_STAGE_SorelFdTable) void start_service_SorelFdTable();
RT_STARTUP_STAGE(RT_STAGE_SorelEfifsDirectory) void start_service_SorelEfifsDirectory();

}  // namespace rt

/*
 * Binds the file layer's plain start and stop functions to service descriptors. Each descriptor
 * gathers adapters for start, stop and cleanup, a stop wrapper, a name, a pointer to its state and
 * a list of dependencies. At start-up the start_service functions hand their descriptor to
 * StartServiceAtStartUp, while the work itself stays in the functions named as template arguments.
 */
#include "uefi_runtime/file_services.h"

namespace rt {

namespace {

// The function is a template argument, so each instantiation is a plain function with the
// signature the descriptor's slot wants, and no pointer has to be stored beside it.
template <EFI_STATUS (*Function)()>
EFI_STATUS Run(const ServiceDescriptor*) {
    return Function();
}

// The same adapter for the slot that returns nothing: the status is dropped.
template <EFI_STATUS (*Function)()>
void RunQuietly(const ServiceDescriptor*) {
    Function();
}

// The descriptors are const, so the changing state lives in these variables and is reached through
// a pointer.
ServiceState gFileInfoPoolState = kServiceStopped;
ServiceState gPathPoolState = kServiceStopped;
ServiceState gRootDirectoryState = kServiceStopped;
ServiceState gFdTableState = kServiceStopped;
ServiceState gEfifsDirectoryState = kServiceStopped;

// Shared by both pools and the descriptor table. The closing null marks the end, since the list
// carries no length.
const ServiceDescriptor* const kBootServicesOnly[] = {&kServiceBootServices, nullptr};
const ServiceDescriptor* const kRootDirectoryDependencies[] = {
    &kServiceBootServices,      &kServiceRuntimeServices,     &kServiceSorelPathPool,
    &kServiceSorelFileInfoPool, &kServiceSorelKernelProfiler, nullptr};
// Names both pools itself, although the root directory's list already has them.
const ServiceDescriptor* const kEfifsDirectoryDependencies[] = {
    &kServiceBootServices,      &kServiceRuntimeServices,    &kServiceSorelPathPool,
    &kServiceSorelFileInfoPool, &kServiceSorelRootDirectory, nullptr};

// This service has a cleanup function of its own where the other four reuse their stop.
void CleanupEfifs(const ServiceDescriptor*) {
    CleanupEfifsDirectory();
}

}  // namespace

// The stop wrapper is instantiated with the descriptor's own address, which ties it to this one
// service. The extern declaration in the header gives the const object external linkage; without
// it the name would be private to this file.
const ServiceDescriptor kServiceSorelFileInfoPool = {&Run<&StartFileInfoPool>,
                                                     &Run<&StopFileInfoPool>,
                                                     &RunQuietly<&StopFileInfoPool>,
                                                     &ServiceStopWrapper<&kServiceSorelFileInfoPool>,
                                                     "SorelFileInfoPool",
                                                     &gFileInfoPoolState,
                                                     kBootServicesOnly};

const ServiceDescriptor kServiceSorelPathPool = {&Run<&StartPathPool>,
                                                 &Run<&StopPathPool>,
                                                 &RunQuietly<&StopPathPool>,
                                                 &ServiceStopWrapper<&kServiceSorelPathPool>,
                                                 "SorelPathPool",
                                                 &gPathPoolState,
                                                 kBootServicesOnly};

const ServiceDescriptor kServiceSorelRootDirectory = {&Run<&StartRootDirectory>,
                                                      &Run<&StopRootDirectory>,
                                                      &RunQuietly<&StopRootDirectory>,
                                                      &ServiceStopWrapper<&kServiceSorelRootDirectory>,
                                                      "SorelRootDirectory",
                                                      &gRootDirectoryState,
                                                      kRootDirectoryDependencies};

const ServiceDescriptor kServiceSorelFdTable = {&Run<&StartFdTable>,
                                                &Run<&StopFdTable>,
                                                &RunQuietly<&StopFdTable>,
                                                &ServiceStopWrapper<&kServiceSorelFdTable>,
                                                "SorelFdTable",
                                                &gFdTableState,
                                                kBootServicesOnly};

const ServiceDescriptor kServiceSorelEfifsDirectory = {&Run<&StartEfifsDirectory>,
                                                       &Run<&StopEfifsDirectory>,
                                                       &CleanupEfifs,
                                                       &ServiceStopWrapper<&kServiceSorelEfifsDirectory>,
                                                       "SorelEfifsDirectory",
                                                       &gEfifsDirectoryState,
                                                       kEfifsDirectoryDependencies};

// The start-up stage is attached to the declaration in the header, so that is the place to look
// for the order.
void start_service_SorelFileInfoPool() {
    StartServiceAtStartUp(kServiceSorelFileInfoPool);
}

void start_service_SorelPathPool() {
    StartServiceAtStartUp(kServiceSorelPathPool);
}

void start_service_SorelRootDirectory() {
    StartServiceAtStartUp(kServiceSorelRootDirectory);
}

void start_service_SorelFdTable() {
    StartServiceAtStartUp(kServiceSorelFdTable);
}

void start_service_SorelEfifsDirectory() {
    StartServiceAtStartUp(kServiceSorelEfifsDirectory);
}

}  // namespace rt

/*
 * Starts and stops services from their descriptors: StartService brings up the dependencies by
 * recursion, calls the start and registers the exit handler, and StopService takes a running
 * service down. Both test and change the state word behind the descriptor, so starting a running
 * service again does nothing. The services defined at the end copy the boot and runtime table
 * pointers out of gSystemTable, which has to be set before they start.
 */
#include "uefi_runtime/runtime_services.h"

#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image_entry.h"

namespace rt {

EFI_STATUS StartService(const ServiceDescriptor* descriptor) {
    ServiceState& state = *descriptor->state;
    switch (state) {
        case kServiceRunning:
            return EFI_SUCCESS;
        case kServiceFailed:
            return EFI_NOT_STARTED;
        case kServiceStopped:
            break;
        default:
            return EFI_NOT_READY;
    }
    // Marked before the dependencies are visited, so a cycle ends instead of recursing without
    // end. If A needs B and B needs A, the inner call finds A at 3 and answers EFI_NOT_READY,
    // which leaves first B and then A failed.
    state = kServiceStarting;
    for (const ServiceDescriptor* const* dependency = descriptor->dependencies;
         dependency != nullptr && *dependency != nullptr; ++dependency) {
        const EFI_STATUS r = StartService(*dependency);
        if (EfiIsError(r)) {
            // Dependencies started earlier in the loop stay running. A later start of this service
            // answers EFI_NOT_STARTED without trying again.
            state = kServiceFailed;
            return r;
        }
    }
    EFI_STATUS r = descriptor->start(descriptor);
    if (EfiIsError(r)) {
        state = kServiceFailed;
        return r;
    }
    // Set before the registration because the wrapper goes through StopService, which calls the
    // stop only for a running service.
    state = kServiceRunning;
    if (descriptor->cleanup != nullptr) {
        r = RegisterExitHandler(descriptor->stopWrapper);
        if (EfiIsError(r)) {
            // Without its wrapper the service would never be stopped: stop it
            // now, so it ends stopped rather than failed.
            state = kServiceStopping;
            // The stop's own answer is dropped, so the caller gets the registration's error.
            descriptor->stop(descriptor);
            state = kServiceStopped;
            return r;
        }
    }
    // Without a cleanup this is still the start's status, so a non-error value other than
    // EFI_SUCCESS reaches the first caller.
    return r;
}

EFI_STATUS StopService(const ServiceDescriptor* descriptor) {
    ServiceState& state = *descriptor->state;
    switch (state) {
        case kServiceFailed:
        case kServiceStopped:
            return EFI_SUCCESS;
        case kServiceRunning:
            break;
        default:
            return EFI_NOT_READY;
    }
    // A start or stop of the same service made from inside its stop meets this value and gets
    // EFI_NOT_READY.
    state = kServiceStopping;
    const EFI_STATUS r = descriptor->stop(descriptor);
    state = kServiceStopped;
    return r;
}

void StartServiceAtStartUp(const ServiceDescriptor& descriptor) {
    const EFI_STATUS status = StartService(&descriptor);
    if (EfiIsError(status)) {
        ExitOnFailedStart(status);
    }
}

// --- The firmware tables and the profiler --------------------------------------

namespace {

EFI_STATUS Succeed(const ServiceDescriptor*) {
    return EFI_SUCCESS;
}

// Its address is what counts: a non-null cleanup makes StartService register the stop wrapper.
void DoNothing(const ServiceDescriptor*) {}

EFI_STATUS BindBootServices(const ServiceDescriptor*) {
    gBootServices = gSystemTable->BootServices;
    return EFI_SUCCESS;
}

EFI_STATUS BindRuntimeServices(const ServiceDescriptor*) {
    gRuntimeServices = gSystemTable->RuntimeServices;
    return EFI_SUCCESS;
}

ServiceState gBootServicesState = kServiceStopped;
ServiceState gRuntimeServicesState = kServiceStopped;
ServiceState gKernelProfilerState = kServiceStopped;

const ServiceDescriptor* const kNoDependencies[] = {nullptr};
// The profiler has the earliest stage of the three starters, so its start binds both tables
// through this list, and the later two starters find their services running.
const ServiceDescriptor* const kKernelProfilerDependencies[] = {&kServiceBootServices,
                                                                &kServiceRuntimeServices, nullptr};

}  // namespace

const ServiceDescriptor kServiceBootServices = {
    &BindBootServices,   &Succeed,       nullptr, &ServiceStopWrapper<&kServiceBootServices>, "BootServices",
    &gBootServicesState, kNoDependencies};

const ServiceDescriptor kServiceRuntimeServices = {&BindRuntimeServices,
                                                   &Succeed,
                                                   nullptr,
                                                   &ServiceStopWrapper<&kServiceRuntimeServices>,
                                                   "RuntimeServices",
                                                   &gRuntimeServicesState,
                                                   kNoDependencies};

const ServiceDescriptor kServiceSorelKernelProfiler = {&Succeed,
                                                       &Succeed,
                                                       &DoNothing,
                                                       &ServiceStopWrapper<&kServiceSorelKernelProfiler>,
                                                       "SorelKernelProfiler",
                                                       &gKernelProfilerState,
                                                       kKernelProfilerDependencies};

void start_service_SorelKernelProfiler() {
    StartServiceAtStartUp(kServiceSorelKernelProfiler);
}

void start_service_RuntimeServices() {
    StartServiceAtStartUp(kServiceRuntimeServices);
}

void start_service_BootServices() {
    StartServiceAtStartUp(kServiceBootServices);
}

}  // namespace rt

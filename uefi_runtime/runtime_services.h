#pragma once
// The runtime's global facilities as named services: each starts its
// dependencies first, and a started service with a cleanup registers a stop
// wrapper as an exit handler, so that finalisation stops the services last
// started first. The services' starters are static constructors of the image
// (RT_STARTUP_STAGE); a failed start ends the start-up.
//
// A service is one constant descriptor and one state word:
//
//   extern const rt::ServiceDescriptor kServiceExample;   // in its header
//
//   std::uint32_t gExampleState = rt::kServiceStopped;
//   const rt::ServiceDescriptor* const kExampleDependencies[] = {&rt::kServiceBootServices, nullptr};
//   const rt::ServiceDescriptor kServiceExample = {&StartExample, &StopExample, &CleanupExample,
//                                                  &rt::ServiceStopWrapper<&kServiceExample>,
//                                                  "Example", &gExampleState, kExampleDependencies};
//   RT_STARTUP_STAGE(RT_STAGE_Example) void start_service_Example();   // in its header
//   void start_service_Example() { rt::StartServiceAtStartUp(kServiceExample); }

#include <cstdint>

#include "uefi_runtime/image_seams.h"
#include "uefi_runtime/uefi/uefi_types.h"

// Marks a service starter as a static constructor of the image at its stage.
// It belongs on the starter's first declaration, in its header: the compiler
// drops the stage of a constructor whose earlier declaration lacks it, and the
// starter would then run after the standard library's set-up, which already
// allocates. On the host the starters are plain functions that tests call or
// put in the stand-in constructor list.
#if defined(VYN_IMAGE_BUILD)
#define RT_STARTUP_STAGE(stage) __attribute__((constructor(RT_STARTUP_STAGE_PRIORITY(stage))))
#else
#define RT_STARTUP_STAGE(stage)
#endif

// The start-up stages of the services, in the constructor order; the image's
// frame registration is stage 0 and its unload guard stage 1.
#define RT_STAGE_SorelKernelProfiler 2
#define RT_STAGE_RuntimeServices 3
#define RT_STAGE_BootServices 4
#define RT_STAGE_SorelFileInfoPool 5
#define RT_STAGE_SorelPathPool 6
#define RT_STAGE_SorelRootDirectory 7
#define RT_STAGE_SorelFdTable 8
#define RT_STAGE_SorelEfifsDirectory 9

namespace rt {

// The mutable word of a service. Every service starts stopped.
using ServiceState = std::uint32_t;
constexpr ServiceState kServiceFailed = 0;
constexpr ServiceState kServiceStopped = 1;
constexpr ServiceState kServiceRunning = 2;
constexpr ServiceState kServiceStarting = 3;
constexpr ServiceState kServiceStopping = 4;

struct ServiceDescriptor {
    EFI_STATUS (*start)(const ServiceDescriptor* self);
    EFI_STATUS (*stop)(const ServiceDescriptor* self);
    // Nothing calls it; a service that has one gets its stop wrapper
    // registered when it starts, one without is never stopped.
    void (*cleanup)(const ServiceDescriptor* self);
    void (*stopWrapper)();
    // For identification only.
    const char* name;
    ServiceState* state;
    // Null-terminated, started in this order before the service itself.
    const ServiceDescriptor* const* dependencies;
};

// By the state found: running EFI_SUCCESS; failed EFI_NOT_STARTED; starting,
// stopping or any unknown value EFI_NOT_READY (so a dependency cycle ends
// there); stopped: the dependencies, the start, then the stop wrapper's
// registration. A failure of any of these leaves the service failed, except a
// failed registration, which stops the service again and answers its status.
EFI_STATUS StartService(const ServiceDescriptor* descriptor);

// Running: stopped whatever its stop answers, and that answer. Failed or
// stopped: EFI_SUCCESS, nothing called. Otherwise EFI_NOT_READY.
EFI_STATUS StopService(const ServiceDescriptor* descriptor);

// The exit handler of one service; its answer has nowhere to go.
template <const ServiceDescriptor* Descriptor>
void ServiceStopWrapper() {
    StopService(Descriptor);
}

// A static constructor's start: a failure ends the start-up through exit.
void StartServiceAtStartUp(const ServiceDescriptor& descriptor);

// The firmware tables: they set gBootServices and gRuntimeServices from the
// system table and are never stopped, so the pointers stay valid for every
// exit handler.
extern const ServiceDescriptor kServiceBootServices;
extern const ServiceDescriptor kServiceRuntimeServices;
// Holds no state of its own; the profiler hook keeps its default.
extern const ServiceDescriptor kServiceSorelKernelProfiler;

// The starters, in the order the constructors run them.
RT_STARTUP_STAGE(RT_STAGE_SorelKernelProfiler) void start_service_SorelKernelProfiler();
RT_STARTUP_STAGE(RT_STAGE_RuntimeServices) void start_service_RuntimeServices();
RT_STARTUP_STAGE(RT_STAGE_BootServices) void start_service_BootServices();

}  // namespace rt

#include "demo/host/host_timers.h"

#include <cstdint>

#include "demo/host/system_calls.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/uefi/uefi.h"

namespace demo::host {

namespace {

struct TimerEvent {
    std::uint64_t dueMs = 0;
    bool armed = false;
};

EFI_STATUS EFIAPI CreateTimer(std::uint32_t type, EFI_TPL, EFI_EVENT_NOTIFY notify, void*, EFI_EVENT* event) {
    if (event == nullptr || type != EVT_TIMER || notify != nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *event = new TimerEvent();
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, std::uint64_t triggerTime) {
    auto* timer = static_cast<TimerEvent*>(event);
    if (timer == nullptr || type != TimerRelative) {
        return EFI_INVALID_PARAMETER;
    }
    // 100-nanosecond units, as the firmware counts them.
    timer->dueMs = sys::NowMs() + triggerTime / 10000;
    timer->armed = true;
    return EFI_SUCCESS;
}

// Signals once, when the time has come, as a relative timer does.
EFI_STATUS EFIAPI CheckTimer(EFI_EVENT event) {
    auto* timer = static_cast<TimerEvent*>(event);
    if (timer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!timer->armed || sys::NowMs() < timer->dueMs) {
        return EFI_NOT_READY;
    }
    timer->armed = false;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseTimer(EFI_EVENT event) {
    delete static_cast<TimerEvent*>(event);
    return EFI_SUCCESS;
}

EFI_BOOT_SERVICES gTimerServices = {};

}  // namespace

void InstallHostTimers() {
    gTimerServices.CreateEvent = &CreateTimer;
    gTimerServices.SetTimer = &SetTimer;
    gTimerServices.CheckEvent = &CheckTimer;
    gTimerServices.CloseEvent = &CloseTimer;
    rt::gBootServices = &gTimerServices;
}

}  // namespace demo::host

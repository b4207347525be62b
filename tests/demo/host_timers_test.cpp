#include "demo/host/host_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "uefi_runtime/firmware_globals.h"

namespace demo::host {
namespace {

// The module's per-object time limit on the build machine: a relative timer
// that signals once when its time has come, and never before.
TEST(HostTimersTest, ARelativeTimerSignalsOnceAfterItsTime) {
    EFI_BOOT_SERVICES* const before = rt::gBootServices;
    InstallHostTimers();
    EFI_BOOT_SERVICES* bs = rt::gBootServices;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0x10, nullptr, nullptr, &event), EFI_SUCCESS);
    EXPECT_EQ(bs->CheckEvent(event), EFI_NOT_READY);  // not set yet
    ASSERT_EQ(bs->SetTimer(event, TimerRelative, 20 * 10000), EFI_SUCCESS);
    EXPECT_EQ(bs->CheckEvent(event), EFI_NOT_READY);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(bs->CheckEvent(event), EFI_SUCCESS);
    EXPECT_EQ(bs->CheckEvent(event), EFI_NOT_READY);  // the check took the signal
    EXPECT_EQ(bs->CloseEvent(event), EFI_SUCCESS);
    EXPECT_EQ(bs->CreateEvent(EVT_TIMER, 0x10, reinterpret_cast<EFI_EVENT_NOTIFY>(1), nullptr, &event),
              EFI_INVALID_PARAMETER);
    rt::gBootServices = before;
}

}  // namespace
}  // namespace demo::host

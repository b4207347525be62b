// The simulated firmware is what every runtime test stands on; these pin the
// firmware behaviour it promises.
#include "tests/doubles/sim_firmware.h"

#include <gtest/gtest.h>

namespace {

using vyn::test::SimFirmware;

// CheckEvent clears the signal it reports, so each row's answer depends on the rows before it and
// the steps cannot be reordered.
TEST(SimFirmware, TimersFallDueOnTheManualClock) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    EFI_EVENT relative = nullptr;
    EFI_EVENT periodic = nullptr;
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &relative), EFI_SUCCESS);
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &periodic), EFI_SUCCESS);
    // Both timers are armed before the clock moves: the relative one is due after 100 units, the
    // periodic one after 30, 60, 90, 120 and so on.
    ASSERT_EQ(bs->SetTimer(relative, TimerRelative, 100), EFI_SUCCESS);
    ASSERT_EQ(bs->SetTimer(periodic, TimerPeriodic, 30), EFI_SUCCESS);

    struct Step {
        std::uint64_t advance;
        EFI_STATUS relative;
        EFI_STATUS periodic;
    };
    // The advances add up to 99, 99, 100 and 120 units.
    const Step steps[] = {
        {99, EFI_NOT_READY, EFI_SUCCESS},   // periodic fell due (three times, one signal)
        {0, EFI_NOT_READY, EFI_NOT_READY},  // checking cleared the signal
        {1, EFI_SUCCESS, EFI_NOT_READY},    // 100: relative due; periodic next at 120
        {20, EFI_NOT_READY, EFI_SUCCESS},   // relative fires once only
    };
    for (const Step& step : steps) {
        fw.AdvanceClock(step.advance);
        EXPECT_EQ(bs->CheckEvent(relative), step.relative) << fw.Clock();
        EXPECT_EQ(bs->CheckEvent(periodic), step.periodic) << fw.Clock();
    }
    // Cancelling ends the periodic timer; the next 1000 units would otherwise span more than
    // thirty periods.
    ASSERT_EQ(bs->SetTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
    fw.AdvanceClock(1000);
    EXPECT_EQ(bs->CheckEvent(periodic), EFI_NOT_READY);

    // A fired or cancelled timer is still a live event. Closing both is what empties the leak
    // report.
    EXPECT_EQ(fw.LiveEvents(), 2u);
    EXPECT_NE(fw.LeakReport(), "");
    EXPECT_EQ(bs->CloseEvent(relative), EFI_SUCCESS);
    EXPECT_EQ(bs->CloseEvent(periodic), EFI_SUCCESS);
    // A closed event is still recognised as such: closing or checking it again answers an error.
    EXPECT_EQ(bs->CloseEvent(periodic), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs->CheckEvent(periodic), EFI_INVALID_PARAMETER);
    EXPECT_EQ(fw.LeakReport(), "");

    // The scripted status replaces the success that the same call gave above.
    fw.FailCreateEvent(EFI_OUT_OF_RESOURCES);
    EFI_EVENT refused = nullptr;
    EXPECT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &refused), EFI_OUT_OF_RESOURCES);
}

TEST(SimFirmware, ProtocolsAreFoundByHandleAndByProtocol) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    // Only the addresses matter: they stand for protocol interfaces and are compared, not read.
    int volumeA = 0;
    int volumeB = 0;
    EFI_HANDLE a = fw.AddHandle();
    EFI_HANDLE b = fw.AddHandle();
    fw.InstallProtocol(a, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volumeA);
    fw.InstallProtocol(b, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volumeB);

    void* found = nullptr;
    EXPECT_EQ(bs->HandleProtocol(b, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &volumeB);
    // The handle exists but lacks the protocol, which is EFI_UNSUPPORTED. EFI_NOT_FOUND is the
    // answer of a search that matches no handle.
    EXPECT_EQ(bs->HandleProtocol(a, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &found), EFI_UNSUPPORTED);

    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, nullptr, &count, &handles),
        EFI_SUCCESS);
    ASSERT_EQ(count, 2u);
    // The order of the handles is left open, so a test must not rely on the order of adding them.
    EXPECT_TRUE((handles[0] == a && handles[1] == b) || (handles[0] == b && handles[1] == a));
    // The buffer is pool memory of the caller's.
    EXPECT_EQ(fw.LivePoolBlocks(), 1u);
    EXPECT_EQ(bs->FreePool(handles), EFI_SUCCESS);
    EXPECT_EQ(fw.LeakReport(), "");

    // No handle carries the text output protocol here; ConOut is reached through the system table
    // instead.
    EXPECT_EQ(
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles),
        EFI_NOT_FOUND);
    // The injected status wins although two handles would match.
    fw.FailLocateHandleBuffer(EFI_DEVICE_ERROR);
    EXPECT_EQ(
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, nullptr, &count, &handles),
        EFI_DEVICE_ERROR);
}

TEST(SimFirmware, PoolAccountingSeesLeaksAndDoubleFrees) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    void* block = nullptr;
    ASSERT_EQ(bs->AllocatePool(EfiLoaderData, 10, &block), EFI_SUCCESS);
    // UEFI pool memory is aligned to 8 bytes whatever size is asked for; 10 is no multiple of 8.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    EXPECT_NE(fw.LeakReport(), "");
    EXPECT_EQ(bs->FreePool(block), EFI_SUCCESS);
    EXPECT_EQ(fw.LeakReport(), "");
    // A second free is refused and counted. That count keeps the leak report non-empty although no
    // block is live any more.
    EXPECT_EQ(bs->FreePool(block), EFI_INVALID_PARAMETER);
    EXPECT_EQ(fw.BadPoolFrees(), 1u);
    EXPECT_NE(fw.LeakReport(), "");
}

TEST(SimFirmware, RuntimeTimeAndConsoleAreScripted) {
    SimFirmware fw;
    EFI_TIME time{};
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2024);
    // The fields run from year to second, then padding, nanosecond, time zone, daylight and
    // padding again.
    fw.SetTime(EFI_TIME{2031, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0});
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2031);
    fw.FailGetTime(EFI_DEVICE_ERROR);
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_DEVICE_ERROR);

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw.SystemTable()->ConOut;
    // Each write is recorded with the attribute in force at that moment, so a later SetAttribute
    // does not recolour earlier text. Light grey is what a write gets before the first
    // SetAttribute.
    out->OutputString(out, u"grey ");
    out->SetAttribute(out, EFI_WHITE);
    out->OutputString(out, u"white");
    EXPECT_EQ(fw.ConsoleAscii(), "grey white");
    EXPECT_EQ(fw.ConsoleWrites()[0].attribute, EFI_LIGHTGRAY);
    EXPECT_EQ(fw.ConsoleWrites()[1].attribute, EFI_WHITE);
}

}  // namespace

// The simulated firmware is what every runtime test stands on; these pin the
// firmware behaviour it promises.
#include "tests/doubles/sim_firmware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vyn::test::SimFirmware;

TEST(SimFirmware, TimersFallDueOnTheManualClock) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    EFI_EVENT relative = nullptr;
    EFI_EVENT periodic = nullptr;
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &relative), EFI_SUCCESS);
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &periodic), EFI_SUCCESS);
    ASSERT_EQ(bs->SetTimer(relative, TimerRelative, 100), EFI_SUCCESS);
    ASSERT_EQ(bs->SetTimer(periodic, TimerPeriodic, 30), EFI_SUCCESS);

    struct Step {
        std::uint64_t advance;
        EFI_STATUS relative;
        EFI_STATUS periodic;
    };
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
    ASSERT_EQ(bs->SetTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
    fw.AdvanceClock(1000);
    EXPECT_EQ(bs->CheckEvent(periodic), EFI_NOT_READY);

    EXPECT_EQ(fw.LiveEvents(), 2u);
    EXPECT_NE(fw.LeakReport(), "");
    EXPECT_EQ(bs->CloseEvent(relative), EFI_SUCCESS);
    EXPECT_EQ(bs->CloseEvent(periodic), EFI_SUCCESS);
    EXPECT_EQ(bs->CloseEvent(periodic), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs->CheckEvent(periodic), EFI_INVALID_PARAMETER);
    EXPECT_EQ(fw.LeakReport(), "");

    fw.FailCreateEvent(EFI_OUT_OF_RESOURCES);
    EFI_EVENT refused = nullptr;
    EXPECT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &refused), EFI_OUT_OF_RESOURCES);
}

TEST(SimFirmware, ProtocolsAreFoundByHandleAndByProtocol) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    int volumeA = 0;
    int volumeB = 0;
    EFI_HANDLE a = fw.AddHandle();
    EFI_HANDLE b = fw.AddHandle();
    fw.InstallProtocol(a, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volumeA);
    fw.InstallProtocol(b, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volumeB);

    void* found = nullptr;
    EXPECT_EQ(bs->HandleProtocol(b, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &volumeB);
    EXPECT_EQ(bs->HandleProtocol(a, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &found), EFI_UNSUPPORTED);

    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, nullptr, &count, &handles),
        EFI_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE((handles[0] == a && handles[1] == b) || (handles[0] == b && handles[1] == a));
    // The buffer is pool memory of the caller's.
    EXPECT_EQ(fw.LivePoolBlocks(), 1u);
    EXPECT_EQ(bs->FreePool(handles), EFI_SUCCESS);
    EXPECT_EQ(fw.LeakReport(), "");

    EXPECT_EQ(
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles),
        EFI_NOT_FOUND);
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
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    EXPECT_NE(fw.LeakReport(), "");
    EXPECT_EQ(bs->FreePool(block), EFI_SUCCESS);
    EXPECT_EQ(fw.LeakReport(), "");
    EXPECT_EQ(bs->FreePool(block), EFI_INVALID_PARAMETER);
    EXPECT_EQ(fw.BadPoolFrees(), 1u);
    EXPECT_NE(fw.LeakReport(), "");
}

TEST(SimFirmware, PoolFaultsFailTheChosenAllocationsAndAreCounted) {
    SimFirmware fw;
    EFI_BOOT_SERVICES* bs = fw.BootServices();
    // Allocation i of six succeeds unless it is the third or the fourth.
    fw.FailPoolAllocations(2, 2);
    std::vector<EFI_STATUS> answers;
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        void* block = nullptr;
        answers.push_back(bs->AllocatePool(EfiLoaderData, 16, &block));
        if (block != nullptr && answers.back() == EFI_SUCCESS) {
            blocks.push_back(block);
        }
    }
    EXPECT_EQ(answers, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS, EFI_OUT_OF_RESOURCES,
                                                EFI_OUT_OF_RESOURCES, EFI_SUCCESS, EFI_SUCCESS}));
    EXPECT_EQ(fw.FailedPoolAllocations(), 2u);
    EXPECT_EQ(fw.PoolAllocations(), 4u);

    fw.LimitPoolBlockSize(64);
    void* block = nullptr;
    EXPECT_EQ(bs->AllocatePool(EfiLoaderData, 65, &block), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(fw.FailedPoolAllocations(), 3u);
    ASSERT_EQ(bs->AllocatePool(EfiLoaderData, 64, &block), EFI_SUCCESS);
    blocks.push_back(block);
    for (void* b : blocks) {
        bs->FreePool(b);
    }
    EXPECT_EQ(fw.LeakReport(), "");
}

TEST(SimFirmware, RuntimeTimeAndConsoleAreScripted) {
    SimFirmware fw;
    EFI_TIME time{};
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2024);
    fw.SetTime(EFI_TIME{2031, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0});
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2031);
    fw.FailGetTime(EFI_DEVICE_ERROR);
    EXPECT_EQ(fw.RuntimeServices()->GetTime(&time, nullptr), EFI_DEVICE_ERROR);

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw.SystemTable()->ConOut;
    out->OutputString(out, u"grey ");
    out->SetAttribute(out, EFI_WHITE);
    out->OutputString(out, u"white");
    EXPECT_EQ(fw.ConsoleAscii(), "grey white");
    EXPECT_EQ(fw.ConsoleWrites()[0].attribute, EFI_LIGHTGRAY);
    EXPECT_EQ(fw.ConsoleWrites()[1].attribute, EFI_WHITE);
}

TEST(SimFirmware, VolumesBehaveLikeTheFatDriverAndAccountForTheirHandles) {
    SimFirmware fw;
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI");
    fw.AddFile(volume, u"EFI/a.txt", "abc", EFI_FILE_ARCHIVE | EFI_FILE_READ_ONLY);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = fw.VolumeProtocol(volume);
    EFI_FILE_PROTOCOL* root = nullptr;
    ASSERT_EQ(fs->OpenVolume(fs, &root), EFI_SUCCESS);

    struct Case {
        const char16_t* name;
        std::uint64_t mode;
        EFI_STATUS status;
    };
    const std::uint64_t rw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    const Case cases[] = {
        {u"efi\\A.TXT", EFI_FILE_MODE_READ, EFI_SUCCESS},
        {u"\\EFI\\.\\..\\EFI\\a.txt", EFI_FILE_MODE_READ, EFI_SUCCESS},
        {u"EFI\\a.txt", rw, EFI_ACCESS_DENIED},
        {u"EFI\\new", EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ, EFI_INVALID_PARAMETER},
        {u"EFI\\missing", EFI_FILE_MODE_READ, EFI_NOT_FOUND},
        {u"..", EFI_FILE_MODE_READ, EFI_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EFI_FILE_PROTOCOL* file = nullptr;
        EXPECT_EQ(root->Open(root, &file, c.name, c.mode, 0), c.status);
        if (file != nullptr) {
            char buffer[8] = {};
            UINTN size = sizeof(buffer);
            EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
            EXPECT_EQ(std::string(buffer, size), "abc");
            EXPECT_EQ(file->Close(file), EFI_SUCCESS);
        }
    }

    EFI_FILE_PROTOCOL* left = nullptr;
    ASSERT_EQ(root->Open(root, &left, u"EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(fw.OpenFileHandles(), 2u);
    root->Close(root);
    EXPECT_EQ(root->Close(root), EFI_INVALID_PARAMETER);
    EXPECT_NE(fw.LeakReport().find("1 file handle(s) not closed"), std::string::npos) << fw.LeakReport();
    EXPECT_NE(fw.LeakReport().find("1 call(s) on a closed file handle"), std::string::npos)
        << fw.LeakReport();
    left->Close(left);
}

TEST(SimFirmware, FileFaultsMatchTheirOperationAndNameAfterTheSkippedCalls) {
    SimFirmware fw;
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddFile(volume, u"x", "1");
    fw.AddFile(volume, u"y", "2");
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = fw.VolumeProtocol(volume);
    EFI_FILE_PROTOCOL* root = nullptr;
    ASSERT_EQ(fs->OpenVolume(fs, &root), EFI_SUCCESS);
    fw.FailFileOperation(SimFirmware::FileOp::Open, EFI_DEVICE_ERROR, u"Y", 1, 2);
    const EFI_STATUS expected[] = {EFI_SUCCESS, EFI_SUCCESS,      EFI_DEVICE_ERROR,
                                   EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_SUCCESS};
    const char16_t* names[] = {u"x", u"y", u"y", u"x", u"y", u"y"};
    for (int i = 0; i < 6; ++i) {
        EFI_FILE_PROTOCOL* file = nullptr;
        EXPECT_EQ(root->Open(root, &file, names[i], EFI_FILE_MODE_READ, 0), expected[i]) << i;
        if (file != nullptr) {
            file->Close(file);
        }
    }
    EXPECT_EQ(fw.FileOperationCalls(SimFirmware::FileOp::Open), 6u);
    root->Close(root);
    EXPECT_EQ(fw.LeakReport(), "");
}

}  // namespace

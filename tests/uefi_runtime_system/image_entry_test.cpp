#include "uefi_runtime/image_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/dump_records.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image_seams.h"
#include "uefi_runtime/rt_errno.h"

namespace {

using vyn::test::SimFirmware;
using namespace rt;

// What the stand-ins for constructors, main, handlers and destructors did, in order.
std::vector<std::string> gLog;
// Set by a test: what the stand-in main does after logging.
int gMainResult = 0;
bool gMainExits = false;
int gMainExitStatus = 0;
std::vector<std::string> gSeenArgs;
int gSeenArgc = -1;
bool gArgvTerminated = false;
std::uint64_t gStackBaseInMain = 0;
std::uintptr_t gMainLocal = 0;
std::uint64_t gStackBaseInHandler = 0;

int StandInMain(int argc, char** argv) {
    gLog.push_back("main");
    gSeenArgc = argc;
    gSeenArgs.assign(argv, argv + argc);
    gArgvTerminated = argv[argc] == nullptr;
    gStackBaseInMain = gThreadDumpRecord.end;
    volatile int local = 0;
    gMainLocal = reinterpret_cast<std::uintptr_t>(&local);
    if (gMainExits) {
        RT_C(exit)(gMainExitStatus);
    }
    gLog.push_back("main returned");
    return gMainResult;
}

void Ctor1() {
    gLog.push_back("ctor1");
}
void Ctor2() {
    gLog.push_back("ctor2");
}
void Ctor3() {
    gLog.push_back("ctor3");
}
void Dtor1() {
    gLog.push_back("dtor1");
}
void Dtor2() {
    gLog.push_back("dtor2");
}
void HandlerA() {
    gLog.push_back("handlerA");
}
void HandlerB() {
    gLog.push_back("handlerB");
}
void PreHandler() {
    gLog.push_back("pre");
}
void HandlerRegisteringAnother() {
    gLog.push_back("registering");
    RegisterExitHandler(&HandlerB);
}
void HandlerSeeingStackBase() {
    gLog.push_back("handlerStack");
    gStackBaseInHandler = gThreadDumpRecord.end;
}
void HandlerExiting() {
    gLog.push_back("handlerExit");
    RT_C(exit)(3);
}
void RegisteringCtor() {
    gLog.push_back("ctorRegisters");
    RegisterExitHandler(&HandlerA);
    RegisterPreExitHandler(&PreHandler);
}
void FailingServiceStart() {
    gLog.push_back("service");
    ExitOnFailedStart(EFI_OUT_OF_RESOURCES);
}
void AbortingCtor() {
    gLog.push_back("aborting");
    RT_C(abort)();
}

std::intptr_t Entry(void (*f)()) {
    return reinterpret_cast<std::intptr_t>(f);
}

class ImageEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ResetImageStateForTests();
        seams::Host() = {};
        seams::Host().main = &StandInMain;
        gLog.clear();
        gMainResult = 0;
        gMainExits = false;
        gSeenArgs.clear();
        gSeenArgc = -1;
        gStackBaseInMain = 0;
        gStackBaseInHandler = 0;
        RT_ERRNO = 0;
    }
    void TearDown() override {
        ResetImageStateForTests();
        seams::Host() = {};
        EXPECT_EQ(fw.LeakReport(), "");
    }

    EFI_STATUS Enter() { return RT_C(_ModuleEntryPoint)(fw.ImageHandle(), fw.SystemTable()); }
    void UseConstructors(std::vector<std::intptr_t> list) {
        constructors = std::move(list);
        seams::Host().constructors = constructors.data();
    }
    void UseDestructors(std::vector<std::intptr_t> list) {
        destructors = std::move(list);
        seams::Host().destructors = destructors.data();
    }

    SimFirmware fw;
    std::vector<std::intptr_t> constructors;
    std::vector<std::intptr_t> destructors;
};

TEST_F(ImageEntry, MainsStatusDecidesBetweenResidentAndFinalised) {
    struct Row {
        int mainResult;
        EFI_STATUS answer;
        bool resident;
    };
    const Row rows[] = {
        {0, EFI_SUCCESS, true},
        {5, 5, true},
        {-1, 0xFFFFFFFFFFFFFFFFull, false},
        {-2147483647 - 1, 0xFFFFFFFF80000000ull, false},
    };
    for (const Row& row : rows) {
        SetUp();
        fw.LoadedImage().Unload = nullptr;
        UseConstructors({-1, Entry(&RegisteringCtor), 0});
        UseDestructors({-1, Entry(&Dtor1), 0});
        gMainResult = row.mainResult;
        EXPECT_EQ(Enter(), row.answer) << row.mainResult;
        const std::vector<std::string> finalised = {"ctorRegisters", "main", "main returned",
                                                    "handlerA",      "pre",  "dtor1"};
        const std::vector<std::string> resident = {"ctorRegisters", "main", "main returned"};
        EXPECT_EQ(gLog, row.resident ? resident : finalised) << row.mainResult;
        EXPECT_EQ(fw.LoadedImage().Unload, row.resident ? &RT_C(ImageUnload) : nullptr) << row.mainResult;
        EXPECT_EQ(gExitJumpMarker, 0u);
        EXPECT_EQ(gImageHandle, fw.ImageHandle());
        EXPECT_EQ(gSystemTable, fw.SystemTable());
    }
}

TEST_F(ImageEntry, ResidentImageFinalisesAtUnload) {
    UseConstructors({-1, Entry(&RegisteringCtor), 0});
    UseDestructors({2, Entry(&Dtor1), Entry(&Dtor2), 0});
    ASSERT_EQ(Enter(), EFI_SUCCESS);
    RegisterExitHandler(&HandlerSeeingStackBase);
    gLog.clear();
    EXPECT_EQ(fw.LoadedImage().Unload(fw.ImageHandle()), EFI_SUCCESS);
    // Destructors run first to last; handlers last registered first.
    EXPECT_EQ(gLog, (std::vector<std::string>{"handlerStack", "handlerA", "pre", "dtor1", "dtor2"}));
    EXPECT_NE(gStackBaseInHandler, 0u);
    EXPECT_EQ(gThreadDumpRecord.end, 0u);
}

TEST_F(ImageEntry, ExitFromMainSkipsTheRestOfMainAndStaysResident) {
    UseConstructors({-1, Entry(&RegisteringCtor), 0});
    gMainExits = true;
    gMainExitStatus = 0;
    EXPECT_EQ(Enter(), EFI_SUCCESS);
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctorRegisters", "main"}));
    EXPECT_EQ(fw.LoadedImage().Unload, &RT_C(ImageUnload));
    EXPECT_EQ(ExitHandlerCount(), 1u);
    // The records are filled again on the way back through the jump.
    EXPECT_EQ(gModuleDumpRecord.kind, kModuleRecordKind);

    gLog.clear();
    RT_C(ImageUnload)(fw.ImageHandle());
    EXPECT_EQ(gLog, (std::vector<std::string>{"handlerA", "pre"}));
}

TEST_F(ImageEntry, ExitWithANegativeStatusFromMainFinalisesAtOnce) {
    UseConstructors({-1, Entry(&RegisteringCtor), 0});
    gMainExits = true;
    gMainExitStatus = -5;
    EXPECT_EQ(Enter(), static_cast<EFI_STATUS>(-5));
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctorRegisters", "main", "handlerA", "pre"}));
    EXPECT_EQ(fw.LoadedImage().Unload, nullptr);
}

TEST_F(ImageEntry, RefusesToStartWithoutTheFirmwareItNeeds) {
    EFI_SYSTEM_TABLE noBootServices = *fw.SystemTable();
    noBootServices.BootServices = nullptr;
    EFI_BOOT_SERVICES noHandleProtocol = *fw.BootServices();
    noHandleProtocol.HandleProtocol = nullptr;
    EFI_SYSTEM_TABLE withoutHandleProtocol = *fw.SystemTable();
    withoutHandleProtocol.BootServices = &noHandleProtocol;
    struct Row {
        const char* what;
        EFI_SYSTEM_TABLE* table;
    };
    const Row rows[] = {
        {"no system table", nullptr},
        {"no boot services", &noBootServices},
        {"no HandleProtocol", &withoutHandleProtocol},
    };
    UseConstructors({-1, Entry(&Ctor1), 0});
    for (const Row& row : rows) {
        EXPECT_EQ(RT_C(_ModuleEntryPoint)(fw.ImageHandle(), row.table), EFI_INVALID_PARAMETER) << row.what;
        EXPECT_EQ(gSystemTable, row.table) << row.what;
    }
    fw.FailHandleProtocol(EFI_LOADED_IMAGE_PROTOCOL_GUID, EFI_UNSUPPORTED);
    EXPECT_EQ(Enter(), EFI_UNSUPPORTED);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(ImageEntry, ConstructorsRunLastToFirstFromCountedAndTerminatedLists) {
    const std::vector<std::string> expected = {"ctor3", "ctor2", "ctor1", "main", "main returned"};
    UseConstructors({-1, Entry(&Ctor1), Entry(&Ctor2), Entry(&Ctor3), 0});
    Enter();
    EXPECT_EQ(gLog, expected);

    SetUp();
    UseConstructors({3, Entry(&Ctor1), Entry(&Ctor2), Entry(&Ctor3), 0});
    Enter();
    EXPECT_EQ(gLog, expected);
}

TEST_F(ImageEntry, ConstructorsOutsideTheEntryRunUnderTheirOwnJumpContext) {
    UseConstructors({-1, Entry(&FailingServiceStart), Entry(&Ctor1), 0});
    gExitStatus = 0;
    EXPECT_EQ(RunStaticConstructors(), 9);
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctor1", "service"}));
    EXPECT_EQ(gExitJumpMarker, 0u);
}

// A service that cannot start must not leave a half-started image resident.
TEST_F(ImageEntry, FailedServiceStartFinalisesAndAnswersTheError) {
    UseConstructors({-1, Entry(&FailingServiceStart), Entry(&RegisteringCtor), 0});
    EXPECT_EQ(Enter(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctorRegisters", "service", "handlerA", "pre"}));
    EXPECT_EQ(fw.LoadedImage().Unload, nullptr);
    EXPECT_EQ(ExitHandlerCount(), 0u);
}

// While the module's objects are alive the host still points into the image.
TEST_F(ImageEntry, UnloadIsRefusedWhileObjectsAreAlive) {
    static int liveObjects = 0;
    liveObjects = 1;
    SetUnloadBusyCheck([] { return liveObjects; });
    UseConstructors({-1, Entry(&RegisteringCtor), 0});
    UseDestructors({-1, Entry(&Dtor1), 0});
    ASSERT_EQ(Enter(), EFI_SUCCESS);
    gLog.clear();
    EXPECT_EQ(RT_C(ImageUnload)(fw.ImageHandle()), EFI_ACCESS_DENIED);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(ExitHandlerCount(), 1u);

    liveObjects = 0;
    EXPECT_EQ(RT_C(ImageUnload)(fw.ImageHandle()), EFI_SUCCESS);
    EXPECT_EQ(gLog, (std::vector<std::string>{"handlerA", "pre", "dtor1"}));
}

TEST_F(ImageEntry, ExitHandlerTableIsBoundedAndRefusesNull) {
    EXPECT_EQ(RegisterExitHandler(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(RT_C(atexit)(nullptr), -1);
    EXPECT_EQ(RT_ERRNO, 22);
    for (std::uint32_t i = 0; i < kExitHandlerSlots - 1; ++i) {
        ASSERT_EQ(RegisterExitHandler(&HandlerA), EFI_SUCCESS) << i;
    }
    EXPECT_EQ(RT_C(atexit)(&HandlerB), 0);
    EXPECT_EQ(RegisterExitHandler(&HandlerA), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(RT_C(atexit)(&HandlerA), -1);
    EXPECT_EQ(RT_ERRNO, 12);
    EXPECT_EQ(ExitHandlerCount(), kExitHandlerSlots);

    for (std::uint32_t i = 0; i < kPreExitHandlerSlots; ++i) {
        ASSERT_EQ(RegisterPreExitHandler(&PreHandler), EFI_SUCCESS) << i;
    }
    EXPECT_EQ(RegisterPreExitHandler(&PreHandler), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(RegisterPreExitHandler(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImageEntry, HandlerRegisteredDuringTheRunRunsInTheSamePass) {
    RegisterExitHandler(&HandlerA);
    RegisterExitHandler(&HandlerRegisteringAnother);
    RunExitHandlers();
    EXPECT_EQ(gLog, (std::vector<std::string>{"registering", "handlerB", "handlerA"}));
    EXPECT_EQ(ExitHandlerCount(), 0u);
}

TEST_F(ImageEntry, QuickExitDropsExitHandlersAndDestructorsButNotPreExitHandlers) {
    UseDestructors({-1, Entry(&Dtor1), 0});
    RegisterExitHandler(&HandlerA);
    RegisterPreExitHandler(&PreHandler);
    // _Exit outside the entry ends in the finalisation's own jump context.
    static bool quickExitCalled = false;
    quickExitCalled = false;
    RegisterExitHandler([] {
        if (!quickExitCalled) {
            quickExitCalled = true;
            RT_C(_Exit)(2);
        }
    });
    EXPECT_EQ(FinalizeRuntime(fw.ImageHandle(), fw.SystemTable()), 2);
    EXPECT_EQ(gLog, std::vector<std::string>{});
    EXPECT_EQ(gQuickExitMarker, kSkipDestructors);
    FinalizeRuntime(fw.ImageHandle(), fw.SystemTable());
    EXPECT_EQ(gLog, (std::vector<std::string>{"pre"}));
}

TEST_F(ImageEntry, ExitFromAHandlerEndsFinalisationEarlyAndASecondOneGoesOn) {
    UseDestructors({-1, Entry(&Dtor1), Entry(&Dtor2), 0});
    RegisterExitHandler(&HandlerA);
    RegisterExitHandler(&HandlerExiting);
    RegisterExitHandler(&HandlerB);
    EXPECT_EQ(FinalizeRuntime(fw.ImageHandle(), fw.SystemTable()), 3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"handlerB", "handlerExit"}));
    EXPECT_EQ(ExitHandlerCount(), 1u);

    FinalizeRuntime(fw.ImageHandle(), fw.SystemTable());
    FinalizeRuntime(fw.ImageHandle(), fw.SystemTable());
    // Each destructor once, however often finalisation runs.
    EXPECT_EQ(gLog, (std::vector<std::string>{"handlerB", "handlerExit", "handlerA", "dtor1", "dtor2"}));
}

TEST_F(ImageEntry, ArgumentsReachMainAsUtf8UnitByUnit) {
    struct Row {
        const char* what;
        std::u16string argument;
        std::string expected;
    };
    const Row rows[] = {
        {"ascii", u"scan", "scan"},
        {"two-byte unit", u"\u00e9", "\xC3\xA9"},
        {"three-byte unit", u"\u20ac", "\xE2\x82\xAC"},
        {"empty", u"", ""},
        {"lone surrogate", std::u16string(1, char16_t(0xD83D)), "\xED\xA0\xBD"},
        {"surrogate pair stays two units", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    std::vector<std::u16string> arguments = {u"driver.efi"};
    for (const Row& row : rows) {
        arguments.push_back(row.argument);
    }
    fw.SetShellArguments(arguments);
    Enter();
    ASSERT_EQ(gSeenArgc, static_cast<int>(arguments.size()));
    EXPECT_TRUE(gArgvTerminated);
    EXPECT_EQ(gSeenArgs[0], "driver.efi");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(gSeenArgs[i + 1], rows[i].expected) << rows[i].what;
    }
}

TEST_F(ImageEntry, AnExitFromMainFreesTheArgumentsAsAReturnDoes) {
    struct Row {
        const char* what;
        bool exits;
        int status;
        std::size_t poolSkip;  // allocations that succeed before the pool runs dry; none fail when 9
    };
    const Row rows[] = {
        {"return", false, 0, 9},
        {"exit staying resident", true, 0, 9},
        {"exit finalising at once", true, -2, 9},
        {"exit from the fallback after a failed copy", true, 0, 2},
    };
    for (const Row& row : rows) {
        SetUp();
        SetDebugLogSink(nullptr);
        fw.SetShellArguments({u"driver.efi", u"--scan", u"\u00e9"});
        fw.FailPoolAllocations(row.poolSkip, 1);
        gMainExits = row.exits;
        gMainExitStatus = row.status;
        Enter();
        EXPECT_EQ(fw.LivePoolBlocks(), 0u) << row.what;
        EXPECT_EQ(fw.BadPoolFrees(), 0u) << row.what;
        fw.FailPoolAllocations(0, 0);
        ResetImageStateForTests();
    }
}

TEST_F(ImageEntry, MainGetsTheFallbackArgumentWithoutShellParametersOrMemory) {
    static std::vector<std::string> logged;
    logged.clear();
    SetDebugLogSink([](const char* message) { logged.emplace_back(message); });
    struct Row {
        const char* what;
        bool shell;
        std::size_t poolSkip;  // allocations that succeed before the pool runs dry
        bool logs;
    };
    const Row rows[] = {
        {"no shell parameters", false, 0, false},
        {"no argument vector", true, 0, true},
        {"no room for the second argument", true, 2, true},
    };
    for (const Row& row : rows) {
        SetUp();
        SetDebugLogSink([](const char* message) { logged.emplace_back(message); });
        logged.clear();
        if (row.shell) {
            fw.SetShellArguments({u"a", u"b", u"c"});
        } else {
            fw.UninstallProtocol(fw.ImageHandle(), EFI_SHELL_PARAMETERS_PROTOCOL_GUID);
        }
        fw.FailPoolAllocations(row.poolSkip, 1);
        EXPECT_EQ(Enter(), EFI_SUCCESS) << row.what;
        EXPECT_EQ(gSeenArgc, 1) << row.what;
        EXPECT_EQ(gSeenArgs, std::vector<std::string>{"UefiApplication"}) << row.what;
        EXPECT_TRUE(gArgvTerminated) << row.what;
        EXPECT_EQ(logged, row.logs ? std::vector<std::string>{"Args not passed due to out of memory"}
                                   : std::vector<std::string>{})
            << row.what;
        EXPECT_EQ(fw.LivePoolBlocks(), 0u) << row.what;
        fw.FailPoolAllocations(0, 0);
    }
}

TEST_F(ImageEntry, StackBaseIsMarkedOnlyWhileTheEntryRuns) {
    Enter();
    // The entry point's own local: on the stack a little above main's frame.
    EXPECT_GT(gStackBaseInMain, gMainLocal);
    EXPECT_LT(gStackBaseInMain - gMainLocal, 0x10000u);
    EXPECT_EQ(gThreadDumpRecord.end, 0u);
    EXPECT_EQ(reinterpret_cast<DumpRecord*>(gDumpRecordList.next), &gModuleDumpRecord);
}

TEST_F(ImageEntry, AbortWritesToTheConsoleAndQuitsWithStatusOne) {
    UseConstructors({-1, Entry(&AbortingCtor), Entry(&RegisteringCtor), 0});
    EXPECT_EQ(Enter(), 1u);
    EXPECT_EQ(fw.ConsoleAscii(), "\r\nAborted\r\n");
    // _Exit dropped the exit handlers: nothing is left to run at unload.
    EXPECT_EQ(ExitHandlerCount(), 0u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctorRegisters", "aborting"}));
}

JumpBuffer gHaltJump;

TEST_F(ImageEntry, ExitWithoutAJumpContextStopsWithAMessageInWhite) {
    gSystemTable = fw.SystemTable();
    seams::Host().halt = [] { RT_C(longjmp)(&gHaltJump, 1); };
    if (RT_C(setjmp)(&gHaltJump) == 0) {
        RT_C(exit)(0);
    }
    EXPECT_EQ(fw.ConsoleAscii(), "Cannot perform longjmp() in exit()");
    ASSERT_FALSE(fw.ConsoleWrites().empty());
    EXPECT_EQ(fw.ConsoleWrites().front().attribute, EFI_WHITE);
    EXPECT_EQ(fw.ConsoleWrites().front().text, u"C");
}

TEST_F(ImageEntry, FatalPrintWritesEachByteAsOneUnitWithLineEnds) {
    gSystemTable = fw.SystemTable();
    FatalPrint("a\nb\r\xE9");
    std::vector<std::u16string> units;
    for (const auto& write : fw.ConsoleWrites()) {
        units.push_back(write.text);
    }
    EXPECT_EQ(units, (std::vector<std::u16string>{u"a", u"\r\n", u"b", std::u16string(1, char16_t(0xFFE9))}));
    EXPECT_EQ(fw.ConsoleAttributes(), std::vector<UINTN>{0x0F});

    FatalPrint(nullptr);
    fw.RemoveConsole();
    FatalPrint("x");
    EXPECT_EQ(units.size(), fw.ConsoleWrites().size());
}

TEST_F(ImageEntry, FrameRegistrationHappensOnceAndItsRemovalRunsLast) {
    seams::Host().registerFrames = [] { gLog.push_back("register"); };
    seams::Host().deregisterFrames = [] { gLog.push_back("deregister"); };
    RegisterExceptionFrames();
    RegisterExceptionFrames();
    RegisterExitHandler(&HandlerA);
    FinalizeRuntime(fw.ImageHandle(), fw.SystemTable());
    FinalizeRuntime(fw.ImageHandle(), fw.SystemTable());
    EXPECT_EQ(gLog, (std::vector<std::string>{"register", "handlerA", "deregister"}));
}

}  // namespace

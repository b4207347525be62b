#include "uefi_runtime/runtime_services.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image_entry.h"
#include "uefi_runtime/image_seams.h"

namespace {

using vyn::test::SimFirmware;
using namespace rt;

// What the services of the stand-in table did, in order ("start X", "stop X").
std::vector<std::string> gLog;
// A start or stop of the named service answers this instead of EFI_SUCCESS.
std::map<std::string, EFI_STATUS> gStartAnswers;
std::map<std::string, EFI_STATUS> gStopAnswers;
// Set by a test: a stop that stops this service from inside itself.
const ServiceDescriptor* gStopFromStop = nullptr;
EFI_STATUS gNestedStopAnswer = EFI_SUCCESS;

EFI_STATUS Answer(const std::map<std::string, EFI_STATUS>& answers, const char* name) {
    const auto found = answers.find(name);
    return found == answers.end() ? EFI_SUCCESS : found->second;
}

EFI_STATUS RecordStart(const ServiceDescriptor* self) {
    gLog.push_back(std::string("start ") + self->name);
    return Answer(gStartAnswers, self->name);
}

EFI_STATUS RecordStop(const ServiceDescriptor* self) {
    gLog.push_back(std::string("stop ") + self->name);
    if (gStopFromStop != nullptr) {
        gNestedStopAnswer = StopService(gStopFromStop);
    }
    return Answer(gStopAnswers, self->name);
}

void NeverCalled(const ServiceDescriptor* self) {
    ADD_FAILURE() << "cleanup of " << self->name << " was called";
}

// A stand-in for the runtime's eight services with their dependency lists:
// the mechanism is tested on it, whoever supplies the services themselves.
extern const ServiceDescriptor kBoot, kRuntime, kProfiler, kFileInfoPool, kPathPool, kRootDirectory, kFdTable,
    kEfifs;

ServiceState gStates[8];

const ServiceDescriptor* const kNone[] = {nullptr};
const ServiceDescriptor* const kBootOnly[] = {&kBoot, nullptr};
const ServiceDescriptor* const kProfilerDeps[] = {&kBoot, &kRuntime, nullptr};
const ServiceDescriptor* const kRootDeps[] = {&kBoot,         &kRuntime,  &kPathPool,
                                              &kFileInfoPool, &kProfiler, nullptr};
const ServiceDescriptor* const kEfifsDeps[] = {&kBoot,         &kRuntime,       &kPathPool,
                                               &kFileInfoPool, &kRootDirectory, nullptr};

#define STAND_IN(variable, name, state, cleanup, deps)                                                      \
    const ServiceDescriptor variable = {&RecordStart, &RecordStop, cleanup, &ServiceStopWrapper<&variable>, \
                                        name,         state,       deps}

STAND_IN(kBoot, "BootServices", &gStates[0], nullptr, kNone);
STAND_IN(kRuntime, "RuntimeServices", &gStates[1], nullptr, kNone);
STAND_IN(kProfiler, "SorelKernelProfiler", &gStates[2], &NeverCalled, kProfilerDeps);
STAND_IN(kFileInfoPool, "SorelFileInfoPool", &gStates[3], &NeverCalled, kBootOnly);
STAND_IN(kPathPool, "SorelPathPool", &gStates[4], &NeverCalled, kBootOnly);
STAND_IN(kRootDirectory, "SorelRootDirectory", &gStates[5], &NeverCalled, kRootDeps);
STAND_IN(kFdTable, "SorelFdTable", &gStates[6], &NeverCalled, kBootOnly);
STAND_IN(kEfifs, "SorelEfifsDirectory", &gStates[7], &NeverCalled, kEfifsDeps);

// Two services that need each other.
extern const ServiceDescriptor kCycleA, kCycleB;
ServiceState gCycleStates[2];
const ServiceDescriptor* const kNeedsB[] = {&kCycleB, nullptr};
const ServiceDescriptor* const kNeedsA[] = {&kCycleA, nullptr};
STAND_IN(kCycleA, "CycleA", &gCycleStates[0], &NeverCalled, kNeedsB);
STAND_IN(kCycleB, "CycleB", &gCycleStates[1], &NeverCalled, kNeedsA);
#undef STAND_IN

void StartStandIn(const ServiceDescriptor& d) {
    StartServiceAtStartUp(d);
}
// The stand-in starters in the constructor order of the image.
void StartProfiler() {
    StartStandIn(kProfiler);
}
void StartRuntime() {
    StartStandIn(kRuntime);
}
void StartBoot() {
    StartStandIn(kBoot);
}
void StartFileInfoPool() {
    StartStandIn(kFileInfoPool);
}
void StartPathPool() {
    StartStandIn(kPathPool);
}
void StartRootDirectory() {
    StartStandIn(kRootDirectory);
}
void StartFdTable() {
    StartStandIn(kFdTable);
}
void StartEfifs() {
    StartStandIn(kEfifs);
}

int MainLogging(int, char**) {
    gLog.push_back("main");
    return 0;
}

std::intptr_t Entry(void (*f)()) {
    return reinterpret_cast<std::intptr_t>(f);
}

class RuntimeServices : public ::testing::Test {
protected:
    void SetUp() override {
        ResetImageStateForTests();
        seams::Host() = {};
        gLog.clear();
        gStartAnswers.clear();
        gStopAnswers.clear();
        gStopFromStop = nullptr;
        gNestedStopAnswer = EFI_SUCCESS;
        for (ServiceState& s : gStates) {
            s = kServiceStopped;
        }
        gCycleStates[0] = gCycleStates[1] = kServiceStopped;
        for (const ServiceDescriptor* d :
             {&kServiceBootServices, &kServiceRuntimeServices, &kServiceSorelKernelProfiler}) {
            *d->state = kServiceStopped;
        }
    }
    void TearDown() override {
        ResetImageStateForTests();
        seams::Host() = {};
        EXPECT_EQ(fw.LeakReport(), "");
    }

    // The image's constructor list: run last to first, so the first starter
    // to run is the last entry.
    void UseImageConstructorOrder() {
        constructors = {-1,
                        Entry(&StartEfifs),
                        Entry(&StartFdTable),
                        Entry(&StartRootDirectory),
                        Entry(&StartPathPool),
                        Entry(&StartFileInfoPool),
                        Entry(&StartBoot),
                        Entry(&StartRuntime),
                        Entry(&StartProfiler),
                        0};
        seams::Host().constructors = constructors.data();
        seams::Host().main = &MainLogging;
    }
    EFI_STATUS Enter() { return RT_C(_ModuleEntryPoint)(fw.ImageHandle(), fw.SystemTable()); }

    SimFirmware fw;
    std::vector<std::intptr_t> constructors;
};

std::vector<std::string> Starts(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* n : names) {
        out.push_back(std::string("start ") + n);
    }
    return out;
}

TEST_F(RuntimeServices, StartingTheVolumeDirectoryStartsWhatItDependsOnOnce) {
    EXPECT_EQ(StartService(&kEfifs), EFI_SUCCESS);
    // The file-descriptor table is none of its dependencies and stays stopped.
    EXPECT_EQ(gLog, Starts({"BootServices", "RuntimeServices", "SorelPathPool", "SorelFileInfoPool",
                            "SorelKernelProfiler", "SorelRootDirectory", "SorelEfifsDirectory"}));
    EXPECT_EQ(gStates[6], kServiceStopped);
    for (int i : {0, 1, 2, 3, 4, 5, 7}) {
        EXPECT_EQ(gStates[i], kServiceRunning) << i;
    }
    // Boot and runtime services have no cleanup: five stop wrappers.
    EXPECT_EQ(ExitHandlerCount(), 5u);

    gLog.clear();
    EXPECT_EQ(StartService(&kEfifs), EFI_SUCCESS);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(ExitHandlerCount(), 5u);
}

TEST_F(RuntimeServices, StartAndStopAnswerByTheStateFound) {
    struct Row {
        ServiceState state;
        EFI_STATUS start;
        EFI_STATUS stop;
        ServiceState afterStop;
    };
    const Row rows[] = {
        {kServiceFailed, EFI_NOT_STARTED, EFI_SUCCESS, kServiceFailed},
        {kServiceRunning, EFI_SUCCESS, EFI_SUCCESS, kServiceStopped},
        {kServiceStarting, EFI_NOT_READY, EFI_NOT_READY, kServiceStarting},
        {kServiceStopping, EFI_NOT_READY, EFI_NOT_READY, kServiceStopping},
        {7, EFI_NOT_READY, EFI_NOT_READY, 7},
    };
    for (const Row& row : rows) {
        gLog.clear();
        gStates[3] = row.state;
        EXPECT_EQ(StartService(&kFileInfoPool), row.start) << row.state;
        EXPECT_EQ(gStates[3], row.state) << row.state;
        EXPECT_EQ(StopService(&kFileInfoPool), row.stop) << row.state;
        EXPECT_EQ(gStates[3], row.afterStop) << row.state;
        const std::vector<std::string> stopped = {"stop SorelFileInfoPool"};
        EXPECT_EQ(gLog, row.state == kServiceRunning ? stopped : std::vector<std::string>{}) << row.state;
    }
    EXPECT_EQ(ExitHandlerCount(), 0u);
}

TEST_F(RuntimeServices, StopOfAServiceThatNeverStartedCallsNothing) {
    EXPECT_EQ(StopService(&kRootDirectory), EFI_SUCCESS);
    EXPECT_EQ(gStates[5], kServiceStopped);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(RuntimeServices, AFailedDependencyFailsTheChainAndStaysFailed) {
    gStartAnswers["SorelPathPool"] = EFI_OUT_OF_RESOURCES;
    EXPECT_EQ(StartService(&kRootDirectory), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(gLog, Starts({"BootServices", "RuntimeServices", "SorelPathPool"}));
    EXPECT_EQ(gStates[4], kServiceFailed);
    EXPECT_EQ(gStates[5], kServiceFailed);
    // What started before the failure keeps running.
    EXPECT_EQ(gStates[0], kServiceRunning);
    EXPECT_EQ(gStates[1], kServiceRunning);

    gLog.clear();
    gStartAnswers.clear();
    EXPECT_EQ(StartService(&kRootDirectory), EFI_NOT_STARTED);
    EXPECT_EQ(StartService(&kEfifs), EFI_NOT_STARTED);
    EXPECT_EQ(gStates[7], kServiceFailed);
    EXPECT_EQ(StopService(&kRootDirectory), EFI_SUCCESS);
    EXPECT_EQ(gStates[5], kServiceFailed);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(RuntimeServices, AFailedStartFailsOnlyThatServiceAndRegistersNothing) {
    gStartAnswers["SorelFdTable"] = EFI_NOT_READY;
    EXPECT_EQ(StartService(&kFdTable), EFI_NOT_READY);
    EXPECT_EQ(gStates[6], kServiceFailed);
    EXPECT_EQ(gStates[0], kServiceRunning);
    EXPECT_EQ(ExitHandlerCount(), 0u);
}

TEST_F(RuntimeServices, ADependencyCycleEndsNotReady) {
    EXPECT_EQ(StartService(&kCycleA), EFI_NOT_READY);
    EXPECT_EQ(gCycleStates[0], kServiceFailed);
    EXPECT_EQ(gCycleStates[1], kServiceFailed);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(RuntimeServices, AStartsWarningIsPassedOnOnlyWithoutAStopWrapper) {
    constexpr EFI_STATUS kWarning = 1;
    gStartAnswers["BootServices"] = kWarning;
    gStartAnswers["SorelFdTable"] = kWarning;
    EXPECT_EQ(StartService(&kBoot), kWarning);
    EXPECT_EQ(gStates[0], kServiceRunning);
    // The registration's answer replaces it.
    EXPECT_EQ(StartService(&kFdTable), EFI_SUCCESS);
    EXPECT_EQ(gStates[6], kServiceRunning);
}

TEST_F(RuntimeServices, WithTheExitTableFullTheServiceIsStoppedAgain) {
    for (std::uint32_t i = 0; i < kExitHandlerSlots; ++i) {
        ASSERT_EQ(RegisterExitHandler(&StartBoot), EFI_SUCCESS);
    }
    // Boot services need no wrapper and start; the pool is stopped again.
    EXPECT_EQ(StartService(&kFileInfoPool), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(gLog, (std::vector<std::string>{"start BootServices", "start SorelFileInfoPool",
                                              "stop SorelFileInfoPool"}));
    EXPECT_EQ(gStates[3], kServiceStopped);
    EXPECT_EQ(gStates[0], kServiceRunning);

    // Stopped, not failed: once there is room it starts again.
    ClearExitHandlers();
    gLog.clear();
    EXPECT_EQ(StartService(&kFileInfoPool), EFI_SUCCESS);
    EXPECT_EQ(gLog, Starts({"SorelFileInfoPool"}));
    EXPECT_EQ(ExitHandlerCount(), 1u);
}

TEST_F(RuntimeServices, AStoppedServiceStartsAgainAndAStopFromInsideAStopIsRefused) {
    ASSERT_EQ(StartService(&kPathPool), EFI_SUCCESS);
    gStopFromStop = &kPathPool;
    gStopAnswers["SorelPathPool"] = EFI_DEVICE_ERROR;
    // Stopped whatever the stop answers.
    EXPECT_EQ(StopService(&kPathPool), EFI_DEVICE_ERROR);
    EXPECT_EQ(gNestedStopAnswer, EFI_NOT_READY);
    EXPECT_EQ(gStates[4], kServiceStopped);

    gStopFromStop = nullptr;
    gLog.clear();
    EXPECT_EQ(StartService(&kPathPool), EFI_SUCCESS);
    EXPECT_EQ(gLog, Starts({"SorelPathPool"}));
    EXPECT_EQ(gStates[4], kServiceRunning);
}

TEST_F(RuntimeServices, ImageStartsInDependencyOrderAndStopsInReverseAtUnload) {
    UseImageConstructorOrder();
    ASSERT_EQ(Enter(), EFI_SUCCESS);
    EXPECT_EQ(gLog, [] {
        auto v = Starts({"BootServices", "RuntimeServices", "SorelKernelProfiler", "SorelFileInfoPool",
                         "SorelPathPool", "SorelRootDirectory", "SorelFdTable", "SorelEfifsDirectory"});
        v.push_back("main");
        return v;
    }());
    EXPECT_EQ(ExitHandlerCount(), 6u);

    gLog.clear();
    ASSERT_EQ(RT_C(ImageUnload)(fw.ImageHandle()), EFI_SUCCESS);
    // Boot and runtime services are never stopped.
    EXPECT_EQ(gLog, (std::vector<std::string>{"stop SorelEfifsDirectory", "stop SorelFdTable",
                                              "stop SorelRootDirectory", "stop SorelPathPool",
                                              "stop SorelFileInfoPool", "stop SorelKernelProfiler"}));
    EXPECT_EQ(gStates[0], kServiceRunning);
    EXPECT_EQ(gStates[1], kServiceRunning);
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(gStates[i], kServiceStopped) << i;
    }
}

TEST_F(RuntimeServices, AServiceThatCannotStartEndsTheStartUpBeforeMain) {
    UseImageConstructorOrder();
    gStartAnswers["SorelFdTable"] = EFI_NOT_READY;
    // Finalised at once with the start's error, nothing left resident.
    EXPECT_EQ(Enter(), EFI_NOT_READY);
    EXPECT_EQ(gLog, (std::vector<std::string>{
                        "start BootServices", "start RuntimeServices", "start SorelKernelProfiler",
                        "start SorelFileInfoPool", "start SorelPathPool", "start SorelRootDirectory",
                        "start SorelFdTable", "stop SorelRootDirectory", "stop SorelPathPool",
                        "stop SorelFileInfoPool", "stop SorelKernelProfiler"}));
    EXPECT_EQ(fw.LoadedImage().Unload, nullptr);
    EXPECT_EQ(gStates[6], kServiceFailed);
    EXPECT_EQ(gStates[7], kServiceStopped);
}

TEST_F(RuntimeServices, FirmwareServicesBindTheTablesAndOnlyTheProfilerIsStopped) {
    gBootServices = nullptr;
    gRuntimeServices = nullptr;
    constructors = {-1, Entry(&start_service_BootServices), Entry(&start_service_RuntimeServices),
                    Entry(&start_service_SorelKernelProfiler), 0};
    seams::Host().constructors = constructors.data();
    ASSERT_EQ(Enter(), EFI_SUCCESS);
    EXPECT_EQ(gBootServices, fw.BootServices());
    EXPECT_EQ(gRuntimeServices, fw.RuntimeServices());
    for (const ServiceDescriptor* d :
         {&kServiceBootServices, &kServiceRuntimeServices, &kServiceSorelKernelProfiler}) {
        EXPECT_EQ(*d->state, kServiceRunning) << d->name;
    }
    EXPECT_EQ(ExitHandlerCount(), 1u);

    ASSERT_EQ(RT_C(ImageUnload)(fw.ImageHandle()), EFI_SUCCESS);
    EXPECT_EQ(*kServiceSorelKernelProfiler.state, kServiceStopped);
    EXPECT_EQ(*kServiceBootServices.state, kServiceRunning);
    EXPECT_EQ(gBootServices, fw.BootServices());
    EXPECT_EQ(gRuntimeServices, fw.RuntimeServices());
}

TEST_F(RuntimeServices, FirmwareServicesCarryTheirNamesAndDependencies) {
    EXPECT_STREQ(kServiceBootServices.name, "BootServices");
    EXPECT_STREQ(kServiceRuntimeServices.name, "RuntimeServices");
    EXPECT_STREQ(kServiceSorelKernelProfiler.name, "SorelKernelProfiler");
    EXPECT_EQ(kServiceBootServices.cleanup, nullptr);
    EXPECT_EQ(kServiceRuntimeServices.cleanup, nullptr);
    EXPECT_NE(kServiceSorelKernelProfiler.cleanup, nullptr);
    EXPECT_EQ(kServiceSorelKernelProfiler.dependencies[0], &kServiceBootServices);
    EXPECT_EQ(kServiceSorelKernelProfiler.dependencies[1], &kServiceRuntimeServices);
    EXPECT_EQ(kServiceSorelKernelProfiler.dependencies[2], nullptr);
}

}  // namespace

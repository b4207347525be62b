// One scan of each kind through the whole module, as a host runs it: the
// module's export, the scan engine factory loading both engine modules, the
// scan engine and the object it hands out, then the host's scan call. Each
// test checks every call that the scan call makes across the host, the
// anti-rootkit module and the AV engine, in order, until its last callback.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "antimalware/ravel/portico_boot/source/scan_engine.h"
#include "tests/doubles/scanner_callbacks_doubles.h"
#include "tests/portico_boot/scan_fixture.h"

namespace {

namespace steps = doubles::engine_steps;
using doubles::AntiRootkitStep;

using Calls = std::vector<std::string>;

// What the session does with a.exe in every test: the path twice (the
// scanner's name and the system-critical question, then the checker's
// level), the anti-rootkit module's answer, then the object scan with its
// backup before the cure and the backup's commit after the scan-end notice.
const Calls kScanOfAExe = {"a.exe.GetPath",
                           "a.exe.GetPath",
                           "lumen.CheckObject(a.exe)",
                           "host.OnObjectScanBegin(a.exe)",
                           "avengine.CreateObject",
                           "avengine.ProcessIo(a.exe)",
                           "avengine.a.exe:OnObjectCheck=0x00000000",
                           "host.OnDetect(a.exe,detect)",
                           "detect.GetProperties",
                           "backup.Backup(a.exe)",
                           "avengine.a.exe:OnDetect(detect)=0x22200002",
                           "host.OnObjectCured(a.exe,detect)",
                           "avengine.a.exe:OnObjectCured=0x00000000",
                           "host.OnObjectScanEnd(a.exe)",
                           "backup-handle.Commit"};

Calls Then(Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

constexpr vyn::clsid_t kScanEngineFactoryClass = 0xf3d62b70;

class EndToEndScanTest : public scan_test::ScanFixture<::testing::Test> {
protected:
    EndToEndScanTest() : bootCallbacks(log), startupCallbacks(log), cachedIo(log) {
        bootCallbacks.ServeScanCallbacks(&callbacks);
        startupCallbacks.ServeScanCallbacks(&callbacks);
        bootCallbacks.SetUserContext(&userContext);
        startupCallbacks.SetUserContext(&userContext);
        host.services.locator.Serve<ICachedIoFactory>(&cachedIo);

        // The host's way in: the export, the factory, the engine.
        vyn::objptr_t<vyn::IObjectFactory> classFactory;
        EXPECT_EQ(vyn::sOk, vynGetObjectFactory(locator(), kScanEngineFactoryClass, classFactory.Ref()));
        vyn::objptr_t<IScanEngineFactory> factory;
        EXPECT_EQ(vyn::sOk, classFactory->CreateInstance(locator(), IScanEngineFactory::IID,
                                                         vyn::AsOut(factory.Ref())));
        EXPECT_EQ(vyn::sOk,
                  factory->CreateScanEngine(&host.storage, &host.accessor, &host.yields,
                                            reinterpret_cast<const ScanEngineSettings*>(&m_engineSettings),
                                            scanEngine.Ref()));
        EXPECT_EQ(vyn::sOk, scanEngine->CreateScanSession(&backup, session.Ref()));

        // A curable detection in a.exe, to be backed up and cured.
        settings.actionMask = kActionBackup | kActionCure;
        detect.SetCurable(1);
    }
    ~EndToEndScanTest() override {
        session.Reset();
        scanEngine.Reset();
        EXPECT_TRUE(engines.avengine.module.unloaded());
        EXPECT_TRUE(engines.lumen.module.unloaded());
        EXPECT_EQ(0u, bootCallbacks.references());
        EXPECT_EQ(0u, startupCallbacks.references());
        EXPECT_EQ(0u, cachedIo.references());
        // Every host callback carried the user context the host named.
        EXPECT_EQ(0u, callbacks.wrong_user_contexts());
        EXPECT_EQ(0u, userContext.references());
    }

    // Every call from here on, without the releases.
    std::vector<std::string> CallsSinceMark() const {
        std::vector<std::string> calls;
        for (std::size_t i = m_mark; i < log.events().size(); ++i) {
            const std::string& event = log.events()[i];
            if (event.find(".Released") == std::string::npos) {
                calls.push_back(event);
            }
        }
        return calls;
    }
    void Mark() { m_mark = log.events().size(); }

    doubles::BootSectorsCallbacksDouble bootCallbacks;
    doubles::StartupCallbacksDouble startupCallbacks;
    doubles::CachedIoFactoryDouble cachedIo;
    vyn::objptr_t<IScanEngine> scanEngine;
    vyn::objptr_t<IScanSession> session;

private:
    int m_engineSettings = 0;
    std::size_t m_mark = 0;
};

TEST_F(EndToEndScanTest, TheHostScansOneObjectThroughItsSession) {
    engine().Script("a.exe",
                    {steps::Event("OnObjectCheck"), steps::Detect(detect), steps::Event("OnObjectCured")});
    Mark();

    EXPECT_EQ(vyn::sOk, session->Scan(&top, &settings, &userContext, &bag, &callbacks, &host.yields));

    EXPECT_EQ(CallsSinceMark(), kScanOfAExe);
}

TEST_F(EndToEndScanTest, TheHostScansTheBootSectorsTheAntiRootkitModuleFinds) {
    vyn::objptr_t<IBootSectorsScanner> boot;
    ASSERT_EQ(vyn::sOk, scanEngine->CreateBootSectorScanner(session.Get(), &host.yields, boot.Ref()));
    BootSectorsScanSettings bootSettings;
    bootSettings.scanSettings = settings;
    engines.lumen.object.scans().ScriptBootSectorsScan({AntiRootkitStep::CheckInterrupted(),
                                                        AntiRootkitStep::Notice(2, 7),
                                                        AntiRootkitStep::Process(&top, u"a.exe")});
    engine().Script("a.exe",
                    {steps::Event("OnObjectCheck"), steps::Detect(detect), steps::Event("OnObjectCured")});
    Mark();

    EXPECT_EQ(vyn::sOk, boot->Scan(&bootSettings, &bootCallbacks, &host.yields));

    EXPECT_EQ(CallsSinceMark(), Then({"lumen.ScanBootSectors", "lumen.CheckInterrupted", "yields.Yield",
                                      "lumen.Notify", "boot-callbacks.Notify(2,7)", "lumen.ProcessIo(a.exe)",
                                      "boot-callbacks.GetUserContext(a.exe)"},
                                     kScanOfAExe));
    EXPECT_EQ(engines.lumen.object.scans().step_answers(),
              (std::vector<vyn::result_t>{vyn::sOk, vyn::sOk, vyn::sOk}));
}

TEST_F(EndToEndScanTest, TheHostScansTheStartupObjectsTheAntiRootkitModuleFinds) {
    vyn::objptr_t<IStartupScanner> startup;
    ASSERT_EQ(vyn::sOk, scanEngine->CreateStartupScanner(session.Get(), &host.yields, startup.Ref()));
    StartupScanSettings startupSettings;
    startupSettings.flags = 1;
    startupSettings.scanSettings = settings;
    engines.lumen.object.scans().ScriptStartupScan({AntiRootkitStep::Switch(9, 1),
                                                    AntiRootkitStep::Process(&top, u"a.exe"),
                                                    AntiRootkitStep::CheckInterrupted()});
    engine().Script("a.exe",
                    {steps::Event("OnObjectCheck"), steps::Detect(detect), steps::Event("OnObjectCured")});
    Mark();

    EXPECT_EQ(vyn::sOk, startup->Scan(&startupSettings, &startupCallbacks, &host.yields));

    EXPECT_EQ(CallsSinceMark(), Then(Then({"lumen.StartupScan", "lumen.SwitchUserContext",
                                           "startup-callbacks.SwitchUserContext(9,1)",
                                           "lumen.ProcessIo(a.exe)", "cached-io.CreateCachedIoProxy"},
                                          kScanOfAExe),
                                     {"lumen.CheckInterrupted", "yields.Yield"}));
    EXPECT_EQ(engines.lumen.object.scans().step_answers(),
              (std::vector<vyn::result_t>{vyn::sOk, vyn::sOk, vyn::sOk}));
}

}  // namespace

#pragma once
// The scan of one top-level object as a scan session runs it: a context with
// a fresh cancellation flag and password storage, the recursive signature
// checker's top level, the top-level scanner, Scan, release. After every scan
// the fixture checks that the engine holds no reference on the module's
// objects, that no live object, allocator block, trace record or reference on
// any double is left.
//
// Scripts: engine().Script("a.exe", {engine_steps::Event("OnObjectCheck"), ...});
// host answers: callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000001).

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/cancellation_flag.h"
#include "antimalware/ravel/portico_boot/source/detail/password_storage_impl.h"
#include "antimalware/ravel/portico_boot/source/detail/recursive_signature_checker_impl.h"
#include "antimalware/ravel/portico_boot/source/io_scanner_top.h"
#include "antimalware/ravel/portico_boot/source/scan_context.h"
#include "tests/doubles/engine_doubles.h"
#include "tests/doubles/file_matcher_double.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/signature_exclusion_doubles.h"
#include "tests/doubles/sim_firmware.h"
#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/objptr.h"

namespace scan_test {

template <class Base = ::testing::Test>
class ScanFixture : public doubles::HostEngineFixture<Base> {
public:
    // The rows of a table reach the fixture from outside it.
    using doubles::HostEngineFixture<Base>::host;
    using doubles::HostEngineFixture<Base>::log;
    using doubles::HostEngineFixture<Base>::tracer;

    ScanFixture() {
        callbacks.ExpectUserContext(&userContext);
        this->host.services.locator.template Serve<exclude::files::IFileMatcher>(&files);
        top.SetPath(u"a.exe");
        top.SetSize(100);
        inner.SetSize(100);
        innermost.SetSize(100);
        third.SetSize(100);
        excluder.NameIo(&top, "a.exe");
        // No filter, every action, no detect exclusion: the rows switch on
        // what they test.
        settings.filterMask = 0;
        settings.detectFilterMask = 0;
        settings.actionMask = 0;
    }
    ~ScanFixture() override {
        EXPECT_EQ(engine().module_references(), 0u) << "the engine kept the module's objects";
        // Let go of what a failing test left with the engine while the
        // doubles it reaches are still here.
        engine().DropKept();
    }

    doubles::EngineObjectDouble& engine() { return this->engines.avengine.object; }

    // Scans the top-level object once and checks the books. With
    // expectBalanced false (an engine that keeps something) the test checks
    // them itself after EngineObjectDouble::DropKept.
    vyn::result_t Scan(bool expectBalanced = true) {
        vyn::result_t result = vyn::eUnexpected;
        {
            vyn::objptr_t<IoScannerTop> scanner = MakeScanner();
            result = scanner->Scan();
        }
        if (expectBalanced) {
            ExpectBalanced();
        }
        return result;
    }

    // The top-level scanner as a session makes it (its constructor sends the
    // scan-begin notice); the scanner holds the only references on the
    // context, the storage and the checker.
    vyn::objptr_t<IoScannerTop> MakeScanner() {
        flag = vyn::objptr_t<ICancellationFlag>(new CancellationFlag);
        vyn::objptr_t<IPasswordStorage> storage(new detail::PasswordStorage(this->locator()));
        vyn::objptr_t<IRecursiveSignatureChecker> checker(new detail::RecursiveSignatureChecker(
            this->locator(), withExcluder ? &excluder : nullptr, settings.scanOptions.objectType,
            vyn::wstring_t(u"a.exe"), &top, nullptr));
        vyn::objptr_t<ScanContext> context(new ScanContext(
            settings, deletionProhibited, flag.Get(), storage.Get(),
            withEngine ? static_cast<IIOContextFactory*>(&engine()) : nullptr,
            withCallbacks ? static_cast<IScanCallbacks*>(&callbacks) : nullptr,
            withCallbacks && withDisinfect ? static_cast<IDisinfectCallbacks*>(&callbacks) : nullptr,
            &userContext));
        return vyn::objptr_t<IoScannerTop>(new IoScannerTop(this->locator(), *context,
                                                            withBackup ? &backup : nullptr, checker.Get(), &bag,
                                                            &top, vyn::wstring_t(objectName.c_str())));
    }

    // Everything the scan took is given back.
    void ExpectBalanced() {
        EXPECT_EQ(engine().module_references(), 0u) << "the engine kept the module's objects";
        EXPECT_EQ(this->LiveObjectsMade(), 1) << "live objects left besides the test's flag";
        EXPECT_EQ(this->allocator().outstanding_blocks(), 0u);
        EXPECT_EQ(this->tracer().open_records(), 0u);
        EXPECT_EQ(userContext.references(), 0u);
        EXPECT_EQ(callbacks.wrong_user_contexts(), 0u);
        for (const doubles::DoubleObject* d : std::initializer_list<const doubles::DoubleObject*>{
                 &callbacks, &files, &excluder, &top, &inner, &innermost, &third, &bag, &detect, &detect2,
                 &backup, &backup.handle, &engine()}) {
            EXPECT_EQ(d->references(), 0u) << d->name() << ": references left";
            EXPECT_EQ(d->release_underflows(), 0u) << d->name() << ": releases without a reference";
        }
    }

    // The calls to the host (without the "host." prefix) and the engine's
    // steps and answers, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        const std::string released = ".Released";
        for (const std::string& event : this->log.events()) {
            if (event.size() >= released.size() &&
                event.compare(event.size() - released.size(), released.size(), released) == 0) {
                continue;
            }
            if (event.rfind("host.", 0) == 0) {
                calls.push_back(event.substr(5));
            } else if (event.rfind("avengine.", 0) == 0 ||
                       event.rfind("backup", 0) == 0 || event.rfind("files.", 0) == 0 ||
                       event.find(".Delete") != std::string::npos) {
                calls.push_back(event);
            }
        }
        return calls;
    }

    // The failed-check records of one source file, as "expression|condition|value".
    std::vector<std::string> Checks(const std::string& file) const {
        std::vector<std::string> checks;
        for (const doubles::ParsedCheck& check : this->host.services.tracer.checks()) {
            if (check.file == file) {
                checks.push_back(check.expression + "|" + check.condition + "|" + check.value);
            }
        }
        return checks;
    }

    bool HasRecord(const std::string& text) const {
        const auto texts = this->host.services.tracer.texts(vyn::kTraceInfo);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    vyn::test::SimFirmware firmware;
    doubles::TestOwnedObject<vyn::IObject> userContext;
    doubles::ScanCallbacksDouble callbacks{this->log};
    doubles::FileMatcherDouble files{this->log};
    doubles::ScannedObjectExcluderDouble excluder{this->log};
    doubles::IoObjectDouble top{this->log, "a.exe"};
    doubles::IoObjectDouble inner{this->log, "b"};
    doubles::IoObjectDouble innermost{this->log, "c"};
    doubles::IoObjectDouble third{this->log, "d"};
    doubles::IoObjectDouble bag{this->log, "bag"};
    doubles::DetectDouble detect{this->log, "detect"};
    doubles::DetectDouble detect2{this->log, "detect2"};
    doubles::FileBackupDouble backup{this->log};

    ScanSettings settings;
    std::u16string objectName = u"a.exe";
    std::uint8_t deletionProhibited = 0;
    bool withCallbacks = true;
    bool withDisinfect = true;
    bool withBackup = true;
    bool withEngine = true;
    bool withExcluder = true;
    vyn::objptr_t<ICancellationFlag> flag;
};

// A step that lets the firmware clock run on while the engine works.
inline doubles::EngineStep AdvanceClock(vyn::test::SimFirmware& firmware, std::uint64_t ticks) {
    return doubles::EngineStep{"AdvanceClock", [&firmware, ticks](doubles::EngineRun&) -> vyn::result_t {
                                   firmware.AdvanceClock(ticks);
                                   return vyn::sOk;
                               }};
}

// One scripted scan of a table: what the row sets up (settings, host
// answers, engine scripts), the scan's answer and the expected calls.
template <class Fixture>
struct ScanRow {
    const char* name;
    void (*setup)(Fixture&);
    vyn::result_t result;
    std::vector<std::string> calls;
};

template <class Fixture>
void PrintTo(const ScanRow<Fixture>& row, std::ostream* os) {
    *os << row.name;
}

template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

}  // namespace scan_test

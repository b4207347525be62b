// The boot-sector and the start-up scanner with their sessions and contexts,
// driven by the anti-rootkit double's scripted scans and checked against a
// scan-session double. What both scans share runs as one table over the two
// kinds; what only one of them does follows in its own section.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/boot_sectors_scanner_impl.h"
#include "antimalware/ravel/portico_boot/source/startup_scanner_impl.h"
#include "tests/doubles/cleanup_doubles.h"
#include "tests/doubles/framework_text.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/scan_session_double.h"
#include "tests/doubles/scanner_callbacks_doubles.h"
#include "tests/doubles/test_owned_object.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::AntiRootkitScans;
using doubles::AntiRootkitStep;
using doubles::Hex;
using doubles::ParsedCheck;

// The scanner a shared test runs on. The fixture's helpers take it and pick the matching settings
// record, callbacks double, scripted scan and operation name, so a test body names a concrete
// class or trace text only where the two kinds differ.
enum class Kind { BootSectors, Startup };

// Names the parameterised tests, as in Kinds/BothScansTest.<test>/Startup. GoogleTest takes
// letters, digits and underscores in such a suffix, so a new kind must not be given a name with
// spaces or dashes.
std::string KindName(Kind kind) {
    return kind == Kind::BootSectors ? "BootSectors" : "Startup";
}

// The host's IScanCallbacks as far as these classes see them: handed on, never
// called.
struct ScanCallbacksProbe : doubles::TestOwnedObject<vyn::IObject> {
    // The object behind the pointer is a plain vyn::IObject. The pointer therefore serves as an
    // identity to compare and as something to count references on; a method that IScanCallbacks
    // adds would have no function behind it here.
    IScanCallbacks* get() { return reinterpret_cast<IScanCallbacks*>(static_cast<vyn::IObject*>(this)); }
};

// The host's settings with a distinct value in every word the objects'
// settings take from them.
void FillHostSettings(ScanSettings& settings) {
    // Because no two words share a value, a settings copy that mixes up two fields fails the
    // comparison instead of passing by chance.
    settings.filterMask = 7;
    settings.sizeLimit = 0x1122334455ull;
    settings.timeLimit = 900;
    // The three option words have two fates: the module must receive them as given here, while the
    // scan session must see the engine's own name, type and option10 in their place. The count 12
    // is the length of "host-options" without its terminator.
    settings.scanOptions.objectName.assign(u"host-options", 12);
    settings.scanOptions.objectType = 0x33;
    settings.scanOptions.option10 = 0x77;
    settings.detectFilterMask = 0x5a;
    settings.reserved = 0xfeed;
    settings.actionMask = 0x0b;
}

// Compares the words that must survive from the host's record down to the scan session.
// scanOptions is left out on purpose, since the engine's values replace it for each object;
// callers check it themselves.
void ExpectHostWordsKept(const ScanSettings& expected, const ScanSettings& seen) {
    EXPECT_EQ(expected.filterMask, seen.filterMask);
    EXPECT_EQ(expected.sizeLimit, seen.sizeLimit);
    EXPECT_EQ(expected.timeLimit, seen.timeLimit);
    EXPECT_EQ(expected.detectFilterMask, seen.detectFilterMask);
    EXPECT_EQ(expected.reserved, seen.reserved);
    EXPECT_EQ(expected.actionMask, seen.actionMask);
}

// Base is ::testing::Test or ::testing::TestWithParam<Kind>, so the single-kind tests and the
// shared table use one set of doubles. Since the base class depends on a template parameter,
// inherited members need this-> inside the template, though not in the test bodies.
template <class Base>
class ScannerFixture : public doubles::HostEngineFixture<Base> {
protected:
    // The doubles write to the one log of the base fixture, which is what lets a test check the
    // order of calls across different objects.
    ScannerFixture()
        : scanSession(this->log),
          bootCallbacks(this->log),
          startupCallbacks(this->log),
          io0(this->log, "io0"),
          io1(this->log, "io1"),
          userContext(this->log, "user-context"),
          bootSettings(std::make_unique<BootSectorsScanSettings>()),
          startupSettings(std::make_unique<StartupScanSettings>()) {
        // Both callbacks doubles serve the same probe, so a test can expect scanCallbacks.get()
        // without asking which kind it runs on.
        bootCallbacks.ServeScanCallbacks(scanCallbacks.get());
        startupCallbacks.ServeScanCallbacks(scanCallbacks.get());
        // Both records are filled although a test may use just one of them; hostSettings() is then
        // valid for either kind.
        FillHostSettings(bootSettings->scanSettings);
        FillHostSettings(startupSettings->scanSettings);
    }
    // Turns each test into a leak test: once the kept contexts and the scanner are gone, nobody
    // may hold a reference to the doubles any more. A count above zero names the object that a
    // scanner, session or context failed to give back.
    ~ScannerFixture() override {
        // Kept contexts hold the doubles below: they go first.
        scans().ReleaseKeptContexts();
        m_scanner.Reset();
        for (const doubles::DoubleObject* object :
             {static_cast<const doubles::DoubleObject*>(&scanSession),
              static_cast<const doubles::DoubleObject*>(&bootCallbacks),
              static_cast<const doubles::DoubleObject*>(&startupCallbacks),
              static_cast<const doubles::DoubleObject*>(&io0),
              static_cast<const doubles::DoubleObject*>(&io1),
              static_cast<const doubles::DoubleObject*>(&userContext)}) {
            EXPECT_EQ(0u, object->references()) << object->name();
        }
        EXPECT_EQ(0u, scanCallbacks.references()) << "scan callbacks";
    }

    // One engine double fills each engine role of the scanners' constructors, so whatever a
    // scanner forwards shows up in the log under the single prefix "lumen.".
    doubles::EngineObjectDouble& lumen() { return this->engines.lumen.object; }
    AntiRootkitScans& scans() { return lumen().scans(); }

    // The scanner of the kind, made once as the scan engine makes it.
    vyn::IObject* Scanner(Kind kind, ICachedIoFactory* cachedIoFactory = nullptr,
                          IScanSession* session = nullptr) {
        // An existing scanner is returned as it is and the arguments are ignored. A test that
        // wants another cache factory or session must call ResetScanner() first.
        if (!m_scanner) {
            // A null session stands for the fixture's double. A scanner that really has none has
            // to come from MakeScannerWithoutSession().
            IScanSession* used = session != nullptr ? session : &scanSession;
            if (kind == Kind::BootSectors) {
                // The scanner implements several interfaces, so the conversion to IObject has to
                // name the one it goes through. ScanWith() casts back along the same route;
                // changing the interface here without changing it there would yield a wrong
                // pointer.
                m_scanner = static_cast<IBootSectorsScanner*>(
                    new BootSectorsScanner(this->locator(), nullptr, &lumen(), &lumen(), used));
            } else {
                m_scanner = static_cast<IStartupScanner*>(new StartupScanner(
                    this->locator(), nullptr, &lumen(), &lumen(), &lumen(), cachedIoFactory, used));
            }
        }
        return m_scanner.Get();
    }
    // Stores its scanner where Scanner() looks, so a following ScanWith() uses this one and does
    // not build one with a session.
    void MakeScannerWithoutSession(Kind kind) {
        m_scanner.Reset();
        if (kind == Kind::BootSectors) {
            m_scanner = static_cast<IBootSectorsScanner*>(
                new BootSectorsScanner(this->locator(), nullptr, &lumen(), &lumen(), nullptr));
        } else {
            m_scanner = static_cast<IStartupScanner*>(
                new StartupScanner(this->locator(), nullptr, &lumen(), &lumen(), &lumen(), nullptr, nullptr));
        }
    }

    void Script(Kind kind, std::vector<AntiRootkitStep> steps) {
        if (kind == Kind::BootSectors) {
            scans().ScriptBootSectorsScan(std::move(steps));
        } else {
            scans().ScriptStartupScan(std::move(steps));
        }
    }
    // Returns the common base, which is enough for Answer, Hide, SetUserContext and notices. The
    // two doubles are unrelated types, so a conditional expression, as used in the neighbouring
    // helpers, would not compile.
    doubles::ScannerCallbacksDouble& callbacks(Kind kind) {
        if (kind == Kind::BootSectors) {
            return bootCallbacks;
        }
        return startupCallbacks;
    }
    // Reads through the owning pointers, so it must not be called after a test has reset the
    // records. A test that frees them takes a copy first.
    const ScanSettings& hostSettings(Kind kind) const {
        return kind == Kind::BootSectors ? bootSettings->scanSettings : startupSettings->scanSettings;
    }
    const AntiRootkitScans::Received& received(Kind kind) {
        return kind == Kind::BootSectors ? scans().boot_received() : scans().startup_received();
    }
    // The name under which the engine double takes a scripted answer and, behind "lumen.", logs
    // the call.
    const char* operation(Kind kind) const {
        return kind == Kind::BootSectors ? "ScanBootSectors" : "StartupScan";
    }

    // One scan of the kind; settings and callbacks are the host's or null.
    vyn::result_t ScanWith(Kind kind, bool withSettings, bool withCallbacks, IYields* yields) {
        // Makes the scanner on first use, or finds the one a test prepared. The casts below go
        // from IObject through the scanner's own interface to the class, the reverse of the route
        // taken when it was stored.
        vyn::IObject* scanner = Scanner(kind);
        if (kind == Kind::BootSectors) {
            return static_cast<BootSectorsScanner*>(static_cast<IBootSectorsScanner*>(scanner))
                ->Scan(withSettings ? bootSettings.get() : nullptr, withCallbacks ? &bootCallbacks : nullptr,
                       yields);
        }
        return static_cast<StartupScanner*>(static_cast<IStartupScanner*>(scanner))
            ->Scan(withSettings ? startupSettings.get() : nullptr,
                   withCallbacks ? &startupCallbacks : nullptr, yields);
    }
    // The ordinary run: host settings, host yields and, unless told otherwise, host callbacks.
    vyn::result_t Scan(Kind kind, bool withCallbacks = true) {
        return ScanWith(kind, true, withCallbacks, &this->host.yields);
    }
    // Drops the fixture's own reference, and the next Scanner() call builds a new scanner. A
    // context kept by the module may still hold the session of an earlier scan.
    void ResetScanner() { m_scanner.Reset(); }

    // The start-up scan names its user context through a switch before the
    // objects; the boot-sector scan asks for one per object.
    std::vector<AntiRootkitStep> WithUserContext(Kind kind, std::vector<AntiRootkitStep> steps) {
        // Lets a shared test expect the same user context for both kinds. For Startup the extra
        // step adds one answer at the front: two objects give three step answers there but two for
        // BootSectors, which is why tests using this helper read the answers from the end.
        callbacks(kind).SetUserContext(&userContext);
        if (kind == Kind::Startup) {
            steps.insert(steps.begin(), AntiRootkitStep::Switch(1, 0));
        }
        return steps;
    }

    // Picks the traced checks of one source file, in the order they were traced. The tracer's list
    // grows over the whole test, so a caller that scans repeatedly compares against a count taken
    // beforehand.
    std::vector<ParsedCheck> ChecksOf(const std::string& file) {
        std::vector<ParsedCheck> checks;
        for (const ParsedCheck& check : this->tracer().checks()) {
            if (check.file == file) {
                checks.push_back(check);
            }
        }
        return checks;
    }

    // Declared before the callbacks doubles that are given its pointer, so it is constructed
    // before them and destroyed after them.
    ScanCallbacksProbe scanCallbacks;
    doubles::ScanSessionDouble scanSession;
    doubles::BootSectorsCallbacksDouble bootCallbacks;
    doubles::StartupCallbacksDouble startupCallbacks;
    doubles::IoObjectDouble io0;
    doubles::IoObjectDouble io1;
    doubles::HostObjectDouble userContext;
    // On the heap, so that a context reading the host's record after the scan
    // shows under the sanitizers once it is freed.
    std::unique_ptr<BootSectorsScanSettings> bootSettings;
    std::unique_ptr<StartupScanSettings> startupSettings;

private:
    // Declared last, so that it would be released before the doubles even without the explicit
    // reset in the destructor. Tests reach it through Scanner() and ResetScanner(), which keep the
    // rule of one scanner at a time.
    vyn::objptr_t<vyn::IObject> m_scanner;
};

// Runs each of its tests once per Kind. Expectations that differ, such as trace texts, are chosen
// inside the test from GetParam().
class BothScansTest : public ScannerFixture<::testing::TestWithParam<Kind>> {};

// --- a scan's objects reach the scan session ----------------------------------

TEST_P(BothScansTest, EachObjectIsScannedWithTheHostsWordsAndTheEnginesOptions) {
    const Kind kind = GetParam();
    // The types 5 and 6 differ from the host's 0x33, so the checks below can tell the engine's
    // per-object value from the one the host gave.
    Script(kind, WithUserContext(kind, {AntiRootkitStep::Process(&io0, u"object0", 5),
                                        AntiRootkitStep::Process(&io1, u"object1", 6)}));
    // sFalse rather than sOk, because a scanner that made up its own success answer would
    // otherwise go unnoticed.
    lumen().Answer(operation(kind), vyn::sFalse);
    // One answer for two objects: the first gets 0x22200001 and the second falls back to the
    // session double's default, sOk. An answer mixed up between the objects would therefore show.
    scanSession.QueueAnswer(0x22200001);

    EXPECT_EQ(vyn::sFalse, Scan(kind)) << "the module's answer reaches the host unchanged";

    // The module got the host's options, converted.
    const AntiRootkitScans::Received& got = received(kind);
    // An assertion, since the lines after it read a record that is filled only when settings were
    // handed over.
    ASSERT_TRUE(got.settingsGiven);
    // The module's record states its own size, which the conversion from the host's options has to
    // fill in.
    EXPECT_EQ(224u, got.settings.m_structSize);
    EXPECT_EQ(u"host-options", doubles::Text(got.settings.m_objectName));
    EXPECT_EQ(0x33u, got.settings.m_objectType);
    EXPECT_EQ(0x77u, got.settings.m_option10);

    ASSERT_EQ(2u, scanSession.calls().size());
    const char16_t* names[] = {u"object0", u"object1"};
    const std::uint32_t types[] = {5, 6};
    IIO* objects[] = {&io0, &io1};
    // Both objects go through the same checks: the limits and masks come from the host, whereas
    // name, type and option10 come from the engine. For object0 that means type 5 and not 0x33.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const doubles::ScanSessionDouble::Call& call = scanSession.calls()[i];
        EXPECT_EQ(objects[i], call.ioObject);
        ExpectHostWordsKept(hostSettings(kind), call.scanSettings);
        EXPECT_EQ(names[i], doubles::Text(call.scanSettings.scanOptions.objectName));
        EXPECT_EQ(types[i], call.scanSettings.scanOptions.objectType);
        EXPECT_EQ(AntiRootkitScans::kEngineOption10, call.scanSettings.scanOptions.option10);
        // Startup got this context from the switch placed before the objects, BootSectors by
        // asking the host for each object; the scan session sees no difference.
        EXPECT_EQ(static_cast<vyn::IObject*>(&userContext), call.userContext);
        EXPECT_EQ(scanCallbacks.get(), call.callbacks);
        EXPECT_NE(nullptr, call.propertyBag);
        // The session stands in for the host's yields.
        EXPECT_NE(static_cast<IYields*>(&host.yields), call.yields);
        EXPECT_NE(nullptr, call.yields);
    }
    // Each object's answer goes back to the module unchanged.
    EXPECT_EQ((std::vector<vyn::result_t>(scans().step_answers().end() - 2, scans().step_answers().end())),
              (std::vector<vyn::result_t>{0x22200001, vyn::sOk}));
    // The 0x22200001 answer and the sFalse result are no reason to trace anything.
    EXPECT_TRUE(tracer().texts(vyn::kTraceError).empty());
    EXPECT_TRUE(tracer().texts(vyn::kTraceWarning).empty());
}

// --- missing host objects ---------------------------------------------------------

TEST_P(BothScansTest, WithoutCallbacksTheScanRunsWithNoUserContextAndNoticesAnswerZero) {
    const Kind kind = GetParam();
    // The notice comes first, so that it is shown not to disturb the object after it when there is
    // nobody to take it.
    std::vector<AntiRootkitStep> steps = {AntiRootkitStep::Notice(4, 9),
                                          AntiRootkitStep::Process(&io0, u"object0")};
    if (kind == Kind::Startup) {
        // Without callbacks the switch has no one to ask, yet it must answer sOk like the other
        // steps checked below.
        steps.insert(steps.begin(), AntiRootkitStep::Switch(1, 2));
    }
    // The callbacks double could name a context here. The null user context seen below therefore
    // means that it was not asked, not that it had none to give.
    callbacks(kind).SetUserContext(&userContext);
    Script(kind, steps);

    EXPECT_EQ(vyn::sOk, Scan(kind, /*withCallbacks=*/false));

    ASSERT_EQ(1u, scanSession.calls().size());
    EXPECT_EQ(nullptr, scanSession.calls()[0].userContext);
    EXPECT_EQ(nullptr, scanSession.calls()[0].callbacks);
    for (vyn::result_t answer : scans().step_answers()) {
        EXPECT_EQ(vyn::sOk, answer);
    }
    EXPECT_TRUE(callbacks(kind).notices().empty());
    const std::string warning = kind == Kind::BootSectors ? "IBootSectorsScannerCallbacks isn't present!"
                                                          : "IStartupScannerCallbacks isn't present!";
    // Exactly one warning for the whole scan: the notice, the switch and the object do not each
    // repeat it.
    EXPECT_EQ(std::vector<std::string>{warning}, tracer().texts(vyn::kTraceWarning));
}

TEST_P(BothScansTest, CallbacksWithoutScanCallbacksStillNameTheUserContext) {
    const Kind kind = GetParam();
    // The callbacks stay present but no longer answer for IScanCallbacks. That must cost the scan
    // only this pointer, and the user context still has to arrive.
    callbacks(kind).Hide(IScanCallbacks::IID);
    Script(kind, WithUserContext(kind, {AntiRootkitStep::Process(&io0, u"object0")}));

    EXPECT_EQ(vyn::sOk, Scan(kind));

    ASSERT_EQ(1u, scanSession.calls().size());
    EXPECT_EQ(static_cast<vyn::IObject*>(&userContext), scanSession.calls()[0].userContext);
    EXPECT_EQ(nullptr, scanSession.calls()[0].callbacks);
    // The two scanners word this differently, and only the start-up text carries the failure code.
    const std::string warning = kind == Kind::BootSectors
                                    ? "Can't query IScanCallbacks from IBootSectorsScannerCallbacks!"
                                    : "Can't query IScanCallbacks from IStartupScannerCallbacks: 0x80000001";
    EXPECT_EQ(std::vector<std::string>{warning}, tracer().texts(vyn::kTraceWarning));
}

TEST_P(BothScansTest, MissingScanSessionYieldsOrSettingsAreRefusedBeforeTheModuleIsCalled) {
    const Kind kind = GetParam();
    const std::string file = kind == Kind::BootSectors ? "boot_sectors_scanner_impl" : "startup_scanner_impl";
    // One refused call. The expression and startupLine are what the failed check reports, the line
    // being pinned for the start-up scanner only. Moving those checks within startup_scanner_impl
    // means updating the numbers here.
    struct Row {
        const char* name;
        bool session;
        bool settings;
        IYields* yields;
        vyn::result_t answer;
        const char* expression;
        int startupLine;
    };
    // The scan-session check comes first, before yields is looked at.
    const Row rows[] = {
        {"no session and no yields", false, true, nullptr, vyn::eInvalidState, "m_scanSession", 62},
        {"no yields", true, true, nullptr, vyn::eInvalidArgument, "yields", 63},
        {"no settings", true, false, &host.yields, vyn::eInvalidArgument, "settings", 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A scanner left from the previous row would be reused. Without this, the second row would
        // still run on the scanner that has no session.
        ResetScanner();
        if (!row.session) {
            MakeScannerWithoutSession(kind);
        }
        // Checks from earlier rows are still in the list: this is 0 for the first row, 1 for the
        // second and 2 for the third.
        const std::size_t before = ChecksOf(file).size();
        EXPECT_EQ(row.answer, ScanWith(kind, row.settings, true, row.yields));
        const std::vector<ParsedCheck> checks = ChecksOf(file);
        // Exactly one more check per row. The first row lacks both the session and yields, so a
        // single check shows that the scan stops at the first one that fails.
        ASSERT_EQ(before + 1, checks.size());
        EXPECT_EQ(row.expression, checks.back().expression);
        EXPECT_EQ("bool", checks.back().condition);
        if (kind == Kind::Startup) {
            EXPECT_EQ(row.startupLine, checks.back().line);
        }
    }
    // The refusal happens before any outside effect: no call to the engine, no object scanned and
    // no question to the host's yields.
    EXPECT_FALSE(log.Contains(std::string("lumen.") + operation(kind)));
    EXPECT_TRUE(scanSession.calls().empty());
    EXPECT_EQ(0u, host.yields.calls());
}

// --- cancellation ------------------------------------------------------------

TEST_P(BothScansTest, OnlyTheHostsCancelAnswerCancelsAndTheRunStaysCancelled) {
    const Kind kind = GetParam();
    // Successes, a failure and two informational-looking codes come before the real cancellation,
    // so a test for "not sOk" or "failed" in place of the exact code would cancel too early.
    const vyn::result_t hostAnswers[] = {
        vyn::sOk, 0x20000001, 0x20000002, vyn::eUnspecifiedError, vyn::sFalse, vyn::eOperationCanceled};
    for (vyn::result_t answer : hostAnswers) {
        host.yields.QueueAnswer(answer);
    }
    // Makes the scripted scan carry on after a cancelled answer. Otherwise the steps that show the
    // lasting state would not run.
    scans().StopOnCancel(false);
    // Eight checks against six queued answers. The first five hear sOk whatever the host said, the
    // sixth is cancelled by the host, and the seventh and eighth are answered from the run's own
    // flag.
    Script(kind, std::vector<AntiRootkitStep>(8, AntiRootkitStep::CheckInterrupted()));

    EXPECT_EQ(vyn::sOk, Scan(kind));

    EXPECT_EQ(
        scans().step_answers(),
        (std::vector<vyn::result_t>{vyn::sOk, vyn::sOk, vyn::sOk, vyn::sOk, vyn::sOk, vyn::eOperationCanceled,
                                    vyn::eOperationCanceled, vyn::eOperationCanceled}));
    EXPECT_EQ(6u, host.yields.calls()) << "once cancelled, the host is not asked again";

    // The next scan runs with a fresh flag.
    Script(kind, {AntiRootkitStep::CheckInterrupted()});
    EXPECT_EQ(vyn::sOk, Scan(kind));
    EXPECT_EQ(vyn::sOk, scans().step_answers().back());
    // The six questions of the first scan and one of the second. Had the flag carried over, this
    // would still be 6.
    EXPECT_EQ(7u, host.yields.calls());
}

// What a handed-back object answers, and whether that cancels the run the
// module is in (seen by its next interrupt check).
TEST_P(BothScansTest, AnObjectThatAnswersCancelledCancelsTheRun) {
    const Kind kind = GetParam();
    // An object's answer and whether the run counts as cancelled after it. A failed or skipped
    // object concerns that object alone.
    struct Row {
        const char* name;
        vyn::result_t scanAnswer;
        bool cancels;
    };
    const Row rows[] = {
        {"cancelled", vyn::eOperationCanceled, true},
        {"failed", vyn::eUnspecifiedError, false},
        {"skipped", 0x22200001, false},
    };
    scans().StopOnCancel(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Queued per row and used up by the single object of that row.
        scanSession.QueueAnswer(row.scanAnswer);
        Script(kind, {AntiRootkitStep::Process(&io0, u"object0"), AntiRootkitStep::CheckInterrupted()});
        const std::size_t yieldsBefore = host.yields.calls();

        EXPECT_EQ(vyn::sOk, Scan(kind));

        const std::vector<vyn::result_t>& answers = scans().step_answers();
        // Each row ends with two steps, so the object's answer is the last but one and the
        // interrupt check's answer the last.
        EXPECT_EQ(row.scanAnswer, answers[answers.size() - 2]);
        EXPECT_EQ(row.cancels ? vyn::eOperationCanceled : vyn::sOk, answers.back());
        // After a cancelled object the check is answered from the flag and the host is not asked,
        // hence 0. Otherwise the question goes on to the host, hence 1.
        EXPECT_EQ(yieldsBefore + (row.cancels ? 0 : 1), host.yields.calls());
    }
}

// The inner scan polls the session it was handed as yields: that is the
// session's own check, so the host's cancel answer cancels the whole run.
TEST_P(BothScansTest, TheInnerScansYieldsIsTheSessionsCheck) {
    const Kind kind = GetParam();
    // One answer only. The first inner Yield() takes it from the host, and the second one and the
    // module's later check must be served by the flag it sets, which is why the host counts a
    // single call at the end.
    host.yields.QueueAnswer(vyn::eOperationCanceled);
    std::vector<vyn::result_t> innerAnswers;
    // Runs inside the scan of object0, while the session that was passed as yields is in use.
    scanSession.DuringScan([&](const doubles::ScanSessionDouble::Call& call) {
        innerAnswers.push_back(call.yields->Yield());
        innerAnswers.push_back(call.yields->Yield());
    });
    scans().StopOnCancel(false);
    Script(kind, {AntiRootkitStep::Process(&io0, u"object0"), AntiRootkitStep::CheckInterrupted()});

    EXPECT_EQ(vyn::sOk, Scan(kind));

    EXPECT_EQ(innerAnswers, (std::vector<vyn::result_t>{vyn::eOperationCanceled, vyn::eOperationCanceled}));
    EXPECT_EQ(vyn::eOperationCanceled, scans().step_answers().back());
    EXPECT_EQ(1u, host.yields.calls());
}

// --- the context factory and the contexts --------------------------------------

TEST_P(BothScansTest, TheFactoryMakesContextsOnlyForTheEnginesContextId) {
    const Kind kind = GetParam();
    const std::string file =
        kind == Kind::BootSectors ? "boot_sectors_scan_session_impl" : "startup_scan_session_impl";
    vyn::PropertyBag bag;
    // One refused CreateObject call: the flags say which arguments are real and which are null. As
    // with the scanner's checks, the source line is pinned for the start-up session only.
    struct Row {
        const char* name;
        bool locator;
        bool bag;
        bool out;
        vyn::iid_t contextId;
        const char* expression;
        int startupLine;
    };
    const Row rows[] = {
        {"other id", true, true, true, IIOContextFactory::IID,
         "((iid_t)avengine::IIOContext::uuid) == contextId", 171},
        {"no locator", false, true, true, avengine::IIOContext::IID, "sl && propertyBag && context", 170},
        {"no bag", true, false, true, avengine::IIOContext::IID, "sl && propertyBag && context", 170},
        {"no out", true, true, false, avengine::IIOContext::IID, "sl && propertyBag && context", 170},
    };
    std::vector<vyn::result_t> answers;
    // Starts at a value the difference below cannot produce by chance, so a scripted step that did
    // not run fails the test instead of reading as "none made".
    std::int64_t madeDuringScan = -1;
    // The factory can be had only from the locator the module receives during a scan, so the
    // checks run as a step within it. The references the lambda captures are good because Scan()
    // returns before the test's locals go.
    Script(kind, {AntiRootkitStep::Custom([&](vyn::IServiceLocator* sl) {
               void* factory = nullptr;
               EXPECT_EQ(vyn::sOk, sl->GetInterface(IIOContextFactory::IID, 0, &factory));
               // Taken after the factory was fetched, so that the factory itself is not counted
               // among the objects made.
               const std::int64_t live = LiveObjectsMade();
               for (const Row& row : rows) {
                   // A recognisable non-null value. A refused call must leave the caller's
                   // variable as it was, not clear it.
                   vyn::IObject* context = reinterpret_cast<vyn::IObject*>(0x1);
                   answers.push_back(static_cast<IIOContextFactory*>(factory)->CreateObject(
                       row.locator ? sl : nullptr, row.bag ? &bag : nullptr, row.contextId,
                       row.out ? &context : nullptr));
                   EXPECT_EQ(reinterpret_cast<vyn::IObject*>(0x1), context) << row.name;
               }
               madeDuringScan = LiveObjectsMade() - live;
               static_cast<IIOContextFactory*>(factory)->Release();
               return vyn::sOk;
           })});

    EXPECT_EQ(vyn::sOk, Scan(kind));

    EXPECT_EQ(std::vector<vyn::result_t>(4, vyn::eInvalidArgument), answers);
    EXPECT_EQ(0, madeDuringScan) << "a refused context is never made";
    const std::vector<ParsedCheck> checks = ChecksOf(file);
    ASSERT_EQ(4u, checks.size());
    // Each refused call traced one check, so checks and rows pair up by position.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].expression, checks[i].expression) << rows[i].name;
        if (kind == Kind::Startup) {
            EXPECT_EQ(rows[i].startupLine, checks[i].line) << rows[i].name;
        }
    }
}

TEST_P(BothScansTest, AContextRefusesAMissingObjectOrSettingsRecord) {
    const Kind kind = GetParam();
    const std::string file = kind == Kind::BootSectors ? "boot_sectors_context_impl" : "startup_context_impl";
    std::vector<vyn::result_t> answers;
    // The one valid object of this test. It gives the scan session exactly one call, and the
    // refused ones must not add to it.
    Script(kind, {AntiRootkitStep::Process(&io0, u"object0", 0, /*keepContext=*/true)});
    EXPECT_EQ(vyn::sOk, Scan(kind));
    ASSERT_EQ(1u, scans().kept_contexts());

    // A kept context, reached again: the same checks as during the scan.
    Script(kind, {AntiRootkitStep::Custom([&](vyn::IServiceLocator* sl) {
               void* factory = nullptr;
               EXPECT_EQ(vyn::sOk, sl->GetInterface(IIOContextFactory::IID, 0, &factory));
               vyn::PropertyBag bag;
               vyn::IObject* made = nullptr;
               // Goes through the factory to get a context in hand, because ProcessIo can then be
               // called directly with an argument missing.
               EXPECT_EQ(vyn::sOk, static_cast<IIOContextFactory*>(factory)->CreateObject(
                                       sl, &bag, avengine::IIOContext::IID, &made));
               static_cast<IIOContextFactory*>(factory)->Release();
               auto* context = static_cast<avengine::IIOContext*>(made);
               ProcessIoSettings settings;
               // Each call leaves out one of the two arguments, so neither half of the combined
               // check can be dropped unnoticed.
               answers.push_back(context->ProcessIo(nullptr, &settings));
               answers.push_back(context->ProcessIo(&io0, nullptr));
               context->Release();
               return vyn::sOk;
           })});
    EXPECT_EQ(vyn::sOk, Scan(kind));

    EXPECT_EQ(std::vector<vyn::result_t>(2, vyn::eInvalidArgument), answers);
    EXPECT_EQ(1u, scanSession.calls().size()) << "only the first object reached the scan session";
    const std::vector<ParsedCheck> checks = ChecksOf(file);
    ASSERT_EQ(2u, checks.size());
    for (const ParsedCheck& check : checks) {
        EXPECT_EQ("ioObject && processIoSettings", check.expression);
        if (kind == Kind::Startup) {
            // Both refusals come from the same line, as the two pointers are tested in one
            // expression.
            EXPECT_EQ(56, check.line);
        }
    }
}

// The module may keep a context and hand it objects after Scan has returned
// and the host has freed its settings record: the context scans with the
// words the host gave for that scan.
TEST_P(BothScansTest, AContextKeptPastTheScanReadsTheSessionsOwnCopyOfTheSettings) {
    const Kind kind = GetParam();
    Script(kind,
           WithUserContext(kind, {AntiRootkitStep::Process(&io0, u"object0", 0, /*keepContext=*/true)}));
    EXPECT_EQ(vyn::sOk, Scan(kind));
    // A copy, taken while the records still exist; the next lines free them.
    const ScanSettings expected = hostSettings(kind);
    bootSettings.reset();
    startupSettings.reset();
    // With the scanner released as well, the kept context is what must keep the session and its
    // settings alive.
    ResetScanner();

    // Hands a second object to context 0, the one kept by the scan above, long after that scan has
    // ended.
    EXPECT_EQ(vyn::sOk, scans().ProcessWithKept(0, &io1, u"late"));

    ASSERT_EQ(2u, scanSession.calls().size());
    const doubles::ScanSessionDouble::Call& late = scanSession.calls()[1];
    EXPECT_EQ(static_cast<IIO*>(&io1), late.ioObject);
    ExpectHostWordsKept(expected, late.scanSettings);
    EXPECT_EQ(u"late", doubles::Text(late.scanSettings.scanOptions.objectName));
    // The session lives on with the context, and so does its check.
    EXPECT_EQ(vyn::sOk, late.yields->Yield());
}

TEST_P(BothScansTest, NoticesReachTheHostAndItsAnswerGoesBack) {
    const Kind kind = GetParam();
    // A value that is not sOk, so that a wrapper ignoring the host's answer and reporting success
    // is noticed.
    callbacks(kind).Answer("Notify", 0x12345);
    // The first value needs more than 32 bits and the second code is the largest 32-bit one; a
    // narrowing along the way would change either.
    Script(kind, {AntiRootkitStep::Notice(3, 0x1122334455ull), AntiRootkitStep::Notice(0xffffffffu, 0)});

    EXPECT_EQ(vyn::sOk, Scan(kind));

    EXPECT_EQ(scans().step_answers(), (std::vector<vyn::result_t>{0x12345, 0x12345}));
    ASSERT_EQ(2u, callbacks(kind).notices().size());
    EXPECT_EQ(3u, callbacks(kind).notices()[0].code);
    EXPECT_EQ(0x1122334455ull, callbacks(kind).notices()[0].value);
    EXPECT_EQ(0xffffffffu, callbacks(kind).notices()[1].code);
}

// --- the locator the module is handed --------------------------------------------

TEST_P(BothScansTest, TheModulesLocatorServesTheSessionAndPassesTheRestToTheHost) {
    const Kind kind = GetParam();
    // An interface the module may ask its locator for, and whether it is expected to get it.
    struct Row {
        vyn::iid_t iid;
        bool served;
    };
    // IUserContextSwitch is the one difference: the start-up session serves it and the boot-sector
    // session refuses it, since there the host is asked per object. The allocator is served by the
    // host, not by the session.
    const Row rows[] = {
        {IIOContextFactory::IID, true},   {IInterruptChecker::IID, true},
        {IEngineNotification::IID, true}, {IUserContextSwitch::IID, kind == Kind::Startup},
        {vyn::IAllocator::IID, true},
    };
    std::vector<vyn::result_t> answers;
    std::size_t hostAllocatorRequests = 0;
    Script(kind, {AntiRootkitStep::Custom([&](vyn::IServiceLocator* sl) {
               // Other code may already have asked the host for its allocator, so only the
               // requests made by this step are counted.
               const std::size_t before = host.services.locator.requests_for(vyn::IAllocator::IID);
               for (const Row& row : rows) {
                   void* out = nullptr;
                   answers.push_back(sl->GetInterface(row.iid, 0, &out));
                   // A successful request hands out a reference that has to be given back, or the
                   // leak checks of the fixture would fail. A refused one leaves the pointer null.
                   if (out != nullptr) {
                       static_cast<vyn::IObject*>(out)->Release();
                   }
               }
               hostAllocatorRequests = host.services.locator.requests_for(vyn::IAllocator::IID) - before;
               return vyn::sOk;
           })});
    EXPECT_EQ(vyn::sOk, Scan(kind));
    ASSERT_EQ(5u, answers.size());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].served, VYN_SUCCEEDED(answers[i])) << Hex(rows[i].iid);
    }
    // Only what the session does not serve reaches the host.
    EXPECT_EQ(1u, hostAllocatorRequests);
    // Counted over the whole test: an interface the session serves must not be looked up at the
    // host at all.
    EXPECT_EQ(0u, host.services.locator.requests_for(IIOContextFactory::IID));
    EXPECT_EQ(0u, host.services.locator.requests_for(IInterruptChecker::IID));
}

// --- exceptions --------------------------------------------------------------------

TEST_P(BothScansTest, ExceptionsOfTheRunAreNarrowedAndTheObjectsExceptionsFailOnlyThatObject) {
    const Kind kind = GetParam();
    // An exception thrown out of the module's scan and the answer the host must get for it.
    struct Row {
        const char* name;
        std::function<void()> thrower;
        vyn::result_t scanAnswer;
    };
    // Only the cancellation code passes through. Another result code, here eNotFound, and a
    // standard exception both end as eUnspecifiedError.
    const Row rows[] = {
        {"cancelled", [] { throw vyn::ResultCodeException("test", 1, vyn::eOperationCanceled); },
         vyn::eOperationCanceled},
        {"other code", [] { throw vyn::ResultCodeException("test", 1, vyn::eNotFound); },
         vyn::eUnspecifiedError},
        {"memory", [] { throw std::bad_alloc(); }, vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The return type is spelled out for the step's signature; the return statement is not
        // reached, as each thrower leaves by exception.
        Script(kind, {AntiRootkitStep::Custom([&](vyn::IServiceLocator*) -> vyn::result_t {
                   row.thrower();
                   return vyn::sOk;
               })});
        EXPECT_EQ(row.scanAnswer, Scan(kind));
    }
    // Inside a context every exception fails the object, cancellation too.
    scanSession.DuringScan([](const doubles::ScanSessionDouble::Call&) {
        throw vyn::ResultCodeException("test", 1, vyn::eOperationCanceled);
    });
    scans().StopOnCancel(false);
    Script(kind, {AntiRootkitStep::Process(&io0, u"object0"), AntiRootkitStep::CheckInterrupted()});
    EXPECT_EQ(vyn::sOk, Scan(kind));
    EXPECT_EQ(scans().step_answers().back(), vyn::sOk) << "an exception is no cancellation";
    // The same exception that answered eOperationCanceled from the run is here reduced to a plain
    // failure of object0.
    EXPECT_EQ(vyn::eUnspecifiedError, scans().step_answers()[scans().step_answers().size() - 2]);
    // Three exceptions from the rows and one from the object: each is traced as one error, the
    // cancellation included.
    EXPECT_EQ(4u, tracer().texts(vyn::kTraceError).size());
}

// The host reaches both scanners by slot: Scan at 3, and the path resolver
// passed through at 3 and 4 of its interface, arguments and answers unchanged.
TEST_P(BothScansTest, ScanAndThePathResolverAnswerByTheirSlots) {
    const Kind kind = GetParam();
    vyn::IObject* scanner = Scanner(kind);
    lumen().Answer(operation(kind), 0x1234);
    // A call by slot has no declared parameter types, so the pointers must be exactly what the
    // compiled interface expects. The callbacks are first cast to their interface and only then to
    // void*, because the interface part may sit at another address than the double.
    const void* settings = kind == Kind::BootSectors ? static_cast<const void*>(bootSettings.get())
                                                     : static_cast<const void*>(startupSettings.get());
    void* callbacksPointer =
        kind == Kind::BootSectors
            ? static_cast<void*>(static_cast<IBootSectorsScannerCallbacks*>(&bootCallbacks))
            : static_cast<void*>(static_cast<IStartupScannerCallbacks*>(&startupCallbacks));
    EXPECT_EQ(0x1234u,
              doubles::CallSlot<vyn::result_t>(scanner, 3, settings, callbacksPointer,
                                               static_cast<void*>(static_cast<IYields*>(&host.yields))));

    vyn::objptr_t<IStartupEfiPathResolver> resolver;
    // The resolver is another interface of the scanner itself; the smart pointer gives the
    // reference back at the end of the test.
    ASSERT_EQ(vyn::sOk, scanner->QueryInterface(IStartupEfiPathResolver::IID, vyn::AsOut(resolver.Ref())));
    lumen().Answer("ResolvePath", 0x55);
    lumen().Answer("ResolveDevice", 0x66);
    // Starts non-null so that the null written by the engine double can be told from a value that
    // was not touched.
    vyn::IObject* resolved = reinterpret_cast<vyn::IObject*>(0x1);
    EXPECT_EQ(0x55u, doubles::CallSlot<vyn::result_t>(resolver.Get(), 3, u"\\EFI\\boot", &resolved));
    EXPECT_EQ(nullptr, resolved) << "the module's out value is handed through";
    // Only the address matters, as the device pointer is merely handed on.
    const int device = 0;
    EXPECT_EQ(0x66u, doubles::CallSlot<vyn::result_t>(resolver.Get(), 4, static_cast<const void*>(&device),
                                                      &resolved));
    EXPECT_TRUE(log.InOrder("lumen.ResolvePath(\\EFI\\boot)", "lumen.ResolveDevice"));
}

// The list of kinds that run. A kind added to the enum but not here would not be tested.
INSTANTIATE_TEST_SUITE_P(Kinds, BothScansTest, ::testing::Values(Kind::BootSectors, Kind::Startup),
                         [](const ::testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

}  // namespace

namespace {

// --- the boot-sector scan only ----------------------------------------------------

class BootSectorsScanTest : public ScannerFixture<::testing::Test> {};

TEST_F(BootSectorsScanTest, TheModuleGetsTheParametersWithoutASizeWordAndAZeroedStateWord) {
    // An empty script: the engine double records the parameters it was called with and handles no
    // object.
    Script(Kind::BootSectors, {});
    EXPECT_EQ(vyn::sOk, Scan(Kind::BootSectors));
    EXPECT_EQ(1u, scans().boot_received().scans);
    EXPECT_EQ(0u, scans().boot_received().reserved);
    EXPECT_EQ(0u, scans().boot_received().state);
    EXPECT_TRUE(scans().boot_received().settingsGiven);
}

// The host names a user context per boot sector, by the engine's name of it;
// when it cannot, its answer goes back to the module and the sector is not
// scanned.
TEST_F(BootSectorsScanTest, TheHostsUserContextAnswerDecidesWhetherTheSectorIsScanned) {
    // Lives only in this test, unlike the fixture's doubles, so the test itself has to see that
    // its references are given back.
    doubles::HostObjectDouble otherContext(log, "other-context");
    bootCallbacks.SetUserContextFor("sector1", &otherContext);
    // What the host answers when asked for the context, and what follows for the sector and for
    // the run.
    struct Row {
        const char* name;
        vyn::result_t hostAnswer;
        bool scanned;
        bool cancels;
    };
    // A refusal costs one sector and a cancellation the whole run. In both cases the module hears
    // the host's exact code.
    const Row rows[] = {
        {"named", vyn::sOk, true, false},
        {"refused", vyn::eNotFound, false, false},
        {"cancelled", vyn::eOperationCanceled, false, true},
    };
    scans().StopOnCancel(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootCallbacks.Answer("GetUserContext", row.hostAnswer);
        Script(Kind::BootSectors,
               {AntiRootkitStep::Process(&io1, u"sector1"), AntiRootkitStep::CheckInterrupted()});
        const std::size_t scansBefore = scanSession.calls().size();
        const std::size_t yieldsBefore = host.yields.calls();

        EXPECT_EQ(vyn::sOk, Scan(Kind::BootSectors));

        const std::vector<vyn::result_t>& answers = scans().step_answers();
        EXPECT_EQ(row.hostAnswer, answers[answers.size() - 2]);
        EXPECT_EQ(row.cancels ? vyn::eOperationCanceled : vyn::sOk, answers.back());
        EXPECT_EQ(scansBefore + (row.scanned ? 1 : 0), scanSession.calls().size());
        EXPECT_EQ(yieldsBefore + (row.cancels ? 0 : 1), host.yields.calls());
    }
    // One of the three rows may scan, so a single call in total confirms that the other two did
    // not reach the session.
    ASSERT_EQ(1u, scanSession.calls().size());
    EXPECT_EQ(static_cast<vyn::IObject*>(&otherContext), scanSession.calls()[0].userContext);
    // The host is asked again for each object by its name; an earlier answer is not remembered.
    EXPECT_EQ(3u, log.Count("boot-callbacks.GetUserContext(sector1)"));
    // The fixture's destructor would release these too, but only after otherContext has been
    // destroyed.
    scans().ReleaseKeptContexts();
    ResetScanner();
    EXPECT_EQ(0u, otherContext.references());
}

TEST_F(BootSectorsScanTest, AnswersItsTwoInterfacesOnly) {
    vyn::IObject* scanner = Scanner(Kind::BootSectors);
    // Id 0 is answered as well as the two named interfaces. Each success carries a reference,
    // which is given back at once.
    for (vyn::iid_t iid : {vyn::iid_t{0}, IBootSectorsScanner::IID, IStartupEfiPathResolver::IID}) {
        void* out = nullptr;
        ASSERT_EQ(vyn::sOk, scanner->QueryInterface(iid, &out)) << Hex(iid);
        static_cast<vyn::IObject*>(out)->Release();
    }
    void* out = &out;
    EXPECT_EQ(vyn::eInterfaceNotSupported, scanner->QueryInterface(IStartupCriticalObjects::IID, &out));
}

// --- the start-up scan only ---------------------------------------------------------

class StartupScanTest : public ScannerFixture<::testing::Test> {
protected:
    // Gives access to the class itself for calls beyond the shared interface. The factory counts
    // only if no scanner exists yet, as in Scanner().
    StartupScanner& startup(ICachedIoFactory* cachedIoFactory = nullptr) {
        return *static_cast<StartupScanner*>(
            static_cast<IStartupScanner*>(Scanner(Kind::Startup, cachedIoFactory)));
    }
};

TEST_F(StartupScanTest, TheModuleGetsTwoFlagBitsTheParameterAndABag) {
    // Every bit is set, so the value that arrives shows the mask: 0xffffffff goes in and 3 comes
    // out. The parameter next to it must pass unmasked.
    startupSettings->flags = 0xffffffffu;
    startupSettings->parameter = 0xabcdef01u;
    Script(Kind::Startup, {});
    EXPECT_EQ(vyn::sOk, Scan(Kind::Startup));

    const AntiRootkitScans::Received& got = scans().startup_received();
    // Unlike the boot-sector parameters, these state their own size.
    EXPECT_EQ(24u, got.size);
    EXPECT_EQ(3u, got.flags);
    EXPECT_EQ(0xabcdef01u, got.parameter);
    EXPECT_EQ(0u, got.reserved);
    EXPECT_NE(nullptr, got.propertyBag);
    EXPECT_TRUE(got.settingsGiven);
}

// The module switches the user context for the objects that follow; objects
// before any switch get none, and every switch replaces the last.
TEST_F(StartupScanTest, ObjectsAreScannedWithTheUserContextOfTheLastSwitch) {
    doubles::HostObjectDouble firstContext(log, "first-context");
    // The callbacks double looks the context up by the descriptor written as text, so "7" matches
    // the Switch(7, 6) below.
    startupCallbacks.SetUserContextFor("7", &firstContext);
    startupCallbacks.Answer("SwitchUserContext", 0x22);
    Script(Kind::Startup,
           {AntiRootkitStep::Process(&io0, u"before"), AntiRootkitStep::Switch(7, 6),
            AntiRootkitStep::Process(&io1, u"after"),
            // A descriptor wider than 32 bits reaches the host whole.
            AntiRootkitStep::Switch(0x123456789aull, 5), AntiRootkitStep::Process(&io0, u"last")});

    EXPECT_EQ(vyn::sOk, Scan(Kind::Startup));

    ASSERT_EQ(3u, scanSession.calls().size());
    EXPECT_EQ(nullptr, scanSession.calls()[0].userContext);
    EXPECT_EQ(static_cast<vyn::IObject*>(&firstContext), scanSession.calls()[1].userContext);
    // The second descriptor has no context set. The object must then get null and not keep the one
    // from the first switch.
    EXPECT_EQ(nullptr, scanSession.calls()[2].userContext) << "the host named none for the second";
    // Only the kind's two low bits reach the host; its answer goes back.
    EXPECT_TRUE(log.InOrder("startup-callbacks.SwitchUserContext(7,2)",
                            "startup-callbacks.SwitchUserContext(78187493530,1)"));
    // The steps are object, switch, object, switch, object, so index 1 is the first switch.
    EXPECT_EQ(0x22u, scans().step_answers()[1]);
    EXPECT_EQ(0u, firstContext.references()) << "the second switch gave the first context back";
}

TEST_F(StartupScanTest, AnObjectIsScannedThroughTheHostsCacheWhenItCanMakeAProxy) {
    doubles::CachedIoFactoryDouble cachedIo(log);
    doubles::IoObjectDouble proxy(log, "proxy");
    // Whether there is a cache, how it answers, which object must reach the scan session and the
    // warning expected, null for none.
    struct Row {
        const char* name;
        bool factory;
        vyn::result_t answer;
        bool withoutPointer;
        IIO* scanned;
        const char* warning;
    };
    const Row rows[] = {
        {"no cache", false, vyn::sOk, false, &io0, nullptr},
        {"proxy", true, vyn::sOk, false, &proxy, nullptr},
        {"cache fails", true, vyn::eNotFound, false, &io0, "CreateCachedIoProxy failed: 0x8000004c"},
        // Success without a proxy is a failed proxy, not an object left unscanned.
        {"success without proxy", true, vyn::sOk, true, &io0, "CreateCachedIoProxy failed: 0x80000040"},
    };
    cachedIo.UseProxy(&proxy);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The factory is a constructor argument, so each row needs a scanner of its own.
        ResetScanner();
        cachedIo.Answer("CreateCachedIoProxy", row.answer);
        if (row.withoutPointer) {
            // Set only in the last row, so no later row has to undo it.
            cachedIo.AnswerWithoutPointer("CreateCachedIoProxy");
        }
        // Must come before Scan(): this call builds the scanner with the row's factory, and Scan()
        // then finds it. In the other order Scan() would build one without a cache.
        startup(row.factory ? &cachedIo : nullptr);
        Script(Kind::Startup, {AntiRootkitStep::Process(&io0, u"object0")});
        const std::size_t warningsBefore = tracer().texts(vyn::kTraceWarning).size();

        EXPECT_EQ(vyn::sOk, Scan(Kind::Startup));

        ASSERT_FALSE(scanSession.calls().empty());
        EXPECT_EQ(row.scanned, scanSession.calls().back().ioObject);
        // The cache is given the engine's object even when it then fails and that same object is
        // scanned directly.
        if (row.factory) {
            EXPECT_EQ(static_cast<IIO*>(&io0), cachedIo.last_object());
        }
        const std::vector<std::string> warnings = tracer().texts(vyn::kTraceWarning);
        if (row.warning != nullptr) {
            ASSERT_EQ(warningsBefore + 1, warnings.size());
            EXPECT_EQ(row.warning, warnings.back());
        } else {
            EXPECT_EQ(warningsBefore, warnings.size());
        }
    }
    // A cache that cannot help is worth a warning but is not an error, since the object is scanned
    // all the same.
    EXPECT_TRUE(tracer().texts(vyn::kTraceError).empty());
    // The scanner holds the factory, which is a local of this test, so it has to go before the
    // counts are read and the local is destroyed.
    ResetScanner();
    EXPECT_EQ(0u, cachedIo.references());
    EXPECT_EQ(0u, proxy.references());
}

TEST_F(StartupScanTest, CreateMultiCleanupHandsOutACleanupOverTheAntiRootkitObject) {
    StartupScanner& scanner = startup();
    // A null out pointer is refused by a check inside the scanner. The line number expected below
    // moves with startup_scanner_impl.
    EXPECT_EQ(vyn::eInvalidArgument, doubles::CallSlot<vyn::result_t>(static_cast<IStartupScanner*>(&scanner),
                                                                      4, static_cast<void*>(nullptr)));
    const std::vector<ParsedCheck> checks = ChecksOf("startup_scanner_impl");
    ASSERT_EQ(1u, checks.size());
    EXPECT_EQ(98, checks[0].line);
    EXPECT_EQ("instance", checks[0].expression);

    vyn::objptr_t<IMultiCleanup> cleanup;
    ASSERT_EQ(vyn::sOk, scanner.CreateMultiCleanup(cleanup.Ref()));
    ASSERT_TRUE(cleanup);
    doubles::HostObjectDouble object(log, "object");
    doubles::CleanupEntryDouble entry(log, "entry", &object);
    doubles::CleanupEnumeratorDouble enumerator(log);
    enumerator.QueueEntry(&entry);
    // An answer nobody else gives: seeing 0x77 come back, together with the log entry, shows that
    // the cleanup object works on the same engine object as the scanner.
    lumen().Answer("Cleanup", 0x77);
    EXPECT_EQ(0x77u, cleanup->Cleanup(&enumerator, nullptr, &host.yields));
    EXPECT_TRUE(log.Contains("lumen.Cleanup"));
    // The cleanup object goes first, so the count below shows that neither it nor the finished run
    // kept the object.
    cleanup.Reset();
    EXPECT_EQ(0u, object.references());
}

// The critical-object list is passed through by slot, 3 to 5, to the third to
// fifth operations of the anti-rootkit object.
TEST_F(StartupScanTest, TheCriticalObjectListIsPassedThroughBySlot) {
    vyn::objptr_t<IStartupCriticalObjects> critical;
    ASSERT_EQ(vyn::sOk, static_cast<IStartupScanner*>(&startup())
                            ->QueryInterface(IStartupCriticalObjects::IID, vyn::AsOut(critical.Ref())));
    // Three different answers and three different arguments, so two slots that were swapped could
    // not pass.
    lumen().Answer("CheckObject", vyn::eUnspecifiedError);
    lumen().Answer("AddObject", 0x11);
    lumen().Answer("RemoveObject", vyn::eNotFound);
    EXPECT_EQ(vyn::eUnspecifiedError, doubles::CallSlot<vyn::result_t>(critical.Get(), 3, u"a"));
    EXPECT_EQ(0x11u, doubles::CallSlot<vyn::result_t>(critical.Get(), 4, u"b"));
    EXPECT_EQ(vyn::eNotFound, doubles::CallSlot<vyn::result_t>(critical.Get(), 5, u"c"));
    // The whole log is compared, so the calls must arrive in this order with nothing else logged
    // around them, not even while the scanner was being made.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"lumen.CheckObject(a)", "lumen.AddObject(b)",
                                                      "lumen.RemoveObject(c)"}));
}

TEST_F(StartupScanTest, AnswersItsThreeInterfacesOnly) {
    vyn::IObject* scanner = Scanner(Kind::Startup);
    for (vyn::iid_t iid :
         {vyn::iid_t{0}, IStartupScanner::IID, IStartupCriticalObjects::IID, IStartupEfiPathResolver::IID}) {
        void* out = nullptr;
        ASSERT_EQ(vyn::sOk, scanner->QueryInterface(iid, &out)) << Hex(iid);
        static_cast<vyn::IObject*>(out)->Release();
    }
    // The variable holds its own address as a recognisable non-null value, and the refused query
    // must leave it unchanged.
    void* out = &out;
    EXPECT_EQ(vyn::eInterfaceNotSupported, scanner->QueryInterface(IBootSectorsScanner::IID, &out));
    EXPECT_EQ(static_cast<void*>(&out), out);
}

}  // namespace

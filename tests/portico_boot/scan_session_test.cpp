// The scan session: what it gathers before the object scan (the path, read
// twice, the signature checker, the flag, the callbacks, the system-critical
// answer), how it narrows the scan's answer, and what it refuses.

#include "antimalware/ravel/portico_boot/source/scan_session_impl.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/vtable_slots.h"
#include "tests/portico_boot/scan_fixture.h"
#include "vyn/rtl/error_handling/exceptions.h"

namespace {

namespace steps = doubles::engine_steps;

// Runs the top-level object through a real ScanSession instead of the base's MakeScanner, with the
// base's doubles around it. MakeSession builds the session, ScanObject runs one scan and checks
// the references, and SessionCalls picks the events to compare out of the shared log. Of the
// base's switches only withBackup and withCallbacks have an effect on this path; the engine and
// the critical-object list are switched by MakeSession's parameters.
template <class Base>
class SessionFixture : public scan_test::ScanFixture<Base> {
public:
    SessionFixture() {
        // The session gets its excluder from the service locator, unlike MakeScanner, which hands
        // it to the checker directly. Without this registration ScanObject would answer
        // eUnspecifiedError.
        this->host.services.locator.template Serve<exclude::IScannedObjectExcluder>(&this->excluder);
        // A recognizable value that the first test finds again in what the host is told at scan
        // begin.
        this->settings.scanOptions.objectType = 0x44;
    }

    // The double behind ISystemCriticalObjects; its CheckObject answer decides whether the host
    // hears that deletion is prohibited.
    doubles::EngineObjectDouble& lumen() { return this->engines.lumen.object; }

    // The signature excluder, served by a handler that runs first before
    // every request for it: the test sees when the session takes it.
    void ServeExcluderAfter(std::function<void()> first) {
        // The handler keeps its own copy of first, so a temporary lambda may be passed, but
        // whatever that lambda points to must still be there when a scan asks for the excluder.
        this->host.services.locator.Handle(exclude::IScannedObjectExcluder::IID,
                                           [this, first](std::uint64_t, void** out) {
                                               first();
                                               // The pointer is converted to the interface type
                                               // before it is stored as void*, because the receiver
                                               // takes the address as that interface and a base
                                               // class need not start where the double does.
                                               exclude::IScannedObjectExcluder* served = &this->excluder;
                                               // The receiver gets a reference of its own and
                                               // releases it later; without this AddRef that
                                               // release would have no reference to match.
                                               served->AddRef();
                                               *out = served;
                                               return vyn::sOk;
                                           });
    }

    // A false argument makes a session with a null in that place. Construction still goes through;
    // the refusal comes from Scan.
    vyn::objptr_t<IScanSession> MakeSession(bool withEngine = true, bool withCriticalObjects = true) {
        return vyn::objptr_t<IScanSession>(new ScanSession(
            this->locator(), nullptr, withEngine ? static_cast<IIOContextFactory*>(&this->engine()) : nullptr,
            withCriticalObjects ? static_cast<ISystemCriticalObjects*>(&lumen()) : nullptr,
            this->withBackup ? &this->backup : nullptr));
    }

    // One object through a session of its own, as the host or a context calls
    // it; everything the scan took is given back afterwards.
    vyn::result_t ScanObject(IScanSession* session = nullptr) {
        // Given no session, it makes one and drops it at the end of the inner block, before the
        // checks. A session passed in stays with the caller and can be used for further scans,
        // which is how the tests tell state kept per session from state made per scan.
        vyn::result_t result = vyn::eUnexpected;
        {
            vyn::objptr_t<IScanSession> made =
                session != nullptr ? vyn::objptr_t<IScanSession>(session) : MakeSession();
            result = made->Scan(&this->top, &this->settings, &this->userContext, &this->bag,
                                this->withCallbacks ? &this->callbacks : nullptr, &this->host.yields);
        }
        // ExpectBalanced does not fit here: it counts on one live object, the flag MakeScanner
        // creates, while a test of this file may hold a session or a served flag of its own. So
        // only the references on the engine side and on the user context are checked.
        EXPECT_EQ(this->engine().module_references(), 0u);
        EXPECT_EQ(this->userContext.references(), 0u);
        EXPECT_EQ(this->callbacks.wrong_user_contexts(), 0u);
        return result;
    }

    // The calls of the session's own steps and of the scan: the object's
    // path, the anti-rootkit object, the host and the AV engine.
    std::vector<std::string> SessionCalls() const {
        std::vector<std::string> calls;
        for (const std::string& event : this->log.events()) {
            // Release events are dropped first, since their names can begin with one of the
            // prefixes accepted below.
            if (event.find("Released") != std::string::npos) {
                continue;
            }
            // The locator entries are those a test's own handlers add to the log. These events
            // keep their full names.
            if (event == "a.exe.GetPath" || event.rfind("lumen.CheckObject", 0) == 0 ||
                event.rfind("excluder.", 0) == 0 || event.rfind("locator.", 0) == 0) {
                calls.push_back(event);
            } else if (event.rfind("host.", 0) == 0) {
                // Cuts the five characters of "host.", so "host.OnObjectScanEnd(a.exe)" is listed
                // as "OnObjectScanEnd(a.exe)". Tests that search the log itself must use the name
                // with its prefix.
                calls.push_back(event.substr(5));
            } else if (event.rfind("avengine.", 0) == 0) {
                calls.push_back(event);
            }
        }
        return calls;
    }
};

using ScanSessionTest = SessionFixture<::testing::Test>;

// Pins the complete order of one successful scan. The first GetPath is the session's own read and
// the second belongs to the making of the signature checker, after the excluder has been fetched.
// An event of the excluder double would pass SessionCalls too, so one appearing during this scan
// would break the comparison.
TEST_F(ScanSessionTest, TheHostSeesThePathReadTwiceThenTheCriticalQuestionThenTheScan) {
    // What the host's locator and callbacks are asked for shows in the log
    // too: the signature excluder, the shared flag, the disinfect callbacks.
    ServeExcluderAfter([this] { log.Add("locator.ScannedObjectExcluder"); });
    // Refuses the flag, so the session has to go on with one of its own. The lack of errors and
    // warnings at the end shows that a missing shared flag is a normal case.
    host.services.locator.Handle(ICancellationFlag::IID, [this](std::uint64_t parameter, void** out) {
        log.Add("locator.CancellationFlag(" + std::to_string(parameter) + ")");
        *out = nullptr;
        return vyn::eNotFound;
    });
    // Makes the callbacks double log the query for this interface; it is the
    // QueryInterface(0x9a447707) entry expected between the flag and the critical question.
    callbacks.LogQuery(IDisinfectCallbacks::IID);
    engine().Script("a.exe", {steps::Event("OnObjectCheck")});
    EXPECT_EQ(vyn::sOk, ScanObject());
    EXPECT_EQ(SessionCalls(),
              (std::vector<std::string>{
                  "a.exe.GetPath", "locator.ScannedObjectExcluder", "a.exe.GetPath",
                  "locator.CancellationFlag(0)", "QueryInterface(0x9a447707)", "lumen.CheckObject(a.exe)",
                  "OnObjectScanBegin(a.exe)", "avengine.CreateObject", "avengine.ProcessIo(a.exe)",
                  "avengine.a.exe:OnObjectCheck=0x00000000", "OnObjectScanEnd(a.exe)"}));
    // The checker's level carries the host's object type, and the scanner's
    // options are the host's.
    ASSERT_EQ(1u, callbacks.begins().count("a.exe"));
    EXPECT_EQ(0x44u, callbacks.begins().at("a.exe").objectType);
    EXPECT_TRUE(tracer().texts(vyn::kTraceError).empty());
    EXPECT_TRUE(tracer().texts(vyn::kTraceWarning).empty());
}

// Exactly the anti-rootkit module's 0x8000004b marks the object as
// system-critical: the host is then told that it must not be deleted.
TEST_F(ScanSessionTest, OnlyTheModulesUnspecifiedErrorMarksTheObjectSystemCritical) {
    // The scan itself must succeed in each row, so even a failure such as eNotFound from
    // CheckObject neither stops the scan nor marks the object.
    struct Row {
        vyn::result_t answer;
        bool prohibited;
    };
    const Row rows[] = {
        {vyn::eUnspecifiedError, true}, {vyn::sOk, false}, {vyn::sFalse, false}, {vyn::eNotFound, false},
        {vyn::eInvalidArgument, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(doubles::Hex(row.answer));
        lumen().Answer("CheckObject", row.answer);
        // The counter runs on over the rows, so each row compares with its own starting value: the
        // first row raises it, and the sOk row after it must leave it where it was.
        const std::size_t before = callbacks.prohibited_infos();
        EXPECT_EQ(vyn::sOk, ScanObject());
        EXPECT_EQ(row.prohibited, callbacks.prohibited_infos() > before);
    }
}

// The scan's own answers narrowed to what a scan-level operation answers.
TEST_F(ScanSessionTest, TheObjectScansAnswerIsNarrowed) {
    // Three outcomes remain: 1 and a skipped object become sOk, a cancellation stays
    // eOperationCanceled, and other failures, here eOutOfMemory and eNotSupported, become
    // eUnspecifiedError.
    struct Row {
        const char* name;
        void (*setup)(ScanSessionTest&);
        vyn::result_t answer;
    };
    const Row rows[] = {
        {"engine answers 1", [](ScanSessionTest& t) { t.engine().Answer("ProcessIo(a.exe)", vyn::sFalse); },
         vyn::sOk},
        {"skipped before the engine",
         [](ScanSessionTest& t) { t.callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000001); }, vyn::sOk},
        {"cancelled by the host",
         [](ScanSessionTest& t) { t.callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000002); },
         vyn::eOperationCanceled},
        {"engine out of memory",
         [](ScanSessionTest& t) { t.engine().Answer("ProcessIo(a.exe)", vyn::eOutOfMemory); },
         vyn::eUnspecifiedError},
        {"no engine context",
         [](ScanSessionTest& t) { t.engine().Answer("CreateObject", vyn::eNotSupported); },
         vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Answers stay set in the doubles until replaced. Without this reset the host's 0x20000002
        // from the cancelled row would still hold in the out-of-memory row, which would then
        // answer eOperationCanceled instead of eUnspecifiedError.
        callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::sOk);
        engine().Answer("ProcessIo(a.exe)", vyn::sOk);
        engine().Answer("CreateObject", vyn::sOk);
        row.setup(*this);
        EXPECT_EQ(row.answer, ScanObject());
    }
}

TEST_F(ScanSessionTest, MissingArgumentsOrEngineObjectsAreRefusedBeforeThePathIsRead) {
    // Each row takes away exactly one thing, so the recorded expression shows which of the
    // session's two checks refused it.
    struct Row {
        const char* name;
        bool io;
        bool bag;
        bool yields;
        bool settings;
        bool engine;
        bool criticalObjects;
        const char* expression;
    };
    const char* const kArguments = "ioObject && propertyBag && yields";
    const char* const kObjects = "scanSettings && m_avEngine && m_systemCriticalObjects";
    const Row rows[] = {
        {"no object", false, true, true, true, true, true, kArguments},
        {"no bag", true, false, true, true, true, true, kArguments},
        {"no yields", true, true, false, true, true, true, kArguments},
        {"no settings", true, true, true, false, true, true, kObjects},
        {"no engine", true, true, true, true, false, true, kObjects},
        {"no critical-object list", true, true, true, true, true, false, kObjects},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vyn::objptr_t<IScanSession> session = MakeSession(row.engine, row.criticalObjects);
        const std::size_t before = tracer().checks().size();
        // Scan is called directly because ScanObject cannot pass these nulls. The refusal arrives
        // as eInvalidArgument and is not narrowed to eUnspecifiedError as failures of the scan
        // are.
        EXPECT_EQ(vyn::eInvalidArgument,
                  session->Scan(row.io ? &top : nullptr, row.settings ? &settings : nullptr, &userContext,
                                row.bag ? &bag : nullptr, &callbacks, row.yields ? &host.yields : nullptr));
        const std::vector<doubles::ParsedCheck> checks = tracer().checks();
        // Exactly one new record is required, and the assertion also keeps back() from being
        // called on an empty list.
        ASSERT_EQ(before + 1, checks.size());
        EXPECT_EQ("scan_session_impl", checks.back().file);
        EXPECT_EQ(row.expression, checks.back().expression);
    }
    // The log is not cleared between rows, so this single check covers all of them.
    EXPECT_TRUE(SessionCalls().empty()) << "nothing is read or scanned";
}

// Without a path or a signature excluder there is no scan: the host hears
// nothing of the object. Each record shows as "expression / check / value".
TEST_F(ScanSessionTest, AnObjectWithoutPathOrExcluderIsNotScanned) {
    struct Row {
        const char* name;
        void (*setup)(ScanSessionTest&);
        void (*undo)(ScanSessionTest&);
        std::vector<std::string> records;
    };
    // These strings repeat the session's checked expressions as source text, so renaming a
    // variable such as objectPath there changes the record and fails this test. The records of a
    // row stand in the order they are traced: the inner cause, where it has a record of its own,
    // and then the step that failed because of it.
    const std::string kPathStep = "VYN_SUCCEEDED(GetObjectPath(ioObject, objectPath)) / bool / 0";
    const std::string kCheckerStep =
        "VYN_SUCCEEDED(CreateRecursiveSignatureChecker(ioObject, scanSettings.scanOptions, "
        "recursiveSignatureChecker.Ref())) / bool / 0";
    const Row rows[] = {
        {"no file descriptor",
         [](ScanSessionTest& t) { t.top.Hide(IFileDescriptor::IID); },
         [](ScanSessionTest& t) { t.top.Show(IFileDescriptor::IID); },
         {"vyn::query_interface_cast(ioObject, fileDescriptor) / VYN_SUCCEEDED(_result) / 0x80000001",
          kPathStep}},
        {"path fails",
         [](ScanSessionTest& t) { t.top.Answer("GetPath", vyn::eAccessDenied); },
         [](ScanSessionTest& t) { t.top.Answer("GetPath", vyn::sOk); },
         {kPathStep}},
        // The excluder is taken between the two reads: the checker's own read
        // fails.
        {"second path read fails",
         [](ScanSessionTest& t) {
             // The inner lambda runs during the scan, after setup has returned, so it takes a
             // copied pointer to the test object, which outlives the loop.
             ScanSessionTest* test = &t;
             t.ServeExcluderAfter([test] { test->top.Answer("GetPath", vyn::eAccessDenied); });
         },
         [](ScanSessionTest& t) {
             // Removes the handler and puts back the plain registration made by the fixture's
             // constructor.
             t.host.services.locator.Forget(exclude::IScannedObjectExcluder::IID);
             t.host.services.locator.Serve<exclude::IScannedObjectExcluder>(&t.excluder);
             // The handler left GetPath failing. If that stayed, the next row would already stop
             // at the first read and record only the path step, never reaching the refused
             // excluder.
             t.top.Answer("GetPath", vyn::sOk);
         },
         {"GetObjectPath(ioObject, objectPath) / VYN_SUCCEEDED(_result) / 0x80000045", kCheckerStep}},
        {"no excluder",
         [](ScanSessionTest& t) {
             t.host.services.locator.Refuse(exclude::IScannedObjectExcluder::IID, vyn::eNotFound);
         },
         [](ScanSessionTest& t) {
             t.host.services.locator.Forget(exclude::IScannedObjectExcluder::IID);
             t.host.services.locator.Serve<exclude::IScannedObjectExcluder>(&t.excluder);
         },
         {"VYN_SUCCEEDED(vyn::GetInterface(GetServiceLocator(), scannedObjectExcluder.Ref())) / bool / 0",
          kCheckerStep}},
        // Last: the double cannot take this back.
        {"descriptor handed out as null",
         [](ScanSessionTest& t) { t.top.HandOutNull(IFileDescriptor::IID); },
         nullptr,
         {"vyn::query_interface_cast(ioObject, fileDescriptor) / VYN_SUCCEEDED(_result) / 0x80000040",
          kPathStep}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is cleared for each row, so the two absence checks below speak of this row
        // alone. The tracer's checks are not cleared, which is why the new ones are counted from
        // before.
        log.Clear();
        row.setup(*this);
        const std::size_t before = tracer().checks().size();
        // The cause does not reach the caller: eAccessDenied from GetPath comes out as
        // eUnspecifiedError just like a missing excluder. Only the trace records tell the rows
        // apart.
        EXPECT_EQ(vyn::eUnspecifiedError, ScanObject());
        const std::vector<doubles::ParsedCheck> checks = tracer().checks();
        std::vector<std::string> records;
        for (std::size_t i = before; i < checks.size(); ++i) {
            const doubles::ParsedCheck& check = checks[i];
            EXPECT_EQ("scan_session_impl", check.file);
            records.push_back(check.expression + " / " + check.condition + " / " + check.value);
        }
        EXPECT_EQ(row.records, records);
        EXPECT_FALSE(log.Contains("host.OnObjectScanBegin(a.exe)"));
        EXPECT_FALSE(log.Contains("lumen.CheckObject(a.exe)"));
        if (row.undo != nullptr) {
            row.undo(*this);
        }
    }
}

// One warning per row is expected. With no callbacks at all there is nothing to query, so the
// session must warn about the missing callbacks and not about the disinfect interface as well.
TEST_F(ScanSessionTest, MissingCallbacksAreWarningsAndTheScanGoesOn) {
    struct Row {
        const char* name;
        bool callbacks;
        bool disinfect;
        const char* warning;
    };
    const Row rows[] = {
        {"no callbacks", false, true, "IScanCallbacks isn't present!"},
        {"no disinfect callbacks", true, false, "Can't query IDisinfectCallbacks from IScanCallbacks!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        withCallbacks = row.callbacks;
        if (!row.disinfect) {
            callbacks.Hide(IDisinfectCallbacks::IID);
        }
        const std::size_t before = tracer().texts(vyn::kTraceWarning).size();
        log.Clear();
        EXPECT_EQ(vyn::sOk, ScanObject());
        EXPECT_TRUE(log.Contains("avengine.ProcessIo(a.exe)"));
        // The begin notice depends only on the callbacks being passed; a host without the
        // disinfect interface still gets it.
        EXPECT_EQ(row.callbacks, log.Contains("host.OnObjectScanBegin(a.exe)"));
        const std::vector<std::string> warnings = tracer().texts(vyn::kTraceWarning);
        ASSERT_EQ(before + 1, warnings.size());
        EXPECT_EQ(row.warning, warnings.back());
        // Hiding the interface lasts until it is shown again, so it is undone at the end of the
        // pass.
        callbacks.Show(IDisinfectCallbacks::IID);
    }
}

// A flag the host's locator serves is the scan's flag, shared and never
// replaced; without one every object gets a fresh flag.
TEST_F(ScanSessionTest, AFlagTheLocatorServesIsSharedAndStaysCancelled) {
    // One session serves all five scans. That shows the flag is looked up at each Scan and not
    // remembered by the session, since the outcome changes as soon as the locator stops serving
    // it.
    vyn::objptr_t<ICancellationFlag> served(new CancellationFlag());
    host.services.locator.Serve<ICancellationFlag>(served.Get());
    vyn::objptr_t<IScanSession> session = MakeSession();

    callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000002);
    EXPECT_EQ(vyn::eOperationCanceled, ScanObject(session.Get()));
    EXPECT_FALSE(served->IsActive()) << "the host's cancel went to the served flag";

    // The host now lets the object pass, so a cancelled answer can only come from the state the
    // served flag kept from the previous scan.
    callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::sOk);
    EXPECT_EQ(vyn::eOperationCanceled, ScanObject(session.Get()))
        << "a cancelled served flag stays cancelled";
    // Counts run over the whole test because the log is never cleared: 0 after two cancelled
    // scans, 1 after the first with a fresh flag, and 2 at the end, as the cancelled scan in
    // between adds none.
    EXPECT_EQ(0u, log.Count("avengine.CreateObject"));

    host.services.locator.Forget(ICancellationFlag::IID);
    EXPECT_EQ(vyn::sOk, ScanObject(session.Get())) << "a fresh flag for the next object";
    EXPECT_EQ(1u, log.Count("avengine.CreateObject"));

    // Fresh for every object, not once for the session: a cancelled object
    // leaves the next one of the same session to be scanned.
    callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000002);
    EXPECT_EQ(vyn::eOperationCanceled, ScanObject(session.Get()));
    callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::sOk);
    EXPECT_EQ(vyn::sOk, ScanObject(session.Get()));
    EXPECT_EQ(2u, log.Count("avengine.CreateObject"));
}

// What Scan's own steps throw is converted, traced at level 300 and narrowed
// like the scan's answers: an exhausted heap (0x80000041) and even a
// success-coded exception fail the object, a cancellation passes through.
TEST_F(ScanSessionTest, ExceptionsAreTracedAndNarrowed) {
    // The success-code row differs from an ordinary answer: sFalse returned by the engine is
    // narrowed to sOk, while the same value thrown gives eUnspecifiedError.
    struct Row {
        const char* name;
        void (*thrower)();
        vyn::result_t answer;
    };
    const Row rows[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, vyn::eUnspecifiedError},
        {"cancelled", [] { throw vyn::ResultCodeException("test", 1, vyn::eOperationCanceled); },
         vyn::eOperationCanceled},
        {"success code", [] { throw vyn::ResultCodeException("test", 1, vyn::sFalse); },
         vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.Clear();
        // The exception is raised where the session asks the callbacks for the disinfect
        // interface. That comes before the critical question and the engine context, so neither
        // may show in the log.
        callbacks.RaiseOnQuery(IDisinfectCallbacks::IID, row.thrower);
        const std::size_t before = tracer().texts(vyn::kTraceError).size();
        EXPECT_EQ(row.answer, ScanObject());
        EXPECT_EQ(before + 1, tracer().texts(vyn::kTraceError).size());
        EXPECT_FALSE(log.Contains("lumen.CheckObject(a.exe)"));
        EXPECT_FALSE(log.Contains("avengine.CreateObject"));
    }
    // A null thrower takes the exception away again, and the same doubles must then carry a normal
    // scan.
    callbacks.RaiseOnQuery(IDisinfectCallbacks::IID, nullptr);
    EXPECT_EQ(vyn::sOk, ScanObject()) << "nothing of a failed scan is left behind";
}

// The engine adds a password while scanning one object; the next object's
// scan starts with an empty storage.
TEST_F(ScanSessionTest, EveryScanStartsWithAnEmptyPasswordStorage) {
    // Filled by the scripted step, once per scan. It is captured by reference and so has to live
    // until the last scan is over.
    std::vector<vyn::result_t> nextPassword;
    const doubles::EngineStep usePasswords{"Passwords",
                                           [&](doubles::EngineRun& run) -> vyn::result_t {
                                               void* out = nullptr;
                                               const vyn::result_t found =
                                                   run.locator->GetInterface(IPasswordManager::IID, 0, &out);
                                               // If the manager cannot be had, the step fails and
                                               // adds nothing, so the final comparison would also
                                               // find too few entries.
                                               if (!VYN_SUCCEEDED(found)) {
                                                   return found;
                                               }
                                               auto* manager = static_cast<IPasswordManager*>(out);
                                               vyn::string_t password;
                                               // Asking comes before adding. In the other order the
                                               // scan's own "secret" could be found, and the answer
                                               // would say nothing about what an earlier scan left.
                                               nextPassword.push_back(manager->GetNextPassword(password));
                                               manager->AddPassword("secret");
                                               // Gives back the reference that GetInterface handed
                                               // out.
                                               manager->Release();
                                               return vyn::sOk;
                                           },
                                           false};
    engine().Script("a.exe", {usePasswords});
    // Both scans use the same session on purpose of the check: with a session for each, a storage
    // kept by the session would go unnoticed.
    vyn::objptr_t<IScanSession> session = MakeSession();
    EXPECT_EQ(vyn::sOk, ScanObject(session.Get()));
    EXPECT_EQ(vyn::sOk, ScanObject(session.Get()));
    EXPECT_EQ(nextPassword, (std::vector<vyn::result_t>{vyn::eNotFound, vyn::eNotFound}));
}

// An engine that keeps the scanner's interface past the scan destroys the
// scanner later: the scanner's locator must still be there then.
TEST_F(ScanSessionTest, AScannerKeptPastTheScanStillHasItsLocator) {
    engine().Script("a.exe", {steps::Keep(IInterruptChecker::IID)});
    {
        // Scan is called directly since ScanObject expects no references right after the scan,
        // while here the kept scanner still holds some. Leaving the block drops the test's
        // session, so what follows runs without it.
        vyn::objptr_t<IScanSession> session = MakeSession();
        EXPECT_EQ(vyn::sOk, session->Scan(&top, &settings, &userContext, &bag, &callbacks, &host.yields));
    }
    ASSERT_EQ(1u, engine().kept_objects());
    // The end notice belongs to the scanner's destruction, not to the return of Scan: it is
    // missing while the engine holds on and appears once DropKept has released the last reference.
    EXPECT_FALSE(log.Contains("host.OnObjectScanEnd(a.exe)"));
    // The kept checker still answers through the scanner and its locator.
    EXPECT_EQ(vyn::sOk, static_cast<IInterruptChecker*>(engine().kept(0))->CheckInterrupted());
    engine().DropKept();
    EXPECT_TRUE(log.Contains("host.OnObjectScanEnd(a.exe)"));
    EXPECT_EQ(0u, userContext.references());
}

// Calling by slot number fixes the place of Scan in the interface's method table, which a call by
// name would not notice moving.
TEST_F(ScanSessionTest, ScanAnswersBySlotThreeAndTheSessionOnlyItsOwnInterface) {
    vyn::objptr_t<IScanSession> session = MakeSession();
    engine().Answer("ProcessIo(a.exe)", vyn::eOutOfMemory);
    // The casts give each argument the interface type that Scan takes, because a call by number
    // has no declaration that would convert a pointer to a double. The narrowed eOutOfMemory shows
    // that the slot really leads to Scan.
    EXPECT_EQ(vyn::eUnspecifiedError,
              doubles::CallSlot<vyn::result_t>(
                  session.Get(), 3, static_cast<IIO*>(&top), static_cast<const ScanSettings*>(&settings),
                  static_cast<vyn::IObject*>(&userContext), static_cast<vyn::IPropertyBag*>(&bag),
                  static_cast<IScanCallbacks*>(&callbacks), static_cast<IYields*>(&host.yields)));
    // Starts with its own address, a known value that is not null, so the last check can tell an
    // untouched output from one that the refused query set to null.
    void* out = &out;
    EXPECT_EQ(vyn::eInterfaceNotSupported, session->QueryInterface(IYields::IID, &out));
    EXPECT_EQ(static_cast<void*>(&out), out);
}

}  // namespace

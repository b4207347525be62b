// Detection handling of the object scanners (detect exclusion, cure, backup,
// deletion, what the destructors settle) and objects nested in each other,
// each behaviour as a table of scripted scans with the calls they must make.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/io_scanner_top.h"
#include "tests/portico_boot/scan_fixture.h"

namespace {

using doubles::NestedObject;
namespace steps = doubles::engine_steps;

// The two results differ only in the third field, kTrustNone against 1, yet the rows below expect
// different answers to the engine for them: 0x22200005 for the first and 0x22200001 for the
// second. The last field, 2, is the number that comes back to the host as the third argument of
// OnDetectSkipped(a.exe,detect,2).
constexpr exclude::ExclusionResult kExcludedByMethod{exclude::kExcluded, 0, exclude::kTrustNone, 2};
constexpr exclude::ExclusionResult kExcludedByTrust{exclude::kExcluded, 0, 1, 2};

// Log lines shared by the expected lists. kBegin, kEnd and kProcess belong to a.exe alone, while
// kCreate carries no object name and so turns up again for each nested object that gets its own
// scan.
const std::string kBegin = "OnObjectScanBegin(a.exe)";
const std::string kEnd = "OnObjectScanEnd(a.exe)";
const std::string kCreate = "avengine.CreateObject";
const std::string kProcess = "avengine.ProcessIo(a.exe)";

// The engine's log of one step of object `object`.
std::string Step(const std::string& object, const std::string& step, const std::string& answer) {
    // The text has to match the engine double's log exactly, down to the eight lower-case hex
    // digits. For example, Step("b", "OnDetect(detect)", "0x22200002") gives
    // "avengine.b:OnDetect(detect)=0x22200002".
    return "avengine." + object + ":" + step + "=" + answer;
}
std::string Top(const std::string& step, const std::string& answer) {
    return Step("a.exe", step, answer);
}

// The host's detect notice for a.exe's one detection and the engine's answer,
// then the calls after it, and those after a.exe's end notice.
std::vector<std::string> DetectedInTop(const std::string& answer, std::vector<std::string> after = {},
                                       std::vector<std::string> afterEnd = {}) {
    // The list fits only scans where nothing is logged between the host's OnDetect notice and the
    // engine's answer. A backup or a refused cure happens inside that gap, so rows with one of
    // those spell out their calls in full.
    std::vector<std::string> calls = {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)",
                                      Top("OnDetect(detect)", answer)};
    // These calls go before a.exe's end notice, because deletion and cure outcome notices are made
    // while the scanner is still open.
    calls.insert(calls.end(), after.begin(), after.end());
    calls.push_back(kEnd);
    calls.insert(calls.end(), afterEnd.begin(), afterEnd.end());
    return calls;
}

// The engine's object check, going on whatever it answers (an engine that
// ignores a skip answer).
doubles::EngineStep ObjectCheckGoingOn() {
    doubles::EngineStep check = steps::Event("OnObjectCheck");
    // With the flag left as it comes, a non-zero answer to OnObjectCheck ends the script: in
    // NestedSkipAtBeginActsAtTheObjectCheck the check answers 0x22200001 and the detection
    // scripted after it never shows up. Clearing it lets the later steps run, which the rows about
    // a second skip notice depend on.
    check.stopsUnlessZero = false;
    return check;
}

// What the host and the engine see around b, nested once in a.exe after the
// announcing event `how`: the calls inside b's scan, those of a.exe after it,
// and those after a.exe's end notice; b's context answers `answer`.
enum class Offer { kNone, kOffered, kAnnounced };
// Where a call belongs depends on who makes it. b's own deletion or refusal comes before b's end
// notice and goes into `inB`. A container deletion is made by a.exe after the nested call has
// returned and goes into `atTop`. Commit and Rollback of a backup come after a.exe's end notice
// and go into `afterEnd`.
std::vector<std::string> InB(Offer how, std::vector<std::string> inB, std::vector<std::string> atTop = {},
                             std::vector<std::string> afterEnd = {}, const std::string& answer = "0x00000000") {
    std::vector<std::string> calls = {kBegin, kCreate, kProcess};
    // An offer is passed to the host, which may refuse it, so it leaves a host line as well as the
    // engine's line. An announcement leaves only the engine's line.
    if (how == Offer::kOffered) {
        calls.insert(calls.end(), {"OnNestedObjectOffered(a.exe,1)", Top("OnNestedObjectOffered", "0x00000000")});
    } else if (how == Offer::kAnnounced) {
        calls.push_back(Top("OnNestedObjectAnnounced", "0x00000000"));
    }
    // a.exe's CreateObject hands the engine a context, and ProcessIo on that context starts a scan
    // of b with its own begin notice and its own engine object. That is why kCreate appears a
    // second time.
    calls.insert(calls.end(), {Top("CreateObject", "0x00000000"), "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)"});
    calls.insert(calls.end(), inB.begin(), inB.end());
    // b's end notice stands before the answer to ProcessIo(b), since b's scanner is released
    // inside that call unless the engine keeps hold of it. The same `answer` is expected twice,
    // for ProcessIo(b) and for the whole Nested step, so a cancel in b shows as 0x80000051 in
    // both.
    calls.insert(calls.end(), {"OnObjectScanEnd(b)", Top("ProcessIo(b)", answer), Top("Nested", answer)});
    calls.insert(calls.end(), atTop.begin(), atTop.end());
    calls.push_back(kEnd);
    calls.insert(calls.end(), afterEnd.begin(), afterEnd.end());
    return calls;
}

// The declaration breaks a circle: the row type names the fixture its setup works on, and the
// fixture derives from TestWithParam of that row type.
class Detection;
using Row = scan_test::ScanRow<Detection>;

// Each test gets a fresh fixture, so the switches a row sets (settings, withBackup,
// deletionProhibited and the like) do not leak into the next row. The class serves both TEST_P and
// TEST_F, but GetParam() may be called only from the TEST_P body, as googletest fails the call in
// a plain TEST_F.
class Detection : public scan_test::ScanFixture<::testing::TestWithParam<Row>> {
public:
    // The top-level object's script: one detection.
    void DetectInTop() { engine().Script("a.exe", {steps::Detect(detect)}); }
    // b is offered (kind 1) inside a.exe, directly under it.
    void OfferB(std::vector<doubles::EngineStep> inB) {
        // The offer has to precede the Nested step, because the kind is taken by the next context
        // the engine creates. The name u"b" given to the nested object is also the key under which
        // its script is found, so the two must agree.
        engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1), steps::Nested({NestedObject{&inner, u"b"}})});
        engine().Script("b", std::move(inB));
    }
    // b (kind 0) inside a.exe is too big under the size filter; a.exe is not.
    void TooBigB(std::vector<doubles::EngineStep> inB) {
        // The filter applies to a.exe as well, so a.exe gets size 50, below the limit of 100, and
        // reaches the engine. b's size is not set here: it keeps the fixture's value, which has to
        // be above 100 for b to be skipped.
        settings.filterMask = FilterOptions::BySize;
        settings.sizeLimit = 100;
        top.SetSize(50);
        engine().Script("a.exe", {steps::Nested({NestedObject{&inner, u"b"}})});
        engine().Script("b", std::move(inB));
    }
};

// The whole call list is compared in order, so an extra, missing or moved call fails a row just as
// a wrong answer does. Both checks are EXPECT, so a wrong scan result does not hide the difference
// in the calls.
TEST_P(Detection, AnswersAndCallsAsScripted) {
    const Row& row = GetParam();
    // The setup must run before Scan(), which uses the settings, scripts and scripted answers it
    // leaves in the fixture.
    row.setup(*this);
    EXPECT_EQ(Scan(), row.result);
    EXPECT_EQ(Calls(), row.calls);
}

// --- the answers to OnDetect ------------------------------------------------------

const Row kDetectAnswers[] = {
    {"CurableTopLevelObjectIsCured",
     [](Detection& t) {
         // The basic granted cure: the cure bit is set and the detection is curable, so the engine
         // is answered 0x22200002. The other rows of this table take away or add one condition at
         // a time and can be read against this one.
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x22200002", {})},
    {"ExcludedByMethodLeavesTheObject",
     [](Detection& t) {
         // The detection is curable and curing is allowed, yet no cure answer is given, so the
         // exclusion takes precedence over the cure. OnDetectSkipped replaces OnDetect: the host
         // gets one of the two notices, not both.
         t.settings.actionMask = kActionCure;
         t.settings.detectFilterMask = 1;
         t.detect.SetCurable(1);
         t.excluder.AnswerFor(&t.top, "a.exe", kExcludedByMethod);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnDetectSkipped(a.exe,detect,2)",
      Top("OnDetect(detect)", "0x22200005"), kEnd}},
    {"ExcludedOtherwiseSkipsTheObject",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.settings.detectFilterMask = 1;
         t.detect.SetCurable(1);
         t.excluder.AnswerFor(&t.top, "a.exe", kExcludedByTrust);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnDetectSkipped(a.exe,detect,2)",
      Top("OnDetect(detect)", "0x22200001"), kEnd}},
    // The checker asks the scanner's own interrupt check (and so the host)
// before it asks the exclusions; a cancel there stops it.
    {"CheckerCancelledAnswersCancelledWithoutNotice",
     [](Detection& t) {
         // The answer 0x20000002 to GetClientAction cancels the scan. The host then gets
         // OnObjectSkipped with reason 5, and neither OnDetect nor OnDetectSkipped. The engine is
         // answered 0x80000051 and the scan itself ends with eOperationCanceled.
         t.settings.detectFilterMask = 1;
         t.callbacks.Answer("GetClientAction(a.exe)", 0x20000002);
         t.DetectInTop();
     },
     vyn::eOperationCanceled,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnObjectSkipped(a.exe,5)",
      Top("OnDetect(detect)", "0x80000051"), kEnd}},
    {"FailingCheckLetsTheDetectThrough",
     [](Detection& t) {
         t.settings.detectFilterMask = 1;
         // The excluder fills in a result that says excluded but returns an error status with it.
         // The result must be ignored in that case: a check that failed may not hide a detection,
         // so the host still gets its OnDetect notice.
         t.excluder.AnswerFor(&t.top, "a.exe", kExcludedByMethod, vyn::eUnspecifiedError);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnDetect(a.exe,detect)",
      Top("OnDetect(detect)", "0x00000000"), kEnd}},
    {"FilterBitClearAsksNoChecker",
     [](Detection& t) {
         // 0xfe sets each bit of the low byte except bit 0, which shows that bit 0 alone turns the
         // exclusion check on. GetClientAction is missing from the calls too, because the checker
         // that would ask it is not entered.
         t.settings.detectFilterMask = 0xfe;
         t.excluder.AnswerFor(&t.top, "a.exe", kExcludedByMethod);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {})},
    {"NoActionAnswersZero",
     [](Detection& t) {
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {})},
    {"UncurableDetectIsDeletedAfterTheScan",
     [](Detection& t) {
         // The detection is not marked curable, so the engine is answered 0 and goes on. The
         // deletion waits until the engine's run is over but still comes before the end notice,
         // and the host learns of it through OnObjectDeleted.
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"a.exe.Delete", "OnObjectDeleted(a.exe,detect)"})},
    // Only an unsigned 32-bit value counts as curable.
    {"CurableAs64BitIsNotCurable",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         // The bag is filled by hand because only the type of the value matters here: the number
         // is 1, as in the curable rows, but 64 bits wide. A mismatch counts as not curable and is
         // no error, so the scan still ends with sOk.
         t.detect.FillProperties([](vyn::IPropertyBag* bag) {
             vyn::set(bag, kDetectPropertyCurable, std::uint64_t{1});
         });
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {})},
    {"CurableAsTextIsNotCurable",
     [](Detection& t) {
         // With the delete bit set as well, a property of the wrong type does not leave the object
         // alone. It makes the detection an uncurable one, and those are deleted.
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.detect.FillProperties([](vyn::IPropertyBag* bag) {
             vyn::set(bag, kDetectPropertyCurable, vyn::wstring_t(u"1"));
         });
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {"a.exe.Delete", "OnObjectDeleted(a.exe,detect)"})},
    {"CurableZeroIsNotCurable",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(0);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {})},
    {"FailedPropertyReadIsNotCurable",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         // The curable value is set to 1 on purpose, so the failing GetProperties is the only
         // thing that can explain the answer 0.
         t.detect.SetCurable(1);
         t.detect.Answer("GetProperties", vyn::eAccessDenied);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x00000000", {})},
    {"BackupComesBeforeTheCure",
     [](Detection& t) {
         // The backup is made inside the OnDetect call, before the engine is answered, because the
         // engine may change the object as soon as it reads 0x22200002. The handle is settled
         // later: Commit follows a.exe's end notice.
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "backup.Backup(a.exe)",
      Top("OnDetect(detect)", "0x22200002"), kEnd, "backup-handle.Commit"}},
    {"FailedBackupRefusesTheCure",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         // Without a backup the cure is turned down: the host gets OnCureFailed although the
         // engine never tried, and the engine is answered 0x22200001. No Commit or Rollback
         // follows, since no handle was obtained.
         t.backup.Answer("Backup", vyn::eAccessDenied);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "backup.Backup(a.exe)", "OnCureFailed(a.exe,detect)",
      Top("OnDetect(detect)", "0x22200001"), kEnd}},
    {"NoBackupServiceRefusesEveryCure",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         // A missing service has the same outcome as a failing one, only without the Backup call.
         // The backup bit is thus a condition for the cure and not a wish that may be dropped.
         t.withBackup = false;
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "OnCureFailed(a.exe,detect)",
      Top("OnDetect(detect)", "0x22200001"), kEnd}},
    {"NoCureAfterAFailedOne",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.detect.SetCurable(1);
         t.detect2.SetCurable(1);
         // The first detection is granted its cure, then the engine reports that the cure failed.
         // From then on the object takes no more cures: detect2 is curable too but is answered
         // 0x22200001. The single deletion at the end names detect2, the last detection, and not
         // the one whose cure failed.
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed"), steps::Detect(t.detect2)});
     },
     vyn::sOk,
     DetectedInTop("0x22200002", {"OnCureFailed(a.exe,detect)", Top("OnCureFailed", "0x00000000"), "OnDetect(a.exe,detect2)", "OnCureFailed(a.exe,detect2)", Top("OnDetect(detect2)", "0x22200001"), "a.exe.Delete", "OnObjectDeleted(a.exe,detect2)"})},
};
INSTANTIATE_TEST_SUITE_P(DetectAnswers, Detection, ::testing::ValuesIn(kDetectAnswers), scan_test::RowName<Row>);

// --- what follows the engine's cure outcome events ------------------------------------

const Row kCureOutcomes[] = {
    {"CuredIsReportedWithTheLastDetect",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         // The engine's event carries no detection. The scanner fills in the last one it saw,
         // which is how the host's notice comes to name `detect`.
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnObjectCured")});
     },
     vyn::sOk,
     DetectedInTop("0x22200002", {"OnObjectCured(a.exe,detect)", Top("OnObjectCured", "0x00000000")})},
    {"FailedCureIsDeletedWhenAllowed",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.detect.SetCurable(1);
         // The engine's failure event is what opens the way to deletion. With the same action bits
         // and no such event, as in ProhibitionAllowsTheCure, the granted cure is taken as done
         // and no deletion is tried.
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     DetectedInTop("0x22200002", {"OnCureFailed(a.exe,detect)", Top("OnCureFailed", "0x00000000"), "a.exe.Delete", "OnObjectDeleted(a.exe,detect)"})},
    {"FailedCureWithoutDisinfectCallbacksStillDeletes",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         // OnCureFailed and OnObjectDeleted go through the disinfect callbacks and disappear with
         // them, while OnDetect comes through the scan callbacks and stays. The deletion itself
         // must not depend on anyone being there to hear of it.
         t.withDisinfect = false;
         t.detect.SetCurable(1);
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     DetectedInTop("0x22200002", {Top("OnCureFailed", "0x00000000"), "a.exe.Delete"})},
    {"FailedCureWithoutDeleteLeavesTheObject",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         // The same script as in the deleting rows, without the delete bit: the failure is
         // reported and the object stays as the engine left it.
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     DetectedInTop("0x22200002", {"OnCureFailed(a.exe,detect)", Top("OnCureFailed", "0x00000000")})},
};
INSTANTIATE_TEST_SUITE_P(CureOutcomes, Detection, ::testing::ValuesIn(kCureOutcomes), scan_test::RowName<Row>);

// --- backups -----------------------------------------------------------------------------

const Row kBackups[] = {
    // One backup serves the cure and the later deletion.
    {"OneBackupPerObject",
     [](Detection& t) {
         // Both the cure and the deletion need a backup, but Backup appears once because the
         // deletion reuses the handle made at the detection. The handle is committed although the
         // cure failed, since the deletion then succeeded. Without the delete bit the same script
         // ends in Rollback, as EngineReportedCureFailureRollsBack shows.
         t.settings.actionMask = kActionBackup | kActionCure | kActionDeleteObject;
         t.detect.SetCurable(1);
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "backup.Backup(a.exe)",
      Top("OnDetect(detect)", "0x22200002"), "OnCureFailed(a.exe,detect)", Top("OnCureFailed", "0x00000000"),
      "a.exe.Delete", "OnObjectDeleted(a.exe,detect)", kEnd, "backup-handle.Commit"}},
    {"NestedObjectsBackUpTheTopLevelObject",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         // The detection is in b, yet the call is Backup(a.exe): changing an inner object changes
         // the file that holds it. The handle belongs to the top-level scan, so it is committed
         // only after a.exe's end notice and not after b's.
         t.OfferB({steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", "backup.Backup(a.exe)", Step("b", "OnDetect(detect)", "0x22200002")}, {}, {"backup-handle.Commit"})},
    // A backup the host claims without a handle is no backup.
    {"BackupWithoutHandleRefusesTheCure",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         // The double reports success but hands out no pointer. The status alone is therefore not
         // enough, and the missing handle has to be treated like a failed Backup.
         t.backup.AnswerWithoutPointer("Backup");
         t.DetectInTop();
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "backup.Backup(a.exe)", "OnCureFailed(a.exe,detect)",
      Top("OnDetect(detect)", "0x22200001"), kEnd}},
    {"FailedBackupRefusesTheDeletion",
     [](Detection& t) {
         // The detection is not curable, so no backup is asked for while the engine waits for its
         // answer. The first request comes at the deletion, after the engine has been answered,
         // and its failure stops the deletion before Delete is called.
         t.settings.actionMask = kActionBackup | kActionDeleteObject;
         t.backup.Answer("Backup", vyn::eAccessDenied);
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"backup.Backup(a.exe)", "OnObjectDeletionFailed(a.exe,detect)"})},
};
INSTANTIATE_TEST_SUITE_P(Backups, Detection, ::testing::ValuesIn(kBackups), scan_test::RowName<Row>);

// --- the deletion step -----------------------------------------------------------------

const Row kDeletion[] = {
    {"DeleterFailureIsReported",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         // Delete is called here and fails, unlike in the next three rows, where the call is
         // missing because the deletion stops earlier. In all four the host gets
         // OnObjectDeletionFailed and the scan still ends with sOk, as a failed deletion is no
         // failed scan.
         t.top.Answer("Delete", vyn::eAccessDenied);
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"a.exe.Delete", "OnObjectDeletionFailed(a.exe,detect)"})},
    {"ProhibitedDeletionFails",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         t.deletionProhibited = 1;
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"OnObjectDeletionFailed(a.exe,detect)"})},
    {"ObjectWithoutDeleterFails",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         // Hiding the interface makes the query itself fail. The next row covers the other case, a
         // query that succeeds and yields null.
         t.top.Hide(IIODeleter::IID);
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"OnObjectDeletionFailed(a.exe,detect)"})},
    // A deleter claimed but not handed out is never called through.
    {"NullDeleterFails",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         t.top.HandOutNull(IIODeleter::IID);
         t.DetectInTop();
     },
     vyn::sOk,
     DetectedInTop("0x00000000", {"OnObjectDeletionFailed(a.exe,detect)"})},
    {"FailedEngineRunDeletesNothing",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         // The script still runs, so the detection reaches the host, but the engine's own
         // ProcessIo then fails. The deletion step is left out altogether: neither Delete nor
         // OnObjectDeletionFailed is logged, and the scan answers eUnspecifiedError.
         t.engine().Answer("ProcessIo(a.exe)", vyn::eAccessDenied);
         t.DetectInTop();
     },
     vyn::eUnspecifiedError,
     DetectedInTop("0x00000000", {})},
    // b is directly inside a.exe but of kind 0: it cannot delete itself, so
    // a.exe deletes itself as its container.
    {"InnerObjectAsksTheContainerToGo",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
         // No offer or announcement precedes b, which leaves it at kind 0. b's deletion fails
         // first and is reported with its detection. a.exe acts once the nested call has returned,
         // and its notice, OnContainerDeleted, names no detection.
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kNone, {"OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "OnObjectDeletionFailed(b,detect)"}, {"a.exe.Delete", "OnContainerDeleted(a.exe)"})},
    {"ContainerDeletionNotAllowedIsSilent",
     [](Detection& t) {
         // The setup of the row before without the container bit. b's own refusal is still
         // reported, but a.exe is neither deleted nor mentioned as a failed container.
         t.settings.actionMask = kActionDeleteObject;
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kNone, {"OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "OnObjectDeletionFailed(b,detect)"})},
    {"OfferedObjectDirectlyInsideDeletesItself",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
         // The container bit is set as well, but since b's own deletion succeeds no request goes
         // outwards and a.exe stays.
         t.OfferB({steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "b.Delete", "OnObjectDeleted(b,detect)"})},
    // The ban blocks the deletion of the object and of its container; the
    // request still travels outwards.
    {"ProhibitionBlocksTheContainerToo",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
         // b is offered here and could delete itself, so the ban is the only cause of both
         // failures. The request that reaches a.exe fails for the same reason, and no Delete is
         // called on either object.
         t.deletionProhibited = 1;
         t.OfferB({steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "OnObjectDeletionFailed(b,detect)"}, {"OnContainerDeletionFailed(a.exe)"})},
    // A curable detection in an announced object directly inside is not
    // cured there: its deletion is refused and the container goes instead.
    {"CurableAnnouncedObjectAsksTheContainerToGo",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject | kActionDeleteContainer;
         t.detect.SetCurable(1);
         // The announcement is what sets b apart from an offered object. Offered b would be
         // granted the cure (0x22200002); announced b gets OnCureFailed and 0x22200001, and may
         // not delete itself either.
         t.engine().Script("a.exe",
                           {steps::Event("OnNestedObjectAnnounced"), steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kAnnounced,
         {"OnDetect(b,detect)", "OnCureFailed(b,detect)", Step("b", "OnDetect(detect)", "0x22200001"),
          "OnObjectDeletionFailed(b,detect)"},
         {"a.exe.Delete", "OnContainerDeleted(a.exe)"})},
    // Offered at depth 2 is still too deep: c's request passes b, which
    // refuses the container deletion silently, on to a.exe.
    {"CurableObjectAtDepthTwoAsksTheTopLevelContainerToGo",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject | kActionDeleteContainer;
         t.detect.SetCurable(1);
         // c is offered with kind 1 exactly as b is, so its depth and not its kind is what refuses
         // the cure and the deletion. c's whole scan runs inside b's, which is why all of c's
         // calls stand in the list for b.
         t.OfferB({steps::Event("OnNestedObjectOffered", 1), steps::Nested({NestedObject{&t.innermost, u"c"}})});
         t.engine().Script("c", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kOffered,
         {"OnNestedObjectOffered(b,1)", Step("b", "OnNestedObjectOffered", "0x00000000"),
          Step("b", "CreateObject", "0x00000000"), "OnObjectScanBegin(c)", kCreate, "avengine.ProcessIo(c)",
          "OnDetect(c,detect)", "OnCureFailed(c,detect)", Step("c", "OnDetect(detect)", "0x22200001"),
          "OnObjectDeletionFailed(c,detect)", "OnObjectScanEnd(c)", Step("b", "ProcessIo(c)", "0x00000000"),
          Step("b", "Nested", "0x00000000")},
         {"a.exe.Delete", "OnContainerDeleted(a.exe)"})},
    // The ban never blocks a cure.
    {"ProhibitionAllowsTheCure",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.deletionProhibited = 1;
         // The cure is granted with the ban in force, and as the engine reports no failure, the
         // deletion that the ban would block is never tried.
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x22200002", {})},
};
INSTANTIATE_TEST_SUITE_P(Deletion, Detection, ::testing::ValuesIn(kDeletion), scan_test::RowName<Row>);

// --- what the destructors settle -----------------------------------------------------------

const Row kDestruction[] = {
    {"EngineReportedCureFailureRollsBack",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         // A granted cure that fails may have left the object half changed, and no deletion is
         // allowed to follow. The backup is therefore rolled back when the top-level scanner goes,
         // after the end notice.
         t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnDetect(a.exe,detect)", "backup.Backup(a.exe)",
      Top("OnDetect(detect)", "0x22200002"), "OnCureFailed(a.exe,detect)", Top("OnCureFailed", "0x00000000"), kEnd,
      "backup-handle.Rollback"}},
    {"InnerCureFailureReachesTheTopAndRollsBack",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         // The failure happens in b, but the backup is held for a.exe. b has to hand its failure
         // up before a.exe's scanner settles the handle, or the handle would be committed.
         t.OfferB({steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", "backup.Backup(a.exe)", Step("b", "OnDetect(detect)", "0x22200002"), "OnCureFailed(b,detect)", Step("b", "OnCureFailed", "0x00000000")}, {}, {"backup-handle.Rollback"})},
    // Without the backup bit an inner cure failure stays below: the top-level
    // object may still be cured afterwards.
    {"InnerCureFailureWithoutBackupStaysBelow",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         t.detect2.SetCurable(1);
         // a.exe's own detection is placed after the nested step, so its answer shows whether b's
         // failure has reached a.exe. The expected 0x22200002 means it has not.
         t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1),
                                     steps::Nested({NestedObject{&t.inner, u"b"}}), steps::Detect(t.detect2)});
         t.engine().Script("b", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x22200002"), "OnCureFailed(b,detect)", Step("b", "OnCureFailed", "0x00000000")}, {"OnDetect(a.exe,detect2)", Top("OnDetect(detect2)", "0x22200002")})},
    // Cure and delete object (6) without backups: b's failed cure and its
    // refused deletion do not stop a.exe's own cure.
    {"InnerCureFailureWithCureAndDeleteStaysBelow",
     [](Detection& t) {
         t.settings.actionMask = kActionCure | kActionDeleteObject;
         t.detect.SetCurable(1);
         t.detect2.SetCurable(1);
         // b is nested without an offer, so its cure is refused at once. That gives two
         // OnCureFailed(b,detect) lines: one from the refusal and one from the engine's own
         // failure event, which the script sends all the same.
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}}), steps::Detect(t.detect2)});
         t.engine().Script("b", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     InB(Offer::kNone,
         {"OnDetect(b,detect)", "OnCureFailed(b,detect)", Step("b", "OnDetect(detect)", "0x22200001"),
          "OnCureFailed(b,detect)", Step("b", "OnCureFailed", "0x00000000"), "OnObjectDeletionFailed(b,detect)"},
         {"OnDetect(a.exe,detect2)", Top("OnDetect(detect2)", "0x22200002")})},
    {"InnerCureFailureWithBackupBlocksLaterCuresAbove",
     [](Detection& t) {
         t.settings.actionMask = kActionBackup | kActionCure;
         t.detect.SetCurable(1);
         t.detect2.SetCurable(1);
         // The same script as in InnerCureFailureWithoutBackupStaysBelow, with only the backup bit
         // added. The failure now travels up, a.exe's curable detect2 is answered 0x22200001, and
         // the one shared backup is rolled back. A cure granted to a.exe at this point would be
         // undone by that rollback.
         t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1),
                                     steps::Nested({NestedObject{&t.inner, u"b"}}), steps::Detect(t.detect2)});
         t.engine().Script("b", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
     },
     vyn::sOk,
     InB(Offer::kOffered, {"OnDetect(b,detect)", "backup.Backup(a.exe)", Step("b", "OnDetect(detect)", "0x22200002"), "OnCureFailed(b,detect)", Step("b", "OnCureFailed", "0x00000000")}, {"OnDetect(a.exe,detect2)", "OnCureFailed(a.exe,detect2)", Top("OnDetect(detect2)", "0x22200001")}, {"backup-handle.Rollback"})},
    {"NoBackupNoCommit",
     [](Detection& t) {
         // The cure is granted without the backup bit, so there is no handle and nothing to commit
         // or roll back after the end notice.
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         t.DetectInTop();
     },
     vyn::sOk, DetectedInTop("0x22200002", {})},
};
INSTANTIATE_TEST_SUITE_P(Destruction, Detection, ::testing::ValuesIn(kDestruction), scan_test::RowName<Row>);

// --- nested objects ----------------------------------------------------------------------

const Row kNesting[] = {
    // An announced object (kind 2) is never cured, even directly inside.
    {"AnnouncedObjectIsNotCured",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         // The cure bit and a curable detection are both present, so the announcement alone
         // explains the refusal. With an offer in its place b would be cured.
         t.engine().Script("a.exe",
                           {steps::Event("OnNestedObjectAnnounced"), steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kAnnounced, {"OnDetect(b,detect)", "OnCureFailed(b,detect)", Step("b", "OnDetect(detect)", "0x22200001")})},
    // A refused request consumes no kind; the next context gets the kind, the
    // one after it none.
    {"KindGoesToTheNextContextOnly",
     [](Detection& t) {
         t.settings.actionMask = kActionCure;
         t.detect.SetCurable(1);
         // The first Nested step asks CreateObject for interface id 0x1234 and is answered
         // 0x80000046, without using up the offer. b's context then takes kind 1 and its cure is
         // granted. c's context comes after that, finds no kind left and has its cure refused.
         t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1),
                                     steps::Nested({NestedObject{&t.inner, u"b"}}, 0x1234),
                                     steps::Nested({NestedObject{&t.inner, u"b"}}),
                                     steps::Nested({NestedObject{&t.innermost, u"c"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
         t.engine().Script("c", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnNestedObjectOffered(a.exe,1)", Top("OnNestedObjectOffered", "0x00000000"),
      Top("CreateObject", "0x80000046"), Top("Nested", "0x80000046"), Top("CreateObject", "0x00000000"),
      "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)", "OnDetect(b,detect)",
      Step("b", "OnDetect(detect)", "0x22200002"), "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"),
      Top("Nested", "0x00000000"), Top("CreateObject", "0x00000000"), "OnObjectScanBegin(c)", kCreate,
      "avengine.ProcessIo(c)", "OnDetect(c,detect)", "OnCureFailed(c,detect)",
      Step("c", "OnDetect(detect)", "0x22200001"), "OnObjectScanEnd(c)", Top("ProcessIo(c)", "0x00000000"),
      Top("Nested", "0x00000000"), kEnd}},
    // Two objects through one context: each its own notices and skip notice.
    {"TwoObjectsThroughOneContext",
     [](Detection& t) {
         // One CreateObject on a.exe serves both objects, but each ProcessIo on that context makes
         // a scanner of its own. b is finished, end notice included, before c begins. The 6 in the
         // skip notices is the reason used when the engine itself skips an object.
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}, NestedObject{&t.innermost, u"c"}})});
         t.engine().Script("b", {steps::Event("OnObjectSkippedByEngine")});
         t.engine().Script("c", {steps::Event("OnObjectSkippedByEngine")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, Top("CreateObject", "0x00000000"), "OnObjectScanBegin(b)", kCreate,
      "avengine.ProcessIo(b)", "OnObjectSkipped(b,6)", Step("b", "OnObjectSkippedByEngine", "0x00000000"),
      "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"), "OnObjectScanBegin(c)", kCreate,
      "avengine.ProcessIo(c)", "OnObjectSkipped(c,6)", Step("c", "OnObjectSkippedByEngine", "0x00000000"),
      "OnObjectScanEnd(c)", Top("ProcessIo(c)", "0x00000000"), Top("Nested", "0x00000000"), kEnd}},
    // Both objects get the kind of the offer before their context: both are
    // directly inside and may delete themselves.
    {"TwoObjectsThroughOneContextShareTheKind",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         // The kind belongs to the context and not to the first object sent through it. Here b and
         // c share a context and both delete themselves; in KindGoesToTheNextContextOnly they have
         // separate contexts and only b gets the kind.
         t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1),
                                     steps::Nested({NestedObject{&t.inner, u"b"}, NestedObject{&t.innermost, u"c"}})});
         t.engine().Script("b", {steps::Detect(t.detect)});
         t.engine().Script("c", {steps::Detect(t.detect)});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnNestedObjectOffered(a.exe,1)", Top("OnNestedObjectOffered", "0x00000000"),
      Top("CreateObject", "0x00000000"), "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)",
      "OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "b.Delete", "OnObjectDeleted(b,detect)",
      "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"), "OnObjectScanBegin(c)", kCreate,
      "avengine.ProcessIo(c)", "OnDetect(c,detect)", Step("c", "OnDetect(detect)", "0x00000000"), "c.Delete",
      "OnObjectDeleted(c,detect)", "OnObjectScanEnd(c)", Top("ProcessIo(c)", "0x00000000"),
      Top("Nested", "0x00000000"), kEnd}},
    // Without scan callbacks nobody can refuse the offer: kind 1.
    {"OfferWithoutCallbacksGivesKindOne",
     [](Detection& t) {
         // No host line is expected at all, not even for the deletion. That b.Delete is still
         // called proves that b got kind 1.
         t.withCallbacks = false;
         t.settings.actionMask = kActionDeleteObject;
         t.OfferB({steps::Detect(t.detect)});
     },
     vyn::sOk,
     {kCreate, kProcess, Top("OnNestedObjectOffered", "0x00000000"), Top("CreateObject", "0x00000000"), kCreate,
      "avengine.ProcessIo(b)", Step("b", "OnDetect(detect)", "0x00000000"), "b.Delete",
      Top("ProcessIo(b)", "0x00000000"), Top("Nested", "0x00000000")}},
    // A refused offer gives the next object no kind: it cannot delete itself.
    {"RefusedOfferLeavesTheKind",
     [](Detection& t) {
         t.settings.actionMask = kActionDeleteObject;
         // The host's 0x20000001 goes back to the engine unchanged. The script nests b all the
         // same, which is what lets the row show that b has kind 0 and fails to delete itself.
         t.callbacks.Answer("OnNestedObjectOffered(a.exe)", 0x20000001);
         t.OfferB({steps::Detect(t.detect)});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnNestedObjectOffered(a.exe,1)", Top("OnNestedObjectOffered", "0x20000001"),
      Top("CreateObject", "0x00000000"), "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)",
      "OnDetect(b,detect)", Step("b", "OnDetect(detect)", "0x00000000"), "OnObjectDeletionFailed(b,detect)",
      "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"), Top("Nested", "0x00000000"), kEnd}},
    // Two filters hitting at once: the time limit wins, one notice.
    {"TimeLimitWinsOverSizeAtTheObjectCheck",
     [](Detection& t) {
         // The clock moves on by 1 inside b, past a limit of 0, while b is also larger than 100.
         // Reason 3 is the time limit and 2 the size, so the single notice with 3 shows which
         // filter is asked first. a.exe is not skipped: it has size 50 and starts before the clock
         // moves.
         t.settings.filterMask = FilterOptions::ByTimeLimit | FilterOptions::BySize;
         t.settings.timeLimit = 0;
         t.settings.sizeLimit = 100;
         t.top.SetSize(50);
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {scan_test::AdvanceClock(t.firmware, 1), steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     InB(Offer::kNone, {Step("b", "AdvanceClock", "0x00000000"), "OnObjectSkipped(b,3)",
                        Step("b", "OnObjectCheck", "0x22200001")})},
    // After a size skip the object's skip notice is spent: neither the
    // engine's own skip nor a cancel sends another.
    {"EngineSkipAfterASizeSkipSendsNothing",
     [](Detection& t) {
         // The engine goes on past the size skip and then reports a skip of its own. Without the
         // earlier one this would send OnObjectSkipped(b,6).
         t.TooBigB({ObjectCheckGoingOn(), steps::Event("OnObjectSkippedByEngine")});
     },
     vyn::sOk,
     InB(Offer::kNone, {"OnObjectSkipped(b,2)", Step("b", "OnObjectCheck", "0x22200001"),
                        Step("b", "OnObjectSkippedByEngine", "0x00000000")})},
    {"CancelAfterASizeSkipSendsNoSecondNotice",
     [](Detection& t) {
         // The spent notice is kept per object. The cancel sends nothing more for b, whose size
         // skip was already told, but a.exe has had no skip notice yet and gets one with reason 5.
         t.callbacks.Answer("GetClientAction(b)", 0x20000002);
         t.TooBigB({ObjectCheckGoingOn(), steps::CheckInterrupted()});
     },
     vyn::eOperationCanceled,
     InB(Offer::kNone,
         {"OnObjectSkipped(b,2)", Step("b", "OnObjectCheck", "0x22200001"), "GetClientAction(b)",
          Step("b", "CheckInterrupted", "0x80000051")},
         {"OnObjectSkipped(a.exe,5)"}, {}, "0x80000051")},
    // A nested object's begin answer and filters act at the engine's first check.
    {"NestedSkipAtBeginActsAtTheObjectCheck",
     [](Detection& t) {
         // The host's skip answer for b does not stop the scan at the begin notice: b's engine
         // object is still created and ProcessIo started. The skip takes effect when the engine
         // first asks, with reason 5, and the detection scripted after the check is never reached.
         t.callbacks.Answer("OnObjectScanBegin(b)", 0x20000001);
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Event("OnObjectCheck"), steps::Detect(t.detect)});
     },
     vyn::sOk,
     InB(Offer::kNone, {"OnObjectSkipped(b,5)", Step("b", "OnObjectCheck", "0x22200001")})},
    {"TooBigNestedObjectIsSkippedAtTheObjectCheck",
     [](Detection& t) {
         // The check is an ordinary one here, so the script ends at the skip answer, unlike in the
         // rows that go on past it.
         t.TooBigB({steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     InB(Offer::kNone, {"OnObjectSkipped(b,2)", Step("b", "OnObjectCheck", "0x22200001")})},
    // Each object has its own time limit, tested at its engine's checks.
    {"NestedTimeLimitActsAtTheObjectCheck",
     [](Detection& t) {
         t.settings.filterMask = FilterOptions::ByTimeLimit;
         t.settings.timeLimit = 0;
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         // The clock has to move inside b's script. With a limit of 0 and no time passed nothing
         // is over the limit, which is also why a.exe gets through with the same settings.
         t.engine().Script("b", {scan_test::AdvanceClock(t.firmware, 1), steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     InB(Offer::kNone, {Step("b", "AdvanceClock", "0x00000000"), "OnObjectSkipped(b,3)",
                        Step("b", "OnObjectCheck", "0x22200001")})},
    // The inner object's own excluded name, checked for "ods" too.
    {"ExcludedNestedNameIsSkippedAtTheObjectCheck",
     [](Detection& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         // The two MatchExclude calls come at different points. a.exe is matched before its engine
         // object is created, b only when its engine makes the object check. Reason 4 in the
         // notice stands for a name that is excluded.
         t.files.Exclude(u"b");
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
         t.engine().Script("b", {steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     {kBegin, "files.MatchExclude(a.exe,ods)", kCreate, kProcess, Top("CreateObject", "0x00000000"),
      "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)", "files.MatchExclude(b,ods)", "OnObjectSkipped(b,4)",
      Step("b", "OnObjectCheck", "0x22200001"), "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"),
      Top("Nested", "0x00000000"), kEnd}},
    // The engine names inner objects; an empty name is scanned as it is and
    // never excluded.
    {"EmptyInnerNameIsScannedUnexcluded",
     [](Detection& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         // The empty name is registered as excluded, yet no MatchExclude call is made for it and
         // the check answers 0. An empty name must never reach the exclusion list, or one such
         // entry could skip unnamed inner objects.
         t.files.Exclude(u"");
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u""}})});
         t.engine().Script("", {steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     {kBegin, "files.MatchExclude(a.exe,ods)", kCreate, kProcess, Top("CreateObject", "0x00000000"),
      "OnObjectScanBegin()", kCreate, "avengine.ProcessIo()", Step("", "OnObjectCheck", "0x00000000"),
      "OnObjectScanEnd()", Top("ProcessIo()", "0x00000000"), Top("Nested", "0x00000000"), kEnd}},
    // The cancel of a nested scan reaches the top-level object.
    {"NestedCancelCancelsTheScan",
     [](Detection& t) {
         t.callbacks.Answer("GetClientAction(b)", 0x20000002);
         // a.exe checks for an interrupt after the nested step and is answered 0x80000051 with no
         // GetClientAction(a.exe) before it. The cancel has already reached a.exe from b, so the
         // host is not asked again.
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}}), steps::CheckInterrupted()});
         t.engine().Script("b", {steps::CheckInterrupted()});
     },
     vyn::eOperationCanceled,
     InB(Offer::kNone, {"GetClientAction(b)", "OnObjectSkipped(b,5)", Step("b", "CheckInterrupted", "0x80000051")}, {"OnObjectSkipped(a.exe,5)", Top("CheckInterrupted", "0x80000051")}, {}, "0x80000051")},
    // A checker level that cannot be made: no scanner, no notice.
    {"CheckerLevelFailureIsAnsweredUnchanged",
     [](Detection& t) {
         // The top-level scan begins without the excluder, but b needs a checker level of its own.
         // Its ProcessIo answers 0x8000006b before b's scanner exists, so there is no begin or end
         // notice for b. The scan of a.exe still ends with sOk.
         t.withExcluder = false;
         t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, Top("CreateObject", "0x00000000"), Top("ProcessIo(b)", "0x8000006b"),
      Top("Nested", "0x8000006b"), kEnd}},
};
INSTANTIATE_TEST_SUITE_P(Nesting, Detection, ::testing::ValuesIn(kNesting), scan_test::RowName<Row>);

// --- three levels deep: a.exe holds b, b holds c, c holds d ----------------------------------

void ThreeLevels(Detection& t, std::vector<doubles::EngineStep> inD) {
    // Only b is offered, so c and d get no kind. Each script must be stored under the name its
    // parent gives the object, or the chain would break off at that level.
    t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1), steps::Nested({NestedObject{&t.inner, u"b"}})});
    t.engine().Script("b", {steps::Nested({NestedObject{&t.innermost, u"c"}})});
    t.engine().Script("c", {steps::Nested({NestedObject{&t.third, u"d"}})});
    t.engine().Script("d", std::move(inD));
}

// Everything up to d's own steps, and everything after them.
std::vector<std::string> AroundD(std::vector<std::string> inD, std::vector<std::string> atTop = {}) {
    // The list is fixed to the shape ThreeLevels scripts: one offer, for b, and no calls of b's or
    // c's own between the levels. A test whose b or c does more has to write out its list.
    std::vector<std::string> calls = {kBegin,
                                      kCreate,
                                      kProcess,
                                      "OnNestedObjectOffered(a.exe,1)",
                                      Top("OnNestedObjectOffered", "0x00000000"),
                                      Top("CreateObject", "0x00000000"),
                                      "OnObjectScanBegin(b)",
                                      kCreate,
                                      "avengine.ProcessIo(b)",
                                      Step("b", "CreateObject", "0x00000000"),
                                      "OnObjectScanBegin(c)",
                                      kCreate,
                                      "avengine.ProcessIo(c)",
                                      Step("c", "CreateObject", "0x00000000"),
                                      "OnObjectScanBegin(d)",
                                      kCreate,
                                      "avengine.ProcessIo(d)"};
    calls.insert(calls.end(), inD.begin(), inD.end());
    // The levels close from the inside out. Each object's end notice comes before its parent's
    // ProcessIo answer, then the parent's Nested step ends. Every answer is zero here, so a
    // cancelled scan does not fit this list.
    const std::vector<std::string> after = {"OnObjectScanEnd(d)",
                                            Step("c", "ProcessIo(d)", "0x00000000"),
                                            Step("c", "Nested", "0x00000000"),
                                            "OnObjectScanEnd(c)",
                                            Step("b", "ProcessIo(c)", "0x00000000"),
                                            Step("b", "Nested", "0x00000000"),
                                            "OnObjectScanEnd(b)",
                                            Top("ProcessIo(b)", "0x00000000"),
                                            Top("Nested", "0x00000000")};
    calls.insert(calls.end(), after.begin(), after.end());
    // What a.exe does once the nested scans are over, such as deleting itself as the container,
    // falls between the last Nested answer and its end notice.
    calls.insert(calls.end(), atTop.begin(), atTop.end());
    calls.push_back(kEnd);
    return calls;
}

TEST_F(Detection, ThreeLevelsDeepCuresTheObjectDirectlyInside) {
    settings.actionMask = kActionBackup | kActionCure;
    detect.SetCurable(1);
    // ThreeLevels is not used because b has steps of its own before it nests c. b is offered
    // directly inside a.exe, so its cure is granted however deep the scan goes on below it.
    engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 1), steps::Nested({NestedObject{&inner, u"b"}})});
    engine().Script("b", {steps::Detect(detect), steps::Event("OnObjectCured"),
                          steps::Nested({NestedObject{&innermost, u"c"}})});
    engine().Script("c", {steps::Nested({NestedObject{&third, u"d"}})});
    engine().Script("d", {steps::Event("OnObjectCheck")});
    EXPECT_EQ(Scan(), vyn::sOk);
    const std::vector<std::string> expected = {
        kBegin, kCreate, kProcess, "OnNestedObjectOffered(a.exe,1)", Top("OnNestedObjectOffered", "0x00000000"),
        Top("CreateObject", "0x00000000"), "OnObjectScanBegin(b)", kCreate, "avengine.ProcessIo(b)",
        "OnDetect(b,detect)", "backup.Backup(a.exe)", Step("b", "OnDetect(detect)", "0x22200002"),
        "OnObjectCured(b,detect)", Step("b", "OnObjectCured", "0x00000000"), Step("b", "CreateObject", "0x00000000"),
        "OnObjectScanBegin(c)", kCreate, "avengine.ProcessIo(c)", Step("c", "CreateObject", "0x00000000"),
        "OnObjectScanBegin(d)", kCreate, "avengine.ProcessIo(d)", Step("d", "OnObjectCheck", "0x00000000"),
        "OnObjectScanEnd(d)", Step("c", "ProcessIo(d)", "0x00000000"), Step("c", "Nested", "0x00000000"),
        "OnObjectScanEnd(c)", Step("b", "ProcessIo(c)", "0x00000000"), Step("b", "Nested", "0x00000000"),
        "OnObjectScanEnd(b)", Top("ProcessIo(b)", "0x00000000"), Top("Nested", "0x00000000"), kEnd,
        "backup-handle.Commit"};
    // The backup made for b's cure stays open through the scans of c and d and is committed once,
    // after a.exe's end notice, because no level reported a failed cure.
    EXPECT_EQ(Calls(), expected);
}

// d's cure is refused (depth 3); the engine's cure failure there travels up
// level by level and rolls the top-level object's backup back.
TEST_F(Detection, ThreeLevelsDeepRefusedCureIsPassedUp) {
    settings.actionMask = kActionBackup | kActionCure;
    detect.SetCurable(1);
    // A backup exists before d's failure: a.exe's own cure came first.
    detect2.SetCurable(1);
    // a.exe's detection comes first in the script, so the backup already exists when d fails. d's
    // own refused cure makes none, and without an earlier one there would be no handle to roll
    // back.
    engine().Script("a.exe", {steps::Detect(detect2), steps::Event("OnNestedObjectOffered", 1),
                              steps::Nested({NestedObject{&inner, u"b"}})});
    engine().Script("b", {steps::Nested({NestedObject{&innermost, u"c"}})});
    engine().Script("c", {steps::Nested({NestedObject{&third, u"d"}})});
    engine().Script("d", {steps::Detect(detect), steps::Event("OnCureFailed")});
    EXPECT_EQ(Scan(), vyn::sOk);
    std::vector<std::string> expected = AroundD({"OnDetect(d,detect)", "OnCureFailed(d,detect)",
                                                 Step("d", "OnDetect(detect)", "0x22200001"), "OnCureFailed(d,detect)",
                                                 Step("d", "OnCureFailed", "0x00000000")});
    const std::vector<std::string> topCure = {"OnDetect(a.exe,detect2)", "backup.Backup(a.exe)",
                                              Top("OnDetect(detect2)", "0x22200002")};
    // The offset 3 steps over kBegin, kCreate and kProcess, which places a.exe's cure just before
    // the offer of b. It has to change if AroundD ever starts with more or fewer calls.
    expected.insert(expected.begin() + 3, topCure.begin(), topCure.end());
    expected.push_back("backup-handle.Rollback");
    EXPECT_EQ(Calls(), expected);
    // The counts rule out a handle that is settled twice or both ways. a.exe's own cure was
    // granted and reported no failure, yet d's failure alone decides for Rollback.
    EXPECT_EQ(backup.rollbacks(), 1u);
    EXPECT_EQ(backup.commits(), 0u);
}

// d cannot be deleted (depth 3); the request travels up until the top-level
// object deletes itself as the container.
TEST_F(Detection, ThreeLevelsDeepDeletesTheContainer) {
    settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
    ThreeLevels(*this, {steps::Detect(detect)});
    EXPECT_EQ(Scan(), vyn::sOk);
    // Only d's refusal and a.exe's deletion are listed. b and c pass the request on without
    // telling the host, so a failure notice from either of them would break the comparison.
    std::vector<std::string> expected = AroundD(
        {"OnDetect(d,detect)", Step("d", "OnDetect(detect)", "0x00000000"), "OnObjectDeletionFailed(d,detect)"},
        {"a.exe.Delete", "OnContainerDeleted(a.exe)"});
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(log.Contains("b.Delete")) << "only the top-level object deletes itself as a container";
    EXPECT_FALSE(log.Contains("c.Delete"));
    EXPECT_FALSE(log.Contains("d.Delete"));
}

// --- the level-700 records of each step ---------------------------------------------------

class DetectionRecords;

// A row of its own kind, because these tests compare trace texts and not calls. `setup` is a plain
// function pointer, so the lambdas in the table cannot capture anything and work only through the
// fixture they are given.
struct RecordRow {
    const char* name;
    void (*setup)(DetectionRecords&);
    std::vector<std::string> records;
};

// googletest finds this by argument lookup when it prints a parameter. Without it a failing row
// would be shown as the raw bytes of the struct.
void PrintTo(const RecordRow& row, std::ostream* os) {
    *os << row.name;
}

// A separate fixture is needed because the parameter type is part of the base class, and Detection
// is already bound to Row.
class DetectionRecords : public scan_test::ScanFixture<::testing::TestWithParam<RecordRow>> {};

TEST_P(DetectionRecords, NameEveryStep) {
    const RecordRow& row = GetParam();
    row.setup(*this);
    Scan();
    // Only records written at vyn::kTraceInfo are compared, in order and as a complete list. The
    // scan's own result is not looked at here, so a new record at this level in any step has to be
    // added to the rows.
    EXPECT_EQ(tracer().texts(vyn::kTraceInfo), row.records);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DetectionRecords,
    ::testing::Values(
        RecordRow{"BackupCureFailureAndDeletion",
                  [](DetectionRecords& t) {
                      // DoBackup is recorded once, at the detection, although the later deletion
                      // needs a backup too: the handle is reused. OnObjectDeletedInternal is
                      // written before OnObjectScanEndInternal, the same order the host sees.
                      t.settings.actionMask = kActionBackup | kActionCure | kActionDeleteObject;
                      t.detect.SetCurable(1);
                      t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Event("OnCureFailed")});
                  },
                  {"OnObjectScanBeginInternal: a.exe, 0x0", "OnDetect: a.exe", "OnDetectInternal: a.exe",
                   "DoBackup: a.exe", "OnCureFailedInternal: a.exe", "TryToDeleteObject: a.exe",
                   "OnObjectDeletedInternal: a.exe", "OnObjectScanEndInternal: a.exe"}},
        RecordRow{"RefusedCures",
                  [](DetectionRecords& t) {
                      t.settings.actionMask = kActionCure;
                      t.detect2.SetCurable(1);
                      // Three detections take three ways. `detect` is not curable and gets the
                      // first refusal text. detect2 is granted its cure, so no refusal is
                      // recorded, and then fails. The second detect2 is refused because of that
                      // failure, and the text for this case is the one ending in "inner object",
                      // although a.exe is the top-level object.
                      t.engine().Script("a.exe", {steps::Detect(t.detect), steps::Detect(t.detect2),
                                                  steps::Event("OnCureFailed"), steps::Detect(t.detect2)});
                  },
                  {"OnObjectScanBeginInternal: a.exe, 0x0", "OnDetect: a.exe", "OnDetectInternal: a.exe",
                   "ProcessDetect: Can't cure: no action or uncurable detect", "OnDetect: a.exe",
                   "OnDetectInternal: a.exe", "OnCureFailedInternal: a.exe", "OnDetect: a.exe",
                   "OnDetectInternal: a.exe", "ProcessDetect: Can't cure: inner object", "OnCureFailedInternal: a.exe",
                   "OnObjectScanEndInternal: a.exe"}},
        RecordRow{"ContainerDeleted",
                  [](DetectionRecords& t) {
                      t.settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
                      // b is nested without an offer, so the records show its refused deletion and
                      // its end before TryToDeleteContainer names a.exe.
                      t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
                      t.engine().Script("b", {steps::Detect(t.detect)});
                  },
                  {"OnObjectScanBeginInternal: a.exe, 0x0", "OnObjectScanBeginInternal: b, 0x0", "OnDetect: b",
                   "OnDetectInternal: b", "ProcessDetect: Can't cure: no action or uncurable detect",
                   "TryToDeleteObject: b", "OnObjectDeletionFailedInternal: b", "OnObjectScanEndInternal: b",
                   "TryToDeleteContainer: a.exe", "OnContainerDeletedInternal: a.exe",
                   "OnObjectScanEndInternal: a.exe"}},
        RecordRow{"ContainerDeletionFailed",
                  [](DetectionRecords& t) {
                      t.settings.actionMask = kActionDeleteObject | kActionDeleteContainer;
                      // The ban changes a single record against the row before:
                      // TryToDeleteContainer is still written, since the request arrives, but
                      // OnContainerDeletionFailedInternal follows it.
                      t.deletionProhibited = 1;
                      t.engine().Script("a.exe", {steps::Nested({NestedObject{&t.inner, u"b"}})});
                      t.engine().Script("b", {steps::Detect(t.detect)});
                  },
                  {"OnObjectScanBeginInternal: a.exe, 0x0", "OnObjectScanBeginInternal: b, 0x0", "OnDetect: b",
                   "OnDetectInternal: b", "ProcessDetect: Can't cure: no action or uncurable detect",
                   "TryToDeleteObject: b", "OnObjectDeletionFailedInternal: b", "OnObjectScanEndInternal: b",
                   "TryToDeleteContainer: a.exe", "OnContainerDeletionFailedInternal: a.exe",
                   "OnObjectScanEndInternal: a.exe"}}),
    [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

// --- notices, records and lifetimes ------------------------------------------------------

TEST_F(Detection, DeletionNoticesWriteTheirRecordsWithoutCallbacks) {
    // The two groups of notices behave differently without callbacks. The deletion is carried out
    // and recorded, while OnDetectInternal is not written at all. Someone reading a trace cannot
    // take its absence as proof that nothing was detected.
    withCallbacks = false;
    settings.actionMask = kActionDeleteObject;
    DetectInTop();
    EXPECT_EQ(Scan(), vyn::sOk);
    EXPECT_TRUE(log.Contains("a.exe.Delete"));
    EXPECT_TRUE(HasRecord("TryToDeleteObject: a.exe"));
    EXPECT_TRUE(HasRecord("OnObjectDeletedInternal: a.exe"));
    EXPECT_FALSE(HasRecord("OnDetectInternal: a.exe")) << "the scan notices need callbacks";
}

TEST_F(Detection, DetectRecordsNameTheDecision) {
    settings.detectFilterMask = 1;
    excluder.AnswerFor(&top, "a.exe", kExcludedByMethod);
    engine().Script("a.exe", {steps::Detect(detect)});
    EXPECT_EQ(Scan(), vyn::sOk);
    EXPECT_TRUE(HasRecord("OnDetect: a.exe"));
    // The skip decision has a record of its own after "OnDetect: a.exe", so the trace tells an
    // excluded detection from a reported one.
    EXPECT_TRUE(HasRecord("OnDetect: Skip detect"));
}

TEST_F(Detection, BackupWithoutHandleIsAFailedCheckWithUnexpected) {
    settings.actionMask = kActionBackup | kActionCure;
    detect.SetCurable(1);
    backup.AnswerWithoutPointer("Backup");
    DetectInTop();
    EXPECT_EQ(Scan(), vyn::sOk);
    // The record holds the checked expression as it is written in the scanner, so renaming a
    // variable or argument there changes the expected text. The code 0x80000040 replaces the
    // success the double returned, because success without a handle is treated as an error.
    EXPECT_EQ(Checks("io_scanner_top"),
              (std::vector<std::string>{
                  "m_fileBackup->Backup(userContext, objectInfo, backupHandle.Ref())|VYN_SUCCEEDED(_result)|0x80000040"}));
    // The sum is zero only if neither was called, which shows that the missing handle is never
    // used.
    EXPECT_EQ(backup.commits() + backup.rollbacks(), 0u);
}

TEST_F(Detection, NullDeleterIsAFailedCheckWithUnexpected) {
    settings.actionMask = kActionDeleteObject;
    top.HandOutNull(IIODeleter::IID);
    DetectInTop();
    EXPECT_EQ(Scan(), vyn::sOk);
    // The same rule as for the backup handle, but checked in io_scanner_base: a query that
    // succeeds with a null pointer is recorded as failed with 0x80000040. The text again follows
    // the source expression.
    EXPECT_EQ(Checks("io_scanner_base"),
              (std::vector<std::string>{"vyn::query_interface_cast(ioObject, ioDeleter)|VYN_SUCCEEDED(_result)|0x80000040"}));
}

TEST_F(Detection, DeletionProhibitedIsToldToTheHost) {
    settings.actionMask = kActionDeleteObject;
    deletionProhibited = 1;
    DetectInTop();
    EXPECT_EQ(Scan(), vyn::sOk);
    // Every call carried the ban: begin, detect, deletion failed, end.
    EXPECT_EQ(callbacks.prohibited_infos(), 4u);
}

// An engine may keep a nested context and call it after the scan: the
// context is closed by then and touches nothing of the finished scan. It
// holds the scanner that made it, whose end notice therefore waits for the
// engine to let go.
TEST_F(Detection, KeptNestedContextIsClosedAfterTheScan) {
    // The last argument of Nested makes the engine keep the context after the scan. As objects are
    // then still held, the balance is checked at the end of the test, after DropKept().
    engine().Script("a.exe", {steps::Nested({NestedObject{&inner, u"b"}}, avengine::IIOContext::IID, true)});
    EXPECT_EQ(Scan(false), vyn::sOk);
    ASSERT_EQ(engine().kept_contexts().size(), 1u);
    // b's scanner is finished although its context is kept: the context holds a.exe's scanner,
    // which created it, and not that of b. Host notices carry the prefix "host." in the raw log,
    // while Calls() lists them without it.
    EXPECT_TRUE(log.Contains("host.OnObjectScanEnd(b)"));
    // Clearing the log makes the next Calls() show only what the late calls on the context cause.
    log.Clear();

    avengine::IIOContext* kept = engine().kept_contexts()[0];
    // The first call has no settings and fails the argument check with eInvalidArgument. The
    // second has valid arguments, so it gets as far as the test for a running engine and fails
    // there with eUnspecifiedError. The two check records below appear in the same order.
    EXPECT_EQ(kept->ProcessIo(&inner, nullptr), vyn::eInvalidArgument);
    ProcessIoSettings later;
    later.m_objectName.assign(u"late", 4);
    EXPECT_EQ(kept->ProcessIo(&innermost, &later), vyn::eUnspecifiedError);
    EXPECT_EQ(Calls(), std::vector<std::string>{}) << "no host notice from a closed context";
    EXPECT_EQ(Checks("scan_context_nested"),
              (std::vector<std::string>{"ioObject && processIoSettings|bool|0", "m_creator->IsEngineRunning()|bool|0"}));

    engine().DropKept();
    // Letting go of the context releases the last hold on a.exe's scanner, and its end notice is
    // sent only now.
    EXPECT_EQ(Calls(), std::vector<std::string>{kEnd});
    ExpectBalanced();
}

// An engine that keeps an inner scanner past the scan: the scanners above it
// stay alive with it, so its cure failure still reaches the top-level object
// when it finally goes.
TEST_F(Detection, KeptInnerScannerPassesItsCureFailureWhenReleased) {
    settings.actionMask = kActionBackup | kActionCure;
    detect.SetCurable(1);
    // The Keep step comes last, so b's scanner has already noted the failed cure when the engine
    // takes hold of it. While it is held, neither b nor a.exe can send its end notice, and the
    // backup stays unsettled.
    OfferB({steps::Detect(detect), steps::Event("OnCureFailed"), steps::Keep(IInterruptChecker::IID)});
    EXPECT_EQ(Scan(false), vyn::sOk);
    EXPECT_FALSE(log.Contains("host.OnObjectScanEnd(b)"));
    EXPECT_FALSE(log.Contains("host." + kEnd));
    EXPECT_EQ(backup.rollbacks() + backup.commits(), 0u);

    engine().DropKept();
    // b has to go first: its destruction passes the failure up and only then releases a.exe's
    // scanner. In the other order a.exe would settle the backup without knowing of the failure and
    // commit it.
    EXPECT_TRUE(log.InOrder("host.OnObjectScanEnd(b)", "host." + kEnd));
    EXPECT_EQ(backup.rollbacks(), 1u);
    ExpectBalanced();
}

}  // namespace

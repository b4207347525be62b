// The top-level object scanner and the base it shares with the nested one:
// what is skipped before the engine starts, what the engine's callbacks
// answer and report, the time limit, and the lifetimes an engine can stretch.

#include "antimalware/ravel/portico_boot/source/io_scanner_top.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/vtable_slots.h"
#include "tests/portico_boot/scan_fixture.h"

namespace {

using doubles::EngineStep;
namespace steps = doubles::engine_steps;

// What Scan() returns when a filter or the host's begin answer skips the object. A skip decided
// during the engine's run does not end in this value: the rows below expect kCancelled for it.
constexpr vyn::result_t kSkip = 0x22200001;
constexpr vyn::result_t kCancelled = vyn::eOperationCanceled;

// These strings are built at start-up in the order they stand in the file, so they have to stay
// above the row arrays that copy them. They carry no "host." prefix, while a search in the raw log
// needs it, as in "host." + kEnd.
const std::string kBegin = "OnObjectScanBegin(a.exe)";
const std::string kEnd = "OnObjectScanEnd(a.exe)";
// A row whose list lacks this entry also proves that no engine context was asked for, because the
// whole list is compared.
const std::string kCreate = "avengine.CreateObject";
const std::string kProcess = "avengine.ProcessIo(a.exe)";

// Builds the entry for one scripted engine step with the answer it got, as eight hex digits: an
// answer of 7 is expected as "0x00000007". The entry follows the host calls the step caused, so
// GetClientAction stands before the CheckInterrupted that asked for it.
std::string Step(const std::string& step, const std::string& answer) {
    return "avengine.a.exe:" + step + "=" + answer;
}

using scan_test::AdvanceClock;

// Declared ahead to break a circle: Row needs the fixture's name for its setup function, and the
// fixture needs Row as its parameter type.
class TopScan;
using Row = scan_test::ScanRow<TopScan>;

class TopScan : public scan_test::ScanFixture<::testing::TestWithParam<Row>> {};

// Setup has to run before Scan(), since it fills the settings, scripts and answers that the scan
// reads. The full call list is compared in order, so an extra host call or a swapped pair fails a
// row even when the result is right.
TEST_P(TopScan, AnswersAndCallsAsScripted) {
    const Row& row = GetParam();
    row.setup(*this);
    EXPECT_EQ(Scan(), row.result);
    EXPECT_EQ(Calls(), row.calls);
}

// --- before the engine starts: the begin answer and the filters ---------------

const Row kBeforeEngine[] = {
    {"NoFilterScans",
     [](TopScan& t) {
         // The row leaves the filter settings alone and scripts one event, to show that a plain
         // OnObjectCheck is answered with 0 and causes no call to the host.
         t.engine().Script("a.exe", {steps::Event("OnObjectCheck")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, Step("OnObjectCheck", "0x00000000"), kEnd}},
    {"HostSkipsAtBegin", [](TopScan& t) { t.callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000001); }, kSkip,
     {kBegin, "OnObjectSkipped(a.exe,5)", kEnd}},
    {"HostCancelsAtBegin", [](TopScan& t) { t.callbacks.Answer("OnObjectScanBegin(a.exe)", 0x20000002); },
     kCancelled, {kBegin, "OnObjectSkipped(a.exe,5)", kEnd}},
    // A failed begin answer is no reason to scan the object unfiltered.
    {"HostFailureAtBeginKeepsFilters",
     [](TopScan& t) {
         t.callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::eInvalidArgument);
         // The limit of 1000 lies above the object's size, so the size filter lets it pass and the
         // exclusion filter gets its turn. The notice therefore carries reason 4, not the 2 of a
         // size skip.
         t.settings.filterMask = FilterOptions::BySize | FilterOptions::ByExclusions;
         t.settings.sizeLimit = 1000;
         t.files.Exclude(u"a.exe");
     },
     kSkip, {kBegin, "files.MatchExclude(a.exe,ods)", "OnObjectSkipped(a.exe,4)", kEnd}},
    {"HostFailureAtBeginScansWhenNoFilterHits",
     [](TopScan& t) {
         t.callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::eInvalidArgument);
         t.settings.filterMask = FilterOptions::BySize;
         t.settings.sizeLimit = 101;
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"SizeEqualToLimitSkips",
     [](TopScan& t) {
         // The limit is inclusive: the object counts 100, so a limit of 100 skips it with reason
         // 2, and the next row's limit of 101 lets it through. A plain "greater than" would break
         // this row.
         t.settings.filterMask = FilterOptions::BySize;
         t.settings.sizeLimit = 100;
     },
     kSkip, {kBegin, "OnObjectSkipped(a.exe,2)", kEnd}},
    {"SizeBelowLimitScans",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::BySize;
         t.settings.sizeLimit = 101;
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"LimitZeroSkipsAnEmptyObject",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::BySize;
         // The limit keeps its default here, and an empty object still meets it, as 0 is not below
         // 0.
         t.top.SetSize(0);
     },
     kSkip, {kBegin, "OnObjectSkipped(a.exe,2)", kEnd}},
    {"UnreadableSizeScans",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::BySize;
         // The size filter needs a size to judge. When GetSize fails, the filter does not hit and
         // the object goes on to the engine.
         t.top.Answer("GetSize", vyn::eAccessDenied);
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"ExcludedNameSkips",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         t.files.Exclude(u"a.exe");
     },
     kSkip, {kBegin, "files.MatchExclude(a.exe,ods)", "OnObjectSkipped(a.exe,4)", kEnd}},
    {"FailingMatcherScans",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         // The name is excluded all the same, so only the matcher's failure can explain why the
         // object is scanned. The query itself still shows up in the call list.
         t.files.Exclude(u"a.exe");
         t.files.Answer("MatchExclude", vyn::eUnspecifiedError);
     },
     vyn::sOk, {kBegin, "files.MatchExclude(a.exe,ods)", kCreate, kProcess, kEnd}},
    // A matcher handed out as null with success is no matcher.
    {"MatcherWithoutPointerScans",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         // Replaces the locator's answer for this one interface with success and a null pointer.
         // Code that tested the result alone would go on to call through null.
         t.host.services.locator.Handle(exclude::files::IFileMatcher::IID, [](std::uint64_t, void** out) {
             *out = nullptr;
             return vyn::sOk;
         });
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"MissingMatcherScans",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         // With no matcher to be had the filter cannot hit, so the object is scanned and no
         // MatchExclude call appears.
         t.host.services.locator.Refuse(exclude::files::IFileMatcher::IID, vyn::eNotFound);
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"EmptyNameIsNeverExcluded",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByExclusions;
         t.objectName = u"";
         // The empty name is put on the exclusion list to make a match possible. The list of calls
         // has no MatchExclude, so the query is dropped before it reaches the matcher. The entries
         // are spelled out because kBegin and its companions contain a.exe.
         t.files.Exclude(u"");
     },
     vyn::sOk, {"OnObjectScanBegin()", kCreate, "avengine.ProcessIo()", "OnObjectScanEnd()"}},
    {"SizeWinsOverExclusions",
     [](TopScan& t) {
         // Both filters would hit. Size is tried first and ends the search, so the matcher is
         // never asked and the host hears one reason, 2.
         t.settings.filterMask = FilterOptions::BySize | FilterOptions::ByExclusions;
         t.files.Exclude(u"a.exe");
     },
     kSkip, {kBegin, "OnObjectSkipped(a.exe,2)", kEnd}},
    {"FilterMaskZeroTriesNoFilter",
     [](TopScan& t) {
         t.settings.filterMask = 0;
         t.files.Exclude(u"a.exe");
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"TimeLimitIsNotTestedBeforeTheEngine",
     [](TopScan& t) {
         // The limit is 0 and the clock has moved, yet no notice with reason 3 appears: the
         // filters that run ahead of the engine leave time out. The size filter is on with a limit
         // that does not hit, so that the filter pass has something to do.
         t.settings.filterMask = FilterOptions::ByTimeLimit | FilterOptions::BySize;
         t.settings.sizeLimit = 101;
         t.settings.timeLimit = 0;
         t.firmware.AdvanceClock(1000);
     },
     vyn::sOk, {kBegin, kCreate, kProcess, kEnd}},
    {"WithoutCallbacksTheHostHearsNothing",
     [](TopScan& t) {
         // Without callbacks the skip is still decided and returned; only the begin, skip and end
         // notices fall away, which leaves the call list empty.
         t.withCallbacks = false;
         t.settings.filterMask = FilterOptions::BySize;
     },
     kSkip, {}},
};
INSTANTIATE_TEST_SUITE_P(BeforeEngine, TopScan, ::testing::ValuesIn(kBeforeEngine), scan_test::RowName<Row>);

// --- the engine's callbacks ------------------------------------------------------------

const Row kEngineEvents[] = {
    {"ProcessingErrorIsTranslated",
     [](TopScan& t) { t.engine().Script("a.exe", {steps::Event("OnProcessingError", 0x22200002)}); },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnProcessingError(a.exe,0x20000003)", "OnObjectSkipped(a.exe,1)",
      Step("OnProcessingError", "0x00000000"), kEnd}},
    // The failure events bypass the once-only skip notice.
    {"EveryFailureEventReportsReasonOne",
     [](TopScan& t) {
         // Each event yields a pair, first the error with its own code, then a skip with reason 1.
         // The pair comes twice here, whereas a skip reported by the engine is passed on once per
         // object.
         t.engine().Script("a.exe", {steps::Event("OnProcessingFailure2"), steps::Event("OnProcessingFailure4")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnProcessingError(a.exe,0xa0000002)", "OnObjectSkipped(a.exe,1)",
      Step("OnProcessingFailure2", "0x00000000"), "OnProcessingError(a.exe,0xa0000004)",
      "OnObjectSkipped(a.exe,1)", Step("OnProcessingFailure4", "0x00000000"), kEnd}},
    {"EngineSkipIsReportedOnce",
     [](TopScan& t) {
         // The second event is answered with 0 like the first, so the engine sees no difference;
         // only the host's notice is held back.
         t.engine().Script("a.exe",
                           {steps::Event("OnObjectSkippedByEngine"), steps::Event("OnObjectSkippedByEngine")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnObjectSkipped(a.exe,6)", Step("OnObjectSkippedByEngine", "0x00000000"),
      Step("OnObjectSkippedByEngine", "0x00000000"), kEnd}},
    {"RefusedNestedOfferGoesBackToTheEngine",
     [](TopScan& t) {
         // The host's 0x20000001 reaches the engine as it is. It refuses the nested object alone:
         // the outer scan is not cancelled and still returns success.
         t.callbacks.Answer("OnNestedObjectOffered(a.exe)", 0x20000001);
         t.engine().Script("a.exe", {steps::Event("OnNestedObjectOffered", 42)});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnNestedObjectOffered(a.exe,42)", Step("OnNestedObjectOffered", "0x20000001"),
      kEnd}},
    {"ObjectNoticeAnswerIsTheHosts",
     [](TopScan& t) {
         // The answer 7 has no special meaning to the scanner and comes back unchanged.
         // OnIgnoredNotice, by contrast, is answered with 0 and never reaches the host.
         t.callbacks.Answer("OnObjectNotice(a.exe)", 7);
         t.engine().Script("a.exe", {steps::Event("OnObjectNotice", 42), steps::Event("OnIgnoredNotice")});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "OnObjectNotice(a.exe,42)", Step("OnObjectNotice", "0x00000007"),
      Step("OnIgnoredNotice", "0x00000000"), kEnd}},
    {"ClientActionGoOn", [](TopScan& t) { t.engine().Script("a.exe", {steps::CheckInterrupted()}); }, vyn::sOk,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", Step("CheckInterrupted", "0x00000000"), kEnd}},
    {"ClientActionSkip",
     [](TopScan& t) {
         // The same code given at begin makes Scan() return kSkip. Given during the engine's run
         // it stops the engine and the scan ends as kCancelled, with reason 5 in both cases.
         t.callbacks.Answer("GetClientAction(a.exe)", 0x20000001);
         t.engine().Script("a.exe", {steps::CheckInterrupted()});
     },
     kCancelled,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnObjectSkipped(a.exe,5)",
      Step("CheckInterrupted", "0x80000051"), kEnd}},
    {"ClientActionFailureStopsWithoutSkipNotice",
     [](TopScan& t) {
         // The engine is stopped as it is for a skip, but the host made no decision that could be
         // reported, so no notice with reason 5 is expected.
         t.callbacks.Answer("GetClientAction(a.exe)", vyn::eInvalidArgument);
         t.engine().Script("a.exe", {steps::CheckInterrupted()});
     },
     kCancelled, {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", Step("CheckInterrupted", "0x80000051"), kEnd}},
    // After a cancel every question answers cancelled without the host.
    {"CancelledScanAnswersEveryEventCancelled",
     [](TopScan& t) {
         t.callbacks.Answer("GetClientAction(a.exe)", 0x20000002);
         // Passing false lets the script carry on after a stop answer, which is what makes the
         // later steps observable. The host is heard once, at the first check; the notice, the
         // nested offer and the detection that follow cause no host call at all.
         t.engine().Script("a.exe", {steps::CheckInterrupted(false), steps::Event("OnProcessingStep"),
                                     steps::Event("OnNestedObjectAnnounced"), steps::Event("OnObjectNotice", 1),
                                     steps::Event("OnNestedObjectOffered", 1), steps::Detect(t.detect),
                                     steps::CheckInterrupted(false), steps::Event("OnObjectCheck")});
     },
     kCancelled,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnObjectSkipped(a.exe,5)",
      Step("CheckInterrupted", "0x80000051"), Step("OnProcessingStep", "0x80000051"),
      Step("OnNestedObjectAnnounced", "0x80000051"), Step("OnObjectNotice", "0x80000051"),
      Step("OnNestedObjectOffered", "0x80000051"), Step("OnDetect(detect)", "0x80000051"),
      Step("CheckInterrupted", "0x80000051"), Step("OnObjectCheck", "0x80000051"), kEnd}},
    // The engine's own answer stands when the scan was not cancelled.
    {"EngineFailureNarrowsToUnspecified",
     [](TopScan& t) { t.engine().Answer("ProcessIo(a.exe)", vyn::eOutOfMemory); }, vyn::eUnspecifiedError,
     {kBegin, kCreate, kProcess, kEnd}},
    {"EngineCreateFailureNarrowsToUnspecified",
     [](TopScan& t) { t.engine().Answer("CreateObject", vyn::eNotSupported); }, vyn::eUnspecifiedError,
     {kBegin, kCreate, kEnd}},
    // An engine that claims a context but hands none out has given nothing to run.
    {"EngineContextWithoutPointerFails",
     [](TopScan& t) { t.engine().AnswerWithoutPointer("CreateObject"); }, vyn::eUnspecifiedError,
     {kBegin, kCreate, kEnd}},
    {"WithoutEngineTheScanFails", [](TopScan& t) { t.withEngine = false; }, vyn::eUnspecifiedError,
     {kBegin, kEnd}},
};
INSTANTIATE_TEST_SUITE_P(EngineEvents, TopScan, ::testing::ValuesIn(kEngineEvents), scan_test::RowName<Row>);

// --- the time limit --------------------------------------------------------------------

const Row kTimeLimit[] = {
    // Once passed, the limit stays passed for the object: an engine that goes
    // on after the first stop is stopped at every later check, told once.
    {"PassedLimitStopsEveryLaterCheck",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByTimeLimit;
         // A limit of 1 is passed once the clock has moved by 10000, and not yet at 9999 as the
         // next row shows. The second check has no GetClientAction entry, so the time limit is
         // tested before the host is asked. Scan() still returns success, since stopping for time
         // does not cancel the scan and the scripted engine ran to its end.
         t.settings.timeLimit = 1;
         t.engine().Script("a.exe", {steps::CheckInterrupted(false), AdvanceClock(t.firmware, 10000),
                                     steps::CheckInterrupted(false), steps::CheckInterrupted(false)});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", Step("CheckInterrupted", "0x00000000"),
      Step("AdvanceClock", "0x00000000"), "OnObjectSkipped(a.exe,3)", Step("CheckInterrupted", "0x80000051"),
      Step("CheckInterrupted", "0x80000051"), kEnd}},
    {"LimitNotReachedGoesOn",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByTimeLimit;
         t.settings.timeLimit = 1;
         // One clock unit short of the limit: the check gets past the time test and asks the host,
         // which lets the engine go on.
         t.engine().Script("a.exe", {AdvanceClock(t.firmware, 9999), steps::CheckInterrupted()});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, Step("AdvanceClock", "0x00000000"), "GetClientAction(a.exe)",
      Step("CheckInterrupted", "0x00000000"), kEnd}},
    {"LimitWithoutItsFilterBitIsNoLimit",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::BySize;
         t.settings.sizeLimit = 101;
         // A limit of 0 would stop the engine after the clock's advance if it were in force.
         // Without the ByTimeLimit bit the value is not looked at.
         t.settings.timeLimit = 0;
         t.engine().Script("a.exe", {AdvanceClock(t.firmware, 10), steps::CheckInterrupted()});
     },
     vyn::sOk,
     {kBegin, kCreate, kProcess, Step("AdvanceClock", "0x00000000"), "GetClientAction(a.exe)",
      Step("CheckInterrupted", "0x00000000"), kEnd}},
    // Cancellation is asked before the time limit.
    {"CancellationComesBeforeTheTimeLimit",
     [](TopScan& t) {
         t.settings.filterMask = FilterOptions::ByTimeLimit;
         t.settings.timeLimit = 0;
         t.callbacks.Answer("GetClientAction(a.exe)", 0x20000002);
         // At the first check the clock has not moved, so even a limit of 0 is not passed and the
         // host can cancel. At the second check both conditions hold, and the missing reason 3
         // shows that the cancellation answered first.
         t.engine().Script("a.exe", {steps::CheckInterrupted(false), AdvanceClock(t.firmware, 10),
                                     steps::CheckInterrupted(false)});
     },
     kCancelled,
     {kBegin, kCreate, kProcess, "GetClientAction(a.exe)", "OnObjectSkipped(a.exe,5)",
      Step("CheckInterrupted", "0x80000051"), Step("AdvanceClock", "0x00000000"),
      Step("CheckInterrupted", "0x80000051"), kEnd}},
};
INSTANTIATE_TEST_SUITE_P(TimeLimit, TopScan, ::testing::ValuesIn(kTimeLimit), scan_test::RowName<Row>);

// --- what the rows do not show ----------------------------------------------------------

class TopScanner : public scan_test::ScanFixture<> {};

TEST_F(TopScanner, HostFailureAtBeginIsTracedOnceAndNotPassedOn) {
    callbacks.Answer("OnObjectScanBegin(a.exe)", vyn::eInvalidArgument);
    settings.filterMask = FilterOptions::BySize;
    EXPECT_EQ(Scan(), kSkip);
    // A record reads as the checked expression, the test applied and the value found. The strings
    // quote the scanner's own expressions, so rewording such a check means changing them here. The
    // failure is recorded once, and the result that follows is the size filter's skip, not the
    // host's error.
    EXPECT_EQ(Checks("io_scanner_base"),
              (std::vector<std::string>{"actionResult|VYN_SUCCEEDED(_result)|0x80000046",
                                        "ShouldObjectBeSkippedBeforeScan()|((vyn::sFalse) == _result)|0x22200001"}));
    EXPECT_EQ(Checks("io_scanner_top"),
              (std::vector<std::string>{"!ShouldObjectBeSkipped(allowedFilters)|bool|0"}));
}

TEST_F(TopScanner, PassedTimeLimitWritesItsRecordAtEveryStopButOneNotice) {
    settings.filterMask = FilterOptions::ByTimeLimit;
    settings.timeLimit = 0;
    engine().Script("a.exe", {AdvanceClock(firmware, 1), steps::CheckInterrupted(false),
                              steps::CheckInterrupted(false), steps::CheckInterrupted(false)});
    EXPECT_EQ(Scan(), vyn::sOk);
    const std::string stop = "!ShouldObjectBeSkipped(FilterOptions::exclude_methods::ByTimeLimit)|bool|0";
    // Three checks after the limit give three records but one notice: the trace is written at each
    // stop, while the notice is guarded for the whole object.
    EXPECT_EQ(Checks("io_scanner_base"), (std::vector<std::string>{stop, stop, stop}));
    EXPECT_EQ(log.Count("host.OnObjectSkipped(a.exe,3)"), 1u);
    // Counted after the scan, when the scanner is gone, so an event that its cleanup left open
    // would show up here.
    EXPECT_EQ(firmware.LiveEvents(), 0u) << "the scanner closes its timer";
}

TEST_F(TopScanner, NoTimerWithoutTheTimeFilter) {
    settings.filterMask = FilterOptions::BySize | FilterOptions::ByExclusions;
    settings.sizeLimit = 1000;
    EXPECT_EQ(Scan(), vyn::sOk);
    // Counts events ever created, not those still open, so a timer that was opened and closed
    // again would fail this too.
    EXPECT_EQ(firmware.EventsCreated(), 0u);
}

TEST_F(TopScanner, SuccessWithoutAPointerIsAFailedStep) {
    engine().AnswerWithoutPointer("CreateObject");
    EXPECT_EQ(Scan(), vyn::eUnspecifiedError);
    // The engine reports success here, yet the step is recorded as failed with 0x80000040. The
    // null pointer is turned into an error before the common check sees it.
    EXPECT_EQ(Checks("io_scanner_base"),
              (std::vector<std::string>{
                  "avengine::CreateContext(m_scanContext.avEngine, customSl.get(), m_contextPb, "
                  "engineContext.Ref())|VYN_SUCCEEDED(_result)|0x80000040"}));
}

TEST_F(TopScanner, MissingMatcherIsTracedAndScanned) {
    settings.filterMask = FilterOptions::ByExclusions;
    host.services.locator.Refuse(exclude::files::IFileMatcher::IID, vyn::eNotFound);
    EXPECT_EQ(Scan(), vyn::sOk);
    // A missing matcher does not change the scan's result, so this record is the sole sign that
    // the exclusion filter was requested and could not run.
    EXPECT_EQ(Checks("io_scanner_base"),
              (std::vector<std::string>{
                  "VYN_SUCCEEDED(vyn::GetInterface(GetServiceLocator(), fileMatcher.Ref()))|bool|0"}));
}

// The matcher is asked about the object's name alone, for the host's user.
TEST_F(TopScanner, ExclusionQueryIsTheNameWithoutVerdictForTheUser) {
    settings.filterMask = FilterOptions::ByExclusions;
    EXPECT_EQ(Scan(), vyn::sOk);
    EXPECT_TRUE(log.Contains("files.MatchExclude(a.exe,ods)"));
    EXPECT_EQ(files.queries_with_verdict(), 0u);
    // Compares addresses, so it is the very object the host supplied that must arrive, not an
    // equal one.
    EXPECT_EQ(files.last_user_context(), static_cast<vyn::IObject*>(&userContext));
}

TEST_F(TopScanner, EmptyNameIsAnInvalidQueryNeverAsked) {
    settings.filterMask = FilterOptions::ByExclusions;
    objectName = u"";
    files.Exclude(u"");
    EXPECT_EQ(Scan(), vyn::sOk);
    EXPECT_FALSE(log.Contains("files.MatchExclude(,ods)"));
    // Names the place where the empty name is stopped: the query's own validity test fails, and
    // that is recorded although the scan succeeds.
    EXPECT_EQ(Checks("io_scanner_base"), (std::vector<std::string>{"excludeMatchParams.is_valid()|bool|0"}));
}

// A host that fails to answer the interrupt check stops the engine: the
// failure answers 1, which the check does not take for going on.
TEST_F(TopScanner, HostFailureToTheClientActionIsTracedThenStops) {
    callbacks.Answer("GetClientAction(a.exe)", vyn::eInvalidArgument);
    engine().Script("a.exe", {steps::CheckInterrupted()});
    EXPECT_EQ(Scan(), kCancelled);
    EXPECT_EQ(Checks("io_scanner_base"),
              (std::vector<std::string>{"actionResult|VYN_SUCCEEDED(_result)|0x80000046",
                                        "ProcessClientAction(result)|((vyn::sOk) == _result)|0x00000001"}));
    // The engine was stopped, but the scan's flag is untouched. Only an answer from the host that
    // ends the scan may clear it, as the next test shows.
    EXPECT_TRUE(flag->IsActive()) << "a host failure cancels nothing";
}

TEST_F(TopScanner, CancelledScanStaysCancelled) {
    callbacks.Answer("GetClientAction(a.exe)", 0x20000002);
    engine().Script("a.exe", {steps::CheckInterrupted()});
    EXPECT_EQ(Scan(), kCancelled);
    // The flag belongs to the test and is read after the scan has ended, so the cancellation has
    // to be kept in the shared flag and not just in the scanner.
    EXPECT_FALSE(flag->IsActive());
}

TEST_F(TopScanner, HostAndEngineSeeTheOptionsOfTheSettings) {
    // The values differ from field to field, so two options that got mixed up on the way would be
    // noticed. The second argument is the length, 12 characters.
    settings.scanOptions.objectName.assign(u"options-name", 12);
    settings.scanOptions.objectType = 3;
    settings.scanOptions.option2 = 2;
    settings.scanOptions.option6 = 6;
    settings.scanOptions.option7 = 7;
    settings.scanOptions.option10 = 10;
    // Filled from within ProcessIo and read after the scan. The step holds it by reference, so it
    // has to be declared before the script and outlive Scan().
    ProcessIoSettings seen;
    engine().Script("a.exe", {EngineStep{"Capture", [&seen](doubles::EngineRun& run) -> vyn::result_t {
                                             seen.m_objectName = run.settings->m_objectName;
                                             seen.m_objectType = run.settings->m_objectType;
                                             seen.m_option6 = run.settings->m_option6;
                                             seen.m_option7 = run.settings->m_option7;
                                             seen.m_option10 = run.settings->m_option10;
                                             return vyn::sOk;
                                         }}});
    EXPECT_EQ(Scan(), vyn::sOk);

    // The host's record is filed under the object's own name, a.exe, while the name from the
    // options travels beside it as a separate value.
    const auto& begin = callbacks.begins().at("a.exe");
    EXPECT_EQ(begin.optionsName, u"options-name");
    EXPECT_EQ(begin.objectType, 3u);
    EXPECT_EQ(begin.option2, 2u);
    EXPECT_EQ(begin.option6, 6u);
    EXPECT_EQ(begin.option7, 7u);
    EXPECT_EQ(begin.option10, 10u);
    EXPECT_EQ(begin.properties, static_cast<vyn::IPropertyBag*>(&bag));
    EXPECT_TRUE(HasRecord("OnObjectScanBeginInternal: a.exe, 0x3")) << ::testing::PrintToString(tracer().texts());

    // The engine gets the object's own name in place of the options' one.
    EXPECT_EQ(std::u16string(seen.m_objectName.data(), seen.m_objectName.size()), u"a.exe");
    EXPECT_EQ(seen.m_objectType, 3u);
    EXPECT_EQ(seen.m_option6, 6u);
    EXPECT_EQ(seen.m_option7, 7u);
    EXPECT_EQ(seen.m_option10, 10u);
}

TEST_F(TopScanner, ContextCopiesTheOptionsName) {
    // The name's 36 characters are meant to exceed the string's built-in storage, so the copy
    // needs a buffer of its own.
    settings.scanOptions.objectName.assign(u"a name longer than the inline buffer", 36);
    vyn::objptr_t<ScanContext> context(
        new ScanContext(settings, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &userContext));
    // Different addresses with equal text prove a deep copy. With a shared buffer, the context
    // would depend on the caller's settings staying alive.
    EXPECT_NE(context->scanSettings.scanOptions.objectName.data(), settings.scanOptions.objectName.data());
    EXPECT_TRUE(context->scanSettings.scanOptions.objectName == settings.scanOptions.objectName);
    EXPECT_EQ(context->deletionProhibited, 1u);
    // The context holds exactly one reference to the user context for as long as it lives.
    // Dropping the last pointer to it must bring the count back to 0; a higher count would mean a
    // leak.
    EXPECT_EQ(userContext.references(), 1u);
    context = nullptr;
    EXPECT_EQ(userContext.references(), 0u);
}

TEST_F(TopScanner, ScanCallbacksAreSkippedButTheSkipIsStillOnce) {
    withCallbacks = false;
    // The first event marks the notice as sent although nobody is there to receive it. Only the
    // second one fails the check, hence a single record for two events.
    engine().Script("a.exe", {steps::Event("OnObjectSkippedByEngine"), steps::Event("OnObjectSkippedByEngine")});
    EXPECT_EQ(Scan(), vyn::sOk);
    EXPECT_EQ(Checks("io_scanner_base"), (std::vector<std::string>{"!m_objectSkippedNotificationWasSent|bool|0"}));
}

// An engine may keep the scanner's interfaces after the scan: the scanner then
// outlives the session, and its destructor must still find the context, the
// host's callbacks and its user context.
TEST_F(TopScanner, EngineKeepingTheScannerPastTheScanStaysSafe) {
    // The order matters: the kept objects are read by index below, and the cast of kept(0) holds
    // only while the interrupt checker is kept first. The other interface comes from the service
    // locator.
    engine().Script("a.exe", {steps::Keep(IInterruptChecker::IID), steps::Keep(IPasswordManager::IID)});
    EXPECT_EQ(Scan(false), vyn::sOk);
    ASSERT_EQ(engine().kept_objects(), 2u);
    // The end notice is sent when the scanner is destroyed, not when Scan() returns, so its
    // absence proves that the scanner is still alive.
    EXPECT_FALSE(log.Contains("host." + kEnd)) << "the scanner lives on with the engine";

    // The kept check still reads the scan's flag and asks the host.
    auto* checker = static_cast<IInterruptChecker*>(engine().kept(0));
    EXPECT_EQ(checker->CheckInterrupted(), vyn::sOk);
    EXPECT_TRUE(log.Contains("host.GetClientAction(a.exe)"));

    // Releasing the kept interfaces drops the last references, which runs the scanner's destructor
    // and with it the end notice. The balance can only be checked after this, as references are
    // still out until then.
    engine().DropKept();
    EXPECT_TRUE(log.Contains("host." + kEnd));
    ExpectBalanced();
}

// --- the scanner as the engine sees it ---------------------------------------------------

TEST_F(TopScanner, AnswersItsFiveInterfacesAndNoOther) {
    vyn::objptr_t<IoScannerTop> scanner = MakeScanner();
    // Six ids for five interfaces: 0 asks for the base object itself.
    const vyn::iid_t ids[] = {0, IIOContextFactory::IID, IInterruptChecker::IID, IIOProcessingEvents::IID,
                              IIOProcessingEvents2::IID, IDetectHandler::IID};
    for (vyn::iid_t id : ids) {
        void* out = nullptr;
        EXPECT_EQ(scanner->QueryInterface(id, &out), vyn::sOk) << doubles::Hex(id);
        ASSERT_NE(out, nullptr);
        // Each successful query adds a reference that the caller owns. Without this release the
        // scanner would outlive the test.
        static_cast<vyn::IObject*>(out)->Release();
    }
    void* primary = nullptr;
    scanner->QueryInterface(0, &primary);
    // The scanner has several interface bases, and each may sit at another address. Id 0 has to
    // yield the one of IIOContextFactory; both sides are compared as plain addresses because a
    // cast between the bases can shift the pointer.
    EXPECT_EQ(primary, static_cast<void*>(static_cast<IIOContextFactory*>(scanner.Get())));
    static_cast<vyn::IObject*>(primary)->Release();

    // The password manager is the locator's, never the scanner's.
    void* left = &left;
    EXPECT_EQ(scanner->QueryInterface(IPasswordManager::IID, &left), vyn::eInterfaceNotSupported);
    EXPECT_EQ(left, &left) << "an internal object leaves the out pointer as it was";
}

// The engines call these by slot.
TEST(ScannerInterfaceSlots, FollowTheEnginesOrder) {
    using doubles::SlotOf;
    // Counting starts at 3 because the inherited base methods take the slots before it. Inserting
    // or moving a virtual method shifts those behind it, and an engine calling by slot would then
    // land in the wrong method without any build error.
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnObjectCheck), 3u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnNestedObjectOffered), 4u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnProcessingStep), 5u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnProcessingFailure2), 6u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnProcessingFailure3), 7u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnProcessingFailure4), 8u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnProcessingError), 9u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnObjectCured), 10u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnCureFailed), 11u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents::OnObjectSkippedByEngine), 12u);
    // A separate interface has its own table, so the count starts at 3 again.
    EXPECT_EQ(SlotOf(&IIOProcessingEvents2::OnObjectNotice), 3u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents2::OnNestedObjectAnnounced), 4u);
    EXPECT_EQ(SlotOf(&IIOProcessingEvents2::OnIgnoredNotice), 5u);
    EXPECT_EQ(SlotOf(&IDetectHandler::OnDetect), 3u);
}

// --- the translation of the engine's processing codes ----------------------------------

struct TranslationRow {
    vyn::result_t engine;
    vyn::result_t host;
    // True when the translation is expected to leave one trace record, which in the table is the
    // case for an unlisted failure code alone.
    bool traced;
};

class ProcessingCodeTranslation : public doubles::HostEngineFixture<::testing::TestWithParam<TranslationRow>> {};

TEST_P(ProcessingCodeTranslation, ReportsTheHostsCode) {
    const TranslationRow& row = GetParam();
    // Called on the class with just a tracer, so the table can be tested without a scanner, an
    // object or an engine.
    EXPECT_EQ(IoScannerBase::TranslateProcessingCode(&tracer(), row.engine), row.host) << doubles::Hex(row.engine);
    EXPECT_EQ(tracer().checks().size(), row.traced ? 1u : 0u);
}

// For example, 0x22200002 becomes 0x20000003, the code the host receives in the
// ProcessingErrorIsTranslated row. Unlisted codes split by kind: the success 0x22200004 becomes 0
// silently, while the failure 0xa2200099 falls back to 0xa0000001 and is traced. 0xa2210001 looks
// similar but belongs to another facility, so it stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessingCodeTranslation,
    ::testing::Values(TranslationRow{0x22200001, 0x20000001, false}, TranslationRow{0x22200002, 0x20000003, false},
                      TranslationRow{0x22200003, 0x20000001, false}, TranslationRow{0x22200005, 0x20000001, false},
                      TranslationRow{0x22200006, 0, false}, TranslationRow{0xa2200011, 0xa0000006, false},
                      TranslationRow{0xa2200012, 0xa0000007, false}, TranslationRow{0xa2200013, 0xa0000007, false},
                      TranslationRow{0xa2200020, 0xa0000001, false}, TranslationRow{0xa2200030, 0xa0000001, false},
                      TranslationRow{0xa2200031, 0xa0000004, false}, TranslationRow{0xa22000c5, 0xa0000001, false},
                      TranslationRow{0xa22000fd, 0x80000041, false},
                      // Codes of the facility the table does not list.
                      TranslationRow{0x22200004, 0, false}, TranslationRow{0xa2200099, 0xa0000001, true},
                      // Other facilities pass unchanged.
                      TranslationRow{0, 0, false}, TranslationRow{0x80000041, 0x80000041, false},
                      TranslationRow{0x20000001, 0x20000001, false}, TranslationRow{0xa2210001, 0xa2210001, false}));

}  // namespace

// Every allocation of the module's public operations failed once. Each
// operation runs first to count its allocations from the host's allocator,
// from the module's own operator new (objects, the property bag's entries)
// and from the C heap (the framework's strings and vectors made without an
// allocator), then once per allocation with that one failing, each time over
// fresh doubles. Every run must end in one of the operation's defined
// answers, with no exception out of it, the live-object count and the host's
// allocator back where they started and no reference left on any double.
//
// The module's operator new and malloc calls reach vyn_sweep_module_new and
// vyn_sweep_module_malloc below (the build links copies of its libraries so
// redirected), so the doubles' own allocations are neither counted nor
// failed. The simulated firmware's pool plays no part here: the module's
// scanners do not allocate from it.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/boot_sectors_scanner_impl.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "antimalware/ravel/portico_boot/source/multi_cleanup_impl.h"
#include "antimalware/ravel/portico_boot/source/scan_engine.h"
#include "antimalware/ravel/portico_boot/source/scan_session_impl.h"
#include "antimalware/ravel/portico_boot/source/startup_scanner_impl.h"
#include "ravel/exclude/file_exclusion.h"
#include "ravel/exclude/pup_exclusion.h"
#include "ravel/exclude/signature_exclusion.h"
#include "ravel/exclude/trusted_apps.h"
#include "tests/doubles/anti_rootkit_scans.h"
#include "tests/doubles/cleanup_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/scan_session_double.h"
#include "tests/doubles/scanner_callbacks_doubles.h"
#include "tests/reliability/worlds.h"
#include "tests/doubles/framework_text.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/property_bag.h"

namespace {

// Tests run on one thread; plain counters are enough.
std::size_t g_moduleNews = 0;       // the module's operator new calls so far
// Holds an absolute call number, compared for equality after g_moduleNews is raised. The first
// call is therefore number 1, and 0 matches no call. Once the counter has passed the number, later
// calls succeed again, so one setting fails one allocation.
std::size_t g_failingNew = 0;       // the call number that fails; 0 = none
// Kept apart from the call counter so that a Window can tell a failure that was really handed out
// from one that was merely planned.
std::size_t g_failedNews = 0;       // failures handed out so far

}  // namespace

// The module's operator new. A block goes back through the ordinary operator
// delete, so it comes from the ordinary operator new.
extern "C" void* vyn_sweep_module_new(std::size_t size) {
    // The count goes up before the comparison and also for the failing call, so a failed call has
    // a number like any other and the numbering matches that of the counting run.
    ++g_moduleNews;
    if (g_moduleNews == g_failingNew) {
        // Counted before the throw: the operation may catch the exception and go on, and this
        // counter is then the trace that the failure took place.
        ++g_failedNews;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}

// The same three counters for the C heap. They are separate from those of operator new because a
// plan names one source, and a number valid for one would point at an unrelated call of the other.
std::size_t g_moduleMallocs = 0;
std::size_t g_failingMalloc = 0;
std::size_t g_failedMallocs = 0;

// The module's C heap; its blocks go back through the ordinary free.
extern "C" void* vyn_sweep_module_malloc(std::size_t size) {
    ++g_moduleMallocs;
    if (g_moduleMallocs == g_failingMalloc) {
        ++g_failedMallocs;
        // Fails as malloc does, with a null pointer and no exception, so the caller's null check
        // is what gets exercised here, while the operator new above exercises the paths an
        // exception takes.
        return nullptr;
    }
    return std::malloc(size);
}

namespace sweep_test {

enum class Source { HostAllocator, ModuleNew, CHeap };

// The returned names go into the failure trace and the printed summary; nothing branches on them.
const char* SourceName(Source source) {
    switch (source) {
        case Source::HostAllocator:
            return "host allocator";
        case Source::ModuleNew:
            return "operator new";
        case Source::CHeap:
            return "C heap";
    }
    // Reached only for a value outside the enumeration; the switch returns for its three members.
    return "?";
}

// The allocation a run fails (0: none), and what the operation counted.
struct Plan {
    Source source = Source::HostAllocator;
    // Counted from 1 and from the opening of the Window, not from the start of the program. With 0
    // the source is ignored and the run merely counts.
    std::size_t nth = 0;
};
// Set by the test before RunOnce and read by the Window. The two scan operations read it as well,
// after their Window has closed, to know whether a failure was planned, so it has to stay
// unchanged until the operation has returned.
Plan g_plan;
// The three counts are written when a Window closes and describe the latest run only. The next run
// overwrites them, so the test copies the one it needs before it starts failing allocations.
std::size_t g_countedHost = 0;
std::size_t g_countedNew = 0;
std::size_t g_countedMalloc = 0;
// True when a failure was handed out while the last Window was open, whichever source it came
// from.
bool g_failureMet = false;

// The operation itself: its allocations are counted, and the planned one
// fails, only while a Window lives.
class Window {
public:
    // The module's counters run on through the whole program and are not reset, so the starting
    // values are saved here and the destructor works with differences. Saving the failure counters
    // too keeps failures of earlier runs from being taken for one of this run.
    explicit Window(doubles::CountingAllocator& allocator)
        : m_allocator(allocator),
          m_hostStart(allocator.alloc_calls()),
          m_hostFailedStart(allocator.failed_allocs()),
          m_newStart(g_moduleNews),
          m_newFailedStart(g_failedNews),
          m_mallocStart(g_moduleMallocs),
          m_mallocFailedStart(g_failedMallocs) {
        if (g_plan.nth == 0) {
            return;
        }
        switch (g_plan.source) {
            case Source::HostAllocator:
                // The allocator gets the relative number as it is, whereas the two cases below
                // turn it into an absolute one.
                allocator.FailNthAllocation(g_plan.nth);
                break;
            case Source::ModuleNew:
                // With 120 calls made before the window and nth 3, the number becomes 123: the
                // third call inside the window raises the counter to 123 and throws.
                g_failingNew = g_moduleNews + g_plan.nth;
                break;
            case Source::CHeap:
                // The same sum as for operator new, over the malloc counter.
                g_failingMalloc = g_moduleMallocs + g_plan.nth;
                break;
        }
    }
    // Runs on an early return and on an exception as well, so no failure stays armed for the
    // teardown of the doubles or for the next run. Objects declared after the Window in the same
    // scope are destroyed before it, so their release still belongs to the operation.
    ~Window() {
        m_allocator.StopFailing();
        g_failingNew = 0;
        g_failingMalloc = 0;
        g_countedHost = m_allocator.alloc_calls() - m_hostStart;
        g_countedNew = g_moduleNews - m_newStart;
        g_countedMalloc = g_moduleMallocs - m_mallocStart;
        // Compares the failure counters, not the call counts. If the run made fewer calls than
        // nth, none of the three moved and this stays false, which the test reports.
        g_failureMet = m_allocator.failed_allocs() != m_hostFailedStart || g_failedNews != m_newFailedStart ||
                       g_failedMallocs != m_mallocFailedStart;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    // A reference that the destructor still uses, so the Window has to be declared after the
    // object that owns the allocator.
    doubles::CountingAllocator& m_allocator;
    const std::size_t m_hostStart;
    const std::size_t m_hostFailedStart;
    const std::size_t m_newStart;
    const std::size_t m_newFailedStart;
    const std::size_t m_mallocStart;
    const std::size_t m_mallocFailedStart;
};

// One row of the table at the end. run is called many times, once to count and once per allocation
// for each source, so it has to build its whole world anew and make the same allocations in the
// same order each time. It also has to open a Window, or the test would read the counts of an
// earlier run.
struct Operation {
    const char* name;
    // Builds its doubles, runs the operation inside a Window and answers its code.
    std::function<vyn::result_t()> run;
    // The answer with no failure, and the answers a failed allocation may give.
    vyn::result_t success;
    // A set, so the test's lookup gives 1 for a listed answer and 0 for any other.
    std::set<vyn::result_t> failures;
    // The operation goes on without what it could not allocate (a trace
    // text, say) and may still answer success.
    bool tolerates = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name as the test's parameter;
// without it the parameter would be shown as raw bytes.
void PrintTo(const Operation& operation, std::ostream* os) {
    *os << operation.name;
}

vyn::result_t RunOnce(const Operation& operation) {
    const std::uint32_t liveAtStart = vyn::ModuleObjectCounter::Value();
    // If an exception leaves the operation this value stays. No row lists it as a success or a
    // failure, so the answer check fails in addition to the failure recorded in the handler.
    vyn::result_t result = vyn::eUnexpected;
    try {
        // The doubles and the module's objects are locals of run and are gone when it returns,
        // which is why the live-object count can be compared directly afterwards.
        result = operation.run();
    } catch (...) {
        ADD_FAILURE() << "an exception left the operation";
    }
    EXPECT_EQ(vyn::ModuleObjectCounter::Value(), liveAtStart) << "live objects left";
    return result;
}

class AllocationSweep : public ::testing::TestWithParam<Operation> {};

// Takes the three sources in turn. For each, one run with no failure gives the number of
// allocations, and then every number from 1 up to it is failed in a run of its own. With 4
// allocations that makes one counting run and four failing ones.
TEST_P(AllocationSweep, EveryAllocationFailedOnceEndsInADefinedAnswer) {
    const Operation& operation = GetParam();
    std::string summary;
    for (Source source : {Source::HostAllocator, Source::ModuleNew, Source::CHeap}) {
        g_plan = Plan{source, 0};
        // A fatal check: if the plain run already gives another answer, its count would describe
        // an operation cut short, so the test ends here instead of sweeping over it.
        ASSERT_EQ(RunOnce(operation), operation.success) << "the operation fails with nothing failing";
        // Copied now because each run in the loop below overwrites the counts, and a run cut short
        // by its failure counts fewer allocations.
        const std::size_t points = source == Source::HostAllocator ? g_countedHost
                                   : source == Source::ModuleNew   ? g_countedNew
                                                                   : g_countedMalloc;
        std::size_t succeeded = 0;
        // Begins at 1 because 0 means no failure. A source the operation does not use has 0 points
        // and the loop body is skipped.
        for (std::size_t nth = 1; nth <= points; ++nth) {
            SCOPED_TRACE(std::string(SourceName(source)) + " allocation " + std::to_string(nth));
            g_plan = Plan{source, nth};
            const vyn::result_t result = RunOnce(operation);
            // Relies on the operation allocating in the same order every time. If it made fewer
            // calls than in the counting run, the planned failure would not happen and the answer
            // would prove nothing.
            EXPECT_TRUE(g_failureMet) << "the run did not reach the allocation it counted";
            // A success is accepted only from an operation that tolerates failures. For the others
            // it falls to the check below, and since no row lists success among its failures, a
            // swallowed failure is reported.
            if (result == operation.success && operation.tolerates) {
                ++succeeded;
            } else {
                EXPECT_EQ(operation.failures.count(result), 1u)
                    << "answer " << doubles::Hex(result) << " is not one of the operation's failures";
            }
        }
        g_plan = Plan{};
        // Builds a text such as "12 host allocator points, 5 operator new points (2 tolerated), 0
        // C heap points"; the part in brackets appears only when some failing run answered
        // success.
        summary += std::string(summary.empty() ? "" : ", ") + std::to_string(points) + " " + SourceName(source) +
                   " points" + (succeeded != 0 ? " (" + std::to_string(succeeded) + " tolerated)" : "");
    }
    std::printf("[ sweep    ] %s: %s\n", operation.name, summary.c_str());
}

// A text longer than a string keeps inline, so that every copy allocates.
constexpr const char16_t* kLongWide = u"a wide text longer than the inline buffer of a string";

// --- the module's export and its factories ---------------------------------------

constexpr vyn::clsid_t kScanEngineFactoryClass = 0xf3d62b70;
constexpr vyn::clsid_t kSignatureExcludeManagerClass = 0x87a6a946;

// The class's factory from the export and one instance from it, released again.
vyn::result_t CreateOne(vyn::clsid_t clsid) {
    // The declaration order matters: the object and the factory are released first, then the
    // Window closes, and the world goes last, so the releases fall inside the window while the
    // allocator outlives it.
    World world;
    Window window(world.allocator());
    vyn::objptr_t<vyn::IObjectFactory> factory;
    // The lookup runs inside the window too, so allocations made on the way to the factory are
    // failed as well as those of CreateInstance.
    const vyn::result_t found = vynGetObjectFactory(world.locator(), clsid, factory.Ref());
    if (found != vyn::sOk) {
        // A failed lookup must leave the out pointer empty; a pointer handed out along with an
        // error would be a reference that callers do not expect to release.
        EXPECT_FALSE(factory);
        return found;
    }
    vyn::objptr_t<vyn::IObject> object;
    const vyn::result_t created = factory->CreateInstance(world.locator(), 0, vyn::AsOut(object.Ref()));
    // Checks both directions: success comes with an object, and a failure leaves none behind.
    EXPECT_EQ(created == vyn::sOk, static_cast<bool>(object));
    return created;
}

// --- the scan engine ---------------------------------------------------------------

// The host's settings record; the AV engine receives its address.
struct HostSettings {
    int engineSettings = 3;
};

vyn::result_t CreateScanEngine() {
    // Both factories are made before the window opens, so only CreateScanEngine itself is swept.
    // The creation of the factory from the same class is swept by its own row through CreateOne.
    World world;
    vyn::objptr_t<vyn::IObjectFactory> classFactory;
    EXPECT_EQ(vynGetObjectFactory(world.locator(), kScanEngineFactoryClass, classFactory.Ref()), vyn::sOk);
    vyn::objptr_t<IScanEngineFactory> factory;
    EXPECT_EQ(classFactory->CreateInstance(world.locator(), IScanEngineFactory::IID, vyn::AsOut(factory.Ref())),
              vyn::sOk);
    HostSettings settings;
    Window window(world.allocator());
    vyn::objptr_t<IScanEngine> engine;
    const vyn::result_t created = factory->CreateScanEngine(
        &world.host.storage, &world.host.accessor, &world.host.yields,
        reinterpret_cast<const ScanEngineSettings*>(&settings), engine.Ref());
    // Success and a non-null engine must go together, as in CreateOne.
    EXPECT_EQ(created == vyn::sOk, static_cast<bool>(engine));
    return created;
}

// --- the scan of one object with nested objects and detections --------------------

namespace steps = doubles::engine_steps;
using doubles::NestedObject;

vyn::result_t ScanObject() {
    // The scripts give a.exe one detection and the nested objects b and d, and b a second
    // detection and the nested object c: two detections and three nested objects, with c two
    // levels down.
    ScanWorld world;
    world.engine().Script("a.exe", {steps::Event("OnObjectCheck"), steps::Detect(world.detect),
                                    steps::Event("OnNestedObjectOffered", 1),
                                    steps::Nested({NestedObject{&world.inner, u"b"}, NestedObject{&world.third, u"d"}})});
    world.engine().Script("b", {steps::Detect(world.detect2), steps::Nested({NestedObject{&world.innermost, u"c"}})});
    world.callbacks.Answer("OnDetect(a.exe,detect)", 0x22200002);
    // Declared outside the block because it is read after the session has been released and the
    // Window closed.
    vyn::result_t result = vyn::eUnexpected;
    {
        // The block ends the session's life before the reference checks below; with the session
        // still alive, references it rightly holds would look like leaks.
        Window window(world.allocator());
        vyn::objptr_t<IScanSession> session(new ScanSession(world.locator(), nullptr, &world.engine(),
                                                            &world.engines.lumen.object, &world.backup));
        result = session->Scan(&world.top, &world.settings, &world.userContext, &world.bag, &world.callbacks,
                               &world.host.yields);
    }
    EXPECT_EQ(world.engine().module_references(), 0u);
    EXPECT_EQ(world.userContext.references(), 0u);
    // A nested object's failure reaches the engine as its context's answer;
    // what the top-level object then answers is the engine's to decide.
    if (g_plan.nth != 0 && result == vyn::sOk) {
        bool reported = false;
        for (const std::string& event : world.log.events()) {
            // Events carry their answer after an equals sign, and one event with the out-of-memory
            // code is enough. The log belongs to this run's world, so an event of an earlier run
            // cannot satisfy the check.
            reported = reported || event.find("=" + doubles::Hex(vyn::eOutOfMemory)) != std::string::npos;
        }
        EXPECT_TRUE(reported) << "a failed allocation was not reported to the engine";
    }
    return result;
}

// --- the boot-sector and the start-up scan -------------------------------------------

enum class Kind { BootSectors, Startup };

// Two objects handed back by the anti-rootkit module, each with a user
// context, scanned through a scan session double.
vyn::result_t ScanByAntiRootkit(Kind kind) {
    // Both kinds share one set of doubles. Those of the kind not chosen stay unused, yet they are
    // included in the reference checks, where they must be at zero as well.
    World world;
    doubles::EngineObjectDouble& lumen = world.engines.lumen.object;
    doubles::ScanSessionDouble scanSession(world.log);
    doubles::BootSectorsCallbacksDouble bootCallbacks(world.log);
    doubles::StartupCallbacksDouble startupCallbacks(world.log);
    doubles::IoObjectDouble io0(world.log, "io0");
    doubles::IoObjectDouble io1(world.log, "io1");
    doubles::HostObjectDouble userContext(world.log, "user-context");
    BootSectorsScanSettings bootSettings;
    StartupScanSettings startupSettings;
    // Both records are filled although one scan reads only one of them. This happens before the
    // window, so the texts made here are not counted, while later copies of the long name have to
    // allocate.
    for (ScanSettings* settings : {&bootSettings.scanSettings, &startupSettings.scanSettings}) {
        settings->scanOptions.objectName = vyn::wstring_t(kLongWide, &world.allocator());
        settings->timeLimit = 900;
    }
    std::vector<doubles::AntiRootkitStep> steps = {
        doubles::AntiRootkitStep::Process(&io0, kLongWide, 5), doubles::AntiRootkitStep::CheckInterrupted(),
        doubles::AntiRootkitStep::Notice(1, 2), doubles::AntiRootkitStep::Process(&io1, u"object1", 6)};
    vyn::result_t result = vyn::eUnexpected;
    {
        Window window(world.allocator());
        if (kind == Kind::BootSectors) {
            bootCallbacks.SetUserContext(&userContext);
            lumen.scans().ScriptBootSectorsScan(steps);
            vyn::objptr_t<IBootSectorsScanner> scanner(
                new BootSectorsScanner(world.locator(), nullptr, &lumen, &lumen, &scanSession));
            result = scanner->Scan(&bootSettings, &bootCallbacks, &world.host.yields);
        } else {
            startupCallbacks.SetUserContext(&userContext);
            // The start-up script is the boot-sector script with one more step in front.
            steps.insert(steps.begin(), doubles::AntiRootkitStep::Switch(1, 0));
            lumen.scans().ScriptStartupScan(steps);
            vyn::objptr_t<IStartupScanner> scanner(
                new StartupScanner(world.locator(), nullptr, &lumen, &lumen, &lumen, nullptr, &scanSession));
            result = scanner->Scan(&startupSettings, &startupCallbacks, &world.host.yields);
        }
    }
    // An object whose context or scan failed gets the failure as its answer;
    // the module decides what its scan then answers.
    if (g_plan.nth != 0 && result == vyn::sOk) {
        // The anti-rootkit double keeps the answer the module gave to each step. When the scan as
        // a whole succeeded in spite of the failure, at least one of these answers must be an
        // error, or the failure was lost without a word.
        const std::vector<vyn::result_t>& answers = lumen.scans().step_answers();
        EXPECT_NE(std::find_if(answers.begin(), answers.end(), [](vyn::result_t a) { return vyn::Failed(a); }),
                  answers.end())
            << "a failed allocation was not reported to the anti-rootkit module";
    }
    // Comes before the counts are read, so that what the anti-rootkit double still keeps from the
    // scan is not taken for a reference the module left behind.
    lumen.scans().ForgetReceived();
    // The list's type is spelled out because the doubles have different classes, and a braced list
    // of their addresses would have no common element type to deduce.
    for (const doubles::DoubleObject* object : std::initializer_list<const doubles::DoubleObject*>{
             &scanSession, &bootCallbacks, &startupCallbacks, &io0, &io1, &userContext}) {
        EXPECT_EQ(object->references(), 0u) << object->name();
        // A zero count alone does not prove balance: a release too many could also end at zero.
        // The underflow counter shows that case.
        EXPECT_EQ(object->release_underflows(), 0u) << object->name();
    }
    return result;
}

// --- the multi-object cleanup ------------------------------------------------------

vyn::result_t Cleanup() {
    // Two entries are queued, so a failure can strike while the first object is handled or after
    // it is done. In both cases all six doubles must end with no reference left.
    World world;
    doubles::HostObjectDouble first(world.log, "first");
    doubles::HostObjectDouble second(world.log, "second");
    doubles::CleanupEntryDouble firstEntry(world.log, "entry0", &first, vyn::sOk);
    doubles::CleanupEntryDouble secondEntry(world.log, "entry1", &second, vyn::sOk);
    doubles::CleanupEnumeratorDouble enumerator(world.log);
    doubles::CleanupCallbacksDouble callbacks(world.log);
    enumerator.QueueEntry(&firstEntry);
    enumerator.QueueEntry(&secondEntry);
    vyn::result_t result = vyn::eUnexpected;
    {
        // Closes, with the cleanup object already released, before the references are counted.
        Window window(world.allocator());
        vyn::objptr_t<IMultiCleanup> cleanup(new MultiCleanup(world.locator(), &world.engines.lumen.object));
        result = cleanup->Cleanup(&enumerator, &callbacks, &world.host.yields);
    }
    for (const doubles::DoubleObject* object :
         std::initializer_list<const doubles::DoubleObject*>{&first, &second, &firstEntry, &secondEntry,
                                                              &enumerator, &callbacks}) {
        EXPECT_EQ(object->references(), 0u) << object->name();
        EXPECT_EQ(object->release_underflows(), 0u) << object->name();
    }
    return result;
}

// --- the property bag ----------------------------------------------------------------

vyn::result_t PropertyBagOperations() {
    // Uses an allocator of its own instead of a World, so the checks for blocks and references
    // left over are made here at the end.
    doubles::CountingAllocator allocator;
    vyn::result_t result = vyn::sOk;
    {
        // The inner block destroys the texts, the bag and the enumerator before the allocator is
        // examined. The bag is declared before the Window, so its own teardown runs after the
        // failure has been disarmed.
        vyn::variant number;
        number.set<std::uint32_t>(7);
        vyn::variant text;
        text.set_wstring(vyn::wstring_t(kLongWide, &allocator));
        vyn::variant other;
        other.set_wstring(vyn::wstring_t(u"another wide text too long to be kept inline", &allocator));
        vyn::PropertyBag bag;
        Window window(allocator);
        // Key 5 gets the number and key 9 the text, so the bag is tried with a value that needs no
        // text storage and with one that does. A failed Set ends the loop, and the later steps are
        // skipped because each looks at result first.
        for (std::uint32_t key : {5u, 9u}) {
            const vyn::result_t set = bag.Set(key, key == 5 ? &number : &text);
            if (set != vyn::sOk) {
                result = set;
                break;
            }
        }
        vyn::variant out;
        if (result == vyn::sOk) {
            result = bag.Get(9, &out);
        }
        // A Set over a key that fails keeps the key's old value.
        if (result == vyn::sOk) {
            result = bag.Set(9, &other);
            // The planned failure is used up once Set has failed, so the Get that follows has
            // nothing left to fail it and must find the first text. The allocations it makes do
            // not disturb the sweep, because the counts of failing runs are not used.
            if (result != vyn::sOk) {
                vyn::variant kept;
                EXPECT_EQ(bag.Get(9, &kept), vyn::sOk);
                // The null check comes first because a variant that holds no text would give no
                // string to compare.
                EXPECT_TRUE(kept.wstring() != nullptr && *kept.wstring() == kLongWide)
                    << "a failed Set lost the key's old value";
            }
        }
        vyn::objptr_t<vyn::IPropertyEnumerator> enumerator;
        if (result == vyn::sOk) {
            result = bag.CreateEnumerator(enumerator.Ref());
        }
        std::uint32_t key = 0;
        std::size_t walked = 0;
        // The bag holds two keys, 5 and 9, since the second Set on 9 replaced a value and added
        // none. The walk stops after two, so the answer of a Next past the end does not become the
        // operation's result. If an earlier step failed, the null enumerator is not touched.
        while (result == vyn::sOk && walked < 2) {
            result = enumerator->Next(&key, &out);
            ++walked;
        }
    }
    // By now every holder of a text in this function is gone, so any block still outstanding was
    // leaked by the bag, its enumerator or a variant.
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    EXPECT_EQ(allocator.references(), 0u);
    return result;
}

// --- the exclusion services ---------------------------------------------------------

// The service of the class from the module's export, made outside the window.
template <class Interface>
vyn::objptr_t<Interface> MakeService(World& world, vyn::clsid_t clsid) {
    // Callers use this before they open their Window, so a planned failure is not yet armed and
    // both calls have to succeed. The factory is released on return, and the service must go on
    // working without it.
    vyn::objptr_t<vyn::IObjectFactory> factory;
    EXPECT_EQ(vynGetObjectFactory(world.locator(), clsid, factory.Ref()), vyn::sOk);
    vyn::objptr_t<Interface> service;
    EXPECT_EQ(factory->CreateInstance(world.locator(), Interface::IID, vyn::AsOut(service.Ref())), vyn::sOk);
    return service;
}

// Texts longer than a string keeps inline, so that every copy allocates.
constexpr const char16_t* kLongMask = u"C:\\a folder with a name too long to stay inline\\*";
// Lies in the folder that kLongMask covers, so the rules made from the mask are compared with a
// path that fits them.
constexpr const char16_t* kLongPath = u"C:\\a folder with a name too long to stay inline\\b.exe";

// Each step runs only while the ones before it succeeded.
vyn::result_t Steps(std::initializer_list<std::function<vyn::result_t()>> steps) {
    // The steps run here, before the call returns, so they may capture the caller's locals by
    // reference.
    for (const auto& step : steps) {
        const vyn::result_t result = step();
        // The first answer other than sOk becomes the answer of the whole operation. Later steps
        // do not run on a service whose setup failed, and a later success cannot hide the error.
        if (result != vyn::sOk) {
            return result;
        }
    }
    return vyn::sOk;
}

// One object is used through three interfaces: the rules go in through the list, and the two
// matchers then work on them. The match results are not checked, since only the answers to failed
// allocations matter here.
vyn::result_t FileExclusions() {
    World world;
    vyn::objptr_t<exclude::IExcludeList> list = MakeService<exclude::IExcludeList>(world, exclude::files::eCLSID);
    vyn::objptr_t<exclude::files::IFileMatcher> matcher;
    EXPECT_EQ(list->QueryInterface(exclude::files::IFileMatcher::IID, vyn::AsOut(matcher.Ref())), vyn::sOk);
    // Built on the host's allocator ahead of the window: preparing the rules is not part of the
    // operation, while copies the service makes of them are.
    vyn::vector_t<exclude::detect_item_t> rules(&world.allocator());
    for (const char16_t* mask : {kLongMask, u"*.efi"}) {
        exclude::detect_item_t rule;
        rule.triggers = exclude::triggers::kObjectMask;
        rule.object.mask = vyn::wstring_t(mask, &world.allocator());
        rules.push_back(rule);
    }
    exclude::ExcludeMatchParams query;
    query.path = vyn::wstring_t(kLongPath, &world.allocator());
    query.task = u"ods";
    bool matched = false;
    bool excluded = false;
    // Declared last and so closed first: the service, the rules and the query are torn down with
    // nothing armed.
    Window window(world.allocator());
    return Steps({[&] { return list->SetExcludeList(rules); },
                  [&] { return matcher->MatchExclude(query, nullptr, &excluded); },
                  [&] {
                      // Given the host's allocator so that the copies made for the caller are
                      // counted and failed too. The vector is freed when the step ends, whether it
                      // was filled completely or in part.
                      vyn::vector_t<exclude::detect_item_t> back(&world.allocator());
                      return list->GetExcludeList(back);
                  },
                  [&] {
                      vyn::objptr_t<exclude::IExcludeMatcher> plain;
                      EXPECT_EQ(list->QueryInterface(exclude::IExcludeMatcher::IID, vyn::AsOut(plain.Ref())),
                                vyn::sOk);
                      return plain->Match(query, &matched);
                  }});
}

// Sets no rules first: both checks run on the service as its factory made it. The texts are longer
// than a string keeps inline, so a copy made during a check has to allocate.
vyn::result_t SignatureExclusions() {
    World world;
    vyn::objptr_t<exclude::IScannedObjectExcluder> excluder =
        MakeService<exclude::IScannedObjectExcluder>(world, kSignatureExcludeManagerClass);
    vyn::objptr_t<exclude::ISignatureDenyList> denyList;
    EXPECT_EQ(excluder->QueryInterface(exclude::ISignatureDenyList::IID, vyn::AsOut(denyList.Ref())), vyn::sOk);
    ScannedObjectInfo info{};
    info.detectStatus = 2;
    info.detectDanger = 1;
    const vyn::wstring_t name(kLongPath, &world.allocator());
    exclude::DenyListNames names;
    names.first = vyn::wstring_t(kLongPath, &world.allocator());
    Window window(world.allocator());
    return Steps({[&] {
                      exclude::ExclusionResult result{};
                      return excluder->CheckExcluded(name, &info, nullptr, &result);
                  },
                  [&] {
                      std::uint32_t answer = 0;
                      return denyList->CheckInBlackList(&names, &answer);
                  }});
}

// Sets one rule of each of two kinds with the same mask, then checks a path under it. A failure in
// SetRules ends the run before the check.
vyn::result_t PupExclusions() {
    World world;
    vyn::objptr_t<exclude::IPupRules> rules = MakeService<exclude::IPupRules>(world, exclude::pup::eCLSID);
    vyn::objptr_t<exclude::IPupExcluder> excluder;
    EXPECT_EQ(rules->QueryInterface(exclude::IPupExcluder::IID, vyn::AsOut(excluder.Ref())), vyn::sOk);
    vyn::vector_t<exclude::PupRuleEntry> entries(&world.allocator());
    for (std::uint32_t kind : {0u, exclude::kPupRuleSecondKind}) {
        exclude::PupRuleEntry entry;
        entry.enabled = 1;
        entry.kind = kind;
        entry.path = vyn::wstring_t(kLongMask, &world.allocator());
        entries.push_back(entry);
    }
    Window window(world.allocator());
    return Steps({[&] { return rules->SetRules(entries); },
                  [&] {
                      std::uint32_t answer = 0;
                      // The path is passed as a bare character pointer, not as a string with an
                      // allocator, so a copy the check needs is its own allocation.
                      return excluder->CheckByProcessImagePath(kLongPath, &answer);
                  }});
}

// The record and the setting use the same long mask. The rules are set first, so that the two
// queries and the read-back have a record to work on; the settings are applied last, after the
// read-back.
vyn::result_t TrustedApplications() {
    World world;
    vyn::objptr_t<exclude::ITrustedAppsRules> rules =
        MakeService<exclude::ITrustedAppsRules>(world, exclude::trusted::eCLSID);
    vyn::objptr_t<exclude::ITrustedAppsSettings> settings;
    EXPECT_EQ(rules->QueryInterface(exclude::ITrustedAppsSettings::IID, vyn::AsOut(settings.Ref())), vyn::sOk);
    vyn::vector_t<exclude::TrustedAppRecord> records(&world.allocator());
    exclude::TrustedAppRecord record;
    record.path = vyn::wstring_t(kLongMask, &world.allocator());
    record.triggers = 0xffffffffu;
    exclude::ip_t address{};
    address.version = 4;
    address.ipv4.dw = 0x0a000001;
    // The address and port 443 stored here are the ones passed to IsExcluded below, so the
    // record's two lists are filled with values that the query repeats.
    record.addresses.push_back(address);
    record.ports.push_back(443);
    records.push_back(record);
    vyn::vector_t<exclude::TrustedAppSetting> appSettings(&world.allocator());
    exclude::TrustedAppSetting setting;
    setting.enabled = 1;
    setting.path = vyn::wstring_t(kLongMask, &world.allocator());
    setting.triggers = 0xffffffffu;
    appSettings.push_back(setting);
    const vyn::wstring_t path(kLongPath, &world.allocator());
    Window window(world.allocator());
    return Steps({[&] { return rules->SetRules(records); },
                  [&] {
                      std::uint8_t answer = 0;
                      return rules->GetOption(path, 1, &answer);
                  },
                  [&] {
                      std::uint8_t answer = 0;
                      return rules->IsExcluded(path, address, 443, &answer);
                  },
                  [&] {
                      vyn::vector_t<exclude::TrustedAppRecord> back(&world.allocator());
                      return rules->GetRules(back);
                  },
                  [&] { return settings->ApplySettings(appSettings); }});
}

// The fields of a row are the name, the operation, the answer on success, the answers allowed on
// failure and, where given, the tolerance. Only the object scan and the two anti-rootkit scans set
// that last flag; elsewhere a success with a failed allocation is an error. The names also become
// test names, so two rows must still differ once their punctuation is replaced.
const Operation kOperations[] = {
    // A service the factory could not register fails its Init with one code.
    {"factory: scan engine factory", [] { return CreateOne(kScanEngineFactoryClass); }, vyn::sOk,
     {vyn::eOutOfMemory, vyn::eUnspecifiedError}},
    {"factory: file exclusions", [] { return CreateOne(exclude::files::eCLSID); }, vyn::sOk, {vyn::eOutOfMemory}},
    {"factory: signature exclusions", [] { return CreateOne(kSignatureExcludeManagerClass); }, vyn::sOk,
     {vyn::eOutOfMemory}},
    {"factory: PUP exclusions", [] { return CreateOne(exclude::pup::eCLSID); }, vyn::sOk, {vyn::eOutOfMemory}},
    {"factory: trusted applications", [] { return CreateOne(exclude::trusted::eCLSID); }, vyn::sOk,
     {vyn::eOutOfMemory}},
    // Every failure of the engine modules' loading is narrowed to one code.
    {"scan engine: CreateScanEngine over both engine modules", &CreateScanEngine, vyn::sOk,
     {vyn::eUnspecifiedError}},
    {"scan session: an object with two detections and three nested objects", &ScanObject, vyn::sOk,
     {vyn::eUnspecifiedError}, true},
    {"boot-sector scan of two objects", [] { return ScanByAntiRootkit(Kind::BootSectors); }, vyn::sOk,
     {vyn::eOutOfMemory, vyn::eUnspecifiedError}, true},
    {"start-up scan of two objects", [] { return ScanByAntiRootkit(Kind::Startup); }, vyn::sOk,
     {vyn::eOutOfMemory, vyn::eUnspecifiedError}, true},
    {"multi-object cleanup of two objects", &Cleanup, vyn::sOk, {vyn::eOutOfMemory}},
    {"file exclusions: set, match, read back", &FileExclusions, vyn::sOk, {vyn::eOutOfMemory}},
    {"signature exclusions: check, deny list", &SignatureExclusions, vyn::sOk, {vyn::eOutOfMemory}},
    // The check has one failure code.
    {"PUP exclusions: set, check", &PupExclusions, vyn::sOk, {vyn::eOutOfMemory, vyn::eUnspecifiedError}},
    {"trusted applications: set, check, read back, apply settings", &TrustedApplications, vyn::sOk,
     {vyn::eOutOfMemory}},
    {"property bag: set, get, set over a key, enumerate", &PropertyBagOperations, vyn::sOk, {vyn::eOutOfMemory}},
};

// GoogleTest accepts only letters, digits and underscores in a test name, and the names have to be
// unique. "factory: PUP exclusions" becomes "factory_PUP_exclusions".
INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweep, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c) {
                                 // Compares plain ASCII ranges, so the names do not depend on the
                                 // locale.
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                     (*c >= '0' && *c <= '9')) {
                                     name += *c;
                                 } else if (!name.empty() && name.back() != '_') {
                                     // A run of other characters gives a single underscore: in
                                     // "factory: PUP" the colon adds one and the space then finds
                                     // it already there. An empty name gets none, so no test name
                                     // begins with an underscore.
                                     name += '_';
                                 }
                             }
                             // Removes the underscore left by punctuation at the end of a name;
                             // the check for an empty name keeps back() from being called on an
                             // empty string.
                             while (!name.empty() && name.back() == '_') {
                                 name.pop_back();
                             }
                             return name;
                         });

}  // namespace sweep_test

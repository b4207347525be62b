// Hostile peers: hosts and engines that answer success with null pointers,
// write wrong size words into the records they fill, answer codes outside
// their documented sets, call back into the module or let go of it from a
// callback, and keep the module's objects past the scan. Every row must end in
// its defined answer with nothing leaked and no reference left on any double
// (the worlds check that when they go).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/boot_sectors_scanner_impl.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "antimalware/ravel/portico_boot/source/multi_cleanup_impl.h"
#include "antimalware/ravel/portico_boot/source/scan_engine.h"
#include "antimalware/ravel/portico_boot/source/scan_session_impl.h"
#include "antimalware/ravel/portico_boot/source/startup_scanner_impl.h"
#include "tests/doubles/anti_rootkit_scans.h"
#include "tests/doubles/cleanup_doubles.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/scan_session_double.h"
#include "tests/doubles/scanner_callbacks_doubles.h"
#include "tests/reliability/worlds.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace sweep_test {
namespace {

namespace steps = doubles::engine_steps;
using doubles::AntiRootkitStep;
using doubles::NestedObject;

// The class id CreateEngine hands to the module's exported vynGetObjectFactory to get the scan
// engine factory.
constexpr vyn::clsid_t kScanEngineFactoryClass = 0xf3d62b70;
// Used by the rows as a success code outside the documented sets; its top bit is clear, while the
// one in kForeignFailure is set.
constexpr vyn::result_t kForeignCode = 0x12345678;
constexpr vyn::result_t kForeignFailure = 0xa0001234;

// --- one object through a scan session ---------------------------------------------

// The top-level object with a detection and one nested object, after the
// row's setup has made a peer hostile; the session's answer.
vyn::result_t ScanOne(const std::function<void(ScanWorld&)>& hostile,
                      const std::function<void(ScanWorld&)>& after = nullptr) {
    // The world is declared first, so it goes last: its checks run once the session and whatever
    // the engine kept have been let go.
    ScanWorld world;
    // The default steps for the object named a.exe. A row that needs other steps scripts the same
    // name again from its hostile callback, before Scan runs.
    world.engine().Script("a.exe", {steps::Detect(world.detect), steps::Event("OnNestedObjectOffered", 1),
                                    steps::Nested({NestedObject{&world.inner, u"b"}})});
    vyn::result_t result = vyn::eUnexpected;
    {
        // Made as the scan engine makes it, before the peer turns hostile.
        vyn::objptr_t<IScanSession> session(new ScanSession(world.locator(), nullptr, &world.engine(),
                                                            &world.engines.lumen.object, &world.backup));
        // Runs between construction and Scan, so a locator that turns to null answers here is met
        // by the scan and not by the session's constructor.
        hostile(world);
        result = session->Scan(&world.top, &world.settings, &world.userContext, &world.bag, &world.callbacks,
                               &world.host.yields);
    }
    if (after) {
        // The inner scope has ended, so the host's reference to the session is gone. A kept
        // context or interrupt check used here has to live on the references it holds itself.
        after(world);
    }
    // Must follow the after callback, which still uses the kept objects, and must come before the
    // world goes, or their references would still be out when it checks its doubles.
    world.engine().DropKept();
    return result;
}

// --- the boot-sector and start-up scans ----------------------------------------------

enum class Kind { BootSectors, Startup };

// A world for either scanner kind. The scanner sits between the scripted anti-rootkit double,
// which hands it objects, and the scan session double, which answers for them. The kind given to
// Make, Script and Scan has to be the same within a row, as Scan casts the pointer back on the
// strength of it.
struct ScannerWorld : World {
    doubles::EngineObjectDouble& lumen() { return engines.lumen.object; }

    // The scanner of the kind over the scan session double, as the scan engine makes it.
    vyn::objptr_t<vyn::IObject> Make(Kind kind) {
        if (kind == Kind::BootSectors) {
            // The cast to the named interface fixes which IObject base the pointer refers to. Scan
            // undoes it with a static_cast to the same interface, which is valid only for a
            // pointer made this way.
            return vyn::objptr_t<vyn::IObject>(static_cast<IBootSectorsScanner*>(
                new BootSectorsScanner(locator(), nullptr, &lumen(), &lumen(), &scanSession)));
        }
        return vyn::objptr_t<vyn::IObject>(static_cast<IStartupScanner*>(
            new StartupScanner(locator(), nullptr, &lumen(), &lumen(), &lumen(), nullptr, &scanSession)));
    }
    void Script(Kind kind, std::vector<AntiRootkitStep> steps) {
        if (kind == Kind::BootSectors) {
            lumen().scans().ScriptBootSectorsScan(std::move(steps));
        } else {
            lumen().scans().ScriptStartupScan(std::move(steps));
        }
    }
    // Scan through a raw pointer: a row may let the host's reference go during it.
    vyn::result_t Scan(Kind kind, vyn::IObject* scanner) {
        // Nothing checks the kind at run time: a scanner of the other kind would be cast to the
        // wrong interface without a diagnostic.
        if (kind == Kind::BootSectors) {
            return static_cast<IBootSectorsScanner*>(scanner)->Scan(&bootSettings, &bootCallbacks, &host.yields);
        }
        return static_cast<IStartupScanner*>(scanner)->Scan(&startupSettings, &startupCallbacks, &host.yields);
    }
    // This body runs before the members are destroyed and before the World base's destructor, so
    // the doubles can still be asked for their counts. Kept contexts are released first, since a
    // context still held could keep references to these doubles and make the counts below read
    // above zero.
    ~ScannerWorld() {
        lumen().scans().ReleaseKeptContexts();
        lumen().scans().ForgetReceived();
        // The list type is spelled out because the pointers have different derived types, from
        // which a braced list could not deduce a common one.
        for (const doubles::DoubleObject* object : std::initializer_list<const doubles::DoubleObject*>{
                 &scanSession, &bootCallbacks, &startupCallbacks, &io0, &io1}) {
            // EXPECT and not ASSERT, so that one leaking double doesn't hide the others; the name
            // tells them apart in the output.
            EXPECT_EQ(object->references(), 0u) << object->name();
            EXPECT_EQ(object->release_underflows(), 0u) << object->name();
        }
    }

    // The doubles take the log from the World base, which is constructed before any member here.
    doubles::ScanSessionDouble scanSession{log};
    doubles::BootSectorsCallbacksDouble bootCallbacks{log};
    doubles::StartupCallbacksDouble startupCallbacks{log};
    doubles::IoObjectDouble io0{log, "io0"};
    doubles::IoObjectDouble io1{log, "io1"};
    BootSectorsScanSettings bootSettings;
    StartupScanSettings startupSettings;
};

// Two objects handed back by the anti-rootkit module; the row makes a peer
// hostile and may act once the host has let go of the scanner.
vyn::result_t ScanByAntiRootkit(Kind kind, const std::function<void(ScannerWorld&, vyn::objptr_t<vyn::IObject>&)>& hostile,
                                const std::function<void(ScannerWorld&)>& after = nullptr) {
    ScannerWorld world;
    // The interrupt check stands between the two objects, so the host's yields can have a say
    // after the first object and before the second.
    world.Script(kind, {AntiRootkitStep::Process(&world.io0, u"object0"), AntiRootkitStep::CheckInterrupted(),
                        AntiRootkitStep::Process(&world.io1, u"object1")});
    vyn::objptr_t<vyn::IObject> scanner = world.Make(kind);
    // The scanner is passed by reference so that a row can reset the host's own pointer, even from
    // a callback in the middle of the scan.
    hostile(world, scanner);
    // Taken before the scan and used only to start it. Once Scan returns, the scanner may already
    // be gone if the row has dropped the reference, so the raw pointer must not be used again.
    vyn::IObject* raw = scanner.Get();
    const vyn::result_t result = world.Scan(kind, raw);
    // Drops the host's reference if the row has not done so already; after then runs with no host
    // reference to the scanner left.
    scanner.Reset();
    if (after) {
        after(world);
    }
    return result;
}

// --- the multi-object cleanup ----------------------------------------------------------

// One object through the cleanup; the row scripts the anti-rootkit module's
// cleanup call with the cleanup object at hand.
vyn::result_t CleanupOne(const std::function<vyn::result_t(World&, IMultiCleanup&, doubles::CleanupEnumeratorDouble&,
                                                           doubles::CleanupCallbacksDouble&)>& during) {
    World world;
    // These doubles are declared after the world because they write to its log, and so they are
    // destroyed before it.
    doubles::HostObjectDouble object(world.log, "object");
    doubles::CleanupEntryDouble entry(world.log, "entry0", &object, vyn::sOk);
    doubles::CleanupEnumeratorDouble enumerator(world.log);
    doubles::CleanupCallbacksDouble callbacks(world.log);
    // One entry is queued, so a second run over the same enumerator, as in the re-entry row, finds
    // no object.
    enumerator.QueueEntry(&entry);
    vyn::result_t result = vyn::eUnexpected;
    {
        vyn::objptr_t<IMultiCleanup> cleanup(new MultiCleanup(world.locator(), &world.engines.lumen.object));
        // The script stands in for the engine's cleanup call: it runs while Cleanup is still on
        // the stack, and what the row returns becomes the engine's answer.
        world.engines.lumen.object.ScriptCleanup(
            [&](vyn::IServiceLocator*, const void*, void*, const CleanupParams*) {
                return during(world, *cleanup, enumerator, callbacks);
            });
        result = cleanup->Cleanup(&enumerator, &callbacks, &world.host.yields);
        // The script holds references to locals, among them the cleanup pointer of this scope, so
        // it is taken out before that pointer goes.
        world.engines.lumen.object.ScriptCleanup(nullptr);
    }
    // Checked after the scope has released the cleanup object, so a reference it still held during
    // the run is not mistaken for a leak.
    for (const doubles::DoubleObject* d :
         std::initializer_list<const doubles::DoubleObject*>{&object, &entry, &enumerator, &callbacks}) {
        EXPECT_EQ(d->references(), 0u) << d->name();
        EXPECT_EQ(d->release_underflows(), 0u) << d->name();
    }
    return result;
}

// --- the scan engine factory and CreateScanEngine ----------------------------------

struct HostSettings {
    int engineSettings = 3;
};

// The factory from the export, then one engine; the first failure is answered.
vyn::result_t CreateEngine(const std::function<void(World&)>& hostile) {
    World world;
    // Unlike in ScanOne, the peer is hostile before the first call, so the failure can come from
    // any of the three steps: the export, CreateInstance or CreateScanEngine.
    hostile(world);
    vyn::objptr_t<vyn::IObjectFactory> classFactory;
    vyn::result_t result = vynGetObjectFactory(world.locator(), kScanEngineFactoryClass, classFactory.Ref());
    // Compared with sOk and not tested with Failed, so a success code other than sOk would also
    // end here and be reported to the row as it is.
    if (result != vyn::sOk) {
        return result;
    }
    vyn::objptr_t<IScanEngineFactory> factory;
    result = classFactory->CreateInstance(world.locator(), IScanEngineFactory::IID, vyn::AsOut(factory.Ref()));
    if (result != vyn::sOk) {
        // A failed CreateInstance must leave the out pointer empty; a pointer beside a failure
        // code would be a reference the caller doesn't expect to own.
        EXPECT_FALSE(factory);
        return result;
    }
    HostSettings settings;
    vyn::objptr_t<IScanEngine> engine;
    result = factory->CreateScanEngine(&world.host.storage, &world.host.accessor, &world.host.yields,
                                       reinterpret_cast<const ScanEngineSettings*>(&settings), engine.Ref());
    // Holds in both directions: sOk with no engine fails the row, and so does an engine handed out
    // beside any other code.
    EXPECT_EQ(result == vyn::sOk, static_cast<bool>(engine));
    return result;
}

// A locator answer of success with no interface.
void ServeNull(doubles::ServiceLocatorDouble& locator, vyn::iid_t iid) {
    // Only the given interface is affected. The lambda captures nothing, so it can stay in the
    // locator for as long as the locator lives.
    locator.Handle(iid, [](std::uint64_t, void** out) {
        *out = nullptr;
        return vyn::sOk;
    });
}

// One case of the table. The run function builds its own world when called, so rows share no
// doubles and can run in any order or alone. The name also becomes the test's name, so two names
// must still differ once their punctuation and case are folded.
struct Row {
    const char* name;
    std::function<vyn::result_t()> run;
    vyn::result_t expected;
};

// Found by GoogleTest through the namespace of Row; without it a failing row would be printed as
// raw bytes instead of its name.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Only the lambdas are stored here; no world exists until a test calls run. The expected codes
// differ by place: in CreateEngine a null interface from the host's locator ends in eUnexpected,
// while a null from loading the engine modules or from their exports ends in eUnspecifiedError.
// Within a scan, a null tracer, allocator or engine context gives eUnspecifiedError, but a null
// disinfect interface leaves the scan at sOk.
const Row kRows[] = {
    // --- success with null pointers
    {"the engine makes no context but answers success",
     [] { return ScanOne([](ScanWorld& w) { w.engine().AnswerWithoutPointer("CreateObject"); }); },
     vyn::eUnspecifiedError},
    {"the host's callbacks hand out a null disinfect interface with success",
     [] { return ScanOne([](ScanWorld& w) { w.callbacks.HandOutNull(IDisinfectCallbacks::IID); }); }, vyn::sOk},
    // The scan's own objects cannot be made without a tracer.
    {"the host's locator serves a null tracer with success",
     [] { return ScanOne([](ScanWorld& w) { ServeNull(w.host.services.locator, vyn::ITracer::IID); }); },
     vyn::eUnspecifiedError},
    {"the host's locator serves a null allocator with success to the factory",
     [] { return CreateEngine([](World& w) { ServeNull(w.host.services.locator, vyn::IAllocator::IID); }); },
     vyn::eUnexpected},
    {"the host's locator serves a null tracer with success to the factory",
     [] { return CreateEngine([](World& w) { ServeNull(w.host.services.locator, vyn::ITracer::IID); }); },
     vyn::eUnexpected},
    {"the host's locator serves a null allocator with success during a scan",
     [] { return ScanOne([](ScanWorld& w) { ServeNull(w.host.services.locator, vyn::IAllocator::IID); }); },
     vyn::eUnspecifiedError},
    // As the module answers every interface the locator hands out as null.
    {"the host's locator serves a null service registry with success",
     [] { return CreateEngine([](World& w) { ServeNull(w.host.services.locator, IServiceRegistry::IID); }); },
     vyn::eUnexpected},
    {"the host's accessor loads no module but answers success",
     [] { return CreateEngine([](World& w) { w.host.accessor.AnswerWithoutPointer("LoadModule(avengine.efi)"); }); },
     vyn::eUnspecifiedError},
    {"the engine module hands out no factory but answers success",
     [] {
         return CreateEngine([](World& w) { w.engines.avengine.module.AnswerWithoutPointer("vynGetObjectFactory"); });
     },
     vyn::eUnspecifiedError},
    {"the engine module hands out no symbol but answers success",
     [] { return CreateEngine([](World& w) { w.engines.lumen.module.AnswerWithoutPointer("GetSymbol"); }); },
     vyn::eUnspecifiedError},
    // --- wrong size words in the records the engine fills
    {"the engine hands a nested object's settings with a size word of 0",
     [] { return ScanOne([](ScanWorld& w) { w.engine().SetNestedSettingsSize(0); }); }, vyn::sOk},
    {"the engine hands a nested object's settings with a size word past the record",
     [] { return ScanOne([](ScanWorld& w) { w.engine().SetNestedSettingsSize(0xffffffffu); }); }, vyn::sOk},
    {"the engine writes a verdict with a wrong size word",
     [] { return ScanOne([](ScanWorld& w) { w.detect.SetVerdictSize(0xffffffffu); }); }, vyn::sOk},
    // --- codes outside the documented sets
    {"the host answers the scan-begin notice with a foreign code",
     [] { return ScanOne([](ScanWorld& w) { w.callbacks.Answer("OnObjectScanBegin(a.exe)", kForeignCode); }); },
     vyn::sOk},
    {"the host answers a detection with a foreign failure",
     [] { return ScanOne([](ScanWorld& w) { w.callbacks.Answer("OnDetect(a.exe,detect)", kForeignFailure); }); },
     vyn::sOk},
    {"the engine answers the object with a foreign failure",
     [] { return ScanOne([](ScanWorld& w) { w.engine().Answer("ProcessIo(a.exe)", kForeignFailure); }); },
     vyn::eUnspecifiedError},
    {"the engine answers the object with a foreign success code",
     [] { return ScanOne([](ScanWorld& w) { w.engine().Answer("ProcessIo(a.exe)", kForeignCode); }); }, vyn::sOk},
    {"the host's yields answer a foreign code",
     [] {
         // A foreign success code from the yields must not turn into a failure or leak into the
         // answer: the scan still ends in sOk.
         return ScanByAntiRootkit(Kind::Startup, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>&) {
             w.host.yields.SetFallbackAnswer(kForeignCode);
         });
     },
     vyn::sOk},
    {"the scan session answers an object with a foreign failure",
     [] {
         // A failure for an object stays with that object. The scan as a whole answers sOk, and
         // the foreign code is not passed on.
         return ScanByAntiRootkit(Kind::BootSectors, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>&) {
             w.scanSession.QueueAnswer(kForeignFailure);
         });
     },
     vyn::sOk},
    {"the anti-rootkit module answers its boot-sector scan with a foreign code",
     [] {
         // Here the code comes from the scan call itself and is passed to the host unchanged. That
         // differs from the ProcessIo row above, where the same kForeignFailure comes back as
         // eUnspecifiedError.
         return ScanByAntiRootkit(Kind::BootSectors, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>&) {
             w.lumen().Answer("ScanBootSectors", kForeignFailure);
         });
     },
     kForeignFailure},
    // --- callbacks that call back into the module or let go of it
    {"the host lets go of the start-up scanner while its scan runs",
     [] {
         return ScanByAntiRootkit(Kind::Startup, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>& scanner) {
             // The captured scanner is the local of ScanByAntiRootkit, which outlives the scan.
             // Resetting it drops the host's reference while Scan is still on the stack, so the
             // running scan has to keep its object alive until it returns.
             w.scanSession.DuringScan([&scanner](const doubles::ScanSessionDouble::Call&) { scanner.Reset(); });
         });
     },
     vyn::sOk},
    {"the host lets go of the boot-sector scanner while its scan runs",
     [] {
         return ScanByAntiRootkit(Kind::BootSectors, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>& scanner) {
             w.scanSession.DuringScan([&scanner](const doubles::ScanSessionDouble::Call&) { scanner.Reset(); });
         });
     },
     vyn::sOk},
    {"the scan session asks the yields it was handed from inside its scan",
     [] {
         return ScanByAntiRootkit(Kind::Startup, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>&) {
             w.scanSession.DuringScan([](const doubles::ScanSessionDouble::Call& call) {
                 // The yields asked here are the ones the scanner gave its session. No row setup
                 // has asked for a stop, so the nested question must get a plain sOk.
                 EXPECT_EQ(call.yields->Yield(), vyn::sOk);
             });
         });
     },
     vyn::sOk},
    {"the host starts another boot-sector scan from inside one",
     [] {
         return ScanByAntiRootkit(Kind::BootSectors, [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>& scanner) {
             // The flag is shared because the callback stays in the session double after this
             // setup lambda has returned; a reference to a local bool would dangle. The world and
             // the scanner can be captured by reference, as both live in ScanByAntiRootkit until
             // the scan is over.
             auto entered = std::make_shared<bool>(false);
             w.scanSession.DuringScan([&w, &scanner, entered](const doubles::ScanSessionDouble::Call&) {
                 // The inner scan reaches the same session double and so this same callback. The
                 // flag is set before the inner scan starts; without it the scans would nest
                 // without end.
                 if (*entered) {
                     return;
                 }
                 *entered = true;
                 const vyn::result_t inner = w.Scan(Kind::BootSectors, scanner.Get());
                 // Whether re-entry is allowed or refused is left open, but a success code other
                 // than sOk is not accepted. The row's fixed part is that the outer scan still
                 // ends in sOk.
                 EXPECT_TRUE(inner == vyn::sOk || vyn::Failed(inner)) << doubles::Hex(inner);
             });
         });
     },
     vyn::sOk},
    {"the anti-rootkit module runs the cleanup again from inside it",
     [] {
         // Captured by value in a lambda that isn't mutable, so a plain bool would be const there;
         // the shared pointer lets the first call mark itself for the second.
         auto entered = std::make_shared<bool>(false);
         return CleanupOne([entered](World& w, IMultiCleanup& cleanup, doubles::CleanupEnumeratorDouble& enumerator,
                                     doubles::CleanupCallbacksDouble& callbacks) {
             // Stops the recursion should the inner cleanup call the engine again.
             if (*entered) {
                 return vyn::sOk;
             }
             *entered = true;
             // Nothing is left to enumerate: the inner run has no objects.
             const vyn::result_t inner = cleanup.Cleanup(&enumerator, &callbacks, &w.host.yields);
             EXPECT_TRUE(inner == vyn::sOk || vyn::Failed(inner)) << doubles::Hex(inner);
             // The engine's answer to the outer cleanup, given whatever the inner run answered.
             return vyn::sOk;
         });
     },
     vyn::sOk},
    // --- engines that keep the module's objects past the scan
    {"the engine keeps a nested context and hands it an object once the scan is over",
     [] {
         return ScanOne(
             [](ScanWorld& w) {
                 // Replaces the default steps with a single nested object whose context the engine
                 // keeps, so that a context outlives the session.
                 w.engine().Script("a.exe", {steps::Nested({NestedObject{&w.inner, u"b"}}, avengine::IIOContext::IID,
                                                           /*keepContext=*/true)});
             },
             [](ScanWorld& w) {
                 // ASSERT returns from this lambda alone, which is enough to avoid reading element
                 // 0 of an empty list.
                 ASSERT_EQ(w.engine().kept_contexts().size(), 1u);
                 ProcessIoSettings settings;
                 settings.m_objectName.assign(u"late", 4);
                 // The session's host reference has already been dropped, so this object arrives
                 // at a context whose scan has finished. Either sOk or a failure will do; what
                 // matters is that the call returns and leaves no reference on the third object.
                 const vyn::result_t late = w.engine().kept_contexts()[0]->ProcessIo(&w.third, &settings);
                 EXPECT_TRUE(late == vyn::sOk || vyn::Failed(late)) << doubles::Hex(late);
             });
     },
     vyn::sOk},
    {"the engine keeps the scan's interrupt check and asks it after the scan",
     [] {
         return ScanOne(
             [](ScanWorld& w) {
                 // The name b matches the nested object scripted on the next line, so the
                 // interrupt check is fetched and kept while the nested object is being scanned.
                 w.engine().Script("b", {steps::Keep(IInterruptChecker::IID)});
                 w.engine().Script("a.exe", {steps::Nested({NestedObject{&w.inner, u"b"}})});
             },
             [](ScanWorld& w) {
                 EXPECT_EQ(w.engine().kept_objects(), 1u);
                 // Kept as the interface the locator handed out.
                 auto* checker = reinterpret_cast<IInterruptChecker*>(w.engine().kept(0));
                 // The scan the check belongs to is over by now, so the answer has to come from
                 // state the kept object holds alive itself.
                 const vyn::result_t late = checker->CheckInterrupted();
                 EXPECT_TRUE(late == vyn::sOk || vyn::Failed(late)) << doubles::Hex(late);
             });
     },
     vyn::sOk},
    {"the anti-rootkit module keeps a context and scans with it once the scanner is gone",
     [] {
         return ScanByAntiRootkit(
             Kind::Startup,
             [](ScannerWorld& w, vyn::objptr_t<vyn::IObject>&) {
                 // Replaces the two default objects with one, whose context is kept by the final
                 // true argument. The second double, io1, is thus left for the late call.
                 w.Script(Kind::Startup, {AntiRootkitStep::Process(&w.io0, u"object0", 0, true)});
             },
             [](ScannerWorld& w) {
                 // Index 0 is the context kept from object0. It stays held after this call and is
                 // released in the ScannerWorld destructor, before the counts are checked.
                 const vyn::result_t late = w.lumen().scans().ProcessWithKept(0, &w.io1, u"late");
                 EXPECT_TRUE(late == vyn::sOk || vyn::Failed(late)) << doubles::Hex(late);
             });
     },
     vyn::sOk},
};

class HostilePeers : public ::testing::TestWithParam<Row> {};

// By the time run returns, its world has been destroyed and the doubles' own checks have been
// made. What is left to compare here is the answer and the module's count of live objects.
TEST_P(HostilePeers, EndInTheirDefinedAnswerWithNothingLeft) {
    // Taken as a baseline and not assumed to be zero, so objects alive before the row don't count
    // against it.
    const std::uint32_t liveAtStart = vyn::ModuleObjectCounter::Value();
    // Some rows expect this very code, so after an exception the comparison below could still
    // pass; the failure added in the catch block is what reports it.
    vyn::result_t result = vyn::eUnexpected;
    try {
        result = GetParam().run();
    } catch (...) {
        ADD_FAILURE() << "an exception left the module";
    }
    // Compared as hex text so that a mismatch prints readable codes; the match is exact, and
    // another failure code does not count as the expected one.
    EXPECT_EQ(doubles::Hex(result), doubles::Hex(GetParam().expected));
    EXPECT_EQ(vyn::ModuleObjectCounter::Value(), liveAtStart) << "live objects left";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePeers, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // row's sentence is joined into capitalised words. For example, "the
                             // host's yields answer a foreign code" becomes
                             // TheHostSYieldsAnswerAForeignCode: the apostrophe ends a word just
                             // as a space does.
                             std::string name;
                             bool upper = true;
                             for (const char* c = info.param.name; *c != 0; ++c) {
                                 // Plain ASCII ranges, so the result does not depend on the locale
                                 // and a negative char cannot cause trouble, as it can with
                                 // isalnum.
                                 const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                                    (*c >= '0' && *c <= '9');
                                 if (!alnum) {
                                     upper = true;
                                     continue;
                                 }
                                 // The whole && chain is the condition: only a lower-case letter
                                 // at the start of a word is raised, while digits and capitals are
                                 // copied as they are. "size word of 0" gives SizeWordOf0.
                                 name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
                                 upper = false;
                             }
                             return name;
                         });

}  // namespace
}  // namespace sweep_test

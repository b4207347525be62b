// The scan engine factory as the host reaches it through the module's export,
// and the scan engine it hands out.

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/detail/avengine_holder_impl.h"
#include "antimalware/ravel/portico_boot/source/detail/startup_scanner_holder_impl.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "antimalware/ravel/portico_boot/source/scan_engine.h"
#include "antimalware/ravel/portico_boot/source/scan_engine_impl.h"
#include "ravel/exclude/file_exclusion.h"
#include "ravel/exclude/signature_exclusion.h"
#include "tests/doubles/exclude_list_double.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::Hex;
using doubles::ParsedCheck;

// The class id the module's export is asked for. Create passes it to vynGetObjectFactory, so the
// tests in this file obtain the factory the way the host does and not by constructing the
// implementation class.
constexpr vyn::clsid_t kScanEngineFactoryClass = 0xf3d62b70;
// Matched against the file field of a trace check by ChecksOf. The comparison is for equality, so
// the text must be exactly what the tracer double parses out of the record, here without a
// directory or extension.
const char kFactoryFile[] = "scan_engine_factory_impl";
const char kEngineFile[] = "scan_engine_impl";
// The condition text of a check made on a result code. Checks on a plain boolean carry "bool"
// instead, which is how the tests tell the two kinds apart.
const char kCall[] = "VYN_SUCCEEDED(_result)";

// The exact event text the registry double writes to the log. The same string, with the nine
// characters of "registry." cut off by substr(9), is also the key under which a test scripts the
// registry's answer, so both uses depend on this format.
const std::string kRegisterFiles = "registry.RegisterService(" + Hex(exclude::files::eCLSID) + ")";
const std::string kRegisterSignature = "registry.RegisterService(" + Hex(exclude::signature::eCLSID) + ")";
const std::string kUnregisterFiles = "registry.UnregisterService(" + Hex(exclude::files::eCLSID) + ")";
const std::string kUnregisterSignature =
    "registry.UnregisterService(" + Hex(exclude::signature::eCLSID) + ")";

// The host's settings record; the AV engine receives its address.
struct HostSettings {
    // The tests compare only the address of this record, never the value. ScanEngineSettings is
    // not defined through it; settings() merely relabels the pointer.
    int engineSettings = 3;
};

// Stand-ins for the host's scan session and file backup: the engine only
// tests them for null until the classes that take them exist.
struct Placeholder : doubles::TestOwnedObject<vyn::IObject> {};

// The registrations and unregistrations, in order.
std::vector<std::string> RegistryCalls(const doubles::EventLog& log) {
    // The log is shared by the doubles of registry, accessor and engine modules, so comparing it
    // whole would tie a registration test to unrelated events. Filtering keeps the relative order,
    // which is what the callers check.
    std::vector<std::string> events;
    for (const std::string& event : log.events()) {
        // rfind with start position 0 can match only at index 0, so this is a prefix test. Both
        // prefixes are needed: "registry.UnregisterService" does not begin with
        // "registry.RegisterService".
        if (event.rfind("registry.RegisterService", 0) == 0 ||
            event.rfind("registry.UnregisterService", 0) == 0) {
            events.push_back(event);
        }
    }
    return events;
}

// Drives the factory against the host doubles and inspects the traces left behind. Create goes
// through the module's export, MakeFactory wraps it for the usual interface, and CreateEngine
// supplies the host's storage, accessor, yields and settings. The tracer's records pile up over a
// whole test, so Mark stores how many exist and ChecksOf and TextsSinceMark start from there. A
// test that never calls Mark sees everything from the start, because both marks begin at zero.
class ScanEngineFactoryTest : public doubles::HostEngineTest {
protected:
    // Created as the host creates it: the export, then the factory object.
    vyn::result_t Create(vyn::iid_t iid, void** out) {
        // Held only for this call. It is released on return, so it does not count when a test
        // later expects no outstanding blocks or an unloadable module.
        vyn::objptr_t<vyn::IObjectFactory> classFactory;
        const vyn::result_t found =
            vynGetObjectFactory(locator(), kScanEngineFactoryClass, classFactory.Ref());
        EXPECT_EQ(found, vyn::sOk);
        // The expectation above does not stop the function, so this return keeps a failed lookup
        // from ending in a call through a null pointer.
        if (!classFactory) {
            return found;
        }
        // This creates the object, runs its Init and then queries it for iid. The tests rely on
        // the order: a failed Init leaves *out as it was, while a failed query sets it to null.
        return classFactory->CreateInstance(locator(), iid, out);
    }
    vyn::objptr_t<IScanEngineFactory> MakeFactory() {
        vyn::objptr_t<IScanEngineFactory> factory;
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void. A failure therefore still returns a factory pointer that may be empty, and a test
        // that must not go on with one has to assert it itself.
        EXPECT_EQ(Create(IScanEngineFactory::IID, vyn::AsOut(factory.Ref())), vyn::sOk);
        return factory;
    }
    vyn::result_t CreateEngine(IScanEngineFactory* factory, IScanEngine** engine) {
        // The pointers are borrowed from the fixture, which outlives the engine as long as a test
        // releases the engine before it ends. The result and *engine are passed through unchecked,
        // so failure tests can use this as well.
        return factory->CreateScanEngine(&host.storage, &host.accessor, &host.yields, settings(), engine);
    }
    const ScanEngineSettings* settings() const {
        // Only the address matters. It lets a test show that the host's pointer arrives at the AV
        // engine unchanged, by comparing it with settings_address().
        return reinterpret_cast<const ScanEngineSettings*>(&m_settings);
    }
    const void* settings_address() const { return &m_settings; }

    // Records written from here on are the ones ChecksOf and TextsSinceMark see.
    void Mark() {
        // Two counts are needed because checks are a parsed subset of the records: an index into
        // one list is not an index into the other.
        m_recordMark = tracer().records().size();
        m_checkMark = tracer().checks().size();
    }
    std::vector<ParsedCheck> ChecksOf(const char* file) {
        const std::vector<ParsedCheck> all = tracer().checks();
        std::vector<ParsedCheck> checks;
        // Indexing starts at the mark, so checks from an earlier row of a table test are not
        // counted again. The order of the trace is kept, and tests compare it directly.
        for (std::size_t i = m_checkMark; i < all.size(); ++i) {
            if (all[i].file == file) {
                checks.push_back(all[i]);
            }
        }
        return checks;
    }
    std::vector<std::string> TextsSinceMark(std::uint32_t level) {
        std::vector<std::string> texts;
        const auto& records = tracer().records();
        for (std::size_t i = m_recordMark; i < records.size(); ++i) {
            if (records[i].level == level) {
                texts.push_back(records[i].text);
            }
        }
        return texts;
    }

public:
    using doubles::HostEngineTest::engines;
    using doubles::HostEngineTest::host;

private:
    HostSettings m_settings;
    // Zero means "from the beginning", which is what a test that never calls Mark gets.
    std::size_t m_recordMark = 0;
    std::size_t m_checkMark = 0;
};

// --- registration ------------------------------------------------------------

TEST_F(ScanEngineFactoryTest, RegistersBothServicesAndUnregistersThemInReverseWhenTheLastReferenceGoes) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    ASSERT_TRUE(factory);
    ASSERT_TRUE(host.registry.registered(exclude::files::eCLSID));
    ASSERT_TRUE(host.registry.registered(exclude::signature::eCLSID));
    // The ids are compared as an ordered list, so adding an interface to the registration, or just
    // reordering it, fails here and in the expectation for the signature service below.
    EXPECT_EQ(host.registry.iids_of(exclude::files::eCLSID),
              (std::vector<vyn::iid_t>{0x89e6a54d, 0x01923ede, 0xe15db7c0}));
    EXPECT_EQ(host.registry.iids_of(exclude::signature::eCLSID),
              (std::vector<vyn::iid_t>{0xd1114183, 0x54645f3e, 0xdbe0c7f9}));
    EXPECT_EQ(RegistryCalls(log), (std::vector<std::string>{kRegisterFiles, kRegisterSignature}));
    // The registry holds the only reference: the factory kept none.
    EXPECT_EQ(host.registry.service_of(exclude::files::eCLSID)->AddRef(), 2u);
    host.registry.service_of(exclude::files::eCLSID)->Release();

    // The file matcher is what the host now reaches through its locator.
    vyn::objptr_t<exclude::IExcludeList> matcher;
    // The registry and the locator doubles work together here: what the factory registered must be
    // obtainable by interface id alone.
    ASSERT_EQ(locator()->GetInterface(exclude::IExcludeList::IID, 0, vyn::AsOut(matcher.Ref())), vyn::sOk);
    // Dropped before the factory goes, so that no reference held by the test keeps the matcher
    // alive when the module is asked whether it can unload.
    matcher.Reset();

    // The second interface is the same object.
    vyn::objptr_t<IScanExcludeList> second;
    ASSERT_EQ(factory->QueryInterface(IScanExcludeList::IID, vyn::AsOut(second.Ref())), vyn::sOk);
    // Releasing the first pointer must not trigger the destruction. The services still being
    // registered on the next step shows that both interfaces share one reference count.
    factory.Reset();
    EXPECT_TRUE(host.registry.registered(exclude::files::eCLSID));
    second.Reset();

    // The log was not cleared since the factory was made, so the list covers its whole life:
    // files, signature, then signature, files.
    EXPECT_EQ(RegistryCalls(log), (std::vector<std::string>{kRegisterFiles, kRegisterSignature,
                                                            kUnregisterSignature, kUnregisterFiles}));
    EXPECT_EQ(host.registry.registrations(), 0u);
    EXPECT_EQ(vynCanUnloadModule(), 0u);
    EXPECT_TRUE(tracer().texts(vyn::kTraceError).empty());
}

TEST_F(ScanEngineFactoryTest, AnIdOutsideItsRowCreatesInitialisesAndDestroysTheObjectAgain) {
    // A marker value that no real call would produce. It shows whether the callee wrote to the out
    // parameter: here it must become null, because the object exists and its query fails.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Create(vyn::IObjectFactory::IID, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    // Both registrations appear although the call fails, because Init runs before the interface is
    // looked at. The two unregistrations show that the object was destroyed again within the same
    // call.
    EXPECT_EQ(RegistryCalls(log), (std::vector<std::string>{kRegisterFiles, kRegisterSignature,
                                                            kUnregisterSignature, kUnregisterFiles}));
    EXPECT_EQ(allocator().outstanding_blocks(), 0u);
}

// A registry the locator does not serve fails Init with the locator's code;
// the object is destroyed at once and its destruction meets the same failure.
TEST_F(ScanEngineFactoryTest, WithoutARegistryInitFailsAndTheObjectIsDestroyed) {
    // The refusal hits the first thing Init needs, so neither service gets registered.
    host.services.locator.Refuse(IServiceRegistry::IID, vyn::eNotFound);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Create(IScanEngineFactory::IID, &out), vyn::eNotFound);
    // The marker survives because creation stops at Init and never reaches the query that would
    // clear it.
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(vynCanUnloadModule(), 0u);

    const std::vector<ParsedCheck> checks = ChecksOf(kFactoryFile);
    ASSERT_EQ(checks.size(), 2u);
    // The two checks carry the same expression and differ only in their position: 121 comes from
    // Init, 177 from the destruction, which looks up the registry once more. The positions are
    // literals, so moving those checks in the implementation means changing them here.
    EXPECT_EQ(checks[0].line, 121);
    EXPECT_EQ(checks[1].line, 177);
    for (const ParsedCheck& check : checks) {
        EXPECT_EQ(check.expression, "vyn::GetInterface(sl, serviceRegistry.Ref())");
        EXPECT_EQ(check.condition, kCall);
        EXPECT_EQ(check.value, Hex(vyn::eNotFound));
    }
    const std::vector<std::string> errors = tracer().texts(vyn::kTraceError);
    // The text is counted and not compared with the whole list, because the failed checks are
    // traced at error level too.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Failed to construct object; result = 8000004c"), 1);
}

// Either registration may fail without keeping the other from being made;
// Init then answers one code, and the destruction traces what it could not
// unregister.
TEST_F(ScanEngineFactoryTest, AFailedRegistrationStillRegistersTheOtherService) {
    // One row per service that is refused. scripted is the registry call that fails,
    // registeredClass the service that must still be registered and later removed, line the
    // position of the failed check, and refusedUnregistration the event that must not occur.
    struct Row {
        const char* name;
        std::string scripted;
        vyn::clsid_t registeredClass;
        int line;
        std::string refusedUnregistration;
    };
    const Row rows[] = {
        {"files refused", kRegisterFiles.substr(9), exclude::signature::eCLSID, 148, kUnregisterFiles},
        {"signature refused", kRegisterSignature.substr(9), exclude::files::eCLSID, 167,
         kUnregisterSignature},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The answer stays in force until it is replaced, so the end of the loop sets it back to
        // success. Otherwise the second row would run with both services refused.
        host.registry.Answer(row.scripted, vyn::eAccessDenied);
        log.Clear();
        // Together with clearing the log this gives each row a fresh start; the fixture and its
        // doubles are shared by the whole loop.
        Mark();
        void* out = reinterpret_cast<void*>(0x1);
        // The registry said access denied, but the caller gets the general code. The precise one
        // survives only in the check's value, which is tested below.
        EXPECT_EQ(Create(IScanEngineFactory::IID, &out), vyn::eUnspecifiedError);
        // The other one was registered, and the destruction unregistered it;
        // the refused one was not the factory's to unregister.
        EXPECT_EQ(log.Count("registry.UnregisterService(" + Hex(row.registeredClass) + ")"), 1u);
        // Unregistering a service whose registration was refused could remove one that somebody
        // else owns, so the call must not even be attempted.
        EXPECT_EQ(log.Count(row.refusedUnregistration), 0u);
        EXPECT_EQ(host.registry.registrations(), 0u);

        const std::vector<ParsedCheck> checks = ChecksOf(kFactoryFile);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].line, row.line);
        EXPECT_EQ(checks[0].value, Hex(vyn::eAccessDenied));
        const std::vector<std::string> errors = TextsSinceMark(vyn::kTraceError);
        // As the refused service is never passed to UnregisterService and the other one is removed
        // successfully, the destruction has no failed unregistration to trace.
        EXPECT_TRUE(std::none_of(errors.begin(), errors.end(), [](const std::string& text) {
            return text.rfind("UnregisterService (", 0) == 0;
        }));
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "Failed to construct object; result = 8000004b"),
                  1);
        // Back to success for the next row.
        host.registry.Answer(row.scripted, vyn::sOk);
    }
}

// A factory made while another is alive finds both services taken, and one
// made for an interface it does not have is destroyed right after its Init:
// neither may take the live factory's registrations with it, or no exclusion
// would apply from then on.
TEST_F(ScanEngineFactoryTest, ADestroyedSecondFactoryLeavesTheFirstFactorysServicesRegistered) {
    // The rows differ in the interface asked for but expect the same answer.
    struct Row {
        const char* name;
        vyn::iid_t iid;
        vyn::result_t answer;
    };
    // The unsupported interface answers the general error and not eInterfaceNotSupported, because
    // Init already fails on the taken services and the query is never reached. In the test above,
    // with a free registry, the same id does get as far as the query.
    const Row rows[] = {
        {"second factory", IScanEngineFactory::IID, vyn::eUnspecifiedError},
        {"unsupported interface", vyn::IObjectFactory::IID, vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vyn::objptr_t<IScanEngineFactory> first = MakeFactory();
        ASSERT_TRUE(first);
        // Plain pointers without a reference, kept only for comparison. They stay valid because
        // the first factory, and so the registry's own references, live through the check.
        vyn::IObject* const files = host.registry.service_of(exclude::files::eCLSID);
        vyn::IObject* const signature = host.registry.service_of(exclude::signature::eCLSID);
        // Drops the first factory's registrations, so that only the calls of the second one are
        // compared.
        log.Clear();

        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(Create(row.iid, &out), row.answer);
        // Two attempts and nothing after them. A second factory that cleaned up registrations it
        // did not own would add unregistration events to this list.
        EXPECT_EQ(RegistryCalls(log), (std::vector<std::string>{kRegisterFiles, kRegisterSignature}));
        ASSERT_TRUE(host.registry.registered(exclude::files::eCLSID));
        ASSERT_TRUE(host.registry.registered(exclude::signature::eCLSID));
        // Comparing the objects and not just the class ids also catches a service that was removed
        // and registered anew by the second factory.
        EXPECT_EQ(host.registry.service_of(exclude::files::eCLSID), files);
        EXPECT_EQ(host.registry.service_of(exclude::signature::eCLSID), signature);
        // The first factory's exclusions are still what the host reaches.
        vyn::objptr_t<exclude::IExcludeList> matcher;
        EXPECT_EQ(locator()->GetInterface(exclude::IExcludeList::IID, 0, vyn::AsOut(matcher.Ref())),
                  vyn::sOk);
        EXPECT_TRUE(matcher);
        matcher.Reset();

        first.Reset();
        // The first factory still removes what it registered, which also leaves the registry empty
        // for the next row.
        EXPECT_EQ(host.registry.registrations(), 0u);
        EXPECT_EQ(vynCanUnloadModule(), 0u);
    }
}

// --- CreateScanEngine ---------------------------------------------------------

TEST_F(ScanEngineFactoryTest, CreateScanEngineLoadsBothModulesAndTheEngineKeepsEverythingAlive) {
    // Declared outside the block so that it outlives the factory pointer. Whether the engine alone
    // keeps the factory alive is what the second half of the test depends on.
    vyn::objptr_t<IScanEngine> engine;
    {
        vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
        log.Clear();
        ASSERT_EQ(CreateEngine(factory.Get(), engine.Ref()), vyn::sOk);
        ASSERT_TRUE(engine);
        // The AV engine has to be loaded and initialised before the second module is requested.
        // The two ordered pairs share avengine.Init and so fix the whole sequence.
        EXPECT_TRUE(log.InOrder("accessor.LoadModule(avengine.efi)", "avengine.Init"));
        EXPECT_TRUE(log.InOrder("avengine.Init", "accessor.LoadModule(lumen.rmd)"));
        // The engine was handed the host's own record by address and not a copy.
        EXPECT_EQ(engines.avengine.object.engine_settings(), settings_address());
        EXPECT_TRUE(engines.avengine.module.loaded());
        EXPECT_TRUE(engines.lumen.module.loaded());
    }
    // The host let go of the factory; the engine holds it.
    EXPECT_TRUE(host.registry.registered(exclude::files::eCLSID));

    vyn::objptr_t<IScanEngine> same;
    EXPECT_EQ(engine->QueryInterface(IScanEngine::IID, vyn::AsOut(same.Ref())), vyn::sOk);
    EXPECT_EQ(same.Get(), engine.Get());
    // The extra reference must go before engine.Reset() below, or that reset would not be the last
    // release and nothing would be unloaded.
    same.Reset();
    void* out = reinterpret_cast<void*>(0x1);
    // The engine holds the factory but does not hand it out through its own query.
    EXPECT_EQ(engine->QueryInterface(IScanEngineFactory::IID, &out), vyn::eInterfaceNotSupported);

    // The last reference. Everything checked from here on happens inside this one call, down to
    // the removal of the registrations.
    engine.Reset();
    // The start-up scanner holder goes first, the factory (and with it the
    // registrations) last.
    EXPECT_TRUE(log.InOrder("lumen-module.Released", "avengine-module.Released")) << log.Dump();
    EXPECT_TRUE(log.InOrder("avengine-module.Released", kUnregisterSignature)) << log.Dump();
    EXPECT_TRUE(engines.avengine.module.unloaded());
    EXPECT_TRUE(engines.lumen.module.unloaded());
    EXPECT_EQ(host.registry.registrations(), 0u);
    EXPECT_EQ(vynCanUnloadModule(), 0u);
}

// The engine doubles stand for one engine object each, so the engines here
// live one after the other.
TEST_F(ScanEngineFactoryTest, EachCallLoadsANewPairOfModules) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    for (int call = 1; call <= 2; ++call) {
        vyn::objptr_t<IScanEngine> engine;
        ASSERT_EQ(CreateEngine(factory.Get(), engine.Ref()), vyn::sOk);
        // The counter adds up over the fixture's life, so it must read 1 after the first call and
        // 2 after the second. Modules cached or shared between engines would leave it at 1.
        EXPECT_EQ(engines.avengine.module.loads(), static_cast<std::size_t>(call));
        EXPECT_EQ(engines.lumen.module.loads(), static_cast<std::size_t>(call));
        engine.Reset();
        EXPECT_TRUE(engines.avengine.module.unloaded());
        EXPECT_TRUE(engines.lumen.module.unloaded());
        // The host still holds the factory.
        EXPECT_EQ(host.registry.registrations(), 2u);
    }
}

TEST_F(ScanEngineFactoryTest, MissingArgumentsAreRefusedBeforeAnythingIsLoaded) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    IScanEngine* untouched = reinterpret_cast<IScanEngine*>(0x1);
    // Each row leaves out one argument. The accessor is not among them: it is not part of the
    // checked expression, and a null one fails later, when the AV engine holder is initialised.
    struct Row {
        const char* name;
        quillon::service_manager::IDataStorage* storage;
        IYields* yields;
        IScanEngine** out;
    };
    const Row rows[] = {
        {"storage", nullptr, &host.yields, &untouched},
        {"yields", &host.storage, nullptr, &untouched},
        {"out", &host.storage, &host.yields, nullptr},
    };
    for (const Row& row : rows) {
        Mark();
        // Slot 3 of the factory's first interface.
        EXPECT_EQ(doubles::CallSlot<vyn::result_t>(
                      factory.Get(), 3, static_cast<void*>(row.storage), static_cast<void*>(&host.accessor),
                      static_cast<void*>(row.yields), static_cast<const void*>(settings()),
                      static_cast<void*>(row.out)),
                  vyn::eInvalidArgument)
            << row.name;
        const std::vector<ParsedCheck> checks = ChecksOf(kFactoryFile);
        // One check for the whole expression: the record is the same whichever argument was
        // missing.
        ASSERT_EQ(checks.size(), 1u) << row.name;
        EXPECT_EQ(checks[0].line, 52);
        EXPECT_EQ(checks[0].expression, "storage && yields && engine");
        EXPECT_EQ(checks[0].condition, "bool");
    }
    EXPECT_EQ(untouched, reinterpret_cast<IScanEngine*>(0x1));
    // The accessor was passed in every row, so an empty list shows that the refusal comes before
    // any module is requested.
    EXPECT_TRUE(host.accessor.loaded_names().empty());
}

// Every failure of the engine modules is one code, except a cancellation,
// which passes through with a record of its own.
TEST_F(ScanEngineFactoryTest, EngineModuleFailuresAreNarrowed) {
    // script sets up the failure on the doubles, lines lists the positions of the factory's checks
    // in trace order, and lumenLoaded tells whether the second module was requested before the
    // failure.
    struct Row {
        const char* name;
        std::function<void(ScanEngineFactoryTest&)> script;
        bool nullAccessor;
        vyn::result_t expected;
        std::vector<int> lines;
        bool lumenLoaded;
    };
    const Row rows[] = {
        {"no accessor", [](ScanEngineFactoryTest&) {}, true, vyn::eUnspecifiedError, {104}, false},
        {"engine module missing",
         [](ScanEngineFactoryTest& t) {
             // The function takes the base fixture, and C++ does not let a derived test class
             // reach protected members through a base reference. That is why the fixture makes
             // host and engines public again.
             t.host.accessor.Answer("LoadModule(avengine.efi)", vyn::ePlatformModuleNotFound);
         },
         false,
         vyn::eUnspecifiedError,
         {104},
         false},
        {"engine load cancelled",
         [](ScanEngineFactoryTest& t) {
             // A cancellation leaves two checks: 104 records the failed Initialize with its code,
             // then 55 records that the code is a cancellation and is passed on. Any other failure
             // stops at 104 or 107 and is turned into the general error.
             t.host.accessor.Answer("LoadModule(avengine.efi)", vyn::eOperationCanceled);
         },
         false,
         vyn::eOperationCanceled,
         {104, 55},
         false},
        {"engine init cancelled",
         [](ScanEngineFactoryTest& t) { t.engines.avengine.object.Answer("Init", vyn::eOperationCanceled); },
         false,
         vyn::eOperationCanceled,
         {104, 55},
         false},
        {"anti-rootkit verify fails",
         [](ScanEngineFactoryTest& t) { t.engines.lumen.object.Answer("Verify", vyn::eInvalidSignature); },
         false,
         vyn::eUnspecifiedError,
         {107},
         true},
    };
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.script(*this);
        Mark();
        log.Clear();
        IScanEngine* untouched = reinterpret_cast<IScanEngine*>(0x1);
        EXPECT_EQ(factory->CreateScanEngine(&host.storage, row.nullAccessor ? nullptr : &host.accessor,
                                            &host.yields, settings(), &untouched),
                  row.expected);
        // No failure may touch the out parameter; a caller that initialised its pointer can rely
        // on it staying as it was.
        EXPECT_EQ(untouched, reinterpret_cast<IScanEngine*>(0x1));
        std::vector<int> lines;
        for (const ParsedCheck& check : ChecksOf(kFactoryFile)) {
            // Gathered in trace order and compared as a list, so a missing, extra or swapped check
            // fails the row.
            lines.push_back(check.line);
            if (check.line == 55) {
                EXPECT_EQ(check.expression, "vyn::eOperationCanceled != result");
                EXPECT_EQ(check.condition, "bool");
            } else {
                EXPECT_EQ(check.condition, kCall);
                EXPECT_EQ(check.expression, check.line == 104
                                                ? "avengineHolder->Initialize(storage, accessor, settings)"
                                                : "startupScannerHolder->Initialize(storage, accessor)");
            }
        }
        EXPECT_EQ(lines, row.lines);
        // When the AV engine fails, the second module must not even be requested. Only the last
        // row gets that far.
        EXPECT_EQ(log.Contains("accessor.LoadModule(lumen.rmd)"), row.lumenLoaded);
        // Whatever was loaded is unloaded again.
        EXPECT_FALSE(engines.avengine.module.loaded());
        EXPECT_FALSE(engines.lumen.module.loaded());
        // All three answers are reset whichever the row changed, so no script reaches into the
        // next one.
        host.accessor.Answer("LoadModule(avengine.efi)", vyn::sOk);
        engines.avengine.object.Answer("Init", vyn::sOk);
        engines.lumen.object.Answer("Verify", vyn::sOk);
    }
}

// An exception on the way (here a holder that cannot take the host's
// allocator) is converted and narrowed like a failure code.
TEST_F(ScanEngineFactoryTest, ExceptionsAreConvertedAndNarrowed) {
    // Made before the allocator is refused, so that the exception comes from CreateScanEngine and
    // not from creating the factory.
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    for (const vyn::result_t code : {vyn::eNotFound, vyn::eOperationCanceled}) {
        // The refused lookup throws inside the factory's method. The exception must not cross the
        // interface, so the caller sees a result code instead.
        host.services.locator.Refuse(vyn::IAllocator::IID, code);
        IScanEngine* untouched = reinterpret_cast<IScanEngine*>(0x1);
        EXPECT_EQ(CreateEngine(factory.Get(), &untouched),
                  code == vyn::eOperationCanceled ? vyn::eOperationCanceled : vyn::eUnspecifiedError)
            << Hex(code);
        EXPECT_EQ(untouched, reinterpret_cast<IScanEngine*>(0x1));
        host.services.locator.Forget(vyn::IAllocator::IID);
        // Forget lifts the refusal, and Serve makes the allocator available again for the next
        // round and for the rest of the fixture.
        host.services.locator.Serve(&allocator());
    }
    EXPECT_TRUE(host.accessor.loaded_names().empty());
    // eNotFound leaves one error record, its conversion; eOperationCanceled leaves two, the
    // conversion and the check that lets a cancellation pass. No mark is set, so this also
    // requires that making the factory traced no error.
    EXPECT_EQ(tracer().texts(vyn::kTraceError).size(), 3u) << "two conversions and the cancellation's record";
}

// --- SetExcludeList -----------------------------------------------------------

exclude::object_mask_t Mask(const char16_t* text, bool recurse) {
    // Only the two fields the tests vary are set; anything else keeps what the default
    // construction gives it.
    exclude::object_mask_t mask;
    mask.mask = text;
    mask.recurse = recurse;
    return mask;
}

TEST_F(ScanEngineFactoryTest, SetExcludeListHandsOneRulePerMaskInOrderThroughEitherInterface) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    vyn::objptr_t<IScanExcludeList> second;
    ASSERT_EQ(factory->QueryInterface(IScanExcludeList::IID, vyn::AsOut(second.Ref())), vyn::sOk);
    doubles::ExcludeListDouble matcher;
    // From here on a lookup of IExcludeList finds this double and not the file matcher the factory
    // registered, so the rules can be inspected as they were handed over.
    host.services.locator.Serve(&matcher);

    vyn::vector_t<exclude::object_mask_t> masks;
    masks.push_back(Mask(u"/efifs/v/a/*", true));
    masks.push_back(Mask(u"*.tmp", false));
    // Slot 4 of the factory's first interface, slot 3 of its second.
    for (int slot : {4, 3}) {
        SCOPED_TRACE(slot);
        // The parameter is a reference, which the call by slot passes as an address, hence &masks.
        // Slot 4 follows CreateScanEngine in slot 3 on the first interface; on the second the
        // method comes first and has slot 3.
        const vyn::result_t result = slot == 4 ? doubles::CallSlot<vyn::result_t>(factory.Get(), 4, &masks)
                                               : doubles::CallSlot<vyn::result_t>(second.Get(), 3, &masks);
        ASSERT_EQ(result, vyn::sOk);
        // Still two rules after the second pass, not four: each call replaces the list instead of
        // adding to it. The assertion also guards the indexing in the loop below.
        ASSERT_EQ(matcher.rules().size(), 2u);
        const char16_t* expectedMasks[] = {u"/efifs/v/a/*", u"*.tmp"};
        const bool expectedRecurse[] = {true, false};
        for (std::size_t i = 0; i < 2; ++i) {
            const exclude::detect_item_t& rule = matcher.rules()[i];
            // Each rule is built from a mask alone. The trigger value is set by the factory, while
            // the verdict, description and task fields must stay empty and the detect fields zero.
            EXPECT_EQ(rule.triggers, 1u);
            EXPECT_EQ(rule.scope, 0u);
            EXPECT_EQ(std::u16string(rule.object.mask.c_str()), expectedMasks[i]);
            EXPECT_EQ(rule.object.recurse, expectedRecurse[i]);
            EXPECT_TRUE(rule.verdict_mask.empty());
            EXPECT_TRUE(rule.verdict_path.empty());
            EXPECT_TRUE(rule.description.empty());
            EXPECT_EQ(rule.task_list.size(), 0u);
            EXPECT_EQ(rule.detect_type, 0u);
            EXPECT_EQ(rule.detect_danger, 0u);
        }
    }
    // An empty list empties the matcher's.
    EXPECT_EQ(second->SetExcludeList(vyn::vector_t<exclude::object_mask_t>()), vyn::sOk);
    EXPECT_EQ(matcher.rules().size(), 0u);
    // One call through each slot and one for the empty list. An empty list is therefore handed on
    // like any other and not skipped, which is what makes clearing the exclusions possible.
    EXPECT_EQ(matcher.set_calls(), 3u);
    // The matcher is a local object, so the locator must let go of it before the test returns.
    host.services.locator.Forget(exclude::IExcludeList::IID);
}

// Through the registered file matcher itself, as the host's settings arrive.
TEST_F(ScanEngineFactoryTest, SetExcludeListReachesTheRegisteredFileMatcher) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    vyn::vector_t<exclude::object_mask_t> masks;
    masks.push_back(Mask(u"*.tmp", false));
    ASSERT_EQ(factory->SetExcludeList(masks), vyn::sOk);

    vyn::objptr_t<exclude::IExcludeList> matcher;
    ASSERT_EQ(locator()->GetInterface(exclude::IExcludeList::IID, 0, vyn::AsOut(matcher.Ref())), vyn::sOk);
    vyn::vector_t<exclude::detect_item_t> rules;
    ASSERT_EQ(matcher->GetExcludeList(rules), vyn::sOk);
    // A lower bound, because only the first rule is looked at; the assertion is there so that
    // rules[0] exists.
    ASSERT_GE(rules.size(), 1u);
    EXPECT_EQ(std::u16string(rules[0].object.mask.c_str()), u"*.tmp");
    EXPECT_EQ(rules[0].triggers, 1u);
}

TEST_F(ScanEngineFactoryTest, SetExcludeListFailures) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    // An empty list is enough to reach both failures, since the lookup and the call are made
    // whatever the number of masks.
    const vyn::vector_t<exclude::object_mask_t> masks;
    doubles::ExcludeListDouble matcher;

    // No file matcher at the locator: the locator's code.
    host.services.locator.Refuse(exclude::IExcludeList::IID, vyn::eNotFound);
    // A failed lookup is returned as it is, unlike the refusal below, which becomes the general
    // error.
    EXPECT_EQ(factory->SetExcludeList(masks), vyn::eNotFound);
    // The matcher refuses the rules: one code.
    host.services.locator.Forget(exclude::IExcludeList::IID);
    host.services.locator.Serve(&matcher);
    matcher.SetAnswer(vyn::eOutOfMemory);
    EXPECT_EQ(factory->SetExcludeList(masks), vyn::eUnspecifiedError);
    host.services.locator.Forget(exclude::IExcludeList::IID);

    const std::vector<ParsedCheck> checks = ChecksOf(kFactoryFile);
    // No mark was set, so this counts from the start of the test: one check per failed call, and
    // none from making the factory.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].line, 69);
    EXPECT_EQ(checks[0].expression, "vyn::GetInterface(GetServiceLocator(), excludeManager.Ref())");
    EXPECT_EQ(checks[0].value, Hex(vyn::eNotFound));
    EXPECT_EQ(checks[1].line, 85);
    EXPECT_EQ(checks[1].expression, "excludeManager->SetExcludeList(excludeRules)");
    // The check keeps the matcher's own code although the caller was told only eUnspecifiedError.
    EXPECT_EQ(checks[1].value, Hex(vyn::eOutOfMemory));
}

// --- the scan engine -----------------------------------------------------------

class ScanEngineTest : public ScanEngineFactoryTest {
protected:
    void SetUp() override {
        // A local pointer: once SetUp returns, only the engine keeps the factory and its
        // registrations alive, as with a host that drops the factory early.
        vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use engine
        // without checking it.
        ASSERT_EQ(CreateEngine(factory.Get(), engine.Ref()), vyn::sOk);
        Mark();
        log.Clear();
    }
    // Releases the modules while the host doubles and the placeholder still exist. A test that has
    // already reset the engine gets here with an empty pointer.
    void TearDown() override { engine.Reset(); }

public:
    IScanSession* session() {
        // The cast goes through IObject so that the address is that of the reference counting
        // interface. Nothing beyond the methods of IObject may be called through the result,
        // because the placeholder implements nothing more.
        return reinterpret_cast<IScanSession*>(static_cast<vyn::IObject*>(&placeholder));
    }
    IFileBackup* backup() { return reinterpret_cast<IFileBackup*>(static_cast<vyn::IObject*>(&placeholder)); }

public:
    // Declared before engine, so that it is destroyed after it.
    Placeholder placeholder;
    vyn::objptr_t<IScanEngine> engine;
};

// The host calls the engine by slot: 3, 4 and 5, each here with its missing
// arguments, which are refused with the operation's own record.
TEST_F(ScanEngineTest, MissingArgumentsAreRefusedBySlot) {
    // call makes the slot call with one argument missing; line and expression identify the check
    // of that operation. The out pointer is passed to each function, and the rows that leave it
    // out simply ignore it.
    struct Row {
        const char* name;
        std::function<vyn::result_t(ScanEngineTest&, void* out)> call;
        int line;
        const char* expression;
    };
    const Row rows[] = {
        {"CreateScanSession, no backup",
         [](ScanEngineTest& t, void* out) {
             // Every argument goes in as void*, so the row tests the position in the virtual table
             // as well as the refusal.
             return doubles::CallSlot<vyn::result_t>(t.engine.Get(), 3, static_cast<void*>(nullptr), out);
         },
         40, "fileBackup && scanSession"},
        {"CreateScanSession, no out",
         [](ScanEngineTest& t, void*) {
             return doubles::CallSlot<vyn::result_t>(t.engine.Get(), 3, static_cast<void*>(t.backup()),
                                                     static_cast<void*>(nullptr));
         },
         40, "fileBackup && scanSession"},
        {"CreateStartupScanner, no yields",
         [](ScanEngineTest& t, void* out) {
             return doubles::CallSlot<vyn::result_t>(t.engine.Get(), 4, static_cast<void*>(t.session()),
                                                     static_cast<void*>(nullptr), out);
         },
         63, "scanSession && yields && startupScanner"},
        {"CreateStartupScanner, no session",
         [](ScanEngineTest& t, void* out) {
             return doubles::CallSlot<vyn::result_t>(t.engine.Get(), 4, static_cast<void*>(nullptr),
                                                     static_cast<void*>(&t.host.yields), out);
         },
         63, "scanSession && yields && startupScanner"},
        {"CreateBootSectorScanner, no yields",
         [](ScanEngineTest& t, void* out) {
             return doubles::CallSlot<vyn::result_t>(t.engine.Get(), 5, static_cast<void*>(t.session()),
                                                     static_cast<void*>(nullptr), out);
         },
         97, "scanSession && yields && bootSectorScanner"},
        {"CreateBootSectorScanner, no out",
         [](ScanEngineTest& t, void*) {
             return doubles::CallSlot<vyn::result_t>(
                 t.engine.Get(), 5, static_cast<void*>(t.session()),
                 static_cast<void*>(static_cast<IYields*>(&t.host.yields)), static_cast<void*>(nullptr));
         },
         97, "scanSession && yields && bootSectorScanner"},
    };
    for (const Row& row : rows) {
        Mark();
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(row.call(*this, &out), vyn::eInvalidArgument) << row.name;
        // For the rows that do pass an out pointer this shows that it was not written, not even
        // with null.
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << row.name;
        const std::vector<ParsedCheck> checks = ChecksOf(kEngineFile);
        ASSERT_EQ(checks.size(), 1u) << row.name;
        EXPECT_EQ(checks[0].line, row.line) << row.name;
        EXPECT_EQ(checks[0].expression, row.expression) << row.name;
        EXPECT_EQ(checks[0].condition, "bool") << row.name;
    }
    // SetUp cleared the log and the loop never does, so this covers all the rows at once.
    EXPECT_TRUE(log.events().empty()) << "nothing is asked of the engine modules";
}

// The three objects the engine makes hold the host's objects they were given
// and the engine, so the modules stay loaded until the last of them goes.
TEST_F(ScanEngineTest, TheSessionAndTheScannersAreMadeAndKeepTheEngine) {
    doubles::CachedIoFactoryDouble cachedIo(log);
    ICachedIoFactory* served = &cachedIo;
    host.services.locator.Serve(ICachedIoFactory::IID, served, served);
    // This local hides the fixture's method of the same name, which is why the calls below are
    // written this->session().
    vyn::objptr_t<IScanSession> session;
    vyn::objptr_t<IStartupScanner> startup;
    vyn::objptr_t<IBootSectorsScanner> boot;
    EXPECT_EQ(engine->CreateScanSession(backup(), session.Ref()), vyn::sOk);
    EXPECT_EQ(engine->CreateStartupScanner(this->session(), &host.yields, startup.Ref()), vyn::sOk);
    EXPECT_EQ(engine->CreateBootSectorScanner(this->session(), &host.yields, boot.Ref()), vyn::sOk);
    ASSERT_TRUE(session);
    ASSERT_TRUE(startup);
    ASSERT_TRUE(boot);
    // Only the start-up scanner asks for the cached I/O factory; creating the session and the
    // boot-sector scanner adds no request.
    EXPECT_EQ(host.services.locator.requests_for(ICachedIoFactory::IID), 1u);
    EXPECT_EQ(cachedIo.references(), 1u) << "the start-up scanner keeps the cache";
    // Three holders of one object: 1 for the backup in the new session, 1 for the session in the
    // start-up scanner and 1 for it in the boot-sector scanner. The engine itself keeps none.
    EXPECT_EQ(placeholder.references(), 3u)
        << "the backup in the session, the host's session in each scanner";
    EXPECT_TRUE(TextsSinceMark(vyn::kTraceWarning).empty());
    EXPECT_TRUE(TextsSinceMark(vyn::kTraceError).empty());
    EXPECT_EQ(host.yields.calls(), 0u);

    // The session is deliberately left for last. With the engine pointer and both scanners gone,
    // it alone must hold the chain of engine, holders, modules and factory.
    engine.Reset();
    startup.Reset();
    boot.Reset();
    EXPECT_TRUE(engines.lumen.module.loaded());
    EXPECT_TRUE(engines.avengine.module.loaded());
    EXPECT_TRUE(host.registry.registered(exclude::files::eCLSID));
    // The last reference to the engine goes here, and with it both modules and the registrations.
    session.Reset();
    EXPECT_TRUE(engines.lumen.module.unloaded());
    EXPECT_TRUE(engines.avengine.module.unloaded());
    EXPECT_FALSE(host.registry.registered(exclude::files::eCLSID));
    // Both doubles must be back at zero before they are destroyed, the cache at the end of this
    // test and the placeholder with the fixture.
    EXPECT_EQ(cachedIo.references(), 0u);
    EXPECT_EQ(placeholder.references(), 0u);
    host.services.locator.Forget(ICachedIoFactory::IID);
}

TEST_F(ScanEngineTest, AMissingCachedIoFactoryIsTracedOncePerCallAndIsNoFailure) {
    host.services.locator.Refuse(ICachedIoFactory::IID, vyn::eInterfaceNotSupported);
    for (int call = 0; call < 2; ++call) {
        vyn::objptr_t<IStartupScanner> startup;
        EXPECT_EQ(engine->CreateStartupScanner(session(), &host.yields, startup.Ref()), vyn::sOk);
        EXPECT_TRUE(startup);
    }
    // Two calls give two identical warnings, so the failed lookup is repeated per call and its
    // result is not remembered. The code in the text is the one the locator was told to answer.
    EXPECT_EQ(TextsSinceMark(vyn::kTraceWarning),
              std::vector<std::string>(2, "Can't query ICachedIoFactory: 0x80000001"));
    // It is a warning and not a failed check, which matches the scanner being made without the
    // cache.
    EXPECT_TRUE(ChecksOf(kEngineFile).empty());
}

// An anti-rootkit object that lacks one of its interfaces fails the
// operations that need it, and only those.
TEST_F(ScanEngineTest, AnAntiRootkitInterfaceThatIsMissingFailsTheOperationsThatNeedIt) {
    // hidden is the interface the anti-rootkit object pretends not to have; the three results are
    // those of the operations in the order they are called, and lines lists the checks they leave.
    struct Row {
        const char* name;
        vyn::iid_t hidden;
        vyn::result_t session;
        vyn::result_t startup;
        vyn::result_t boot;
        std::vector<int> lines;
    };
    // Read together, the rows show what each operation needs: the session the critical objects,
    // the start-up scanner the resolver and the critical objects, the boot-sector scanner the
    // resolver and the boot-sector engine. With the resolver hidden, for example, the session
    // succeeds and the other two fail at 66 and 100.
    const Row rows[] = {
        {"boot-sector engine",
         IBootSectorsEngine::IID,
         vyn::sOk,
         vyn::sOk,
         vyn::eUnspecifiedError,
         {103}},
        {"system-critical objects",
         ISystemCriticalObjects::IID,
         vyn::eUnspecifiedError,
         vyn::eUnspecifiedError,
         vyn::sOk,
         {46, 69}},
        {"path resolver",
         IEfiPathResolver::IID,
         vyn::sOk,
         vyn::eUnspecifiedError,
         vyn::eUnspecifiedError,
         {66, 100}},
    };
    // Keeps the start-up scanner's optional lookup failing the same way in all rows. It leaves a
    // warning and no check, so it does not disturb the lists compared below.
    host.services.locator.Refuse(ICachedIoFactory::IID, vyn::eNotFound);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engines.lumen.object.Hide(row.hidden);
        Mark();
        vyn::objptr_t<IScanSession> session;
        vyn::objptr_t<IStartupScanner> startup;
        vyn::objptr_t<IBootSectorsScanner> boot;
        EXPECT_EQ(engine->CreateScanSession(backup(), session.Ref()), row.session);
        EXPECT_EQ(engine->CreateStartupScanner(this->session(), &host.yields, startup.Ref()), row.startup);
        EXPECT_EQ(engine->CreateBootSectorScanner(this->session(), &host.yields, boot.Ref()), row.boot);
        // The out pointer is filled exactly when the call succeeds.
        EXPECT_EQ(row.startup == vyn::sOk, static_cast<bool>(startup));
        EXPECT_EQ(row.boot == vyn::sOk, static_cast<bool>(boot));
        std::vector<int> lines;
        for (const ParsedCheck& check : ChecksOf(kEngineFile)) {
            lines.push_back(check.line);
            EXPECT_EQ(check.condition, "bool");
        }
        EXPECT_EQ(lines, row.lines);
        // The double is shared by the rows, so the interface must be visible again before the next
        // one hides its own.
        engines.lumen.object.Show(row.hidden);
    }
}

// A holder that answers success without an object fails the step as a failure
// code does: the step's record and 0x8000004b, never a null handed on. Empty
// holders answer so at every step.
TEST_F(ScanEngineFactoryTest, ASuccessWithoutAnObjectFailsTheStep) {
    vyn::objptr_t<IScanEngineFactory> factory = MakeFactory();
    // Built directly and never initialised, so the holders have no module object to give.
    // CreateScanEngine could not produce this state, because it fails when Initialize does.
    vyn::objptr_t<AvengineHolder> avengineHolder(new AvengineHolder(locator(), &host.yields));
    vyn::objptr_t<StartupScannerHolder> startupScannerHolder(
        new StartupScannerHolder(locator(), &host.yields));
    // Bypasses the factory's method but still takes the factory, as the engine holds a reference
    // to it.
    vyn::objptr_t<IScanEngine> engine(
        new ScanEngine(locator(), factory.Get(), avengineHolder.Get(), startupScannerHolder.Get()));
    Placeholder placeholder;
    vyn::IObject* hostObject = &placeholder;
    Mark();

    // Null at the start and null at the end: a failed step must not store anything here.
    IScanSession* session = nullptr;
    IStartupScanner* startup = nullptr;
    IBootSectorsScanner* boot = nullptr;
    EXPECT_EQ(engine->CreateScanSession(reinterpret_cast<IFileBackup*>(hostObject), &session),
              vyn::eUnspecifiedError);
    EXPECT_EQ(
        engine->CreateStartupScanner(reinterpret_cast<IScanSession*>(hostObject), &host.yields, &startup),
        vyn::eUnspecifiedError);
    EXPECT_EQ(
        engine->CreateBootSectorScanner(reinterpret_cast<IScanSession*>(hostObject), &host.yields, &boot),
        vyn::eUnspecifiedError);

    std::vector<int> lines;
    for (const ParsedCheck& check : ChecksOf(kEngineFile)) {
        lines.push_back(check.line);
        EXPECT_EQ(check.condition, "bool");
    }
    // One check per operation, each at its first request to a holder. The later steps at 46, 69
    // and 103 do not appear, so an operation stops at the first object it cannot get.
    EXPECT_EQ(lines, (std::vector<int>{43, 66, 100}));
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(startup, nullptr);
    EXPECT_EQ(boot, nullptr);
}

TEST_F(ScanEngineTest, TheBootSectorRecordNamesTheHolderCall) {
    engines.lumen.object.Hide(IBootSectorsEngine::IID);
    IBootSectorsScanner* boot = nullptr;
    EXPECT_EQ(engine->CreateBootSectorScanner(session(), &host.yields, &boot), vyn::eUnspecifiedError);
    const std::vector<ParsedCheck> checks = ChecksOf(kEngineFile);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].expression, "VYN_SUCCEEDED(m_startupScannerHolder->GetInstance(lumen.Ref()))");
    // The whole expression is a boolean, so the record holds its value, false, and not the code
    // the holder answered.
    EXPECT_EQ(checks[0].value, "0");
    engines.lumen.object.Show(IBootSectorsEngine::IID);
}

// An exception inside an operation (here from the anti-rootkit object's
// query for its path resolver) is converted with one record through the
// engine's tracer and narrowed: a cancellation passes, anything else is one code.
TEST_F(ScanEngineTest, ExceptionsInsideAnOperationAreConvertedAndNarrowed) {
    // raise is what the anti-rootkit object throws when it is queried for the path resolver, an
    // interface both scanner operations need.
    struct Row {
        const char* name;
        std::function<void()> raise;
        vyn::result_t expected;
    };
    const Row rows[] = {
        {"exhausted heap", [] { throw std::bad_alloc(); }, vyn::eUnspecifiedError},
        {"cancellation", [] { throw vyn::ResultCodeException("peer", 1, vyn::eOperationCanceled); },
         vyn::eOperationCanceled},
        {"success code", [] { throw vyn::ResultCodeException("peer", 2, vyn::sOk); }, vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set once per row and used by both calls below, so the double has to throw each time it
        // is queried.
        engines.lumen.object.RaiseOnQuery(IEfiPathResolver::IID, row.raise);
        Mark();
        IStartupScanner* startup = reinterpret_cast<IStartupScanner*>(0x1);
        IBootSectorsScanner* boot = reinterpret_cast<IBootSectorsScanner*>(0x1);
        EXPECT_EQ(engine->CreateStartupScanner(session(), &host.yields, &startup), row.expected);
        EXPECT_EQ(engine->CreateBootSectorScanner(session(), &host.yields, &boot), row.expected);
        EXPECT_EQ(startup, reinterpret_cast<IStartupScanner*>(0x1));
        EXPECT_EQ(boot, reinterpret_cast<IBootSectorsScanner*>(0x1));
        // One record for each of the two calls, also for the cancellation. The factory's
        // CreateScanEngine differs here, as it adds a check of its own when it passes a
        // cancellation on.
        EXPECT_EQ(TextsSinceMark(vyn::kTraceError).size(), 2u) << "one conversion record per call";
        EXPECT_TRUE(ChecksOf(kEngineFile).empty());
        // An empty function switches the throwing off again, before the next row sets its own and
        // before the engine is released.
        engines.lumen.object.RaiseOnQuery(IEfiPathResolver::IID, nullptr);
    }
}

}  // namespace

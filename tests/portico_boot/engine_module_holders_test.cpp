/*
 * Runs the AV engine holder and the anti-rootkit holder against doubles of the host and of both
 * engine modules, and checks load order, answers, trace records and release order. HolderCase
 * joins a holder class to its engine double and expected facts, so the typed EachHolderTest runs
 * the same tests over both. A table of FailureRow entries drives HolderFailureTest, which breaks
 * one step of Initialize per row; HolderTest covers the accessors and the locator passed to the
 * engines. The tests share the fixture's log, tracer and doubles. A scripted failure must be in
 * place before the call it should affect.
 */
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/detail/avengine_holder_impl.h"
#include "antimalware/ravel/portico_boot/source/detail/module_file_name.h"
#include "antimalware/ravel/portico_boot/source/detail/startup_scanner_holder_impl.h"
#include "tests/doubles/double_object.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::EngineModuleDoubles;
using doubles::Hex;
using doubles::ParsedCheck;

// The source names as failed-check records carry them: starting at the detail directory and
// without an extension.
const char kAvFile[] = "detail/avengine_holder_impl";
const char kLumenFile[] = "detail/startup_scanner_holder_impl";
// The condition text recorded when a checked call returns a failure code. The null-accessor check
// records "bool" instead.
const char kCall[] = "VYN_SUCCEEDED(_result)";

// The one failed-check record a test expects.
ParsedCheck OnlyCheck(const doubles::RecordingTracer& tracer) {
    // EXPECT_EQ does not end the function, so an empty list needs its own way out: front() on an
    // empty vector is undefined. The default record then fails the caller's comparisons as well.
    const std::vector<ParsedCheck> checks = tracer.checks();
    EXPECT_EQ(checks.size(), 1u);
    return checks.empty() ? ParsedCheck{} : checks.front();
}

// The engine settings record of the host; the holder hands its address on.
struct EngineSettings {
    // The tests compare only the record's address, so the value itself does not matter.
    int word = 7;
};

// For tests that need one particular holder or both side by side. A holder made in a test body is
// a local, so it goes before the fixture's doubles that it refers to.
class HolderTest : public doubles::HostEngineTest {
protected:
    vyn::objptr_t<AvengineHolder> MakeAvengineHolder() {
        return vyn::objptr_t<AvengineHolder>(new AvengineHolder(locator(), &host.yields));
    }
    vyn::objptr_t<StartupScannerHolder> MakeLumenHolder() {
        return vyn::objptr_t<StartupScannerHolder>(new StartupScannerHolder(locator(), &host.yields));
    }
    vyn::result_t InitializeAvengine(AvengineHolder& holder) {
        // The settings are a fixture member and passed by address, so they outlive a holder made
        // in the test body.
        return holder.Initialize(&host.storage, &host.accessor, &settings);
    }
    vyn::result_t InitializeLumen(StartupScannerHolder& holder) {
        return holder.Initialize(&host.storage, &host.accessor);
    }

    EngineSettings settings;
};

// What tells the two holders apart in a test over both: their own records,
// module file and load sequence.
struct HolderFacts {
    const char* file;
    const char* fileName;
    // Both lines are compared exactly with the trace record. The accessor check comes first, so a
    // null accessor on a loaded holder answers eInvalidArgument rather than eAlreadyDone.
    std::int32_t noAccessorLine;
    std::int32_t alreadyDoneLine;
    const char* alreadyDoneExpression;
    // Only the engine receives the host's settings, in a step of its own.
    bool takesSettings;
    // The complete log of one successful Initialize. It is compared as a whole, so an extra,
    // missing or reordered call fails the test.
    std::vector<std::string> loadEvents;
};

// The engine gets the host's settings through EngineInit before it sees the storage; Verify comes
// before the final Init.
const HolderFacts kAvengineFacts = {
    kAvFile,
    "avengine.efi",
    53,
    54,
    "!m_engine",
    true,
    {"accessor.LoadModule(avengine.efi)", "avengine-module.GetSymbol(vynGetObjectFactory)",
     "avengine-module.vynGetObjectFactory(0x712d948d)", "avengine-factory.CreateInstance",
     "avengine.EngineInit", "avengine.SetStorage", "avengine.Verify", "avengine.Init"}};
// The same sequence without the EngineInit step, which is why takesSettings is false. An added
// step must be entered here in its place.
const HolderFacts kLumenFacts = {
    kLumenFile,
    "lumen.rmd",
    56,
    57,
    "!m_lumen",
    false,
    {"accessor.LoadModule(lumen.rmd)", "lumen-module.GetSymbol(vynGetObjectFactory)",
     "lumen-module.vynGetObjectFactory(0x9d137f53)", "lumen-factory.CreateInstance", "lumen.SetStorage",
     "lumen.Verify", "lumen.Init"}};

// One holder in a test over both: the class, the interface it keeps its
// object by, its engine doubles, its facts, and Initialize as the scan engine
// factory calls it.
template <class HolderClass, class ObjectInterface, EngineModuleDoubles doubles::EngineDoubles::*kEngine,
          const HolderFacts* kFacts>
struct HolderCase {
    using Holder = HolderClass;
    using Object = ObjectInterface;

    // kFacts is a template argument, which must point to an object with static storage; the
    // namespace-scope constants above meet that.
    static const HolderFacts& facts() { return *kFacts; }
    // The member pointer picks one of the two engine doubles inside the fixture's EngineDoubles,
    // so shared test code never names either.
    static EngineModuleDoubles& Engine(doubles::EngineDoubles& engines) { return engines.*kEngine; }
    static vyn::result_t Initialize(Holder& holder, doubles::HostDoubles& host,
                                    quillon::service_manager::IModuleAccessor* accessor,
                                    const EngineSettings* settings) {
        // The two Initialize methods take different parameter lists. With if constexpr the branch
        // not taken is not instantiated; a plain if would have to compile both calls for each
        // holder and could not. For the anti-rootkit holder the settings argument is ignored.
        if constexpr (std::is_same_v<Holder, AvengineHolder>) {
            return holder.Initialize(&host.storage, accessor, settings);
        } else {
            return holder.Initialize(&host.storage, accessor);
        }
    }
};

using AvengineCase =
    HolderCase<AvengineHolder, IIOContextFactory, &doubles::EngineDoubles::avengine, &kAvengineFacts>;
using LumenCase =
    HolderCase<StartupScannerHolder, IAntiRootkit, &doubles::EngineDoubles::lumen, &kLumenFacts>;

// The held object, with the reference the holder handed out.
template <class Case>
vyn::objptr_t<typename Case::Object> HeldObject(typename Case::Holder& holder) {
    // GetInstance answers sOk for an empty holder too, so emptiness shows as a null pointer and
    // not as an error. Used as a temporary, as in EXPECT_FALSE(HeldObject(...)), the reference is
    // given back at the end of the statement.
    vyn::objptr_t<typename Case::Object> held;
    EXPECT_EQ(holder.GetInstance(held.Ref()), vyn::sOk);
    return held;
}

// The base class depends on the type parameter, so the typed tests must reach its members through
// this->.
template <class Case>
class EachHolderTest : public doubles::HostEngineTest {
protected:
    using Holder = typename Case::Holder;

    // A holder that cannot be built throws from here, which is what the test without a tracer
    // relies on.
    vyn::objptr_t<Holder> Make() { return vyn::objptr_t<Holder>(new Holder(locator(), &host.yields)); }
    vyn::result_t Initialize(Holder& holder) {
        return Case::Initialize(holder, host, &host.accessor, &settings);
    }
    // The other arguments stay valid, so a refusal can be put down to the accessor alone.
    vyn::result_t InitializeWithoutAccessor(Holder& holder) {
        return Case::Initialize(holder, host, nullptr, &settings);
    }
    EngineModuleDoubles& engine() { return Case::Engine(engines); }

    EngineSettings settings;
};

// Supplies the type part of the test names; without it GoogleTest would number the two cases 0 and
// 1.
struct HolderNames {
    template <class Case>
    static std::string GetName(int) {
        return std::is_same_v<Case, AvengineCase> ? "Avengine" : "StartupScanner";
    }
};

using Holders = ::testing::Types<AvengineCase, LumenCase>;
TYPED_TEST_SUITE(EachHolderTest, Holders, HolderNames);

// Follows one holder through its whole life: exact load sequence, arguments passed on, then the
// order of release once the inner block ends.
TYPED_TEST(EachHolderTest, LoadsCreatesAndInitialisesInOrder) {
    EngineModuleDoubles& engine = this->engine();
    {
        // The inner block ends the holder's life before the release checks; the doubles belong to
        // the fixture and can still be asked afterwards.
        auto holder = this->Make();
        ASSERT_EQ(this->Initialize(*holder), vyn::sOk);

        EXPECT_EQ(this->log.events(), TypeParam::facts().loadEvents);
        EXPECT_EQ(this->host.accessor.last_flags(), 0u);
        EXPECT_EQ(this->host.accessor.last_storage(), &this->host.storage);
        // One factory call with the interface's own id: the holder asks for the type it keeps, not
        // for a base that it would have to convert.
        ASSERT_EQ(engine.factory.calls().size(), 1u);
        EXPECT_EQ(engine.factory.calls()[0].iid, TypeParam::Object::IID);
        // Compared by address. The anti-rootkit object must have received no settings at all,
        // hence the null.
        EXPECT_EQ(engine.object.engine_settings(),
                  TypeParam::facts().takesSettings ? &this->settings : nullptr);
        EXPECT_EQ(engine.object.storage(), &this->host.storage);
        EXPECT_EQ(engine.object.verify_flags(), 0u);
        EXPECT_EQ(engine.object.init_flags(), 0u);
        // A successful load leaves no trace record, so a record in the other tests comes from the
        // failing step.
        EXPECT_TRUE(this->tracer().records().empty());

        // This extra reference is declared after the holder and therefore goes before it, leaving
        // the holder's own release to be the last.
        const auto held = HeldObject<TypeParam>(*holder);
        EXPECT_EQ(static_cast<vyn::IObject*>(held.Get()), engine.object.primary());
        EXPECT_TRUE(engine.module.loaded());
    }
    // The object's code lives in the module: the object goes first, the
    // interrupt adapter (and with it the host's yields) last.
    const std::string objectReleased = engine.object.name() + ".Released";
    const std::string moduleReleased = engine.module.name() + ".Released";
    // Together with the next check this gives the chain object, module, yields. A module released
    // first would leave the object's release running in unloaded code.
    EXPECT_TRUE(this->log.InOrder(objectReleased, moduleReleased)) << this->log.Dump();
    EXPECT_TRUE(this->log.InOrder(moduleReleased, "yields.Released")) << this->log.Dump();
    EXPECT_TRUE(engine.module.unloaded());
}

// The refusal has to come before the first host call, so the event log stays empty while the
// tracer holds exactly one record.
TYPED_TEST(EachHolderTest, NullAccessorIsRefusedBeforeAnythingLoads) {
    auto holder = this->Make();

    EXPECT_EQ(this->InitializeWithoutAccessor(*holder), vyn::eInvalidArgument);

    EXPECT_TRUE(this->log.events().empty()) << this->log.Dump();
    const ParsedCheck check = OnlyCheck(this->tracer());
    EXPECT_EQ(check.file, TypeParam::facts().file);
    EXPECT_EQ(check.line, TypeParam::facts().noAccessorLine);
    EXPECT_EQ(check.expression, "accessor");
    // The accessor is tested as a pointer and not as a result code, so the record shows a bool
    // with the value 0.
    EXPECT_EQ(check.condition, "bool");
    EXPECT_EQ(check.value, "0");
}

// A repeated call is refused and recorded, yet changes nothing that the first call set up.
TYPED_TEST(EachHolderTest, SecondInitializeAnswersAlreadyDoneAndKeepsModuleAndObject) {
    auto holder = this->Make();
    ASSERT_EQ(this->Initialize(*holder), vyn::sOk);

    EXPECT_EQ(this->Initialize(*holder), vyn::eAlreadyDone);

    // One name in the list shows that the second call was refused before it reached LoadModule.
    EXPECT_EQ(this->host.accessor.loaded_names(), std::vector<std::string>{TypeParam::facts().fileName});
    EXPECT_TRUE(this->engine().module.loaded());
    const ParsedCheck check = OnlyCheck(this->tracer());
    EXPECT_EQ(check.file, TypeParam::facts().file);
    EXPECT_EQ(check.line, TypeParam::facts().alreadyDoneLine);
    EXPECT_EQ(check.expression, TypeParam::facts().alreadyDoneExpression);
    // The object from the first call must still be handed out after the refusal.
    EXPECT_TRUE(HeldObject<TypeParam>(*holder));
}

// A module must not be unloaded while an object made from it is still held:
// a later failing Initialize (here without an accessor) keeps both.
TYPED_TEST(EachHolderTest, FailedSecondInitializeDoesNotUnloadTheModuleOfTheHeldObject) {
    // The holder has to be loaded first; on an empty one the same call would have no module to
    // keep or lose.
    auto holder = this->Make();
    ASSERT_EQ(this->Initialize(*holder), vyn::sOk);

    EXPECT_EQ(this->InitializeWithoutAccessor(*holder), vyn::eInvalidArgument);

    EXPECT_TRUE(this->engine().module.loaded());
    // loaded() gives the final state; the log also rules out that the module was released for good
    // at some point in between.
    EXPECT_FALSE(this->log.Contains(this->engine().module.name() + ".Released"));
    EXPECT_TRUE(HeldObject<TypeParam>(*holder));
}

// After "Already done" from the object itself the holder is left as it was:
// the module stays loaded, no object is kept.
TYPED_TEST(EachHolderTest, AlreadyDoneFromTheObjectKeepsTheModuleLoaded) {
    // Scripted before Initialize, so the answer comes from the last load step, when module and
    // object already exist.
    this->engine().object.Answer("Init", vyn::eAlreadyDone);
    {
        auto holder = this->Make();
        // This code is treated differently from other failures of Init: eUnspecifiedError in the
        // failure table unloads the module at once, eAlreadyDone leaves it loaded.
        EXPECT_EQ(this->Initialize(*holder), vyn::eAlreadyDone);

        EXPECT_TRUE(this->engine().module.loaded());
        EXPECT_TRUE(this->log.Contains(this->engine().object.name() + ".Released"));
        EXPECT_FALSE(HeldObject<TypeParam>(*holder));
    }
    // The kept module is still owned by the holder and goes with it at the end of the block.
    EXPECT_TRUE(this->engine().module.unloaded());
}

// The constructor asks the locator for the tracer, so the refusal must be set before Make; it
// surfaces as an exception because a constructor has no result code.
TYPED_TEST(EachHolderTest, HolderWithoutTracerIsNotBuilt) {
    this->host.services.locator.Refuse(vyn::ITracer::IID, vyn::eNotFound);
    EXPECT_THROW(this->Make(), vyn::GetInterfaceException);
}

// One failing step of Initialize: how to make it fail, and the record it writes.
struct FailureRow {
    // Also becomes the test's name after spaces are replaced, so each row needs a text of its own.
    const char* step;
    doubles::EngineKind kind;
    // One signature serves every kind of failure: a script touches the peer it needs and ignores
    // the other arguments. It receives the row's code so that the injected and the expected answer
    // cannot drift apart.
    std::function<void(EngineModuleDoubles&, doubles::ModuleAccessorDouble&, vyn::result_t)> fail;
    // What the failing call answers; for a call that answers success without
    // a pointer, what the holder answers in its place.
    vyn::result_t code;
    // Line and expression must match the trace record character for character, so a change to a
    // checked call has to be repeated in its row.
    std::int32_t line;
    const char* expression;
    // False for the rows in which LoadModule itself gives no module; there must then be nothing to
    // unload.
    bool moduleWasLoaded;
};

// GoogleTest finds this by argument-dependent lookup and prints the step for a failing row instead
// of the raw bytes of the struct.
void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.step;
}

using Script = std::function<void(EngineModuleDoubles&, doubles::ModuleAccessorDouble&, vyn::result_t)>;

// Makes a named operation of the engine object answer the row's code. The lambda keeps only the
// pointer to the name, which is valid because callers pass string literals.
Script Answer(const char* operation) {
    return [operation](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t code) {
        engine.object.Answer(operation, code);
    };
}
// The row's code is not used: the object itself refuses a hidden interface, and the row must state
// that answer, eInterfaceNotSupported.
Script Hide(vyn::iid_t iid) {
    return [iid](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t) {
        engine.object.Hide(iid);
    };
}
// The key has to equal the call text that the accessor double uses, for example
// LoadModule(avengine.efi), or the script has no effect.
Script FailLoad(const char* fileName) {
    return [fileName](EngineModuleDoubles&, doubles::ModuleAccessorDouble& accessor, vyn::result_t code) {
        accessor.Answer(std::string("LoadModule(") + fileName + ")", code);
    };
}
// Covers both the symbol lookup and the exported function it finds; the operation name tells them
// apart.
Script FailModule(const char* operation) {
    return [operation](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t code) {
        engine.module.Answer(operation, code);
    };
}
// Here the module's export works and hands out a factory, and it is the factory's CreateInstance
// that fails.
Script FailFactory() {
    return [](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t code) {
        engine.factory.Answer(code);
    };
}

// Peers that answer success but hand back no pointer.
Script LoadWithoutModule(const char* fileName) {
    // No code is passed to the accessor, since it answers success. The row's eUnexpected is what
    // the holder must answer on its own account.
    return [fileName](EngineModuleDoubles&, doubles::ModuleAccessorDouble& accessor, vyn::result_t) {
        accessor.AnswerWithoutPointer(std::string("LoadModule(") + fileName + ")");
    };
}
Script ModuleWithoutPointer(const char* operation) {
    return [operation](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t) {
        engine.module.AnswerWithoutPointer(operation);
    };
}
// The null second argument makes creation succeed without an object, unlike FailFactory, which
// passes a failure code.
Script FactoryWithoutObject() {
    return [](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t) {
        engine.factory.Answer(vyn::sOk, nullptr);
    };
}
// Differs from Hide in the answer: Hide refuses the interface, this one reports success and leaves
// the pointer null.
Script HandOutNull(vyn::iid_t iid) {
    return [iid](EngineModuleDoubles& engine, doubles::ModuleAccessorDouble&, vyn::result_t) {
        engine.object.HandOutNull(iid);
    };
}

constexpr auto kAv = doubles::EngineKind::AvEngine;
constexpr auto kLumen = doubles::EngineKind::AntiRootkit;

// Rows follow the order of the load steps, first with failure codes, then with successes that lack
// a pointer. The getter and the factory share a line, 66 for the AV engine, because
// CreateInstanceDirect calls both. Asking for an interface and calling it are separate checks, as
// in 70 and 71.
const FailureRow kFailures[] = {
    {"av load", kAv, FailLoad("avengine.efi"), vyn::ePlatformModuleNotFound, 61,
     "accessor->LoadModule(avengineModuleName.c_str(), dataStorage, "
     "quillon::service_manager::StorageLoadFlags::Default, m_avengineModule.Ref())",
     false},
    {"av symbol", kAv, FailModule("GetSymbol"), vyn::ePlatformSymbolNotFound, 64,
     "m_avengineModule->GetSymbol(\"vynGetObjectFactory\", reinterpret_cast<ptr_t*>(&factoryGetter))", true},
    {"av getter", kAv, FailModule("vynGetObjectFactory"), vyn::eNotImplemented, 66,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), CLSID_AVENGINE_LORBASE, tmpEngine.Ref())",
     true},
    {"av create", kAv, FailFactory(), vyn::eOutOfMemory, 66,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), CLSID_AVENGINE_LORBASE, tmpEngine.Ref())",
     true},
    {"av no engine init", kAv, Hide(IEngineInit::IID), vyn::eInterfaceNotSupported, 70,
     "vyn::query_interface_cast(tmpEngine, engineInit)", true},
    {"av engine init", kAv, Answer("EngineInit"), vyn::eOperationCanceled, 71,
     "engineInit->Init(settings.engineSettings)", true},
    {"av no storage state", kAv, Hide(IStorageObjectState::IID), vyn::eInterfaceNotSupported, 76,
     "vyn::query_interface_cast(tmpEngine, storageObjectState)", true},
    {"av set storage", kAv, Answer("SetStorage"), vyn::eBasesCorrupted, 77,
     "storageObjectState->SetStorage(dataStorage)", true},
    {"av no object state", kAv, Hide(IObjectState::IID), vyn::eInterfaceNotSupported, 82,
     "vyn::query_interface_cast(tmpEngine, objectState)", true},
    {"av verify", kAv, Answer("Verify"), vyn::eInvalidSignature, 83,
     "objectState->Verify((0x0000000000000000ULL))", true},
    {"av init", kAv, Answer("Init"), vyn::eUnspecifiedError, 84, "objectState->Init((0x0000000000000000ULL))",
     true},
    {"lumen load", kLumen, FailLoad("lumen.rmd"), vyn::ePlatformFileNotFound, 63,
     "accessor->LoadModule(vyn::detail::WcharArrayConverter(L\"lumen.rmd\"), dataStorage, "
     "quillon::service_manager::StorageLoadFlags::Default, m_lumenModule.Ref())",
     false},
    {"lumen symbol", kLumen, FailModule("GetSymbol"), vyn::ePlatformSymbolNotFound, 66,
     "m_lumenModule->GetSymbol(\"vynGetObjectFactory\", reinterpret_cast<ptr_t*>(&factoryGetter))", true},
    {"lumen create", kLumen, FailFactory(), vyn::eOutOfMemory, 68,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), anti_rootkit::CLSID_ANTI_ROOTKIT, "
     "tmpLumen.Ref())",
     true},
    {"lumen no storage state", kLumen, Hide(IStorageObjectState::IID), vyn::eInterfaceNotSupported, 72,
     "vyn::query_interface_cast(tmpLumen, storageObjectState)", true},
    {"lumen set storage", kLumen, Answer("SetStorage"), vyn::eBasesCorrupted, 73,
     "storageObjectState->SetStorage(dataStorage)", true},
    {"lumen no object state", kLumen, Hide(IObjectState::IID), vyn::eInterfaceNotSupported, 78,
     "vyn::query_interface_cast(tmpLumen, objectState)", true},
    {"lumen verify", kLumen, Answer("Verify"), vyn::eInvalidSignature, 79,
     "objectState->Verify((0x0000000000000000ULL))", true},
    {"lumen init", kLumen, Answer("Init"), vyn::eOperationCanceled, 80,
     "objectState->Init((0x0000000000000000ULL))", true},
    // Success without a pointer is a failure of the step, never a call through null.
    {"av load without module", kAv, LoadWithoutModule("avengine.efi"), vyn::eUnexpected, 61,
     "accessor->LoadModule(avengineModuleName.c_str(), dataStorage, "
     "quillon::service_manager::StorageLoadFlags::Default, m_avengineModule.Ref())",
     false},
    {"av symbol without address", kAv, ModuleWithoutPointer("GetSymbol"), vyn::eUnexpected, 64,
     "m_avengineModule->GetSymbol(\"vynGetObjectFactory\", reinterpret_cast<ptr_t*>(&factoryGetter))", true},
    {"av getter without factory", kAv, ModuleWithoutPointer("vynGetObjectFactory"), vyn::eUnexpected, 66,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), CLSID_AVENGINE_LORBASE, tmpEngine.Ref())",
     true},
    {"av create without engine", kAv, FactoryWithoutObject(), vyn::eUnexpected, 66,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), CLSID_AVENGINE_LORBASE, tmpEngine.Ref())",
     true},
    {"av null engine init", kAv, HandOutNull(IEngineInit::IID), vyn::eUnexpected, 70,
     "vyn::query_interface_cast(tmpEngine, engineInit)", true},
    {"av null storage state", kAv, HandOutNull(IStorageObjectState::IID), vyn::eUnexpected, 76,
     "vyn::query_interface_cast(tmpEngine, storageObjectState)", true},
    {"av null object state", kAv, HandOutNull(IObjectState::IID), vyn::eUnexpected, 82,
     "vyn::query_interface_cast(tmpEngine, objectState)", true},
    {"lumen load without module", kLumen, LoadWithoutModule("lumen.rmd"), vyn::eUnexpected, 63,
     "accessor->LoadModule(vyn::detail::WcharArrayConverter(L\"lumen.rmd\"), dataStorage, "
     "quillon::service_manager::StorageLoadFlags::Default, m_lumenModule.Ref())",
     false},
    {"lumen symbol without address", kLumen, ModuleWithoutPointer("GetSymbol"), vyn::eUnexpected, 66,
     "m_lumenModule->GetSymbol(\"vynGetObjectFactory\", reinterpret_cast<ptr_t*>(&factoryGetter))", true},
    {"lumen create without object", kLumen, FactoryWithoutObject(), vyn::eUnexpected, 68,
     "vyn::CreateInstanceDirect(factoryGetter, m_customSl.get(), anti_rootkit::CLSID_ANTI_ROOTKIT, "
     "tmpLumen.Ref())",
     true},
    {"lumen null storage state", kLumen, HandOutNull(IStorageObjectState::IID), vyn::eUnexpected, 72,
     "vyn::query_interface_cast(tmpLumen, storageObjectState)", true},
    {"lumen null object state", kLumen, HandOutNull(IObjectState::IID), vyn::eUnexpected, 78,
     "vyn::query_interface_cast(tmpLumen, objectState)", true},
};

// The parameter is a value known at run time but the holder is a type, so the shared part is a
// template that the test instantiates for both cases.
class HolderFailureTest : public doubles::HostEngineFixture<::testing::TestWithParam<FailureRow>> {
protected:
    // Initialize's answer; the holder is then empty and holds nothing of the
    // module before it goes.
    template <class Case>
    vyn::result_t InitializeToFailure(EngineModuleDoubles& engine, const EngineSettings* settings) {
        // The holder lives until the function returns, so the checks below see what the failing
        // Initialize cleaned up itself, not what the destructor does later.
        vyn::objptr_t<typename Case::Holder> holder(new typename Case::Holder(locator(), &host.yields));
        const vyn::result_t result = Case::Initialize(*holder, host, &host.accessor, settings);
        // No half-built object may be handed out after a failure, not even when the failing step
        // was the very last one.
        EXPECT_FALSE(HeldObject<Case>(*holder));
        EXPECT_FALSE(engine.module.loaded()) << log.Dump();
        return result;
    }
};

// Each row breaks a single step; the answer, the one trace record and the clean-up are then
// compared with the row.
TEST_P(HolderFailureTest, FailedStepIsRecordedAndLeavesTheHolderEmptyAndTheModuleUnloaded) {
    const FailureRow& row = GetParam();
    EngineModuleDoubles& engine = row.kind == kAv ? engines.avengine : engines.lumen;
    // Must run before Initialize, which is called once and meets the scripted answer on its way.
    row.fail(engine, host.accessor, row.code);

    EngineSettings settings;
    // Both branches pass the settings; the anti-rootkit case drops them.
    const vyn::result_t result = row.kind == kAv ? InitializeToFailure<AvengineCase>(engine, &settings)
                                                 : InitializeToFailure<LumenCase>(engine, &settings);

    // The failing call's code reaches the caller unchanged. For a success without a pointer the
    // row holds eUnexpected instead.
    EXPECT_EQ(result, row.code);
    // Exactly one record is allowed, so a failure must not be traced a second time on its way out.
    const ParsedCheck check = OnlyCheck(tracer());
    EXPECT_EQ(check.file, row.kind == kAv ? kAvFile : kLumenFile);
    EXPECT_EQ(check.line, row.line);
    EXPECT_EQ(check.expression, row.expression);
    EXPECT_EQ(check.condition, kCall);
    EXPECT_EQ(check.value, Hex(row.code));
    EXPECT_EQ(tracer().records().front().level, vyn::kTraceError);
    // unloaded() differs from a negated loaded(): a module that was never loaded is neither. The
    // row "av load" expects false here, "av symbol" expects true.
    EXPECT_EQ(engine.module.unloaded(), row.moduleWasLoaded);
    // Rows that fail before the object is created log no release of it, so the order is checked
    // only where there is one.
    if (log.Contains(engine.object.name() + ".Released")) {
        EXPECT_TRUE(log.InOrder(engine.object.name() + ".Released", engine.module.name() + ".Released"))
            << log.Dump();
    }
}

// Runs the test once per table row, so a new failing step needs a new row and no new test.
INSTANTIATE_TEST_SUITE_P(Steps, HolderFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureRow>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique, so "av load" becomes
                             // "av_load".
                             std::string name = info.param.step;
                             for (char& c : name) {
                                 c = (c == ' ') ? '_' : c;
                             }
                             return name;
                         });

// Compares three states of the accessors: an empty holder, a loaded one, and a loaded one whose
// object lacks an interface.
TEST_F(HolderTest, LumenAccessorsAnswerNullWhileEmptyAndTheObjectsInterfacesOnceLoaded) {
    auto holder = MakeLumenHolder();
    // The address 0x1 is a marker that is never dereferenced. Finding null afterwards proves that
    // the accessor wrote the out parameter, which a pointer starting as null could not show.
    IBootSectorsEngine* bootSectors = reinterpret_cast<IBootSectorsEngine*>(0x1);
    ISystemCriticalObjects* critical = reinterpret_cast<ISystemCriticalObjects*>(0x1);
    IEfiPathResolver* resolver = reinterpret_cast<IEfiPathResolver*>(0x1);
    IAntiRootkit* lumen = reinterpret_cast<IAntiRootkit*>(0x1);
    // An empty holder is not an error: the answer is sOk with null, so callers have to test the
    // pointer too.
    EXPECT_EQ(holder->GetInstance(&lumen), vyn::sOk);
    EXPECT_EQ(holder->GetBootSectorsEngine(&bootSectors), vyn::sOk);
    EXPECT_EQ(holder->GetSystemCriticalObjects(&critical), vyn::sOk);
    EXPECT_EQ(holder->GetEfiPathResolver(&resolver), vyn::sOk);
    EXPECT_EQ(lumen, nullptr);
    EXPECT_EQ(bootSectors, nullptr);
    EXPECT_EQ(critical, nullptr);
    EXPECT_EQ(resolver, nullptr);

    // Hidden before the load, and Initialize still succeeds: this interface is looked up when
    // asked for and is not a condition for loading.
    engines.lumen.object.Hide(ISystemCriticalObjects::IID);
    ASSERT_EQ(InitializeLumen(*holder), vyn::sOk);

    vyn::objptr_t<IBootSectorsEngine> bootSectorsHeld;
    vyn::objptr_t<ISystemCriticalObjects> criticalHeld;
    vyn::objptr_t<IEfiPathResolver> resolverHeld;
    EXPECT_EQ(holder->GetBootSectorsEngine(bootSectorsHeld.Ref()), vyn::sOk);
    // A loaded object without the interface gives an error code, unlike the sOk with null of an
    // empty holder.
    EXPECT_EQ(holder->GetSystemCriticalObjects(criticalHeld.Ref()), vyn::eInterfaceNotSupported);
    EXPECT_EQ(holder->GetEfiPathResolver(resolverHeld.Ref()), vyn::sOk);
    // The cast selects the base of the double that belongs to this interface. With several bases
    // the addresses differ, so a pointer to the wrong interface would not compare equal.
    EXPECT_EQ(bootSectorsHeld.Get(), static_cast<IBootSectorsEngine*>(&engines.lumen.object));
    EXPECT_EQ(criticalHeld.Get(), nullptr);
    EXPECT_EQ(resolverHeld.Get(), static_cast<IEfiPathResolver*>(&engines.lumen.object));
}

// An anti-rootkit object that answers success without the interface has
// failed the request: the accessor answers vyn::eUnexpected with null, so no
// caller takes the null for an object.
TEST_F(HolderTest, LumenAccessorsRefuseASuccessWithoutTheInterface) {
    auto holder = MakeLumenHolder();
    // Loading comes first because the nulls are scripted only afterwards, one interface at a time
    // inside the loop.
    ASSERT_EQ(InitializeLumen(*holder), vyn::sOk);
    struct Row {
        vyn::iid_t iid;
        // A void** parameter lets one table hold accessors with three different out types; each
        // lambda casts back to its own.
        std::function<vyn::result_t(void**)> call;
    };
    StartupScannerHolder& h = *holder;
    const Row rows[] = {
        {IBootSectorsEngine::IID,
         [&h](void** out) { return h.GetBootSectorsEngine(reinterpret_cast<IBootSectorsEngine**>(out)); }},
        {ISystemCriticalObjects::IID,
         [&h](void** out) {
             return h.GetSystemCriticalObjects(reinterpret_cast<ISystemCriticalObjects**>(out));
         }},
        {IEfiPathResolver::IID,
         [&h](void** out) { return h.GetEfiPathResolver(reinterpret_cast<IEfiPathResolver**>(out)); }},
    };
    for (const Row& row : rows) {
        engines.lumen.object.HandOutNull(row.iid);
        // Starts as a non-null marker, so the null check below shows that the accessor cleared it.
        void* out = reinterpret_cast<void*>(0x1);
        // The interface id in the message tells which row failed, since the loop goes on after a
        // failed EXPECT.
        EXPECT_EQ(row.call(&out), vyn::eUnexpected) << Hex(row.iid);
        EXPECT_EQ(out, nullptr) << Hex(row.iid);
    }
}

// Only a successful load hands a module over: what a failing host left in the
// out parameter is neither kept nor released, and the out parameter went in
// cleared.
TEST_F(HolderTest, AFailedLoadReleasesNothingTheHostLeftBehind) {
    host.accessor.Answer("LoadModule(avengine.efi)", vyn::ePlatformModuleNotFound);
    host.accessor.Answer("LoadModule(lumen.rmd)", vyn::ePlatformFileNotFound);
    // Combined with the failure code above, the accessor reports an error and still writes a
    // module pointer, which the holder must ignore.
    host.accessor.LeavePointerOnFailure("LoadModule(avengine.efi)");
    host.accessor.LeavePointerOnFailure("LoadModule(lumen.rmd)");
    auto av = MakeAvengineHolder();
    auto lumen = MakeLumenHolder();

    EXPECT_EQ(InitializeAvengine(*av), vyn::ePlatformModuleNotFound);
    // Read before the second load, because the accessor double remembers only its latest call.
    EXPECT_EQ(host.accessor.last_out_on_entry(), nullptr);
    EXPECT_EQ(InitializeLumen(*lumen), vyn::ePlatformFileNotFound);
    EXPECT_EQ(host.accessor.last_out_on_entry(), nullptr);

    for (const doubles::EngineModuleDouble* module : {&engines.avengine.module, &engines.lumen.module}) {
        // An underflow is a release without a matching reference, which is what a holder that took
        // the leftover pointer for its own would cause.
        EXPECT_EQ(module->release_underflows(), 0u) << module->name();
        EXPECT_EQ(module->references(), 0u) << module->name();
        EXPECT_FALSE(log.Contains(module->name() + ".Released")) << module->name();
    }
}

// The scan engine takes the objects by slot index; each slot must hand out
// its own interface of the loaded object.
TEST_F(HolderTest, AccessorsAnswerFromTheirSlots) {
    using doubles::CallSlot;
    auto av = MakeAvengineHolder();
    auto lumenHolder = MakeLumenHolder();
    ASSERT_EQ(InitializeAvengine(*av), vyn::sOk);
    ASSERT_EQ(InitializeLumen(*lumenHolder), vyn::sOk);

    // Each row names a holder, a slot in its function table and the interface expected from it.
    // Reordering or inserting methods in a holder interface shifts the slots and fails here,
    // although code calling by name would still compile.
    struct Row {
        vyn::IObject* holder;
        std::size_t slot;
        void* expected;
    };
    doubles::EngineObjectDouble& lumen = engines.lumen.object;
    // The holder is first cast to its own interface, because that base's function table is the one
    // the slot index refers to.
    const Row rows[] = {
        {static_cast<IAvengineHolder*>(av.Get()), 3,
         static_cast<IIOContextFactory*>(&engines.avengine.object)},
        {static_cast<IStartupScannerHolder*>(lumenHolder.Get()), 3, static_cast<IAntiRootkit*>(&lumen)},
        {static_cast<IStartupScannerHolder*>(lumenHolder.Get()), 4, static_cast<IBootSectorsEngine*>(&lumen)},
        {static_cast<IStartupScannerHolder*>(lumenHolder.Get()), 5,
         static_cast<ISystemCriticalObjects*>(&lumen)},
        {static_cast<IStartupScannerHolder*>(lumenHolder.Get()), 6, static_cast<IEfiPathResolver*>(&lumen)},
    };
    for (const Row& row : rows) {
        vyn::IObject* out = nullptr;
        // ASSERT ends the test on a failing call, so out is not looked at after an error.
        ASSERT_EQ(CallSlot<vyn::result_t>(row.holder, row.slot, &out), vyn::sOk) << row.slot;
        EXPECT_EQ(static_cast<void*>(out), row.expected) << row.slot;
        if (out != nullptr) {
            // The slot hands out a counted reference in a raw pointer, so it has to be given back
            // by hand or the object would stay held after its holder.
            out->Release();
        }
    }
}

// The locator the engines receive: IInterruptChecker from the adapter over the
// host's yields, everything else from the host's locator.
TEST_F(HolderTest, EnginesLocatorServesTheInterruptCheckFromYieldsAndPassesTheRestToTheHost) {
    auto av = MakeAvengineHolder();
    auto lumen = MakeLumenHolder();
    ASSERT_EQ(InitializeAvengine(*av), vyn::sOk);
    ASSERT_EQ(InitializeLumen(*lumen), vyn::sOk);
    // Refused only after both loads, so what the holders and engines needed while starting was
    // still served.
    host.services.locator.Refuse(IInterruptChecker::IID, vyn::eUnexpected);  // the host is never asked
    host.services.locator.Refuse(ICachedIoFactory::IID, vyn::eInterfaceNotSupported);
    // The answers are taken in order: the AV engine's poll gets the first, the anti-rootkit
    // module's poll the second. Two different codes show that each one comes back unchanged.
    host.yields.QueueAnswer(vyn::eOperationCanceled);
    host.yields.QueueAnswer(0x20000001);

    EXPECT_EQ(engines.avengine.object.PollInterrupt(), vyn::eOperationCanceled);
    EXPECT_EQ(engines.lumen.object.PollInterrupt(), 0x20000001u);
    EXPECT_EQ(host.yields.calls(), 2u);
    // A request refused by the host and then answered by the adapter would still give the right
    // results above; the count of zero rules that out.
    EXPECT_EQ(host.services.locator.requests_for(IInterruptChecker::IID), 0u);

    vyn::IServiceLocator* engineLocator = engines.avengine.object.locator();
    ASSERT_NE(engineLocator, nullptr);
    // The engine gets a locator of the holder's own. Were it the host's, the interrupt request
    // would go to the host too.
    EXPECT_NE(engineLocator, locator());
    void* allocator = nullptr;
    ASSERT_EQ(engineLocator->GetInterface(vyn::IAllocator::IID, 0, &allocator), vyn::sOk);
    // The same allocator object as the host's, passed on and not wrapped.
    EXPECT_EQ(allocator, static_cast<vyn::IAllocator*>(&host.services.allocator));
    // GetInterface returned a reference through a raw pointer; without this release the fixture's
    // allocator would stay referenced.
    static_cast<vyn::IAllocator*>(allocator)->Release();

    void* cached = reinterpret_cast<void*>(0x1);
    // The host's own refusal code comes through, and the marker is replaced by null, so the caller
    // is not left with a stale pointer.
    EXPECT_EQ(engineLocator->GetInterface(ICachedIoFactory::IID, 0, &cached), vyn::eInterfaceNotSupported);
    EXPECT_EQ(cached, nullptr);
}

// The extension is added to the end whatever stands there. A base that ends in a slash, or an
// empty one, yields a bare ".efi" and no error.
TEST(ModuleFileNameTest, AddsTheExtensionAfterTheLastDirectory) {
    struct Row {
        const char16_t* base;
        const char16_t* expected;
    };
    const Row rows[] = {
        {u"avengine", u"avengine.efi"},
        {u"engines/avengine", u"engines/avengine.efi"},
        {u"a/b/", u"a/b/.efi"},
        {u"", u".efi"},
    };
    for (const Row& row : rows) {
        const vyn::wstring_t name = vyn::MakeModuleFileName(row.base);
        // Both sides become strings so that their characters are compared; two raw pointers would
        // be compared by address.
        EXPECT_EQ(std::u16string(name.c_str()), std::u16string(row.expected));
    }
}

}  // namespace

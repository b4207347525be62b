#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/multi_cleanup_impl.h"
#include "tests/doubles/cleanup_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/vector.h"

namespace {

using doubles::CleanupCallbacksDouble;
using doubles::CleanupEntryDouble;
using doubles::CleanupEnumeratorDouble;
using doubles::HostObjectDouble;

// The host's cleanup list and callbacks, and what the anti-rootkit module saw
// of each cleanup call while it ran.
class CleanupScene {
public:
    // Copied out while the module call runs, because the counts fall again once the session
    // releases its objects and the parameter block is only known to be valid during the call.
    struct SeenByModule {
        std::vector<std::string> objects;
        std::vector<std::uint32_t> references;  // of each object, during the call
        CleanupParams params;
        const void* reserved;
    };

    explicit CleanupScene(doubles::EventLog& log) : m_log(log), enumerator(log), callbacks(log) {}
    ~CleanupScene() {
        for (const auto& object : m_objects) {
            EXPECT_EQ(0u, object->references()) << object->name();
        }
        for (const auto& entry : m_entries) {
            EXPECT_EQ(0u, entry->references()) << entry->name();
            EXPECT_EQ(0u, entry->release_underflows()) << entry->name();
        }
        EXPECT_EQ(0u, enumerator.references());
        EXPECT_EQ(0u, callbacks.references());
    }

    // A host object and the entry that hands it out (or fails to).
    void AddObject(const std::string& name, vyn::result_t entryAnswer = vyn::sOk) {
        m_objects.push_back(std::make_unique<HostObjectDouble>(m_log, name));
        AddEntry(m_objects.back().get(), entryAnswer);
    }
    void AddEntry(vyn::IObject* object, vyn::result_t answer = vyn::sOk) {
        enumerator.QueueEntry(MakeEntry(object, answer));
    }
    // A failing Next that leaves an entry (of an object) behind in its out
    // parameter: nothing was handed over, so nothing may be released.
    void AddFailureLeavingAnEntry(const std::string& name) {
        m_objects.push_back(std::make_unique<HostObjectDouble>(m_log, name));
        enumerator.QueueEntry(MakeEntry(m_objects.back().get(), vyn::sOk), vyn::eUnspecifiedError);
    }

    // The module records its view of each call and answers `answer`.
    void Watch(doubles::EngineObjectDouble& lumen, vyn::result_t answer = vyn::sOk) {
        lumen.ScriptCleanup([this, answer](vyn::IServiceLocator*, const void* objectList, void* reserved,
                                           const CleanupParams* params) {
            // The list arrives untyped. This cast has to name the exact container and element type
            // that the session builds, since the compiler cannot check it.
            const auto& list = *static_cast<const vyn::vector_t<vyn::IObject*>*>(objectList);
            SeenByModule call{{}, {}, *params, reserved};
            for (vyn::IObject* object : list) {
                // Anything that is not one of the scene's objects, a null pointer included, is
                // recorded as "?" with a count of 0. The comparison in the test then fails with a
                // readable list instead of a crash.
                const auto* host = dynamic_cast<HostObjectDouble*>(object);
                call.objects.push_back(host != nullptr ? host->name() : "?");
                call.references.push_back(host != nullptr ? host->references() : 0);
            }
            seen.push_back(call);
            return answer;
        });
    }

private:
    CleanupEntryDouble* MakeEntry(vyn::IObject* object, vyn::result_t answer) {
        m_entries.push_back(std::make_unique<CleanupEntryDouble>(
            m_log, "entry" + std::to_string(m_entries.size()), object, answer));
        return m_entries.back().get();
    }

    // Needed beyond construction, because objects and entries are made later and each writes to
    // the same log.
    doubles::EventLog& m_log;
    // Members are destroyed in reverse order, so the enumerator goes before the entries it was
    // given and the entries before the objects they point to. Keep this order when adding a
    // member.
    std::vector<std::unique_ptr<HostObjectDouble>> m_objects;
    std::vector<std::unique_ptr<CleanupEntryDouble>> m_entries;

public:
    CleanupEnumeratorDouble enumerator;
    CleanupCallbacksDouble callbacks;
    std::vector<SeenByModule> seen;
};

// Base is the plain gtest class or its parameterised form, so that TEST_F and TEST_P tests share
// one scene. Members of the base need "this->" here, because the compiler does not look into a
// base that depends on a template parameter.
template <class Base>
class CleanupFixture : public doubles::HostEngineFixture<Base> {
protected:
    CleanupFixture() : scene(this->log) {}

    doubles::EngineObjectDouble& lumen() { return this->engines.lumen.object; }
    vyn::objptr_t<IMultiCleanup> MakeCleanup(IAntiRootkit* antiRootkit) {
        return vyn::objptr_t<IMultiCleanup>(new MultiCleanup(this->locator(), antiRootkit));
    }
    vyn::objptr_t<IMultiCleanup> MakeCleanup() { return MakeCleanup(static_cast<IAntiRootkit*>(&lumen())); }
    vyn::result_t RunCleanup(IMultiCleanup& cleanup) {
        return cleanup.Cleanup(&scene.enumerator, &scene.callbacks, &this->host.yields);
    }

    // Lives in the derived class, so it is built after the log it refers to and destroyed before
    // it. Scripts set by Watch capture the scene's address, so the module must not be called once
    // the scene is gone.
    CleanupScene scene;
};

using MultiCleanupTest = CleanupFixture<::testing::Test>;

// --- collecting the objects
// ------------------------------------------------------

enum class Step { Object, FailingEntry, NullObject, NullEntry, EnumeratorFails, EnumeratorFailsLeavingAnEntry };

struct CollectRow {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> handedToModule;  // empty: the module is not called
};

// Found by gtest through the argument's type; failure messages then show the row's name instead of
// its raw bytes.
void PrintTo(const CollectRow& row, std::ostream* os) {
    *os << row.name;
}

class MultiCleanupCollectTest : public CleanupFixture<::testing::TestWithParam<CollectRow>> {};

TEST_P(MultiCleanupCollectTest, HandsTheModuleTheObjectsInEnumerationOrder) {
    int index = 0;
    for (Step step : GetParam().steps) {
        const std::string name = "object" + std::to_string(index++);
        switch (step) {
            case Step::Object:
                scene.AddObject(name);
                break;
            case Step::FailingEntry:
                scene.AddObject(name, vyn::eNotFound);
                break;
            case Step::NullObject:
                scene.AddEntry(nullptr);
                break;
            case Step::NullEntry:
                scene.enumerator.QueueEntry(nullptr);
                break;
            case Step::EnumeratorFails:
                scene.enumerator.QueueEntry(nullptr, vyn::eUnspecifiedError);
                break;
            case Step::EnumeratorFailsLeavingAnEntry:
                scene.AddFailureLeavingAnEntry(name);
                break;
        }
    }
    // The list ends with a failing call; whatever comes after it would be
    // handed out too if the cleanup kept asking.
    scene.enumerator.QueueEntry(nullptr, vyn::eNotFound);
    scene.AddObject("after-the-end");
    scene.Watch(lumen());

    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::sOk, RunCleanup(*cleanup));

    const std::vector<std::string>& expected = GetParam().handedToModule;
    if (expected.empty()) {
        EXPECT_TRUE(scene.seen.empty()) << "the module is not called without objects";
    } else {
        ASSERT_EQ(1u, scene.seen.size());
        const CleanupScene::SeenByModule& call = scene.seen[0];
        EXPECT_EQ(expected, call.objects);
        for (std::uint32_t count : call.references) {
            EXPECT_EQ(1u, count) << "the session holds one reference, the module's list none";
        }
        EXPECT_EQ(16u, call.params.size);
        EXPECT_EQ(0u, call.params.reserved1);
        EXPECT_EQ(0u, call.params.reserved2);
        EXPECT_EQ(0u, call.params.reserved3);
        EXPECT_EQ(nullptr, call.reserved);
    }
    EXPECT_EQ(0u, host.yields.calls()) << "yields is not polled while collecting";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MultiCleanupCollectTest,
    ::testing::Values(
        CollectRow{"FirstCallFails", {Step::EnumeratorFails}, {}},
        CollectRow{
            "AllObjects", {Step::Object, Step::Object, Step::Object}, {"object0", "object1", "object2"}},
        CollectRow{"FailedAndNullObjectsAreLeftOut",
                   {Step::Object, Step::FailingEntry, Step::Object, Step::NullObject, Step::Object},
                   {"object0", "object2", "object4"}},
        CollectRow{"OnlySkippedEntries", {Step::FailingEntry, Step::NullObject}, {}},
        // An enumerator that answers success without an entry has nothing
        // more to give: the list ends there.
        CollectRow{"NullEntryEndsTheList", {Step::Object, Step::NullEntry, Step::Object}, {"object0"}},
        CollectRow{"FailureEndsTheList", {Step::Object, Step::EnumeratorFails, Step::Object}, {"object0"}},
        // What a failed call left in the out parameter was never handed over.
        CollectRow{"FailureLeavingAnEntryEndsTheList",
                   {Step::Object, Step::EnumeratorFailsLeavingAnEntry, Step::Object},
                   {"object0"}},
        CollectRow{"FirstCallFailsLeavingAnEntry", {Step::EnumeratorFailsLeavingAnEntry}, {}}),
    [](const ::testing::TestParamInfo<CollectRow>& info) { return std::string(info.param.name); });

// --- the module's answer
// ------------------------------------------------------------

TEST_F(MultiCleanupTest, ModuleResultIsReturnedUnchangedForEveryCleanup) {
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    for (vyn::result_t answer : {vyn::sOk, vyn::sFalse, vyn::eOperationCanceled, vyn::eUnspecifiedError}) {
        // Each round needs an object of its own: with an empty list the module would not be
        // called, and its answer could not come back.
        scene.AddObject("object");
        scene.Watch(lumen(), answer);
        EXPECT_EQ(answer, RunCleanup(*cleanup));
    }
    EXPECT_EQ(4u, scene.seen.size()) << "one cleanup object runs any number of cleanups";
}

// --- cancellation through the host's yields
// -------------------------------------------

struct YieldRow {
    // What the host's yields object answers to one poll.
    vyn::result_t host;
    // What the module must get from its checker for that poll.
    vyn::result_t module;
};

// Unlike InterruptCheckerAdapter, which hands 0x20000001 and 0x20000002 on as they are, the
// checker given to the module turns both into eOperationCanceled. Other codes in the table, sFalse
// and eUnspecifiedError among them, pass unchanged.
TEST_F(MultiCleanupTest, YieldAnswersThatSkipOrCancelBecomeCancellation) {
    const YieldRow rows[] = {
        {vyn::sOk, vyn::sOk},
        {0x20000001, vyn::eOperationCanceled},
        {0x20000002, vyn::eOperationCanceled},
        {vyn::eOperationCanceled, vyn::eOperationCanceled},
        {vyn::eUnspecifiedError, vyn::eUnspecifiedError},
        {vyn::sFalse, vyn::sFalse},
        {vyn::sOk, vyn::sOk},  // nothing is sticky: a cancel answer before changes nothing
    };
    // All answers are queued up front and used up one per poll, so the module's poll number i must
    // meet row i.
    for (const YieldRow& row : rows) {
        host.yields.QueueAnswer(row.host);
    }
    scene.AddObject("object");

    std::vector<vyn::result_t> answers;
    // Captures the test's locals by reference, which holds because the script runs inside
    // RunCleanup, while they are still in scope.
    lumen().ScriptCleanup([&](vyn::IServiceLocator* chain, const void*, void*, const CleanupParams*) {
        void* checker = nullptr;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this lambda has to return a result.
        EXPECT_EQ(vyn::sOk, chain->GetInterface(IInterruptChecker::IID, 0, &checker));
        for (std::size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
            answers.push_back(static_cast<IInterruptChecker*>(checker)->CheckInterrupted());
        }
        // The pointer is raw, so the reference that came with GetInterface is given back by hand.
        static_cast<IInterruptChecker*>(checker)->Release();
        return vyn::sOk;
    });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::sOk, RunCleanup(*cleanup));

    // The sizes must match before the loop below uses one index for both arrays.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(rows[i].module, answers[i]) << "host answer " << doubles::Hex(rows[i].host);
    }
}

// --- events
// ------------------------------------------------------------------------------

struct EventRow {
    // The first two fields are the codes the module sends, the other two are what the host must
    // receive for them.
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t hostFirst;
    std::uint32_t hostSecond;
};

// Each code is mapped on its own: {7, 3} arrives as {0, 3}, while {6, 0xffffffff} loses both and
// arrives as {0, 0}. The values 0 to 5 used in the rows arrive as sent.
TEST_F(MultiCleanupTest, EventsReachTheHostWithUnknownCodesMappedToZero) {
    const EventRow rows[] = {
        {7, 3, 0, 3}, {5, 5, 5, 5}, {0, 1, 0, 1}, {2, 4, 2, 4}, {6, 0xffffffffu, 0, 0},
    };
    // A value unlike the usual result codes, so that the answer seen by the module can only have
    // come from the host's callbacks.
    scene.callbacks.Answer("OnCleanupEvent", 0x12345678);
    scene.AddObject("object");

    std::vector<vyn::result_t> answers;
    lumen().ScriptCleanup([&](vyn::IServiceLocator* chain, const void*, void*, const CleanupParams*) {
        void* sink = nullptr;
        EXPECT_EQ(vyn::sOk, chain->GetInterface(ICleanupEventSink::IID, 0, &sink));
        // Uses the upper 32 bits as well, so a shortened value would be noticed, and goes up by
        // one per event, so that swapped or repeated events would be too. The check below counts
        // from the same start.
        std::uint64_t value = 0x1122334455667788ull;
        for (const EventRow& row : rows) {
            answers.push_back(static_cast<ICleanupEventSink*>(sink)->OnEvent(row.first, row.second, value++));
        }
        static_cast<ICleanupEventSink*>(sink)->Release();
        return vyn::sOk;
    });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::sOk, RunCleanup(*cleanup));

    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), scene.callbacks.events().size());
    std::uint64_t value = 0x1122334455667788ull;
    for (std::size_t i = 0; i < scene.callbacks.events().size(); ++i) {
        const CleanupCallbacksDouble::Event& event = scene.callbacks.events()[i];
        EXPECT_EQ(0u, event.reserved);
        EXPECT_EQ(rows[i].hostFirst, event.record.first) << "row " << i;
        EXPECT_EQ(rows[i].hostSecond, event.record.second) << "row " << i;
        EXPECT_EQ(value++, event.record.value) << "row " << i;
        EXPECT_EQ(0x12345678u, answers[i]) << "the host's answer goes back to the module";
    }
}

// The host calls Cleanup, the anti-rootkit module OnEvent, by slot index
// (both slot 3).
TEST_F(MultiCleanupTest, CleanupAndOnEventAnswerFromSlotThree) {
    using doubles::CallSlot;
    scene.AddObject("object");
    // Starts as a failure code, so the sOk expected at the end cannot come from a script that
    // never ran.
    vyn::result_t eventAnswer = vyn::eUnexpected;
    lumen().ScriptCleanup([&](vyn::IServiceLocator* chain, const void*, void*, const CleanupParams*) {
        void* sink = nullptr;
        EXPECT_EQ(vyn::sOk, chain->GetInterface(ICleanupEventSink::IID, 0, &sink));
        // A call by slot has no declared signature to convert its arguments, so each is given the
        // exact width the method takes; a plain 0x55 would be passed as an int, not as 64 bits.
        eventAnswer = CallSlot<vyn::result_t>(static_cast<ICleanupEventSink*>(sink), 3, std::uint32_t{2},
                                              std::uint32_t{3}, std::uint64_t{0x55});
        static_cast<ICleanupEventSink*>(sink)->Release();
        return vyn::sFalse;
    });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    // The casts select the interface part of each double, since a slot call does not convert a
    // derived pointer to the interface the method expects.
    EXPECT_EQ(vyn::sFalse, CallSlot<vyn::result_t>(cleanup.Get(), 3,
                                                   static_cast<ICleanupObjectEnumerator*>(&scene.enumerator),
                                                   static_cast<ICleanupCallbacks*>(&scene.callbacks),
                                                   static_cast<IYields*>(&host.yields)));
    EXPECT_EQ(vyn::sOk, eventAnswer);
    ASSERT_EQ(1u, scene.callbacks.events().size());
    EXPECT_EQ(2u, scene.callbacks.events()[0].record.first);
    EXPECT_EQ(3u, scene.callbacks.events()[0].record.second);
    EXPECT_EQ(0x55u, scene.callbacks.events()[0].record.value);
}

// The callbacks are optional: the module still finds an event sink, and its events are answered
// with sOk. The missing object costs one warning and no error.
TEST_F(MultiCleanupTest, WithoutCallbacksTheCleanupRunsAndEventsGoNowhere) {
    scene.AddObject("object");
    vyn::result_t eventAnswer = vyn::eUnexpected;
    lumen().ScriptCleanup([&](vyn::IServiceLocator* chain, const void*, void*, const CleanupParams*) {
        void* sink = nullptr;
        EXPECT_EQ(vyn::sOk, chain->GetInterface(ICleanupEventSink::IID, 0, &sink));
        eventAnswer = static_cast<ICleanupEventSink*>(sink)->OnEvent(1, 2, 3);
        static_cast<ICleanupEventSink*>(sink)->Release();
        // Not sOk, so the test can tell the module's answer from a plain success made up on the
        // way.
        return vyn::sFalse;
    });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::sFalse, cleanup->Cleanup(&scene.enumerator, nullptr, &host.yields));
    EXPECT_EQ(vyn::sOk, eventAnswer);
    EXPECT_EQ(std::vector<std::string>{"ICleanupCallbacks isn't present!"},
              tracer().texts(vyn::kTraceWarning));
    EXPECT_TRUE(tracer().texts(vyn::kTraceError).empty());
}

TEST_F(MultiCleanupTest, OtherRequestsOfTheModuleReachTheHostsLocator) {
    scene.AddObject("object");
    vyn::result_t allocatorAnswer = vyn::eUnexpected;
    lumen().ScriptCleanup([&](vyn::IServiceLocator* chain, const void*, void*, const CleanupParams*) {
        void* allocator = nullptr;
        // The parameter 0x77 is a marker: it must arrive at the host's locator together with the
        // id, not replaced by a default.
        allocatorAnswer = chain->GetInterface(vyn::IAllocator::IID, 0x77, &allocator);
        if (allocator != nullptr) {
            static_cast<vyn::IAllocator*>(allocator)->Release();
        }
        return vyn::sOk;
    });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::sOk, RunCleanup(*cleanup));
    EXPECT_EQ(vyn::sOk, allocatorAnswer);
    // back() needs a recorded request. The checks on it also rely on the cleanup asking the host
    // for nothing more after the module's call.
    ASSERT_FALSE(host.services.locator.requests().empty());
    EXPECT_EQ(vyn::IAllocator::IID, host.services.locator.requests().back().iid);
    EXPECT_EQ(0x77u, host.services.locator.requests().back().parameter);
}

// --- failures
// -------------------------------------------------------------------------------

TEST_F(MultiCleanupTest, MissingEnumeratorOrYieldsIsRefusedBeforeAnythingIsBuilt) {
    scene.AddObject("object");
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    // Taken after the cleanup object is made, so that only what the refused calls build could
    // change the count.
    const std::int64_t liveBefore = LiveObjectsMade();
    struct Row {
        ICleanupObjectEnumerator* objectEnum;
        IYields* yields;
    } rows[] = {{nullptr, &host.yields}, {&scene.enumerator, nullptr}, {nullptr, nullptr}};
    for (const Row& row : rows) {
        EXPECT_EQ(vyn::eInvalidArgument, cleanup->Cleanup(row.objectEnum, &scene.callbacks, row.yields));
    }
    EXPECT_EQ(liveBefore, LiveObjectsMade());
    EXPECT_EQ(0u, scene.enumerator.calls());
    EXPECT_FALSE(log.Contains("lumen.Cleanup"));

    const std::vector<doubles::ParsedCheck> checks = tracer().checks();
    // One failed check per refused call. The trace is compared word for word, so moving or
    // rewording the check in MultiCleanup means changing these expectations as well.
    ASSERT_EQ(3u, checks.size());
    for (const doubles::ParsedCheck& check : checks) {
        EXPECT_EQ("multi_cleanup_impl", check.file);
        EXPECT_EQ(27, check.line);
        EXPECT_EQ("objectEnum && yields", check.expression);
        EXPECT_EQ("bool", check.condition);
    }
}

TEST_F(MultiCleanupTest, MissingAntiRootkitObjectIsRefusedByTheSession) {
    scene.AddObject("object");
    // Construction accepts the null module; the refusal comes only when a cleanup runs, and before
    // the first entry is asked for.
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup(nullptr);
    EXPECT_EQ(vyn::eInvalidArgument, RunCleanup(*cleanup));
    EXPECT_EQ(0u, scene.enumerator.calls());
    const std::vector<doubles::ParsedCheck> checks = tracer().checks();
    ASSERT_EQ(1u, checks.size());
    EXPECT_EQ("multi_cleanup_session_impl", checks[0].file);
    EXPECT_EQ(98, checks[0].line);
    EXPECT_EQ("m_lumen && objectEnum", checks[0].expression);
}

TEST_F(MultiCleanupTest, ExceptionsBecomeResultCodes) {
    scene.AddObject("object");
    // Made before the locator starts to refuse, so the failure falls inside Cleanup and not in
    // this construction.
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    // The session cannot get its allocator: its construction throws inside
    // Cleanup, which answers the locator's code.
    host.services.locator.Refuse(vyn::IAllocator::IID, vyn::eNotFound);
    EXPECT_EQ(vyn::eNotFound, RunCleanup(*cleanup));
    // Puts the allocator back before the cleanup object goes out of scope.
    host.services.locator.Forget(vyn::IAllocator::IID);
    host.services.locator.Serve(&host.services.allocator);
    EXPECT_EQ(1u, tracer().texts(vyn::kTraceError).size());
    EXPECT_FALSE(log.Contains("lumen.Cleanup"));
}

TEST_F(MultiCleanupTest, ExceptionDuringTheRunGivesEveryObjectBack) {
    scene.AddObject("first");
    scene.AddObject("second");
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, which does not fit the script's signature.
    lumen().ScriptCleanup([](vyn::IServiceLocator*, const void*, void*,
                             const CleanupParams*) -> vyn::result_t { throw std::bad_alloc(); });
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    EXPECT_EQ(vyn::eOutOfMemory, RunCleanup(*cleanup));
    EXPECT_EQ(std::vector<std::string>{"std::bad_alloc"}, tracer().texts(vyn::kTraceError));
    // The scene checks on destruction that both objects and their entries
    // are back at no references.
}

TEST_F(MultiCleanupTest, AnswersItsOwnInterfaceOnly) {
    vyn::objptr_t<IMultiCleanup> cleanup = MakeCleanup();
    for (vyn::iid_t iid : {vyn::iid_t{0}, IMultiCleanup::IID}) {
        void* out = nullptr;
        ASSERT_EQ(vyn::sOk, cleanup->QueryInterface(iid, &out));
        EXPECT_EQ(static_cast<void*>(cleanup.Get()), out);
        // A successful query adds a reference. It can be dropped through the smart pointer's
        // object, because the line above has shown both pointers to be the same.
        cleanup->Release();
    }
    void* out = &out;
    EXPECT_EQ(vyn::eInterfaceNotSupported, cleanup->QueryInterface(ICleanupEventSink::IID, &out));
}

}  // namespace

/*
 * Builds Widget objects through the factory routines and checks what is left after success,
 * failure and final release. The path runs from the locator to the allocator, to a block, to the
 * constructor and to the interface query, and the tests break it at different points to see what
 * is undone. Widget's static fields script its constructor and record what it saw, so they must be
 * reset between cases. The second half puts a scripted getter and a factory double behind
 * CreateInstanceDirect and checks the code, the arguments and the references.
 */
#include "vyn/rtl/object_factory.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/object_factory_double.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/vtable_slots.h"

namespace {

using doubles::IProbe;
using doubles::RefCount;
using doubles::Tagged;

// The shape of a class-table class with four interfaces.
using IFirst = IProbe<0xd1114183>;
using ISecond = IProbe<0x54645f3e>;
using IThird = IProbe<0xdbe0c7f9>;
using IFourth = IProbe<0xff89859b>;
// Not among Widget's four interfaces, so asking for it has to fail.
constexpr vyn::iid_t kLackedId = 0x4eade642;

// The integer case matters because a handler for std::exception does not catch it.
enum class Construction { kSucceeds, kThrowsStandard, kThrowsInteger };

class Widget : public vyn::ModuleClass<Tagged<IFirst>, Tagged<ISecond>, Tagged<IThird>, Tagged<IFourth>> {
public:
    // Static because the factory routines construct Widget with the locator alone, which leaves a
    // test no argument for choosing the outcome.
    static inline Construction s_construction = Construction::kSucceeds;
    static inline int s_destroyed = 0;
    // The live-object count as the constructor body and the destructor saw it.
    static inline std::uint32_t s_liveInConstructor = 0;
    static inline std::uint32_t s_liveInDestructor = 0;

    explicit Widget(vyn::IServiceLocator* locator) : ModuleClass(locator) {
        // Sampled before a possible throw, so the value is there on the failing path too.
        s_liveInConstructor = vyn::ModuleObjectCounter::Value();
        if (s_construction == Construction::kThrowsStandard) {
            throw std::runtime_error("widget refused");
        }
        if (s_construction == Construction::kThrowsInteger) {
            throw 42;
        }
    }
    // Does not run when the constructor body throws, so s_destroyed counts only objects that were
    // fully built.
    ~Widget() {
        s_liveInDestructor = vyn::ModuleObjectCounter::Value();
        ++s_destroyed;
    }

private:
    // Fills the class to its alignment, so that the count after it needs room
    // of its own past the class's size.
    std::uint32_t m_payload[4] = {1, 2, 3, 4};
};

class FactoryTest : public doubles::LiveObjectTest {
protected:
    // Statics outlive a test, so each test begins with a working constructor and a destruction
    // count of 0. The two live-count samples are not cleared here; the test that reads them does
    // that itself.
    FactoryTest() {
        Widget::s_construction = Construction::kSucceeds;
        Widget::s_destroyed = 0;
    }
    ~FactoryTest() override { m_host.ExpectBalanced(); }

    doubles::HostServices m_host;
};

// The object's own address, as id 0 answers it.
void* ObjectAddress(void* anyInterface) {
    // Relies on every interface pointer starting with the IObject operations, which lets an
    // untyped pointer be queried without knowing its interface.
    void* primary = nullptr;
    static_cast<vyn::IObject*>(anyInterface)->QueryInterface(0, &primary);
    // Gives back the reference from the query, so the address is only borrowed and the caller must
    // hold another reference while using the object.
    static_cast<vyn::IObject*>(primary)->Release();
    return primary;
}

TEST_F(FactoryTest, CallerHoldsTheOnlyReferenceAndItsReleaseGivesTheBlockBack) {
    void* out = nullptr;
    // Asks for the second interface on purpose: its sub-object does not sit at the start of the
    // object, so out is not the block's address.
    ASSERT_EQ(vyn::CreateObjectInstance<Widget>(&m_host.locator, ISecond::IID, &out), vyn::sOk);
    EXPECT_EQ(static_cast<ISecond*>(out)->Tag(), ISecond::IID);
    EXPECT_EQ(RefCount(static_cast<ISecond*>(out)), 1u);
    EXPECT_EQ(LiveObjectsMade(), 1);
    // Has to be taken before the release below. Afterwards the pointer serves only as an address
    // to look up, not as an object.
    void* const block = ObjectAddress(out);
    EXPECT_TRUE(m_host.allocator.owns(block));
    // The block holds the whole object: the class and the count after it.
    ASSERT_EQ(m_host.allocator.requested_sizes().size(), 1u);
    EXPECT_EQ(m_host.allocator.requested_sizes()[0], sizeof(vyn::ConstructedObject<Widget>));
    // Shows that the count really takes space beyond Widget. A block of sizeof(Widget) would be
    // too small.
    EXPECT_GT(sizeof(vyn::ConstructedObject<Widget>), sizeof(Widget));

    EXPECT_EQ(static_cast<ISecond*>(out)->Release(), 0u);
    EXPECT_EQ(Widget::s_destroyed, 1);
    EXPECT_EQ(LiveObjectsMade(), 0);
    EXPECT_EQ(m_host.allocator.frees(), 1u);
    // The block went back by the address it was allocated at, although the release came through an
    // interface pointer further inside.
    EXPECT_EQ(m_host.allocator.bad_frees(), 0u);
    EXPECT_FALSE(m_host.allocator.owns(block));
}

TEST_F(FactoryTest, ClassTableObjectAnswersItsMapAndClearsTheOutPointerOnAnUnknownId) {
    vyn::ConstructedObject<Widget>* object = nullptr;
    ASSERT_EQ(vyn::ConstructObject<Widget>(&m_host.locator, &object), vyn::sOk);
    EXPECT_EQ(RefCount(object), 1u) << "born with the creating routine's reference";
    const vyn::iid_t ids[] = {IFirst::IID, ISecond::IID, IThird::IID, IFourth::IID};
    for (vyn::iid_t iid : ids) {
        void* out = nullptr;
        ASSERT_EQ(object->QueryInterface(iid, &out), vyn::sOk) << std::hex << iid;
        // The first three slots belong to IObject, so slot 3 is the interface's first own
        // operation. A query that returned the wrong sub-object would answer another id, such as
        // IFirst's for a request for ISecond.
        EXPECT_EQ(doubles::CallSlot<vyn::iid_t>(static_cast<vyn::IObject*>(out), 3), iid)
            << "Tag, the sub-object's own";
        static_cast<vyn::IObject*>(out)->Release();
    }
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(0, &out), vyn::sOk);
    // Id 0 stands for the object itself and answers its start address.
    EXPECT_EQ(out, static_cast<void*>(object));
    static_cast<vyn::IObject*>(out)->Release();
    int junk = 0;
    // Starts from a pointer that is not null, so the null checked below can only come from the
    // call.
    out = &junk;
    EXPECT_EQ(object->QueryInterface(kLackedId, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    // Reaching 0 here also proves that the references from the queries above were all returned.
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(FactoryTest, UnknownInterfaceDestroysTheNewObjectAtOnce) {
    int junk = 0;
    void* out = &junk;
    EXPECT_EQ(vyn::CreateObjectInstance<Widget>(&m_host.locator, kLackedId, &out),
              vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    // The object was complete before the query failed, so its destructor runs and its block is
    // freed, all within the one call.
    EXPECT_EQ(Widget::s_destroyed, 1);
    EXPECT_EQ(m_host.allocator.frees(), 1u);
}

TEST_F(FactoryTest, NullOutPointerIsRefusedBeforeAnythingIsMade) {
    EXPECT_EQ(vyn::CreateObjectInstance<Widget>(&m_host.locator, IFirst::IID, nullptr),
              vyn::eInvalidArgument);
    // Neither a block nor a service was requested, so there is nothing to undo.
    EXPECT_EQ(m_host.allocator.alloc_calls(), 0u);
    EXPECT_TRUE(m_host.locator.requests().empty());
}

struct FailureRow {
    const char* what;
    // Prepares the row's host, or Widget's static script when the failure lies in the constructor.
    void (*arrange)(doubles::HostServices&);
    vyn::result_t code;
    const char* record;  // the one level-300 record, or null for none
    // 1 when a block had been obtained before the failure, 0 when there was none to give back.
    std::size_t frees;
};

void NoAllocator(doubles::HostServices& host) {
    host.locator.Refuse(vyn::IAllocator::IID, vyn::eNotFound);
}
void AllocatorPointerMissing(doubles::HostServices& host) {
    // Success without a pointer, a different case from a refusal: the creation must turn it into a
    // failure code of its own.
    host.locator.Handle(vyn::IAllocator::IID, [](std::uint64_t, void** out) {
        *out = nullptr;
        return vyn::sOk;
    });
}
void AllocatorExhausted(doubles::HostServices& host) {
    host.allocator.FailAllAllocations();
}
void ConstructorThrowsStandard(doubles::HostServices&) {
    Widget::s_construction = Construction::kThrowsStandard;
}
void ConstructorThrowsInteger(doubles::HostServices&) {
    Widget::s_construction = Construction::kThrowsInteger;
}
// The allocator is still served, so a block is obtained first and the failure arises inside the
// constructor, which explains the one free in its row.
void NoTracerForTheConstructor(doubles::HostServices& host) {
    host.locator.Refuse(vyn::ITracer::IID, vyn::eNotFound);
}

TEST_F(FactoryTest, FailedConstructionLeavesNothingBehind) {
    // A standard exception leaves a record with its what() text, and bad_alloc maps to
    // eOutOfMemory where runtime_error maps to eUnknownException. The thrown integer has no text
    // to record, and the refused tracer keeps the locator's eNotFound.
    const FailureRow rows[] = {
        {"no allocator: the locator's code, untraced", NoAllocator, vyn::eNotFound, nullptr, 0},
        {"success without an allocator", AllocatorPointerMissing, vyn::eUnexpected, nullptr, 0},
        {"allocator gives null: no Free", AllocatorExhausted, vyn::eOutOfMemory,
         "Exception during object construction: std::bad_alloc", 0},
        {"constructor throws", ConstructorThrowsStandard, vyn::eUnknownException,
         "Exception during object construction: widget refused", 1},
        {"constructor throws a non-exception", ConstructorThrowsInteger, vyn::eUnknownException, nullptr, 1},
        {"constructor cannot get the tracer", NoTracerForTheConstructor, vyn::eNotFound, nullptr, 1},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Must come before arrange, because a throwing script from the previous row would
        // otherwise still be in force.
        Widget::s_construction = Construction::kSucceeds;
        // A host for each row makes the frees and trace records start at zero, so they can be
        // compared as absolute numbers.
        doubles::HostServices host;
        row.arrange(host);
        const std::uint32_t before = vyn::ModuleObjectCounter::Value();
        void* out = nullptr;
        EXPECT_EQ(vyn::CreateObjectInstance<Widget>(&host.locator, IFirst::IID, &out), row.code);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(vyn::ModuleObjectCounter::Value(), before);
        EXPECT_EQ(host.allocator.frees(), row.frees);
        EXPECT_EQ(host.allocator.bad_frees(), 0u);
        const auto records = host.tracer.texts();
        if (row.record == nullptr) {
            EXPECT_TRUE(records.empty());
        } else {
            // Stops before the first element is read if there is no record.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], row.record);
            EXPECT_EQ(host.tracer.records()[0].level, vyn::kTraceError);
        }
        host.ExpectBalanced();
    }
    Widget::s_construction = Construction::kSucceeds;
}

// The object is counted from before its constructor runs until after its
// destructor ran, also when the constructor gives up.
TEST_F(FactoryTest, ObjectIsCountedWhileItsConstructorAndDestructorRun) {
    const Construction constructions[] = {Construction::kSucceeds, Construction::kThrowsStandard};
    for (Construction construction : constructions) {
        SCOPED_TRACE(construction == Construction::kSucceeds ? "constructor succeeds" : "constructor throws");
        Widget::s_construction = construction;
        // Clears the samples so that values left by the previous pass cannot satisfy the checks.
        Widget::s_liveInConstructor = 0;
        Widget::s_liveInDestructor = 0;
        const std::uint32_t before = vyn::ModuleObjectCounter::Value();
        void* out = nullptr;
        const vyn::result_t made = vyn::CreateObjectInstance<Widget>(&m_host.locator, IFirst::IID, &out);
        // With 0 objects alive beforehand, the constructor must already see 1, whether or not it
        // goes on to throw.
        EXPECT_EQ(Widget::s_liveInConstructor, before + 1);
        if (construction == Construction::kSucceeds) {
            ASSERT_EQ(made, vyn::sOk);
            EXPECT_EQ(vyn::ModuleObjectCounter::Value(), before + 1);
            static_cast<IFirst*>(out)->Release();
            // The destructor still sees the object counted; the count falls back to before only
            // once it has finished.
            EXPECT_EQ(Widget::s_liveInDestructor, before + 1);
        } else {
            EXPECT_TRUE(VYN_FAILED(made));
        }
        EXPECT_EQ(vyn::ModuleObjectCounter::Value(), before);
    }
    Widget::s_construction = Construction::kSucceeds;
}

// The allocator seen from Free: who still holds it, and is the object counted?
class FreeWatchingAllocator : public doubles::CountingAllocator {
public:
    // Takes its samples before forwarding, so they show the state at the moment the block is
    // handed back.
    void VYN_CALL Free(void* block) override {
        referencesAtFree = references();
        liveObjectsAtFree = vyn::ModuleObjectCounter::Value();
        destroyedAtFree = Widget::s_destroyed;
        CountingAllocator::Free(block);
    }
    std::uint32_t referencesAtFree = 0;
    std::uint32_t liveObjectsAtFree = 0;
    int destroyedAtFree = 0;
};

TEST_F(FactoryTest, FinalReleaseDestroysUncountsThenFreesWithItsOwnAllocatorReference) {
    FreeWatchingAllocator allocator;
    // Makes the locator hand out the watching allocator, so that both the block and the object's
    // own reference come from it.
    m_host.locator.Serve(static_cast<vyn::IAllocator*>(&allocator));
    const std::uint32_t before = vyn::ModuleObjectCounter::Value();
    vyn::ConstructedObject<Widget>* object = nullptr;
    ASSERT_EQ(vyn::ConstructObject<Widget>(&m_host.locator, &object), vyn::sOk);
    EXPECT_EQ(allocator.references(), 1u) << "the object's own allocator member";
    object->Release();
    // Together these samples fix the order: the destructor has run, the object is no longer
    // counted, and one allocator reference is still held for the call to Free. Without that
    // reference an allocator could be gone before it takes the block back.
    EXPECT_EQ(allocator.destroyedAtFree, 1);
    EXPECT_EQ(allocator.liveObjectsAtFree, before);
    EXPECT_EQ(allocator.referencesAtFree, 1u) << "the object's member is gone, the destroyer's is not";
    EXPECT_EQ(allocator.references(), 0u);
    EXPECT_EQ(allocator.frees(), 1u);
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    // Points the locator back at the fixture's allocator before the local one goes out of scope.
    m_host.locator.Serve(static_cast<vyn::IAllocator*>(&m_host.allocator));
}

// The factory getter of these tests answers from this script.
struct GetterScript {
    vyn::result_t code = vyn::sOk;
    vyn::IObjectFactory* factory = nullptr;
    int calls = 0;
    vyn::clsid_t clsid = 0;
    vyn::IServiceLocator* locator = nullptr;
};
// A global, since the getter is passed as a plain function pointer and has no other way to reach
// its script.
GetterScript g_getter;

vyn::result_t VYN_CALL ScriptedGetter(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                      vyn::IObjectFactory** factory) {
    ++g_getter.calls;
    g_getter.clsid = clsid;
    g_getter.locator = locator;
    // Adds a reference only when the factory is really handed out. With a failing code the factory
    // is withheld even if the script names one.
    if (g_getter.factory != nullptr && VYN_SUCCEEDED(g_getter.code)) {
        g_getter.factory->AddRef();
    }
    *factory = VYN_SUCCEEDED(g_getter.code) ? g_getter.factory : nullptr;
    return g_getter.code;
}

class CreateInstanceDirectTest : public doubles::LiveObjectTest {
protected:
    CreateInstanceDirectTest() { g_getter = GetterScript{}; }
    // The body runs before the members are destroyed, so the doubles can still be asked for their
    // counts.
    ~CreateInstanceDirectTest() override {
        EXPECT_EQ(m_factory.references(), 0u) << "the factory is released on every path";
        EXPECT_EQ(m_object.references(), 0u);
    }
    doubles::ServiceLocatorDouble m_locator;
    doubles::ObjectFactoryDouble m_factory;
    doubles::TestOwnedObject<Tagged<IFirst>> m_object;
};

TEST_F(CreateInstanceDirectTest, AnswersTheGetterTheFactoryOrAMissingFactory) {
    struct Row {
        const char* what;
        vyn::result_t getterCode;
        bool getterGivesFactory;
        vyn::result_t factoryCode;
        bool factoryGivesObject;
        vyn::result_t result;
        bool factoryAsked;
    };
    // Failures pass through from whichever step gave them, and a success that lacks its pointer
    // becomes eUnexpected at either step. In the first row the factory is scripted to work, so
    // only the getter's code can explain the result.
    const Row rows[] = {
        {"getter fails", vyn::eNotImplemented, true, vyn::sOk, true, vyn::eNotImplemented, false},
        {"getter succeeds without a factory", vyn::sOk, false, vyn::sOk, true, vyn::eUnexpected, false},
        {"factory creates", vyn::sOk, true, vyn::sOk, true, vyn::sOk, true},
        {"factory fails", vyn::sOk, true, vyn::eUnspecifiedError, true, vyn::eUnspecifiedError, true},
        {"factory succeeds without an object", vyn::sOk, true, vyn::sOk, false, vyn::eUnexpected, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Replacing the whole script also sets the call count back to 0, which lets each row
        // expect exactly 1.
        g_getter = GetterScript{row.getterCode, row.getterGivesFactory ? &m_factory : nullptr};
        m_factory.Answer(row.factoryCode, row.factoryGivesObject ? &m_object : nullptr);
        // The factory double is shared by the rows and keeps its calls, so only the growth counts:
        // for "factory fails" the list goes from 1 to 2.
        const std::size_t callsBefore = m_factory.calls().size();
        vyn::objptr_t<IFirst> created;
        EXPECT_EQ(vyn::CreateInstanceDirect(&ScriptedGetter, &m_locator, 0x71d491dc, created.Ref()),
                  row.result);
        EXPECT_EQ(g_getter.calls, 1);
        EXPECT_EQ(g_getter.clsid, 0x71d491dcu);
        EXPECT_EQ(g_getter.locator, &m_locator);
        // Ends the test on a mismatch, because back() on an empty list is undefined.
        ASSERT_EQ(m_factory.calls().size() - callsBefore, row.factoryAsked ? 1u : 0u);
        if (row.factoryAsked) {
            const auto& call = m_factory.calls().back();
            EXPECT_EQ(call.locator, &m_locator);
            EXPECT_EQ(call.iid, IFirst::IID) << "the holder's interface id";
        }
        EXPECT_EQ(created.Get() != nullptr, row.result == vyn::sOk);
        EXPECT_EQ(m_factory.references(), 0u);
    }
}

TEST_F(CreateInstanceDirectTest, CreateInstanceSitsInSlotThree) {
    // The call below goes by slot number and not by name, so it fails if CreateInstance moves
    // within the table. The id 7 is only a value to recognise among the recorded arguments.
    m_factory.Answer(vyn::sOk, &m_object);
    void* out = nullptr;
    EXPECT_EQ(
        doubles::CallSlot<vyn::result_t>(static_cast<vyn::IObjectFactory*>(&m_factory), 3,
                                         static_cast<vyn::IServiceLocator*>(&m_locator), vyn::iid_t{7}, &out),
        vyn::sOk);
    ASSERT_EQ(m_factory.calls().size(), 1u);
    EXPECT_EQ(m_factory.calls()[0].iid, 7u);
    EXPECT_EQ(out, static_cast<void*>(&m_object));
    // The raw pointer has no holder to release it, and the fixture's destructor expects the
    // object's count to be 0.
    m_object.Release();
}

}  // namespace

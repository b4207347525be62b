/*
 * Checks the base classes that give an object its reference count, its interface lookup and its
 * conversion of exceptions. Probe objects with one to five interfaces are queried by id, and each
 * answer is compared with the matching sub-object and the shared count. Lifetime tests follow that
 * count from 0 through the last release to destruction. The service variant is built on watched
 * host doubles, which record the references it takes and the order in which it returns them. Most
 * tests run on a fixture that fails when an object is still counted at the end.
 */
#include "vyn/rtl/object_wrapper.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/vtable_slots.h"
#include "tests/doubles/watched_services.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::IProbe;
using doubles::ProbeObject;
using doubles::RefCount;

// Interface shapes of the module's classes: one, two, three interfaces in one
// map, four and five in a chain of maps.
using IScanSessionLike = IProbe<0x82de6ee9>;
using IYieldsLike = IProbe<0x7e0c0ee2>;
using IContextFactoryLike = IProbe<0x54f4e512>;
using INotificationLike = IProbe<0x1298b319>;
using IStartupExtraLike = IProbe<0xbc180db6>;
using IInterruptLike = IProbe<0x9a1ae129>;
using IEventsLike = IProbe<0x8d351321>;
using IEvents2Like = IProbe<0x27c73b43>;
using IDetectLike = IProbe<0x2994635a>;

using OneInterface = ProbeObject<IScanSessionLike>;
using TwoInterfaces = ProbeObject<IInterruptLike, IProbe<0xf3d64105>>;
using ThreeInterfaces = ProbeObject<IYieldsLike, IContextFactoryLike, INotificationLike>;
using FourInterfaces = ProbeObject<IYieldsLike, IContextFactoryLike, INotificationLike, IStartupExtraLike>;
using FiveInterfaces =
    ProbeObject<IContextFactoryLike, IInterruptLike, IEventsLike, IEvents2Like, IDetectLike>;

// Ids no shape implements, the allocator's among them.
constexpr vyn::iid_t kForeignIds[] = {0x9cca5603, 0x80077a33, 0xffffffff, 0x00000001};

template <class Object>
class InterfaceMapTest : public doubles::LiveObjectTest {};

using Shapes = ::testing::Types<OneInterface, TwoInterfaces, ThreeInterfaces, FourInterfaces, FiveInterfaces>;
// Runs each typed test below once per shape. The list needs its own alias because the commas
// between its types would split the macro's arguments.
TYPED_TEST_SUITE(InterfaceMapTest, Shapes);

// Queries one interface and returns the object with the count it came with. The caller must hold a
// reference, or the last Release here would destroy the object.
template <class Interface, class Object>
void ExpectAnswersWithItsSubObject(Object* object, std::size_t index) {
    SCOPED_TRACE(::testing::Message() << "interface #" << index << " id 0x" << std::hex << Interface::IID);
    void* out = nullptr;
    const std::uint32_t before = RefCount(object);
    ASSERT_EQ(object->QueryInterface(Interface::IID, &out), vyn::sOk);
    // The cast moves the pointer to the base for this interface. With several bases these
    // addresses differ, so a lookup that answered the object's own address for each id would fail
    // the comparison.
    Interface* expected = static_cast<Interface*>(object);
    EXPECT_EQ(out, static_cast<void*>(expected));
    // Calls through the answered pointer, which proves that its function table belongs to this
    // interface and not to a neighbour.
    EXPECT_EQ(static_cast<Interface*>(out)->Tag(), Interface::IID);
    EXPECT_EQ(RefCount(object), before + 1);
    // AddRef and Release through the sub-object act on the one count.
    EXPECT_EQ(static_cast<Interface*>(out)->AddRef(), before + 2);
    EXPECT_EQ(static_cast<Interface*>(out)->Release(), before + 1);
    EXPECT_EQ(static_cast<Interface*>(out)->Release(), before);
}

template <class... Interfaces>
void ExpectEveryIdAnswered(ProbeObject<Interfaces...>* object) {
    // The fold over the comma operator runs from left to right, so the index in a failure message
    // is the interface's position in the list.
    std::size_t index = 0;
    (ExpectAnswersWithItsSubObject<doubles::Tagged<Interfaces>>(object, index++), ...);
}

TYPED_TEST(InterfaceMapTest, EveryListedIdAnswersItsOwnSubObjectWithOneReference) {
    vyn::objptr_t<vyn::IObject> holder;
    auto* object = new TypeParam;
    // The holder takes the first reference before any query, as a new object starts at 0. The cast
    // names one base, because an object with several interfaces has several IObject bases and a
    // direct conversion would be ambiguous.
    holder = static_cast<typename TypeParam::primary_interface*>(object);
    ExpectEveryIdAnswered(object);
}

TYPED_TEST(InterfaceMapTest, IdZeroAnswersThePrimaryInterfaceAtTheObjectsAddress) {
    auto* object = new TypeParam;
    vyn::objptr_t<typename TypeParam::primary_interface> holder(object);
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(0, &out), vyn::sOk);
    // Callers may treat the id 0 answer as the object's identity, so it must match both the
    // object's address and the primary interface held.
    EXPECT_EQ(out, static_cast<void*>(object));
    EXPECT_EQ(out, static_cast<void*>(holder.Get()));
    EXPECT_EQ(RefCount(holder.Get()), 2u);
    // Returns the reference taken by the query. Without it the holder would drop the count from 2
    // to 1 and the object would outlive the test.
    static_cast<vyn::IObject*>(out)->Release();
}

TYPED_TEST(InterfaceMapTest, ForeignIdIsRefusedAndTheOutPointerKeepsItsValue) {
    auto* object = new TypeParam;
    vyn::objptr_t<typename TypeParam::primary_interface> holder(object);
    int sentinel = 0;
    for (vyn::iid_t iid : kForeignIds) {
        // A marker address instead of null shows the difference between an out pointer left alone
        // and one that was cleared.
        void* out = &sentinel;
        EXPECT_EQ(object->QueryInterface(iid, &out), vyn::eInterfaceNotSupported) << std::hex << iid;
        EXPECT_EQ(out, &sentinel) << std::hex << iid;
    }
    // Four refused queries leave the holder's single reference, so a refusal takes none.
    EXPECT_EQ(RefCount(holder.Get()), 1u);
}

class ObjectLifetimeTest : public doubles::LiveObjectTest {};

TEST_F(ObjectLifetimeTest, NewObjectStartsAtZeroAndTheReleaseToZeroDestroysIt) {
    int destroyed = 0;
    auto* object = new FourInterfaces(&destroyed);
    // The object counts as live from construction on, even before anyone holds a reference.
    EXPECT_EQ(LiveObjectsMade(), 1);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The object is gone after this call, so the checks below read only the test's own counter and
    // the module's count.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(LiveObjectsMade(), 0);
}

TEST_F(ObjectLifetimeTest, LastReleaseThroughAnotherSubObjectDestroysTheWholeObject) {
    int destroyed = 0;
    auto* object = new ThreeInterfaces(&destroyed);
    // The last release arrives through a base that is not the first, yet the complete object has
    // to be destroyed, with its destructor run once.
    INotificationLike* third = static_cast<doubles::Tagged<INotificationLike>*>(object);
    third->AddRef();
    EXPECT_EQ(third->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

// A destructor that takes and drops a reference to its own object must not
// start a second destruction.
class SelfReferencingOnDestruction final : public vyn::PlainObjectWrapper<doubles::Tagged<IScanSessionLike>> {
public:
    explicit SelfReferencingOnDestruction(int* destroyed) : m_destroyed(destroyed) {}
    ~SelfReferencingOnDestruction() override {
        // The count has already reached 0 when this body runs. Were it simply left there, this
        // pair would take it to 1 and back to 0, and that second arrival at 0 would delete the
        // object again.
        AddRef();
        Release();
        ++*m_destroyed;
    }

private:
    int* m_destroyed;
};

TEST_F(ObjectLifetimeTest, ReferenceTakenInsideTheDestructorDoesNotDestroyTwice) {
    int destroyed = 0;
    auto* object = new SelfReferencingOnDestruction(&destroyed);
    object->AddRef();
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

#ifndef NDEBUG
// A release that finds the count at 0 gives back a reference nobody held
// (here: the creator never took the first one). It stops where the fault is
// made instead of wrapping the count round and leaving the object for ever.
TEST(ObjectLifetimeDeathTest, ReleaseAtZeroStopsInDebugBuilds) {
    // The statement runs in a child process, so the object it creates is not counted in this one.
    // The empty pattern accepts any output; only the death itself is checked.
    EXPECT_DEATH(
        {
            int destroyed = 0;
            auto* object = new FourInterfaces(&destroyed);
            object->Release();
        },
        "");
}
#endif

TEST_F(ObjectLifetimeTest, ObjectOperationsSitInSlotsZeroToTwo) {
    int destroyed = 0;
    auto* object = new TwoInterfaces(&destroyed);
    vyn::IObject* primary = static_cast<doubles::Tagged<IInterruptLike>*>(object);
    // The count through the raw slots goes 1 for this AddRef, 2 for the query, 1 for the Release
    // through the second interface and 0 for the last one through the first. Slot 3 is the first
    // one after the three common operations and belongs to the interface itself.
    EXPECT_EQ(doubles::CallSlot<std::uint32_t>(primary, 0), 1u);  // AddRef
    void* out = nullptr;
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(primary, 2, vyn::iid_t{0xf3d64105}, &out), vyn::sOk);
    EXPECT_EQ(out, static_cast<void*>(static_cast<doubles::Tagged<IProbe<0xf3d64105>>*>(object)));
    EXPECT_EQ(doubles::CallSlot<vyn::iid_t>(static_cast<vyn::IObject*>(out), 3), 0xf3d64105u);  // Tag
    EXPECT_EQ(doubles::CallSlot<std::uint32_t>(static_cast<vyn::IObject*>(out), 1), 1u);        // Release
    EXPECT_EQ(doubles::CallSlot<std::uint32_t>(primary, 1), 0u);
    EXPECT_EQ(destroyed, 1);
}

// The service variant, with one operation that fails by throwing.
class ServiceObject final : public vyn::ObjectWrapper<doubles::Tagged<IScanSessionLike>> {
public:
    explicit ServiceObject(vyn::IServiceLocator* locator) : ObjectWrapper(locator) {}
    // The function try block lets the handler call a member while the exception is current, which
    // is the form the conversion needs.
    vyn::result_t Fail() try { throw std::length_error("too long"); } catch (...) {
        return HandleException();
    }
};

class ServiceVariantTest : public doubles::LiveObjectTest {
protected:
    // Declared in the fixture so that the host outlives the objects made in a test body, which
    // release their services on destruction.
    doubles::WatchedServices m_host;
};

TEST_F(ServiceVariantTest, KeepsTheServicesWhileAliveAndCountsItselfOnce) {
    vyn::objptr_t<IScanSessionLike> object(new ServiceObject(&m_host.locator));
    auto* service =
        static_cast<ServiceObject*>(static_cast<doubles::Tagged<IScanSessionLike>*>(object.Get()));
    EXPECT_EQ(LiveObjectsMade(), 1);
    EXPECT_EQ(RefCount(object.Get()), 1u);
    EXPECT_EQ(service->GetAllocator(), &m_host.allocator);
    EXPECT_EQ(service->GetTracer(), &m_host.tracer);
    EXPECT_EQ(service->GetServiceLocator(), &m_host.locator);
    // The constructor asks for the allocator first and the tracer second. The locator is the one
    // passed in, so it is kept without a request.
    ASSERT_EQ(m_host.locator.requests().size(), 2u);
    EXPECT_EQ(m_host.locator.requests()[0].iid, vyn::IAllocator::IID);
    EXPECT_EQ(m_host.locator.requests()[1].iid, vyn::ITracer::IID);
    // Each service is held once, although the getters above have already been called: they hand
    // out pointers without adding a reference.
    EXPECT_EQ(m_host.allocator.references(), 1u);
    EXPECT_EQ(m_host.tracer.references(), 1u);
    EXPECT_EQ(m_host.locator.references(), 1u);
}

TEST_F(ServiceVariantTest, DestructionUncountsFirstThenReleasesLocatorTracerAllocator) {
    // Taken before construction, so that the check at the locator's release compares with a known
    // count and does not assume 0.
    const std::uint32_t before = vyn::ModuleObjectCounter::Value();
    vyn::objptr_t<IScanSessionLike> object(new ServiceObject(&m_host.locator));
    object.Reset();
    EXPECT_EQ(m_host.order.locatorReleases, 1);
    EXPECT_EQ(m_host.order.liveObjectsAtLocatorRelease, before);
    // Both services are still held when the locator goes, and the allocator is still held when the
    // tracer goes. Together these snapshots fix the order locator, tracer, allocator.
    EXPECT_EQ(m_host.order.tracerRefsAtLocatorRelease, 1u);
    EXPECT_EQ(m_host.order.allocatorRefsAtLocatorRelease, 1u);
    EXPECT_EQ(m_host.order.allocatorRefsAtTracerRelease, 1u);
    EXPECT_EQ(m_host.allocator.references() + m_host.tracer.references() + m_host.locator.references(), 0u);
}

TEST_F(ServiceVariantTest, MissingServiceStopsConstructionWithNothingHeldOrCounted) {
    const vyn::iid_t refusedIds[] = {vyn::IAllocator::IID, vyn::ITracer::IID};
    for (vyn::iid_t refused : refusedIds) {
        SCOPED_TRACE(::testing::Message() << std::hex << refused);
        // A fresh host per round keeps the refusal and the reference counts of one service out of
        // the next round.
        doubles::WatchedServices host;
        host.locator.Refuse(refused, vyn::eNotFound);
        vyn::result_t code = 0;
        vyn::iid_t iid = 0;
        try {
            // The constructor throws, so the holder never comes into being and no destructor of
            // ServiceObject runs. References already taken must be returned by the parts that were
            // finished.
            vyn::objptr_t<IScanSessionLike> object(new ServiceObject(&host.locator));
            ADD_FAILURE() << "constructed without the service";
        } catch (const vyn::GetInterfaceException& e) {
            code = e.code();
            iid = e.iid();
        }
        EXPECT_EQ(code, vyn::eNotFound);
        EXPECT_EQ(iid, refused);
        EXPECT_EQ(LiveObjectsMade(), 0);
        // When the tracer is refused the allocator has already been obtained, so this sum would
        // show a reference left behind by the half-built object.
        EXPECT_EQ(host.allocator.references() + host.tracer.references() + host.locator.references(), 0u);
    }
}

TEST_F(ServiceVariantTest, OperationsEndInTheCatchDispatchWithTheObjectsTracer) {
    vyn::objptr_t<IScanSessionLike> object(new ServiceObject(&m_host.locator));
    auto* service =
        static_cast<ServiceObject*>(static_cast<doubles::Tagged<IScanSessionLike>*>(object.Get()));
    // length_error is answered as out of memory, the same as in the free conversion functions, and
    // its text reaches the tracer without a prefix.
    EXPECT_EQ(service->Fail(), vyn::eOutOfMemory);
    ASSERT_EQ(m_host.tracer.texts(vyn::kTraceError).size(), 1u);
    EXPECT_EQ(m_host.tracer.texts(vyn::kTraceError)[0], "too long");
}

// The plain variant has no tracer: its operations still end in the catch
// dispatch and answer the exception's code.
class PlainFailing final : public vyn::PlainObjectWrapper<doubles::Tagged<IScanSessionLike>> {
public:
    template <class Throw>
    vyn::result_t Fail(Throw raise) try {
        raise();
        // Needed for a callable that returns normally; the ones passed below all throw.
        return vyn::sOk;
    } catch (...) {
        return HandleException();
    }
};

TEST_F(ObjectLifetimeTest, PlainVariantConvertsWhatItsOperationsThrow) {
    vyn::objptr_t<IScanSessionLike> object(new PlainFailing);
    auto* plain = static_cast<PlainFailing*>(static_cast<doubles::Tagged<IScanSessionLike>*>(object.Get()));
    // The three callables take different routes: memory failure has its own code, while another
    // standard exception and a plain int share the unknown one.
    EXPECT_EQ(plain->Fail([] { throw std::bad_alloc(); }), vyn::eOutOfMemory);
    EXPECT_EQ(plain->Fail([] { throw std::logic_error("broken"); }), vyn::eUnknownException);
    EXPECT_EQ(plain->Fail([] { throw 7; }), vyn::eUnknownException);
}

// The fixture itself: a test that leaves an object counted fails.
struct CountCheckingFixture : doubles::LiveObjectTest {
    // The test base class leaves this pure virtual. An empty body lets the fixture be created by
    // hand, outside the test runner.
    void TestBody() override {}
};

void RunAFixtureThatLeavesOneObjectCounted() {
    auto* fixture = new CountCheckingFixture;
    vyn::IncrementModuleObjectCount();
    // Deleting the fixture directly runs no TearDown, so the leftover count has to be noticed in
    // its destructor.
    delete fixture;
}

TEST(LiveObjectFixture, ReportsATestThatLeavesAnObjectCounted) {
    // The macro absorbs the one expected failure, so this test passes only if the fixture
    // complains with that text.
    EXPECT_NONFATAL_FAILURE(RunAFixtureThatLeavesOneObjectCounted(), "left live objects behind");
    // Undoes the increment made in the helper, which had no object behind it. Otherwise the
    // module's count would stay one too high for the rest of the run.
    vyn::DecrementModuleObjectCount();
}

}  // namespace

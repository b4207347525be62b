/*
 * Checks how interfaces are obtained from a service locator and from other objects, and that
 * references balance on success and on failure. Doubles stand in for the host: a test scripts the
 * locator's answer, makes the call, then reads the reference counts and the recorded requests. The
 * same rules are followed through the throwing and returning forms of GetInterface, through
 * ServiceMembers, which acquires services in a fixed order, and through query_interface_cast,
 * where source and target may share one object.
 */
#include "vyn/rtl/objclient.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/watched_services.h"

namespace {

using doubles::IProbe;
using doubles::ProbeObject;
using doubles::RefCount;

// Written as literals, so the tests compare the requested ids with fixed values and not with the
// interfaces' own constants.
constexpr vyn::iid_t kTracerId = 0x6ef3329b;
constexpr vyn::iid_t kAllocatorId = 0x9cca5603;

// Carries the exception's fields out of the handler. The thrown flag is needed because a code of 0
// alone could not be told from "nothing was thrown".
struct Thrown {
    bool thrown = false;
    vyn::iid_t iid = 0;
    vyn::result_t code = 0;
    std::uint32_t line = 0;
    // Read after the exception is gone, so file() has to point to text that outlives it, as a
    // string literal does.
    const char* file = nullptr;
};

template <class Interface>
Thrown AcquireExpectingFailure(vyn::IServiceLocator* locator) {
    Thrown seen;
    try {
        // If the call succeeds, the holder gives its reference back at the end of the try block,
        // and the result reports thrown as false.
        vyn::objptr_t<Interface> held = vyn::GetInterface<Interface>(locator);
    } catch (const vyn::GetInterfaceException& e) {
        seen.thrown = true;
        seen.iid = e.iid();
        seen.code = e.code();
        seen.line = e.line();
        seen.file = e.file();
    }
    return seen;
}

class GetInterfaceTest : public doubles::LiveObjectTest {
protected:
    // Runs after the test body's locals are gone and before m_host is destroyed, so holders have
    // released by the time the balance is checked.
    ~GetInterfaceTest() override { m_host.ExpectBalanced(); }
    doubles::HostServices m_host;
};

TEST_F(GetInterfaceTest, ThrowingFormHandsBackOneReference) {
    {
        vyn::objptr_t<vyn::ITracer> tracer = vyn::GetInterface<vyn::ITracer>(&m_host.locator);
        EXPECT_EQ(tracer.Get(), &m_host.tracer);
        // The holder owns exactly the one reference it was handed, with no extra one left from the
        // lookup.
        EXPECT_EQ(m_host.tracer.references(), 1u);
    }
    ASSERT_EQ(m_host.locator.requests().size(), 1u);
    EXPECT_EQ(m_host.locator.requests()[0].iid, kTracerId);
    EXPECT_EQ(m_host.locator.requests()[0].parameter, 0u);
}

TEST_F(GetInterfaceTest, ThrowingFormRaisesWithTheIdTheOriginAndTheCode) {
    struct Row {
        const char* what;
        vyn::result_t answer;  // what the locator answers for the tracer
        bool storesNothing;    // answer with a null pointer (else a pointer it then drops)
        vyn::result_t thrownCode;
    };
    // A failing code passes through unchanged. A success code with no pointer becomes eUnexpected,
    // and that holds for sFalse as well as sOk.
    const Row rows[] = {
        {"not found", vyn::eNotFound, true, vyn::eNotFound},
        {"not supported", vyn::eInterfaceNotSupported, true, vyn::eInterfaceNotSupported},
        {"failure that still stored a reference", vyn::eAccessDenied, false, vyn::eAccessDenied},
        {"success without a pointer", vyn::sOk, true, vyn::eUnexpected},
        {"success code 1 without a pointer", vyn::sFalse, true, vyn::eUnexpected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        doubles::RecordingTracer* tracer = &m_host.tracer;
        // Captures by value, because the handler stays installed in the locator after the call
        // that used it.
        m_host.locator.Handle(kTracerId, [row, tracer](std::uint64_t, void** out) {
            if (row.storesNothing) {
                *out = nullptr;
            } else {
                // The stored pointer carries a reference of its own although the answer is a
                // failure. The count of 0 checked at the end then proves that GetInterface
                // released it.
                tracer->AddRef();
                *out = static_cast<vyn::ITracer*>(tracer);
            }
            return row.answer;
        });
        const Thrown seen = AcquireExpectingFailure<vyn::ITracer>(&m_host.locator);
        // Stops here if nothing was thrown, since the other fields would then hold only their
        // defaults.
        ASSERT_TRUE(seen.thrown);
        EXPECT_EQ(seen.iid, kTracerId);
        EXPECT_EQ(seen.code, row.thrownCode);
        EXPECT_EQ(seen.line, 110u);
        EXPECT_STREQ(seen.file, "include/vyn/rtl/error_handling/../objclient");
        EXPECT_EQ(m_host.tracer.references(), 0u) << "what the locator stored is released";
    }
}

TEST_F(GetInterfaceTest, ReturningFormAnswersTheCodeAndNeverAPointerThatIsNotThere) {
    vyn::objptr_t<vyn::IAllocator> allocator;
    EXPECT_EQ(vyn::GetInterface(&m_host.locator, allocator.Ref()), vyn::sOk);
    EXPECT_EQ(allocator.Get(), &m_host.allocator);
    // Gives up the reference from the successful call, so the failing calls below start with an
    // empty holder.
    allocator.Reset();

    m_host.locator.Refuse(kAllocatorId, vyn::eNotFound);
    EXPECT_EQ(vyn::GetInterface(&m_host.locator, allocator.Ref()), vyn::eNotFound);
    EXPECT_EQ(allocator.Get(), nullptr);

    m_host.locator.Handle(kAllocatorId, [](std::uint64_t, void** out) {
        *out = nullptr;
        return vyn::sOk;
    });
    // This form reports success without a pointer by its return value, with the same eUnexpected
    // that the throwing form raises.
    EXPECT_EQ(vyn::GetInterface(&m_host.locator, allocator.Ref()), vyn::eUnexpected);
    EXPECT_EQ(allocator.Get(), nullptr);
}

class ServiceMembersTest : public doubles::LiveObjectTest {
protected:
    doubles::WatchedServices m_host;
};

TEST_F(ServiceMembersTest, AcquiresAllocatorTracerLocatorAndReleasesThemInReverse) {
    {
        vyn::ServiceMembers services(&m_host.locator);
        EXPECT_EQ(services.GetAllocator(), &m_host.allocator);
        EXPECT_EQ(services.GetTracer(), &m_host.tracer);
        EXPECT_EQ(services.GetServiceLocator(), &m_host.locator);
        EXPECT_EQ(m_host.allocator.references(), 1u);
        EXPECT_EQ(m_host.tracer.references(), 1u);
        EXPECT_EQ(m_host.locator.references(), 1u);
        // Only two lookups are made: the locator is kept from the constructor argument and is not
        // requested from itself.
        ASSERT_EQ(m_host.locator.requests().size(), 2u);
        EXPECT_EQ(m_host.locator.requests()[0].iid, kAllocatorId);
        EXPECT_EQ(m_host.locator.requests()[1].iid, kTracerId);
    }
    // These figures give the release order. At the locator's release both others still have 1
    // reference, so it goes first; at the tracer's release the allocator still has 1, so the
    // allocator goes last.
    EXPECT_EQ(m_host.order.locatorReleases, 1);
    EXPECT_EQ(m_host.order.tracerRefsAtLocatorRelease, 1u);
    EXPECT_EQ(m_host.order.allocatorRefsAtLocatorRelease, 1u);
    EXPECT_EQ(m_host.order.allocatorRefsAtTracerRelease, 1u);
    EXPECT_EQ(m_host.allocator.references() + m_host.tracer.references() + m_host.locator.references(), 0u);
}

TEST_F(ServiceMembersTest, FailedAcquisitionReleasesWhatWasAcquiredAndKeepsNoLocator) {
    const vyn::iid_t refusedIds[] = {kAllocatorId, kTracerId};
    for (vyn::iid_t refused : refusedIds) {
        SCOPED_TRACE(::testing::Message() << std::hex << refused);
        // Each pass gets its own host, so the counts and the refusal of one pass do not reach the
        // next.
        doubles::WatchedServices host;
        host.locator.Refuse(refused, vyn::eNotFound);
        vyn::iid_t thrownId = 0;
        try {
            vyn::ServiceMembers services(&host.locator);
            ADD_FAILURE() << "constructed without the service";
        } catch (const vyn::GetInterfaceException& e) {
            thrownId = e.iid();
        }
        EXPECT_EQ(thrownId, refused);
        // With the tracer refused, the allocator was already held. A constructor that throws gets
        // no destructor call, so the members already built have to give their references back
        // themselves.
        EXPECT_EQ(host.allocator.references(), 0u);
        EXPECT_EQ(host.tracer.references(), 0u);
        EXPECT_EQ(host.locator.references(), 0u);
        // Zero references together with zero releases means that the locator was never retained.
        EXPECT_EQ(host.order.locatorReleases, 0);
    }
}

using ISource = IProbe<0x2fa97741>;
using ITarget = IProbe<0xbbdf74f6>;
using Both = ProbeObject<ISource, ITarget>;
using SourceOnly = ProbeObject<ISource>;

class QueryInterfaceCastTest : public doubles::LiveObjectTest {};

TEST_F(QueryInterfaceCastTest, TargetIsEmptiedFirstWhateverTheSourceAnswers) {
    struct Row {
        const char* what;
        bool sourceNull;
        bool sourceHasTarget;
        vyn::result_t result;
    };
    // A null source counts as success with an empty target, while a source that lacks the
    // interface is an error; in both cases the target loses its old object.
    const Row rows[] = {
        {"null source", true, false, vyn::sOk},
        {"source lacking the target", false, false, vyn::eInterfaceNotSupported},
        {"source with the target", false, true, vyn::sOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int previousDestroyed = 0;
        vyn::objptr_t<ITarget> target(new ProbeObject<ITarget>(&previousDestroyed));
        vyn::objptr_t<ISource> source;
        if (!row.sourceNull) {
            // Both carries two interfaces, so the cast goes through Tagged<ISource> to name the
            // sub-object wanted. Both arms have to end as ISource* for the conditional to have one
            // type.
            source = row.sourceHasTarget
                         ? static_cast<ISource*>(static_cast<doubles::Tagged<ISource>*>(new Both))
                         : static_cast<ISource*>(new SourceOnly);
        }
        EXPECT_EQ(vyn::query_interface_cast(source, target), row.result);
        EXPECT_EQ(previousDestroyed, 1) << "the object the target held is released";
        EXPECT_EQ(target.Get() != nullptr, row.sourceHasTarget);
        if (row.sourceHasTarget) {
            EXPECT_EQ(target->Tag(), ITarget::IID);
            // One reference belongs to source and one to target.
            EXPECT_EQ(RefCount(source.Get()), 2u);
        }
    }
}

// The holder has the object's only reference. Emptying the target before the source is secured
// would destroy the object that is about to be queried.
TEST_F(QueryInterfaceCastTest, SourceHeldOnlyByTheTargetSurvivesTheCast) {
    int destroyed = 0;
    auto* object = new ProbeObject<ITarget, ISource>(&destroyed);
    vyn::objptr_t<ITarget> holder(static_cast<doubles::Tagged<ITarget>*>(object));
    ITarget* raw = holder.Get();
    EXPECT_EQ(vyn::query_interface_cast(raw, holder), vyn::sOk);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(holder.Get(), raw);
    // The new reference replaced the old one, so the count is 1 again and not 2.
    EXPECT_EQ(RefCount(raw), 1u);
}

}  // namespace

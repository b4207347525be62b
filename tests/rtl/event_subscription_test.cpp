#include "vyn/rtl/event_subscription.h"

#include <new>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using IProbeA = doubles::IProbe<0x0b000001>;

struct Heard {
    std::uint32_t eventId;
    vyn::IObject* data;
};

// An owner of a subscription, built the way the factories build objects.
class Owner : public vyn::EventSinkObject<doubles::Tagged<IProbeA>> {
public:
    explicit Owner(vyn::IServiceLocator* locator) : EventSinkObject(locator) {}
    ~Owner() { ++s_destroyed; }

    vyn::result_t Subscribe() { return SubscribeEvents(); }
    vyn::EventSubscription& sink() { return subscription(); }

    static int s_destroyed;
    static std::vector<Heard> s_heard;
    static vyn::result_t s_answer;
    static bool s_throw;

protected:
    vyn::result_t OnEvent(std::uint32_t eventId, vyn::IObject* data) override {
        s_heard.push_back({eventId, data});
        if (s_throw) {
            throw std::bad_alloc();
        }
        return s_answer;
    }
};
int Owner::s_destroyed = 0;
std::vector<Heard> Owner::s_heard;
vyn::result_t Owner::s_answer = vyn::sOk;
bool Owner::s_throw = false;

class EventSubscriptionTest : public ::testing::Test {
protected:
    EventSubscriptionTest() : events(log) {
        Owner::s_destroyed = 0;
        Owner::s_heard.clear();
        Owner::s_answer = vyn::sOk;
        Owner::s_throw = false;
        m_counterBefore = vyn::ModuleObjectCounter::Value();
        services.locator.Serve<vyn::IEventSource>(&events);
    }
    ~EventSubscriptionTest() override {
        EXPECT_EQ(vyn::ModuleObjectCounter::Value(), m_counterBefore);
        services.ExpectBalanced();
        EXPECT_EQ(events.references(), 0u);
        EXPECT_EQ(events.release_underflows(), 0u);
        if (HasFailure()) {
            ADD_FAILURE() << "calls:\n" << log.Dump();
        }
    }

    // A new owner with its creation reference; subscribed is what its
    // subscription answered.
    vyn::ConstructedObject<Owner>* Make(vyn::result_t* subscribed = nullptr) {
        vyn::ConstructedObject<Owner>* owner = nullptr;
        EXPECT_EQ(vyn::ConstructObject<Owner>(&services.locator, &owner), vyn::sOk);
        const vyn::result_t result = owner->Subscribe();
        if (subscribed != nullptr) {
            *subscribed = result;
        }
        return owner;
    }

    doubles::EventLog log;
    doubles::HostServices services;
    doubles::EventSourceDouble events;

private:
    std::uint32_t m_counterBefore = 0;
};

// The link's own reference is hidden from the callers of Release, and the
// host's last Release unsubscribes, after which the source's letting go of the
// sink destroys the owner.
TEST_F(EventSubscriptionTest, SubscribedOwnerLivesUntilTheHostsLastReference) {
    vyn::result_t subscribed = ~0u;
    auto* owner = Make(&subscribed);
    EXPECT_EQ(subscribed, vyn::sOk);
    EXPECT_EQ(events.held_sinks(), 1u);
    EXPECT_TRUE(owner->sink().linked());
    EXPECT_EQ(static_cast<void*>(events.last_sink()), static_cast<void*>(&owner->sink()));

    IProbeA* held = nullptr;
    ASSERT_EQ(owner->QueryInterface(IProbeA::IID, reinterpret_cast<void**>(&held)), vyn::sOk);
    EXPECT_EQ(owner->Release(), 1u) << "the creator's reference gone, the host's shown";
    EXPECT_EQ(Owner::s_destroyed, 0);
    EXPECT_EQ(events.unsubscribe_calls(), 0u);

    EXPECT_EQ(held->Release(), 0u);
    EXPECT_EQ(Owner::s_destroyed, 1);
    EXPECT_EQ(events.held_sinks(), 0u);
    EXPECT_TRUE(log.InOrder("events.Subscribe", "events.Unsubscribe"));
}

// No source at the locator: its code is answered, nothing is held, the owner
// stays linked and its last Release (Unsubscribe answering 1) destroys it.
TEST_F(EventSubscriptionTest, WithoutAnEventSourceTheLastReleaseStillDestroysTheOwner) {
    services.locator.Refuse(vyn::IEventSource::IID, vyn::eNotFound);
    vyn::result_t subscribed = 0;
    auto* owner = Make(&subscribed);
    EXPECT_EQ(subscribed, vyn::eNotFound);
    EXPECT_TRUE(owner->sink().linked());
    EXPECT_FALSE(owner->sink().subscribed());
    EXPECT_EQ(owner->Release(), 0u);
    EXPECT_EQ(Owner::s_destroyed, 1);
    EXPECT_EQ(events.subscribe_calls() + events.unsubscribe_calls(), 0u);
}

// Only 0 is success: any other answer of the source undoes the subscription
// and is returned.
TEST_F(EventSubscriptionTest, SubscriptionNotAnsweredZeroIsUndone) {
    for (const vyn::result_t answer : {vyn::sFalse, vyn::eNotImplemented, vyn::eUnexpected}) {
        Owner::s_destroyed = 0;
        events.Answer("Subscribe", answer);
        const std::size_t unsubscribes = events.unsubscribe_calls();
        vyn::result_t subscribed = 0;
        auto* owner = Make(&subscribed);
        EXPECT_EQ(subscribed, answer);
        EXPECT_EQ(events.unsubscribe_calls(), unsubscribes + 1) << answer;
        EXPECT_EQ(events.held_sinks(), 0u) << answer;
        EXPECT_FALSE(owner->sink().subscribed()) << answer;
        EXPECT_EQ(owner->Release(), 0u) << answer;
        EXPECT_EQ(Owner::s_destroyed, 1) << answer;
    }
}

TEST_F(EventSubscriptionTest, SecondUnsubscribeAnswersFalseWithoutAskingTheSource) {
    auto* owner = Make();
    EXPECT_EQ(owner->sink().Unsubscribe(), vyn::sOk);
    // The source let go of the sink: the link is gone, only the creator's reference is left.
    EXPECT_FALSE(owner->sink().linked());
    EXPECT_EQ(owner->sink().Unsubscribe(), vyn::sFalse);
    EXPECT_EQ(events.unsubscribe_calls(), 1u);
    EXPECT_EQ(Owner::s_destroyed, 0);
    EXPECT_EQ(owner->Release(), 0u);
    EXPECT_EQ(Owner::s_destroyed, 1);
}

// A source that keeps the sink after answering 0 keeps the owner alive
// through the sink until it lets go.
TEST_F(EventSubscriptionTest, SourceThatKeepsTheSinkKeepsTheOwnerUntilItLetsGo) {
    events.KeepSinksOnUnsubscribe();
    auto* owner = Make();
    EXPECT_EQ(owner->Release(), 0u);
    EXPECT_EQ(Owner::s_destroyed, 0);
    EXPECT_EQ(events.Fire(3, 7), vyn::sOk) << "the sink still reaches a living owner";
    events.DropSinks();
    EXPECT_EQ(Owner::s_destroyed, 1);
}

// A source that lets go of the sink but answers a failure: the owner is gone
// once the sink is released, and must not be detached a second time.
TEST_F(EventSubscriptionTest, SourceFailingUnsubscribeAfterLettingGoDestroysTheOwnerOnce) {
    events.Answer("Unsubscribe", vyn::eUnexpected);
    auto* owner = Make();
    EXPECT_EQ(owner->Release(), 0u);
    EXPECT_EQ(Owner::s_destroyed, 1);
    EXPECT_EQ(events.held_sinks(), 0u);
}

// A failed Unsubscribe while someone still holds the sink (the source that
// did not let go, or a caller that asked the sink for itself): the sink lives
// inside the owner, so the owner stays until that holder releases the sink.
TEST_F(EventSubscriptionTest, FailedUnsubscribeKeepsTheOwnerWhileTheSinkIsStillHeld) {
    for (const bool sourceKeepsSink : {true, false}) {
        Owner::s_destroyed = 0;
        Owner::s_heard.clear();
        events.Answer("Unsubscribe", vyn::eUnexpected);
        events.KeepSinksOnUnsubscribe(sourceKeepsSink);
        auto* owner = Make();
        vyn::IEventSink* sink = events.last_sink();
        vyn::IEventSink* held = nullptr;
        if (!sourceKeepsSink) {
            ASSERT_EQ(sink->QueryInterface(vyn::IEventSink::IID, reinterpret_cast<void**>(&held)), vyn::sOk);
        }
        EXPECT_EQ(owner->Release(), 0u) << sourceKeepsSink;
        EXPECT_EQ(Owner::s_destroyed, 0) << sourceKeepsSink;
        EXPECT_EQ(sink->OnEvent3(9, nullptr), vyn::sOk) << "the sink still reaches a living owner";
        EXPECT_EQ(Owner::s_heard.size(), 1u) << sourceKeepsSink;
        if (sourceKeepsSink) {
            events.DropSinks();
        } else {
            EXPECT_EQ(held->Release(), 0u);
        }
        EXPECT_EQ(Owner::s_destroyed, 1) << sourceKeepsSink;
    }
}

// The sink's own operations: the third event reaches the owner with its
// arguments and the owner's answer goes back; the others are answered 0.
TEST_F(EventSubscriptionTest, OnlyTheThirdEventReachesTheOwner) {
    auto* owner = Make();
    vyn::IEventSink* sink = events.last_sink();
    ASSERT_NE(sink, nullptr);
    doubles::ProbeObject<IProbeA> payload;

    Owner::s_answer = vyn::eNotImplemented;
    for (const std::size_t slot : {3u, 4u, 6u}) {
        EXPECT_EQ((doubles::CallSlot<vyn::result_t>(sink, slot, std::uint32_t{5}, &payload)), vyn::sOk)
            << slot;
    }
    EXPECT_TRUE(Owner::s_heard.empty());
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(sink, 5, std::uint32_t{5}, &payload)), vyn::eNotImplemented);
    ASSERT_EQ(Owner::s_heard.size(), 1u);
    EXPECT_EQ(Owner::s_heard[0].eventId, 5u);
    EXPECT_EQ(Owner::s_heard[0].data, static_cast<vyn::IObject*>(&payload));

    // Nothing the owner throws reaches the source.
    Owner::s_throw = true;
    EXPECT_EQ(events.Fire(3), vyn::eOutOfMemory);
    owner->Release();
}

TEST_F(EventSubscriptionTest, SinkAnswersItsOwnInterfacesWithItsOwnCount) {
    auto* owner = Make();
    vyn::IEventSink* sink = events.last_sink();
    for (const vyn::iid_t iid : {vyn::IObject::IID, vyn::IEventSink::IID}) {
        void* out = nullptr;
        ASSERT_EQ(sink->QueryInterface(iid, &out), vyn::sOk);
        EXPECT_EQ(out, static_cast<void*>(sink));
        EXPECT_EQ(sink->Release(), 1u) << "the source's reference is left";
    }
    void* out = &out;
    EXPECT_EQ(sink->QueryInterface(IProbeA::IID, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, static_cast<void*>(&out)) << "left as it was";
    EXPECT_EQ(sink->QueryInterface(vyn::IEventSink::IID, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(sink->AddRef(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    owner->Release();
    EXPECT_EQ(Owner::s_destroyed, 1);
}

// The host's source is reached by its slots: Subscribe 3, Unsubscribe 4.
TEST_F(EventSubscriptionTest, EventSourceOperationsSitInTheirSlots) {
    vyn::IEventSource* source = &events;
    doubles::ProbeObject<IProbeA> unused;
    auto* owner = Make();
    vyn::IEventSink* sink = events.last_sink();
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(source, 4, sink)), vyn::sOk);
    EXPECT_EQ(events.unsubscribe_calls(), 1u);
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(source, 3, sink)), vyn::sOk);
    EXPECT_EQ(events.subscribe_calls(), 2u);
    events.DropSinks();
    owner->Release();
    EXPECT_EQ(Owner::s_destroyed, 1);
}

}  // namespace

/*
 * Tests a service locator built from a fixed row of typed object pointers with an optional parent
 * locator behind them. GetInterface looks for a layer with the requested id that holds an object,
 * turns to the parent only if there is none, and gives the caller a counted reference. The chain
 * keeps no references of its own, so its objects and parent must outlive it. Most tests query the
 * fixture's six-layer chain and read the parent's request log to see whether it was asked; the
 * last one places a chain inside the object it serves.
 */
#include "vyn/rtl/service_locator_chain.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/service_locator_double.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::IProbe;
using doubles::ProbeObject;
using doubles::RefCount;
using doubles::Tagged;

using IInterruptLike = IProbe<0x9a1ae129>;
using IDetectLike = IProbe<0x2994635a>;
using IEventsLike = IProbe<0x8d351321>;
using IEvents2Like = IProbe<0x27c73b43>;
using IPasswordsLike = IProbe<0xfb59b15a>;
using IContextFactoryLike = IProbe<0x54f4e512>;

// None of these three ids belongs to a layer of the fixture's chain, so asking for one always
// passes through to the parent.
constexpr vyn::iid_t kAllocatorId = 0x9cca5603;
constexpr vyn::iid_t kTracerId = 0x6ef3329b;
constexpr vyn::iid_t kUnservedId = 0x12345678;

// An object that, through a wrong cast somewhere, sits in a layer whose id it
// does not implement.
class LacksItsLayersId final : public vyn::PlainObjectWrapper<Tagged<IEventsLike>> {
protected:
    // Refuses without touching *out, so the null pointer expected by the layer-order test has to
    // be written further up the call.
    vyn::result_t QueryInterfaceMap(vyn::iid_t iid, void** out) override {
        return iid == IEventsLike::IID ? vyn::eInterfaceNotSupported
                                       : PlainObjectWrapper::QueryInterfaceMap(iid, out);
    }
};

// The six-layer shape the IO scanners build: layer 2 is empty, layer 3 holds an
// object lacking its id, the parent serves the allocator, the tracer and the
// id of layer 6 as well.
class ChainTest : public doubles::LiveObjectTest {
protected:
    using Chain = vyn::ServiceLocatorChain<IInterruptLike, IDetectLike, IEventsLike, IEvents2Like,
                                           IPasswordsLike, IContextFactoryLike>;

    // The body runs after all member initializers, so the probes exist and the chain already has
    // the parent's address. The parent can still be set up here because the chain consults it only
    // when a request arrives.
    ChainTest() {
        m_parent.Serve(kAllocatorId, m_parentAllocator.Get(), m_parentAllocator.Get());
        m_parent.Serve(kTracerId, m_parentTracer.Get(), m_parentTracer.Get());
        // A different object from m_factory under the same id, so the returned pointer shows
        // whether the layer or the parent answered.
        m_parent.Serve(IContextFactoryLike::IID, m_parentFactory.Get(), m_parentFactory.Get());
        m_parent.Refuse(0x80000063, vyn::eNotFound);
    }

    // The smart pointers here own the probes; the chain and the parent are handed raw pointers to
    // them.
    vyn::objptr_t<IInterruptLike> m_interrupt{new ProbeObject<IInterruptLike>};
    vyn::objptr_t<IEventsLike> m_lacking{new LacksItsLayersId};
    vyn::objptr_t<IEvents2Like> m_events2{new ProbeObject<IEvents2Like>};
    vyn::objptr_t<IPasswordsLike> m_passwords{new ProbeObject<IPasswordsLike>};
    vyn::objptr_t<IContextFactoryLike> m_factory{new ProbeObject<IContextFactoryLike>};
    vyn::objptr_t<IProbe<kAllocatorId>> m_parentAllocator{new ProbeObject<IProbe<kAllocatorId>>};
    vyn::objptr_t<IProbe<kTracerId>> m_parentTracer{new ProbeObject<IProbe<kTracerId>>};
    vyn::objptr_t<IContextFactoryLike> m_parentFactory{new ProbeObject<IContextFactoryLike>};
    doubles::ServiceLocatorDouble m_parent;
    // Must stay the last member: its initializer reads the pointers declared above, and reverse
    // destruction removes the chain before the objects it points to. The arguments follow the
    // order of the types in Chain, with nullptr leaving layer 2 empty.
    Chain m_chain{m_interrupt.Get(), nullptr,         m_lacking.Get(), m_events2.Get(),
                  m_passwords.Get(), m_factory.Get(), &m_parent};
};

TEST_F(ChainTest, LayersAreTriedInOrderAndOnlyThenTheParent) {
    struct Row {
        const char* what;
        vyn::iid_t iid;
        vyn::result_t result;
        vyn::IObject* answer;  // null: the out pointer must be null
        bool parentAsked;
    };
    // Compare the two failing layer rows. IDetectLike matches layer 2, which is null, so the
    // search goes on and the parent's eNotFound comes back. IEventsLike matches layer 3, whose
    // object refuses, and that refusal is final although a parent is present.
    const Row rows[] = {
        {"first layer", IInterruptLike::IID, vyn::sOk, m_interrupt.Get(), false},
        {"middle layer", IEvents2Like::IID, vyn::sOk, m_events2.Get(), false},
        {"fifth layer", IPasswordsLike::IID, vyn::sOk, m_passwords.Get(), false},
        {"last layer wins over the parent", IContextFactoryLike::IID, vyn::sOk, m_factory.Get(), false},
        {"empty layer is transparent", IDetectLike::IID, vyn::eNotFound, nullptr, true},
        {"held object lacking the id ends the search", IEventsLike::IID, vyn::eInterfaceNotSupported, nullptr,
         false},
        {"parent serves the allocator", kAllocatorId, vyn::sOk, m_parentAllocator.Get(), true},
        {"parent's refusal comes back unchanged", 0x80000063, vyn::eNotFound, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The request log grows over the rows, so only the difference belongs to this one.
        const std::size_t asked = m_parent.requests().size();
        const std::uint32_t before = row.answer != nullptr ? RefCount(row.answer) : 0;
        int junk = 0;
        // Starts non-null, so a refusal passes only if the pointer is actively cleared.
        void* out = &junk;
        EXPECT_EQ(m_chain.GetInterface(row.iid, 0, &out), row.result);
        EXPECT_EQ(out, static_cast<void*>(row.answer));
        EXPECT_EQ(m_parent.requests().size() - asked, row.parentAsked ? 1u : 0u);
        if (row.answer != nullptr) {
            EXPECT_EQ(RefCount(row.answer), before + 1) << "the caller gets one reference";
            // Gives back the reference just received; otherwise the object would outlive the test.
            row.answer->Release();
        }
    }
}

// Two layers under one id: the earlier one answers; emptied, it lets the
// later one answer. The parent, which serves the id too, is never asked.
TEST_F(ChainTest, EarlierLayerWinsOverALaterLayerWithTheSameId) {
    // The parent offers a third object under this id, so an answer from it would differ in both
    // the pointer and the request log.
    m_parent.Serve(IInterruptLike::IID, m_interrupt.Get(), m_interrupt.Get());
    vyn::objptr_t<IInterruptLike> first{new ProbeObject<IInterruptLike>};
    vyn::objptr_t<IInterruptLike> second{new ProbeObject<IInterruptLike>};
    struct Row {
        const char* what;
        IInterruptLike* firstHeld;
        IInterruptLike* answer;
    };
    const Row rows[] = {
        {"both layers hold an object", first.Get(), first.Get()},
        {"first layer empty", nullptr, second.Get()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // In the second row the first layer is null, so the search goes past it and reaches second
        // before the parent.
        vyn::ServiceLocatorChain<IInterruptLike, IInterruptLike> twice{row.firstHeld, second.Get(),
                                                                       &m_parent};
        void* out = nullptr;
        EXPECT_EQ(twice.GetInterface(IInterruptLike::IID, 0, &out), vyn::sOk);
        EXPECT_EQ(out, static_cast<void*>(row.answer));
        // One reference is held by the local smart pointer and one by the caller of GetInterface.
        EXPECT_EQ(RefCount(row.answer), 2u);
        row.answer->Release();
    }
    EXPECT_EQ(m_parent.requests().size(), 0u);
}

TEST_F(ChainTest, ParameterReachesOnlyTheParent) {
    void* out = nullptr;
    ASSERT_EQ(m_chain.GetInterface(kTracerId, 0x5eed, &out), vyn::sOk);
    static_cast<vyn::IObject*>(out)->Release();
    // Fatal on failure, because the lines below index the first request.
    ASSERT_EQ(m_parent.requests().size(), 1u);
    EXPECT_EQ(m_parent.requests()[0].iid, kTracerId);
    EXPECT_EQ(m_parent.requests()[0].parameter, 0x5eedu);
}

TEST_F(ChainTest, ParentAnsweringNotSupportedLeavesANullOutPointer) {
    int junk = 0;
    // The pointer is non-null before the call and again when this handler returns, so the null
    // seen at the end has to be written after the parent's refusal.
    m_parent.Handle(kUnservedId, [&junk](std::uint64_t, void** out) {
        *out = &junk;  // a sloppy parent writes before refusing
        return vyn::eInterfaceNotSupported;
    });
    void* out = &junk;
    EXPECT_EQ(m_chain.GetInterface(kUnservedId, 0, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ChainTest, ChainWithoutParentRefusesWhatNoLayerServes) {
    // The last argument is the parent, here null. With nowhere left to ask, the chain gives its
    // own eInterfaceNotSupported, unlike the eNotFound that the fixture's parent returns for an id
    // it does not serve.
    vyn::ServiceLocatorChain<IInterruptLike, IDetectLike> orphan{m_interrupt.Get(), nullptr, nullptr};
    int junk = 0;
    void* out = &junk;
    EXPECT_EQ(orphan.GetInterface(kAllocatorId, 0, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ChainTest, LayersAreUncountedAndAnswerOnlyForThemselves) {
    vyn::IServiceLocator* layer = &m_chain;
    // The returned zeros mean that no count is kept: Release does not end the chain's life, and
    // AddRef does not extend it.
    EXPECT_EQ(layer->AddRef(), 0u);
    EXPECT_EQ(layer->Release(), 0u);
    EXPECT_EQ(RefCount(m_interrupt.Get()), 1u);
    EXPECT_EQ(m_parent.references(), 0u);
    // Id 0 is accepted as well as the locator's own id, and both give the same pointer. Nothing is
    // released afterwards because the locator is uncounted.
    const vyn::iid_t selfIds[] = {0, vyn::IServiceLocator::IID};
    for (vyn::iid_t iid : selfIds) {
        void* out = nullptr;
        EXPECT_EQ(layer->QueryInterface(iid, &out), vyn::sOk);
        EXPECT_EQ(out, static_cast<void*>(layer));
    }
    int junk = 0;
    void* out = &junk;
    // QueryInterface does not search the layers; an object held by the chain is reached through
    // GetInterface only.
    EXPECT_EQ(layer->QueryInterface(IInterruptLike::IID, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ChainTest, GetInterfaceSitsInSlotThree) {
    void* out = nullptr;
    // Calls by position in the virtual table instead of by name, so moving GetInterface or adding
    // a virtual method ahead of it fails here. The zero is given its 64-bit type explicitly to
    // match the parameter.
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(static_cast<vyn::IServiceLocator*>(&m_chain), 3,
                                               IEvents2Like::IID, std::uint64_t{0}, &out),
              vyn::sOk);
    EXPECT_EQ(out, static_cast<void*>(m_events2.Get()));
    m_events2->Release();
}

// An owner that serves its own sub-objects through a chain member. The chain
// lives inside the owner, so whoever uses the chain must hold a reference on
// the owner; an interface handed out through the chain is such a reference.
class ChainOwner final : public vyn::PlainObjectWrapper<Tagged<IInterruptLike>, Tagged<IContextFactoryLike>> {
public:
    // The base classes are complete when m_locator is built, so it may already store pointers to
    // them. Each cast selects the base that stands behind one layer.
    ChainOwner(vyn::IServiceLocator* parent, int* destroyed)
        : m_locator(static_cast<Tagged<IInterruptLike>*>(this),
                    static_cast<Tagged<IContextFactoryLike>*>(this), parent),
          m_destroyed(destroyed) {}
    ~ChainOwner() override { ++*m_destroyed; }
    vyn::IServiceLocator* Locator() { return &m_locator; }

private:
    vyn::ServiceLocatorChain<IInterruptLike, IContextFactoryLike> m_locator;
    int* m_destroyed;
};

TEST_F(ChainTest, OwnerOutlivesTheInterfacesItsChainHandedOut) {
    int destroyed = 0;
    auto* owner = new ChainOwner(&m_parent, &destroyed);
    vyn::objptr_t<IInterruptLike> ownerRef(static_cast<Tagged<IInterruptLike>*>(owner));
    vyn::objptr_t<IContextFactoryLike> served;
    // The reference from GetInterface goes straight into served and is not counted again, which is
    // why a single Reset later is enough to free the owner.
    ASSERT_EQ(owner->Locator()->GetInterface(IContextFactoryLike::IID, 0, vyn::AsOut(served.Ref())),
              vyn::sOk);
    EXPECT_EQ(served->Tag(), IContextFactoryLike::IID);
    // From here on the raw owner pointer is valid only because served still holds a reference to
    // the same object.
    ownerRef.Reset();
    EXPECT_EQ(destroyed, 0) << "the served interface keeps the owner, and so its chain, alive";
    served.Reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace

// The shared host and engine doubles are relied on by every facade test; these
// pin the behaviour those tests take for granted.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/probe_object.h"
#include "vyn/rtl/objptr.h"

namespace {

using IProbeA = doubles::IProbe<0x0b000001>;
using IProbeB = doubles::IProbe<0x0b000002>;

// One object offers two interfaces under one class id, and its reference count is followed through
// registration, lookup and removal: one reference held by service, one more while it is
// registered, and a third while a looked-up pointer is out.
TEST(HostDoublesTest, RegisteredServicesAreReachableThroughTheLocatorUntilUnregistered) {
    doubles::EventLog log;
    doubles::HostDoubles host(log);
    vyn::objptr_t<IProbeA> service(new doubles::ProbeObject<IProbeA, IProbeB>);
    const vyn::iid_t ids[] = {IProbeA::IID, IProbeB::IID};

    ASSERT_EQ(host.registry.RegisterService(0x71d491dc, vyn::make_range(ids, 2), service.Get()), vyn::sOk);
    void* out = nullptr;
    ASSERT_EQ(host.services.locator.GetInterface(IProbeB::IID, 0, &out), vyn::sOk);
    EXPECT_EQ(static_cast<IProbeB*>(out)->Tag(), IProbeB::IID);
    // The lookup handed out a reference of its own; if it were not released here, the count below
    // would be 3 instead of 2.
    static_cast<IProbeB*>(out)->Release();
    EXPECT_EQ(doubles::RefCount(service.Get()), 2u);  // the test's and the registry's

    EXPECT_EQ(host.registry.UnregisterService(0x71d491dc), vyn::sOk);
    // out still holds the pointer released above, so the null check that follows shows that a
    // failed lookup clears it.
    EXPECT_EQ(host.services.locator.GetInterface(IProbeB::IID, 0, &out), vyn::eNotFound);
    EXPECT_EQ(out, nullptr);
    // A second removal is refused, and the count of 1 below shows that the registry gave up its
    // reference just once.
    EXPECT_EQ(host.registry.UnregisterService(0x71d491dc), vyn::eNotFound);
    EXPECT_EQ(doubles::RefCount(service.Get()), 1u);

    // The forced answer is keyed by the text the registry logs for the call, so the class id in
    // this string must match the one registered next.
    host.registry.Answer("RegisterService(0x87a6a946)", vyn::eAccessDenied);
    EXPECT_EQ(host.registry.RegisterService(0x87a6a946, vyn::make_range(ids, 2), service.Get()),
              vyn::eAccessDenied);
    EXPECT_EQ(host.services.locator.GetInterface(IProbeA::IID, 0, &out), vyn::eNotFound);

    // Refused calls are logged as well, which is why UnregisterService appears twice; the three
    // locator lookups add no event.
    const std::vector<std::string> expected = {
        "registry.RegisterService(0x71d491dc)", "registry.UnregisterService(0x71d491dc)",
        "registry.UnregisterService(0x71d491dc)", "registry.RegisterService(0x87a6a946)"};
    EXPECT_EQ(log.events(), expected);
}

TEST(HostDoublesTest, BalanceCheckReportsAReferenceTheCodeKept) {
    doubles::EventLog log;
    doubles::HostDoubles host(log);
    host.yields.AddRef();
    // ExpectBalanced reports through a non-fatal gtest failure, so the macro captures it, checks
    // its text and lets this test pass.
    EXPECT_NONFATAL_FAILURE(host.ExpectBalanced(), "yields: references left");
    host.yields.Release();
}

TEST(HostDoublesTest, AccessorHandsOutKnownModulesWhichKnowWhenTheyAreUnloaded) {
    doubles::EventLog log;
    doubles::HostDoubles host(log);
    doubles::EngineDoubles engines(log);
    host.accessor.AddModule(engines.avengine.module);

    // Starting from a non-null value makes the null check below prove that a refused load clears
    // the output.
    quillon::service_manager::IModule* module = reinterpret_cast<quillon::service_manager::IModule*>(0x1);
    EXPECT_EQ(host.accessor.LoadModule(u"other.efi", &host.storage,
                                       quillon::service_manager::StorageLoadFlags::Default, &module),
              vyn::ePlatformModuleNotFound);
    EXPECT_EQ(module, nullptr);

    ASSERT_EQ(host.accessor.LoadModule(u"avengine.efi", &host.storage,
                                       quillon::service_manager::StorageLoadFlags::Default, &module),
              vyn::sOk);
    EXPECT_TRUE(engines.avengine.module.loaded());
    EXPECT_FALSE(engines.avengine.module.unloaded());
    // Loading sets loaded() but leaves unloaded() false until the reference handed out by
    // LoadModule is released here.
    module->Release();
    EXPECT_TRUE(engines.avengine.module.unloaded());
    EXPECT_TRUE(log.InOrder("accessor.LoadModule(avengine.efi)", "avengine-module.Released"));
}

TEST(HostDoublesTest, YieldsAnswersFromItsQueueThenItsFallback) {
    doubles::EventLog log;
    doubles::HostDoubles host(log);
    // Queued answers are used up in order, one per call, errors included; the fallback then serves
    // calls three and four and is not used up.
    host.yields.QueueAnswer(0x20000001);
    host.yields.QueueAnswer(vyn::eOperationCanceled);
    host.yields.SetFallbackAnswer(0x20000002);

    EXPECT_EQ(host.yields.Yield(), 0x20000001u);
    EXPECT_EQ(host.yields.Yield(), vyn::eOperationCanceled);
    EXPECT_EQ(host.yields.Yield(), 0x20000002u);
    EXPECT_EQ(host.yields.Yield(), 0x20000002u);
    EXPECT_EQ(host.yields.calls(), 4u);
}

TEST(EngineDoublesTest, GetterServesOnlyItsOwnClassAndHiddenInterfacesAreRefused) {
    doubles::EventLog log;
    doubles::EngineDoubles engines(log);
    quillon::service_manager::ptr_t address = nullptr;
    ASSERT_EQ(engines.lumen.module.GetSymbol("vynGetObjectFactory", &address), vyn::sOk);
    // address is passed in again and then cast and called below, so the test relies on a refused
    // symbol leaving it unchanged.
    EXPECT_EQ(engines.lumen.module.GetSymbol("other", &address), vyn::ePlatformSymbolNotFound);
    auto getter = reinterpret_cast<vyn::FactoryGetter>(address);

    vyn::IObjectFactory* factory = nullptr;
    EXPECT_EQ(getter(nullptr, CLSID_AVENGINE_LORBASE, &factory), vyn::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(getter(nullptr, anti_rootkit::CLSID_ANTI_ROOTKIT, &factory), vyn::sOk);
    factory->Release();

    // Hiding works per interface id: this one is refused from now on, while IObjectState on the
    // same object is still served.
    engines.lumen.object.Hide(IBootSectorsEngine::IID);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(engines.lumen.object.QueryInterface(IBootSectorsEngine::IID, &out),
              vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(engines.lumen.object.QueryInterface(IObjectState::IID, &out), vyn::sOk);
    static_cast<IObjectState*>(out)->Release();
    // Zero here means that the refused query took no reference and that the two Release calls
    // returned those taken by the factory and by IObjectState.
    EXPECT_EQ(engines.lumen.object.references(), 0u);
}

}  // namespace

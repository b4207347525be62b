#pragma once
// The doubles the reliability tests run the module's operations over: the
// host and both engine modules with the host services the exclusion services
// ask for, and the scene of one object scan. Each checks in its destructor
// that every reference it handed out came back.

#include <initializer_list>

#include <gtest/gtest.h>

#include "tests/doubles/host_engine_fixture.h"
#include "tests/portico_boot/scan_fixture.h"

namespace sweep_test {

// The host and both engine modules, checked as every facade test checks
// them, with the host services the exclusion services ask for.
struct World {
    World() : host(log), engines(log) {
        host.accessor.AddModule(engines.avengine.module);
        host.accessor.AddModule(engines.lumen.module);
        host.services.locator.Serve<vyn::IEventSource>(&events);
        host.services.locator.Serve<IProcessLookup>(&processes);
        host.services.locator.Serve<IModuleInfoProvider>(&provider);
        host.services.locator.Serve<IModuleInfoCacheControl>(&cache);
        host.services.locator.Serve<IObjectHashProvider>(&hashes);
    }
    ~World() {
        host.ExpectBalanced();
        engines.ExpectBalanced();
        EXPECT_EQ(events.held_sinks(), 0u) << "event sinks left subscribed";
        for (const doubles::DoubleObject* d : std::initializer_list<const doubles::DoubleObject*>{
                 &events, &moduleInfo, &provider, &cache, &hashes}) {
            EXPECT_EQ(d->references(), 0u) << d->name();
            EXPECT_EQ(d->release_underflows(), 0u) << d->name();
        }
        EXPECT_EQ(processes.references_left(), 0u);
    }
    vyn::IServiceLocator* locator() { return &host.services.locator; }
    doubles::CountingAllocator& allocator() { return host.services.allocator; }

    doubles::EventLog log;
    doubles::HostDoubles host;
    doubles::EngineDoubles engines;
    doubles::EventSourceDouble events{log};
    doubles::ProcessLookupDouble processes{log};
    doubles::ModuleInfoDouble moduleInfo{log};
    doubles::ModuleInfoProviderDouble provider{log, moduleInfo};
    doubles::ModuleInfoCacheControlDouble cache{log};
    doubles::ObjectHashProviderDouble hashes{log};
};

// One object scan's scene, made afresh for every run.
struct ScanWorld : scan_test::ScanFixture<> {
    using scan_test::ScanFixture<>::allocator;
    using scan_test::ScanFixture<>::engines;
    using scan_test::ScanFixture<>::locator;
    ScanWorld() {
        host.services.locator.Serve<exclude::IScannedObjectExcluder>(&excluder);
        settings.scanOptions.objectType = 0x44;
    }
    void TestBody() override {}
};


}  // namespace sweep_test

#pragma once
// The scriptable host and the two engine modules as most facade tests set them
// up, and the fixture that checks after every test that the module's
// live-object count and every double's references are back where they
// started.
//
//   class HolderTest : public doubles::HostEngineTest {};
//   TEST_F(HolderTest, ...) {
//       host.accessor.Answer("LoadModule(avengine.efi)", vyn::ePlatformModuleNotFound);
//       ... EXPECT_TRUE(log.InOrder("avengine.Released", "avengine-module.Released"));
//   }
//
// The host's locator serves the allocator, the tracer and the service
// registry; the registry makes the services registered with it reachable
// through the locator; the accessor loads "avengine.efi" and "lumen.rmd".

#include <gtest/gtest.h>

#include "tests/doubles/engine_doubles.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"

namespace doubles {

struct HostDoubles {
    explicit HostDoubles(EventLog& log);
    HostDoubles(const HostDoubles&) = delete;
    HostDoubles& operator=(const HostDoubles&) = delete;

    // Every reference the code under test took is given back, and no block or
    // record is left open.
    void ExpectBalanced() const;

    HostServices services;  // allocator, tracer, locator
    ServiceRegistryDouble registry;
    DataStorageDouble storage;
    ModuleAccessorDouble accessor;
    YieldsDouble yields;
};

struct EngineDoubles {
    explicit EngineDoubles(EventLog& log)
        : avengine(log, EngineKind::AvEngine), lumen(log, EngineKind::AntiRootkit) {}

    void ExpectBalanced() const;

    EngineModuleDoubles avengine;
    EngineModuleDoubles lumen;
};

template <class Base = ::testing::Test>
class HostEngineFixture : public LiveObjectFixture<Base> {
protected:
    HostEngineFixture() : host(log), engines(log) {
        host.accessor.AddModule(engines.avengine.module);
        host.accessor.AddModule(engines.lumen.module);
    }
    // Runs before the members go, so a reference still held shows here; the
    // live-object count is checked by the base after them.
    ~HostEngineFixture() override {
        host.ExpectBalanced();
        engines.ExpectBalanced();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "calls:\n" << log.Dump();
        }
    }

    // Short names for the things every test touches.
    vyn::IServiceLocator* locator() { return &host.services.locator; }
    RecordingTracer& tracer() { return host.services.tracer; }
    CountingAllocator& allocator() { return host.services.allocator; }

    EventLog log;
    HostDoubles host;
    EngineDoubles engines;
};

using HostEngineTest = HostEngineFixture<>;

}  // namespace doubles

#include "tests/doubles/host_engine_fixture.h"

namespace doubles {
namespace {

void ExpectBalancedDouble(const DoubleObject& object) {
    EXPECT_EQ(object.references(), 0u) << object.name() << ": references left";
    EXPECT_EQ(object.release_underflows(), 0u) << object.name() << ": releases without a reference";
}

}  // namespace

// The registry takes a reference to the locator inside services, so services must stay declared
// before it.
HostDoubles::HostDoubles(EventLog& log)
    : registry(log, services.locator), storage(log), accessor(log), yields(log) {
    services.locator.Serve<IServiceRegistry>(&registry);
}

void HostDoubles::ExpectBalanced() const {
    services.ExpectBalanced();
    EXPECT_EQ(services.tracer.open_records(), 0u) << "trace records left open";
    // Must run before the registry is destroyed, because its destructor drops leftover services
    // and would hide them.
    EXPECT_EQ(registry.registrations(), 0u) << "services left registered";
    for (const DoubleObject* object :
         {static_cast<const DoubleObject*>(&registry), static_cast<const DoubleObject*>(&storage),
          static_cast<const DoubleObject*>(&accessor), static_cast<const DoubleObject*>(&yields)}) {
        ExpectBalancedDouble(*object);
    }
}

void EngineDoubles::ExpectBalanced() const {
    for (const EngineModuleDoubles* engine : {&avengine, &lumen}) {
        ExpectBalancedDouble(engine->object);
        EXPECT_EQ(engine->factory.references(), 0u) << engine->factory.name() << ": references left";
        EXPECT_EQ(engine->factory.release_underflows(), 0u)
            << engine->factory.name() << ": releases without a reference";
        ExpectBalancedDouble(engine->module);
        EXPECT_EQ(engine->object.unexpected_calls(), 0u)
            << engine->object.name() << ": a reserved slot was called";
        EXPECT_EQ(engine->object.module_references(), 0u)
            << engine->object.name() << ": references on the module's objects left";
    }
}

}  // namespace doubles

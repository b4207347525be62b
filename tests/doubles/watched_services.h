#pragma once
// The tracer and locator doubles, watching the order in which the code under
// test lets the host's services go: when the locator is released, are the
// tracer and the allocator still held, and has the live-object count already
// dropped? When the tracer is released, is the allocator still held?

#include <cstdint>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/recording_tracer.h"
#include "tests/doubles/service_locator_double.h"
#include "vyn/rtl/module_object_counter.h"

namespace doubles {

// What was seen at the last release of each watched double.
struct ReleaseOrder {
    int locatorReleases = 0;
    std::uint32_t tracerRefsAtLocatorRelease = 0;
    std::uint32_t allocatorRefsAtLocatorRelease = 0;
    std::uint32_t liveObjectsAtLocatorRelease = 0;
    std::uint32_t allocatorRefsAtTracerRelease = 0;
};

class WatchedTracer : public RecordingTracer {
public:
    WatchedTracer(ReleaseOrder* order, CountingAllocator* allocator)
        : m_order(order), m_allocator(allocator) {}
    std::uint32_t VYN_CALL Release() override {
        m_order->allocatorRefsAtTracerRelease = m_allocator->references();
        return RecordingTracer::Release();
    }

private:
    ReleaseOrder* m_order;
    CountingAllocator* m_allocator;
};

class WatchedLocator : public ServiceLocatorDouble {
public:
    WatchedLocator(ReleaseOrder* order, RecordingTracer* tracer, CountingAllocator* allocator)
        : m_order(order), m_tracer(tracer), m_allocator(allocator) {}
    std::uint32_t VYN_CALL Release() override {
        ++m_order->locatorReleases;
        m_order->tracerRefsAtLocatorRelease = m_tracer->references();
        m_order->allocatorRefsAtLocatorRelease = m_allocator->references();
        m_order->liveObjectsAtLocatorRelease = vyn::ModuleObjectCounter::Value();
        return ServiceLocatorDouble::Release();
    }

private:
    ReleaseOrder* m_order;
    RecordingTracer* m_tracer;
    CountingAllocator* m_allocator;
};

// The three watched services, the locator serving the other two.
struct WatchedServices {
    WatchedServices() {
        locator.Serve(&allocator);
        locator.Serve(static_cast<vyn::ITracer*>(&tracer));
    }
    ReleaseOrder order;
    CountingAllocator allocator;
    WatchedTracer tracer{&order, &allocator};
    WatchedLocator locator{&order, &tracer, &allocator};
};

}  // namespace doubles

#pragma once
// The host's three services as a test sets them up most often: a counting
// allocator and a recording tracer, both served by a service locator double.
// Members are public: a test scripts and reads the doubles directly, e.g.
// services.locator.Refuse(vyn::ITracer::IID, vyn::eNotFound).

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/recording_tracer.h"
#include "tests/doubles/service_locator_double.h"

namespace doubles {

struct HostServices {
    HostServices() {
        locator.Serve(&allocator);
        locator.Serve(&tracer);
    }
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Every reference the code under test took is given back, and no block is
    // left outstanding.
    void ExpectBalanced() const {
        EXPECT_EQ(allocator.references(), 0u) << "allocator references left";
        EXPECT_EQ(tracer.references(), 0u) << "tracer references left";
        EXPECT_EQ(locator.references(), 0u) << "locator references left";
        EXPECT_EQ(allocator.outstanding_blocks(), 0u) << "blocks left";
        EXPECT_EQ(allocator.release_underflows() + tracer.release_underflows() + locator.release_underflows(),
                  0u)
            << "releases without a reference";
    }

    CountingAllocator allocator;
    RecordingTracer tracer;
    ServiceLocatorDouble locator;
};

}  // namespace doubles

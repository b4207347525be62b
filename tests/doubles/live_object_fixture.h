#pragma once
// Test fixture base: every test that derives from it must leave the module's
// live-object count where it found it. The check runs in the fixture's
// destructor, after the derived fixture's own members (which may hold objects)
// are gone, so a test needs no check of its own.
//
//   class SessionTest : public doubles::LiveObjectTest {};
//   class TableTest : public doubles::LiveObjectFixture<::testing::TestWithParam<Row>> {};

#include <cstdint>

#include <gtest/gtest.h>

#include "vyn/rtl/module_object_counter.h"

namespace doubles {

template <class Base = ::testing::Test>
class LiveObjectFixture : public Base {
protected:
    LiveObjectFixture() : m_liveObjectsAtStart(vyn::ModuleObjectCounter::Value()) {}
    ~LiveObjectFixture() override {
        EXPECT_EQ(vyn::ModuleObjectCounter::Value(), m_liveObjectsAtStart)
            << "the test left live objects behind (or destroyed more than it made)";
    }

    // The live objects this test has made so far and not yet destroyed.
    std::int64_t LiveObjectsMade() const {
        return static_cast<std::int64_t>(vyn::ModuleObjectCounter::Value()) - m_liveObjectsAtStart;
    }

private:
    const std::uint32_t m_liveObjectsAtStart;
};

using LiveObjectTest = LiveObjectFixture<>;

}  // namespace doubles

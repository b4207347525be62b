/*
 * Drives the elapsed timer against simulated firmware whose clock moves only when a test advances
 * it, so due times can be checked to the single tick. Parameter rows cover the limits and the two
 * firmware calls that can fail during construction. The tests also count live events, because each
 * timer owns a firmware event that must be closed when it is destroyed, replaced or fails to
 * build. The last test checks the initial values of two record types.
 */
#include "antimalware/include/ravel/helpers/elapsed_timer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "antimalware/ravel/portico_boot/source/object_info.h"
#include "tests/doubles/sim_firmware.h"

namespace {

using ravel::helpers::elapsed_timer;
using ravel::helpers::elapsed_timer_ptr;

// Each limit is milliseconds times 10000, except zero, which falls due after one tick. 500000 ms
// gives 5000000000 ticks, already more than 32 bits hold.
struct LimitRow {
    const char* name;
    std::uint32_t milliseconds;
    std::uint64_t ticks;  // 100-ns units until the timer falls due
};

void PrintTo(const LimitRow& row, std::ostream* os) {
    *os << row.name;
}

class ElapsedTimerLimitTest : public ::testing::TestWithParam<LimitRow> {
protected:
    // Declared in the fixture so that it outlives the timer made inside the test body.
    vyn::test::SimFirmware m_firmware;
};

TEST_P(ElapsedTimerLimitTest, ExpiresOnceWhenTheLimitHasPassed) {
    const LimitRow& row = GetParam();
    {
        elapsed_timer timer(row.milliseconds);
        EXPECT_EQ(EVT_TIMER, m_firmware.LastEventType());
        EXPECT_EQ(0x10u, m_firmware.LastEventTpl());
        EXPECT_EQ(1u, m_firmware.LiveEvents());

        // Stops one tick short of the limit; for the zero row this advances by 0, so even that
        // timer must not be due at once.
        m_firmware.AdvanceClock(row.ticks - 1);
        EXPECT_FALSE(timer.IsExpired()) << "one tick early";
        m_firmware.AdvanceClock(1);
        EXPECT_TRUE(timer.IsExpired());
        EXPECT_FALSE(timer.IsExpired()) << "the first poll consumes the signal";
        // Waits a whole further period, long enough for a periodic timer to have signalled again.
        m_firmware.AdvanceClock(row.ticks + 1);
        EXPECT_FALSE(timer.IsExpired()) << "a relative timer signals only once";
    }
    EXPECT_EQ(0u, m_firmware.LiveEvents());
    EXPECT_EQ("", m_firmware.LeakReport());
}

INSTANTIATE_TEST_SUITE_P(Rows, ElapsedTimerLimitTest,
                         ::testing::Values(LimitRow{"ZeroFallsDueAtTheNextTick", 0, 1},
                                           LimitRow{"OneMillisecond", 1, 10000},
                                           LimitRow{"EightMinutesTwenty", 500000, 5000000000ull},
                                           // Reckoned in 64 bits: 32 bits would wrap this limit.
                                           LimitRow{"LargestLimit", 0xffffffffu, 0xffffffffull * 10000}),
                         [](const ::testing::TestParamInfo<LimitRow>& info) {
                             return std::string(info.param.name);
                         });

struct FailureRow {
    const char* name;
    bool failCreate;
    // Source line of the failing check inside the timer header; moving that check means updating
    // the row.
    std::uint32_t line;
};

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}

class ElapsedTimerFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    vyn::test::SimFirmware m_firmware;
};

TEST_P(ElapsedTimerFailureTest, ThrowsACheckFailureAndLeavesNoEventOpen) {
    const FailureRow& row = GetParam();
    if (row.failCreate) {
        m_firmware.FailCreateEvent(EFI_OUT_OF_RESOURCES);
    } else {
        // Here the event already exists when the failure comes. A throwing constructor does not
        // run the object's own destructor, so the event has to be closed some other way.
        m_firmware.FailSetTimer(EFI_INVALID_PARAMETER);
    }
    try {
        elapsed_timer timer(1000);
        // Reached only when construction succeeds, which would otherwise let the test pass without
        // checking the exception.
        ADD_FAILURE() << "no exception";
    } catch (const vyn::CheckFailedException& e) {
        EXPECT_STREQ("antimalware/include/ravel/helpers/elapsed_timer", e.file());
        EXPECT_EQ(row.line, e.line());
    }
    EXPECT_EQ(0u, m_firmware.LiveEvents());
    EXPECT_EQ("", m_firmware.LeakReport());
}

INSTANTIATE_TEST_SUITE_P(Rows, ElapsedTimerFailureTest,
                         ::testing::Values(FailureRow{"CreateEvent", true, 41},
                                           FailureRow{"SetTimer", false, 42}),
                         [](const ::testing::TestParamInfo<FailureRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(ElapsedTimerHolderTest, ReplacingOrDroppingTheTimerClosesItsEvent) {
    vyn::test::SimFirmware firmware;
    elapsed_timer_ptr timer;
    timer.reset();  // a null timer is simply nothing to close
    EXPECT_EQ(0u, firmware.LiveEvents());

    timer.reset(new elapsed_timer(10));
    // The new timer is built before reset runs, so two events exist briefly and one remains
    // afterwards.
    timer.reset(new elapsed_timer(20));
    EXPECT_EQ(2u, firmware.EventsCreated());
    EXPECT_EQ(1u, firmware.LiveEvents()) << "the first object's event is closed when it is replaced";

    // The replacement runs on its own clock: 20 ms from when it was made.
    firmware.AdvanceClock(10 * 10000);
    // 100000 of the replacement's 200000 ticks have passed; the first timer's 10 ms would be over
    // by now.
    EXPECT_FALSE(timer->IsExpired());
    firmware.AdvanceClock(10 * 10000);
    EXPECT_TRUE(timer->IsExpired());

    timer.reset();
    EXPECT_EQ(0u, firmware.LiveEvents());
    EXPECT_EQ("", firmware.LeakReport());
}

TEST(ObjectInfoTest, FreshRecordsAreEmpty) {
    // Both records are default-initialised locals, so each value checked below has to be set by
    // the types themselves.
    ObjectInfo info;
    EXPECT_EQ(0u, info.objectName.size());
    EXPECT_EQ(7u, info.objectName.capacity()) << "the name starts in its inline buffer";
    EXPECT_EQ(nullptr, info.objectName.get_allocator());
    EXPECT_EQ(0, info.deletionProhibited);

    ScannedObjectInfo scanned;
    EXPECT_EQ(0u, scanned.objectName.size());
    EXPECT_EQ(nullptr, scanned.objectName.get_allocator());
    EXPECT_EQ(0u, scanned.verdict.size());
    EXPECT_EQ(nullptr, scanned.verdict.get_allocator());
    EXPECT_EQ(0u, scanned.objectType);
    EXPECT_EQ(0u, scanned.detectDanger);
    EXPECT_EQ(0u, scanned.detectStatus);
    EXPECT_EQ(0u, scanned.verdictWord3);
}

}  // namespace

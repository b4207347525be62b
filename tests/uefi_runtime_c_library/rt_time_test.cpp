/*
 * Tests the conversions between seconds, broken-down time and the firmware's clock, and the
 * formatting of dates by wcsftime. Seconds are 32-bit and signed, so the tables gather around
 * 1970, 1901 and 2038, where results turn negative or stop fitting. Date builds the inputs and
 * Text flattens a result into one comparable string. Fixtures with a simulated firmware supply the
 * clock and the memory that number formatting takes. Since -1 is both a valid time and the failure
 * answer of mktime, errno is cleared before the calls where it decides.
 */
#include "uefi_runtime/rt_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"

namespace {

using vyn::test::SimFirmware;

// Takes the calendar year and a month from 1, and stores years since 1900 and months from 0. The
// remaining fields stay 0, so "wday 0 yday 0 dst 0" in an expected text means that nobody filled
// them in. Out-of-range values are stored as given, which the normalising tests rely on.
rt_tm Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    rt_tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// One string comparison covers the date, the time, both day counts and the daylight flag. Zone and
// nanoseconds are not part of it and need checks of their own.
std::string Text(const rt_tm& tm) {
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday,
                  tm.tm_isdst);
    return text;
}

// The difference of two results as the 32-bit seconds count it, wrapped or not.
std::int64_t Apart(const rt_tm& later, const rt_tm& earlier) {
    // Subtracting as unsigned lets the wrap cancel out: two dates in 2100 both lie past the 32-bit
    // range, but their difference of 86400 is intact.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rt::TmToSeconds(&later)) -
                                     static_cast<std::uint32_t>(rt::TmToSeconds(&earlier)));
}

TEST(RtTime, BrokenDownTimeToSeconds) {
    struct Row {
        const char* what;
        rt_tm tm;
        rt_time_t seconds;
    };
    rt_tm borrowing = Date(2001, 1, 1);
    borrowing.tm_mon = -1;  // December of 2000
    rt_tm carrying = Date(2000, 1, 1);
    carrying.tm_mon = 12;  // January of 2001
    rt_tm adding = Date(1970, 1, 1);
    // Day 0 is 31 December 1969, or -86400 seconds. Adding 25 hours (90000) and -1 second gives
    // 3599, so each field is simply scaled and summed.
    adding.tm_mday = 0;  // a day before
    adding.tm_hour = 25;
    adding.tm_sec = -1;
    const Row rows[] = {
        {"epoch", Date(1970, 1, 1), 0},
        {"leap day", Date(2000, 2, 29), 951782400},
        {"last 32-bit second", Date(2038, 1, 19, 3, 14, 7), INT32_MAX},
        {"before 1970", Date(1969, 12, 31, 23, 59, 59), -1},
        {"first 32-bit second", Date(1901, 12, 13, 20, 45, 52), INT32_MIN},
        {"a negative month borrows a year", borrowing, 975628800},
        {"month 12 carries a year", carrying, 978307200},
        {"out-of-range fields add up", adding, -86400 + 25 * 3600 - 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rt::TmToSeconds(&row.tm), row.seconds) << row.what;
    }
    // 2100 is a common year, 2000 a leap year (counted through the wrap).
    EXPECT_EQ(Apart(Date(2100, 3, 1), Date(2100, 2, 28)), 86400);
    EXPECT_EQ(Apart(Date(2000, 3, 1), Date(2000, 2, 28)), 2 * 86400);
    EXPECT_EQ(Apart(Date(2101, 1, 1), Date(2100, 1, 1)), 365 * 86400);
}

TEST(RtTime, SecondsToBrokenDownTime) {
    struct Row {
        rt_time_t seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "1970-01-01 00:00:00 wday 4 yday 0 dst -1"},
        {951782400, "2000-02-29 00:00:00 wday 2 yday 59 dst -1"},
        {978307199, "2000-12-31 23:59:59 wday 0 yday 365 dst -1"},
        {INT32_MAX, "2038-01-19 03:14:07 wday 2 yday 18 dst -1"},
    };
    for (const Row& row : rows) {
        rt_tm tm{};
        // Zone and nanoseconds start out as other values, so the checks for 0 prove that the
        // conversion resets them.
        tm.tm_zone = 60;
        tm.tm_nsec = 5;
        ASSERT_EQ(rt::SecondsToTm(&row.seconds, &tm), &tm) << row.seconds;
        EXPECT_EQ(Text(tm), row.text);
        EXPECT_EQ(tm.tm_zone, 0);
        EXPECT_EQ(tm.tm_nsec, 0);
    }
    rt_tm tm{};
    const rt_time_t negative = -1;
    const rt_time_t zero = 0;
    struct Refused {
        const char* what;
        const rt_time_t* seconds;
        rt_tm* tm;
    };
    // Negative seconds are refused although TmToSeconds can produce them, so the two functions are
    // inverse from 1970 on.
    for (const Refused& row : {Refused{"negative seconds", &negative, &tm}, Refused{"no tm", &zero, nullptr},
                               Refused{"no seconds", nullptr, &tm}}) {
        RT_ERRNO = 0;
        EXPECT_EQ(rt::SecondsToTm(row.seconds, row.tm), nullptr) << row.what;
        EXPECT_EQ(RT_ERRNO, RT_EINVAL) << row.what;
    }
}

TEST(RtTime, MktimeNormalisesWhatItCanAnswer) {
    struct Row {
        const char* what;
        rt_tm tm;
        rt_time_t answer;
        const char* after;
    };
    rt_tm february31 = Date(2023, 1, 31);
    february31.tm_mon = 1;
    rt_tm leapFebruary31 = Date(2024, 1, 31);
    leapFebruary31.tm_mon = 1;
    // Hour 30 of 20 December is 12 days before 1970 plus 30 hours, which makes -928800. The
    // expected text still shows 30:00:00, as no normalising took place.
    rt_tm before1970 = Date(1969, 12, 20);
    before1970.tm_hour = 30;
    rt_tm after2038 = Date(2038, 1, 19, 3, 14, 8);
    // 31 February 2023 lies 3 days past the 28th and becomes 3 March, with yday 31 + 28 + 2 = 61.
    // In 2024 February has 29 days, so the same input becomes 2 March, and yday is again 61.
    const Row rows[] = {
        {"31 February", february31, 1677801600, "2023-03-03 00:00:00 wday 5 yday 61 dst -1"},
        {"31 February of a leap year", leapFebruary31, 1709337600,
         "2024-03-02 00:00:00 wday 6 yday 61 dst -1"},
        // Negative seconds are not turned back into a date: tm stays.
        {"before 1970", before1970, -12 * 86400 + 30 * 3600, "1969-12-20 30:00:00 wday 0 yday 0 dst 0"},
        // A time the 32 bits cannot hold is refused instead of wrapped.
        {"after 2038", after2038, -1, "2038-01-19 03:14:08 wday 0 yday 0 dst 0"},
    };
    for (const Row& row : rows) {
        rt_tm tm = row.tm;
        RT_ERRNO = 0;
        EXPECT_EQ(RT_C(mktime)(&tm), row.answer) << row.what;
        EXPECT_EQ(Text(tm), row.after) << row.what;
    }
    RT_ERRNO = 0;
    rt_tm tooLate = after2038;
    RT_C(mktime)(&tooLate);
    // Errno separates this -1 from the valid -1 that stands for the last second of 1969.
    EXPECT_EQ(RT_ERRNO, RT_EOVERFLOW);
    RT_ERRNO = 0;
    EXPECT_EQ(RT_C(mktime)(nullptr), -1);
    EXPECT_EQ(RT_ERRNO, RT_EINVAL);
}

TEST(RtTime, ZoneNamesAreUtc) {
    // Clearing the name first shows that tzset itself writes it again.
    RT_C(tzname)[0] = nullptr;
    RT_C(tzset)();
    EXPECT_STREQ(RT_C(tzname)[0], "UTC");
    EXPECT_STREQ(RT_C(tzname)[1], "");
    EXPECT_EQ(RT_C(timezone), 0);
}

class RtFirmwareTime : public ::testing::Test {
protected:
    void SetUp() override {
        EFI_TIME time{};
        time.Year = 2024;
        time.Month = 3;
        time.Day = 5;
        time.Hour = 7;
        time.Minute = 8;
        time.Second = 9;
        // Nanoseconds and a zone other than 0 make it visible whether the two fields are carried
        // over.
        time.Nanosecond = 123456789;
        time.TimeZone = -60;
        fw.SetTime(time);
        RT_ERRNO = 0;
    }
    SimFirmware fw;
};

TEST_F(RtFirmwareTime, ReadsTheFirmwareClock) {
    rt_tm tm{};
    // Both day counts start out nonzero and must come back as 0. The date was a Tuesday, so 0
    // means that the clock reader does not work them out; a caller who needs them has to get them
    // elsewhere.
    tm.tm_wday = 3;
    tm.tm_yday = 9;
    ASSERT_EQ(rt::GetLocalTimeTm(&tm), &tm);
    // The firmware gives the full year and a month from 1, so 2024 becomes 124 and March becomes
    // 2.
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(Text(tm), "2024-03-05 07:08:09 wday 0 yday 0 dst -1");
    EXPECT_EQ(tm.tm_zone, -60);
    EXPECT_EQ(tm.tm_nsec, 123456789);
}

// A null target is the caller's mistake and sets EINVAL. A clock that reports an error or does not
// exist sets ENOSYS.
TEST_F(RtFirmwareTime, AClockThatCannotBeReadIsNoTime) {
    rt_tm tm{};
    EXPECT_EQ(rt::GetLocalTimeTm(nullptr), nullptr);
    EXPECT_EQ(RT_ERRNO, RT_EINVAL);

    RT_ERRNO = 0;
    fw.FailGetTime(EFI_DEVICE_ERROR);
    EXPECT_EQ(rt::GetLocalTimeTm(&tm), nullptr);
    EXPECT_EQ(RT_ERRNO, RT_ENOSYS);

    // Before the runtime services started there is no clock either.
    fw.FailGetTime(EFI_SUCCESS);
    // The services pointer is a global, so it is saved here and put back below before anything
    // else reads the clock.
    EFI_RUNTIME_SERVICES* saved = rt::gRuntimeServices;
    rt::gRuntimeServices = nullptr;
    RT_ERRNO = 0;
    EXPECT_EQ(rt::GetLocalTimeTm(&tm), nullptr);
    EXPECT_EQ(RT_ERRNO, RT_ENOSYS);
    rt::gRuntimeServices = saved;
    EXPECT_EQ(rt::GetLocalTimeTm(&tm), &tm);
}

TEST(RtTime, FirmwareTimesBecomeSecondsAndBrokenDownTime) {
    EFI_TIME time{};
    time.Year = 2000;
    time.Month = 2;
    time.Day = 29;
    time.Hour = 1;
    time.Minute = 2;
    time.Second = 3;
    time.Nanosecond = 42;
    time.TimeZone = 120;
    rt_timespec seconds{};
    rt::EfiTimeToTimespec(time, &seconds);
    // The firmware's zone is not applied.
    EXPECT_EQ(seconds.tv_sec, 951782400 + 3723);
    EXPECT_EQ(seconds.tv_nsec, 42);

    rt_tm tm{};
    // The zone already in tm survives this conversion, whereas GetLocalTimeTm stores the one from
    // the clock.
    tm.tm_zone = 7;
    rt::EfiTimeToTm(time, &tm);
    EXPECT_EQ(Text(tm), "2000-02-29 01:02:03 wday 0 yday 0 dst -1");
    EXPECT_EQ(tm.tm_zone, 7);
}

// Builds the string from the answered count, so a wrong count shows up as wrong text. An answer of
// 0 becomes "<0>", which keeps it apart from any text the formats here produce. max must not
// exceed the 128 units of the buffer.
std::u16string Wide(const rt_tm& tm, const char16_t* format, size_t max = 128) {
    char16_t buffer[128];
    const size_t n = RT_C(wcsftime)(buffer, max, format, &tm);
    return n == 0 ? u"<0>" : std::u16string(buffer, n);
}

// 2024-03-05 07:08:09, a Tuesday, day 64 of a leap year.
rt_tm March5() {
    rt_tm tm = Date(2024, 3, 5, 7, 8, 9);
    // wcsftime takes the weekday and day of the year from the fields, so they are set by hand: 31
    // + 29 + 4 = 64, counted from 0, which %j prints as 065.
    tm.tm_wday = 2;
    tm.tm_yday = 64;
    tm.tm_isdst = -1;
    return tm;
}

// The numbers are formatted through the wide formatter, which takes memory.
class RtWcsftime : public ::testing::Test {
protected:
    // Each number formatted takes pool memory, and the calls that fail must return it as well.
    void TearDown() override { EXPECT_EQ(fw.LeakReport(), ""); }
    SimFirmware fw;
};

TEST_F(RtWcsftime, ConversionsOfTheCLocale) {
    const rt_tm tm = March5();
    struct Row {
        const char16_t* format;
        const char16_t* text;
    };
    // The week numbers differ by their first day: (64 + 7 - 2) / 7 = 9 when weeks start on Sunday
    // and (64 + 7 - 1) / 7 = 10 on Monday. The flags _, - and 0 choose spaces, no padding or
    // zeros, while E and O change nothing. An unknown conversion loses its percent sign and keeps
    // its letter; a percent sign at the very end is kept.
    const Row rows[] = {
        {u"%Y-%m-%d", u"2024-03-05"},
        {u"%c", u"Tue Mar  5 07:08:09 2024"},
        {u"%+", u"Tue Mar  5 07:08:09  2024"},
        {u"%D|%x|%F|%v", u"03/05/24|03/05/24|2024-03-05| 5-Mar-2024"},
        {u"%T|%X|%R|%r", u"07:08:09|07:08:09|07:08|07:08:09 AM"},
        {u"%A %a %B %b %h", u"Tuesday Tue March Mar Mar"},
        {u"%C %y %G %g %V %U %W %u %w %j", u"20 24 2024 24 10 09 10 2 2 065"},
        {u"%e|%k|%l|%I|%p", u" 5| 7| 7|07|AM"},
        {u"%_d|%-d|%0e|%-j|%_H|%0k", u" 5|5|05|65| 7|07"},
        {u"%Ec %Od %EY", u"Tue Mar  5 07:08:09 2024 05 2024"},
        {u"%s", u"1709622489"},
        {u"%n%t%%", u"\n\t%"},
        {u"%Z|%z", u"|"},
        {u"\u00e9\u20ac %Y", u"\u00e9\u20ac 2024"},
        {u"%q|%5", u"q|5"},
        {u"100%", u"100%"},
        {u"ends in %E", u"ends in E"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Wide(tm, row.format), row.text) << std::string(row.format, row.format + 2);
    }
    rt_tm known = tm;
    // With a daylight flag of -1 the zone counts as unknown and %Z and %z print nothing. From 0 on
    // they have text.
    known.tm_isdst = 0;
    EXPECT_EQ(Wide(known, u"%Z|%z|%_z|%-z"), u"UTC|+0000|+   0|+0");

    rt_tm afternoon = tm;
    // Hours 12 and 0 both print as 12 on the 12-hour clock, so %p alone tells noon from midnight.
    afternoon.tm_hour = 12;
    EXPECT_EQ(Wide(afternoon, u"%I %p %l"), u"12 PM 12");
    afternoon.tm_hour = 0;
    EXPECT_EQ(Wide(afternoon, u"%I %p"), u"12 AM");

    rt_tm outOfRange = tm;
    // Weekday 7 and month -1 lie just outside their name lists, and a question mark stands in for
    // the name.
    outOfRange.tm_wday = 7;
    outOfRange.tm_mon = -1;
    EXPECT_EQ(Wide(outOfRange, u"%a|%A|%b|%B"), u"?|?|?|?");

    rt_tm earlyYear = tm;
    // The sign counts towards the width of %Y and %C, so -5 prints as -005 and its century as -0,
    // while %y drops the sign.
    earlyYear.tm_year = -1905;  // the year -5
    EXPECT_EQ(Wide(earlyYear, u"%Y|%C|%y"), u"-005|-0|05");
}

// %s is mktime's answer for the fields as they stand: normalised, negative
// before 1970, and the failure marker -1 (not a wrapped count) beyond the
// 32-bit range; the caller's tm is left as it was.
TEST_F(RtWcsftime, TheSecondsFieldIsWhatMktimeAnswers) {
    // Day 0 of March 2024 is 29 February. March5 above lies five days and 25689 seconds later,
    // hence its 1709622489.
    rt_tm dayZero = Date(2024, 3, 0);
    struct Row {
        const char* what;
        rt_tm tm;
        const char16_t* text;
    };
    const Row rows[] = {
        {"day 0 is the last of February", dayZero, u"1709164800"},
        {"a day before 1970", Date(1969, 12, 31), u"-86400"},
        {"the last 32-bit second", Date(2038, 1, 19, 3, 14, 7), u"2147483647"},
        {"one second later", Date(2038, 1, 19, 3, 14, 8), u"-1"},
    };
    for (const Row& row : rows) {
        const rt_tm before = row.tm;
        EXPECT_EQ(Wide(row.tm, u"%s"), row.text) << row.what;
        EXPECT_EQ(Text(row.tm), Text(before)) << row.what;
    }
}

TEST_F(RtWcsftime, AnswersZeroWhenTheTextAndTerminatorDoNotFit) {
    const rt_tm tm = March5();
    // Ten units of text and the terminator need 11. With room for 10 the answer is 0 and not a
    // shortened date.
    EXPECT_EQ(Wide(tm, u"%Y-%m-%d", 11), u"2024-03-05");
    EXPECT_EQ(Wide(tm, u"%Y-%m-%d", 10), u"<0>");
    EXPECT_EQ(Wide(tm, u"%c", 5), u"<0>");
    char16_t buffer[4];
    EXPECT_EQ(RT_C(wcsftime)(buffer, 0, u"a", &tm), 0u);
    // An empty text also answers 0, though it succeeded and wrote its terminator, so 0 by itself
    // does not prove a failure.
    EXPECT_EQ(RT_C(wcsftime)(buffer, 1, u"", &tm), 0u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(RT_C(wcsftime)(nullptr, 4, u"a", &tm), 0u);
    EXPECT_EQ(RT_C(wcsftime)(buffer, 4, nullptr, &tm), 0u);
    EXPECT_EQ(RT_C(wcsftime)(buffer, 4, u"a", nullptr), 0u);
}

// Without memory for a number the call fails instead of leaving the field out.
TEST_F(RtWcsftime, ANumberThatCannotBeFormattedFailsTheCall) {
    const rt_tm tm = March5();
    // Refuses the next allocation, which is the one for the year, the first number in the format.
    // The weekday name afterwards is still answered.
    fw.FailPoolAllocations(0);
    EXPECT_EQ(Wide(tm, u"%Y-%m-%d"), u"<0>");
    EXPECT_EQ(Wide(tm, u"%A"), u"Tuesday");
}

}  // namespace

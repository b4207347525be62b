// The runtime's time functions next to the host C library's UTC functions
// (timegm, gmtime_r, strftime in the "C" locale) on shared inputs, and, in
// their own table, where the runtime differs on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/rt_time.h"

namespace {

std::tm HostTm(const rt_tm& tm) {
    std::tm host{};
    host.tm_year = tm.tm_year;
    host.tm_mon = tm.tm_mon;
    host.tm_mday = tm.tm_mday;
    host.tm_hour = tm.tm_hour;
    host.tm_min = tm.tm_min;
    host.tm_sec = tm.tm_sec;
    host.tm_wday = tm.tm_wday;
    host.tm_yday = tm.tm_yday;
    host.tm_isdst = tm.tm_isdst;
    // glibc's strftime takes %z and %Z from this field and the next, not from the TZ variable, so
    // both are set to UTC by hand.
    host.tm_gmtoff = 0;
    host.tm_zone = "UTC";
    return host;
}

// Puts the fields into one string, so a single comparison covers them all and a failure prints
// both dates whole. The numbers stay raw, with years from 1900 and months from 0: second 0 gives
// "70-0-1 0:0:0 w4 y0". tm_isdst is not part of it.
std::string Fields(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday) {
    return std::to_string(year) + "-" + std::to_string(mon) + "-" + std::to_string(mday) + " " +
           std::to_string(hour) + ":" + std::to_string(min) + ":" + std::to_string(sec) + " w" +
           std::to_string(wday) + " y" + std::to_string(yday);
}

std::string Fields(const rt_tm& t) {
    return Fields(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday);
}

std::string Fields(const std::tm& t) {
    return Fields(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday);
}

// Every second count of the 32-bit range the two must agree on: its ends,
// the turns of years and leap days, and a spread of random ones.
std::vector<rt_time_t> SharedSeconds() {
    // 951782400 is 11016 whole days, the first second of 29 February 2000; the entry before it is
    // the last second of the 28th.
    std::vector<rt_time_t> seconds = {0, 1, 59, 86399, 86400, 951782399, 951782400, 978307199, INT32_MAX};
    // Stopping at 2037 keeps the latest value, a few days into that January, below INT32_MAX, and
    // starting at 1971 keeps the earliest above zero.
    for (int year = 1971; year < 2038; ++year) {
        std::tm start{};
        start.tm_year = year - 1900;
        // Days count from 1 while months count from 0, so a day left at 0 would mean 31 December
        // of the year before.
        start.tm_mday = 1;
        const std::time_t t = timegm(&start);
        seconds.push_back(static_cast<rt_time_t>(t - 1));
        seconds.push_back(static_cast<rt_time_t>(t));
        // The ISO week years turn within a few days of the calendar year.
        for (int d = -4; d <= 4; ++d) {
            seconds.push_back(static_cast<rt_time_t>(t + d * 86400 + 43200));
        }
    }
    // A fixed seed repeats the same seconds on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(20240305);
    std::uniform_int_distribution<std::int32_t> any(0, INT32_MAX);
    for (int i = 0; i < 3000; ++i) {
        seconds.push_back(any(random));
    }
    return seconds;
}

TEST(TimeGlibcAgreement, SecondsAndBrokenDownTimeConvertAlike) {
    for (rt_time_t t : SharedSeconds()) {
        rt_tm ours{};
        ASSERT_NE(rt::SecondsToTm(&t, &ours), nullptr) << t;
        std::tm host{};
        const std::time_t hostT = t;
        ASSERT_NE(gmtime_r(&hostT, &host), nullptr);
        ASSERT_EQ(Fields(ours), Fields(host)) << t;
        // Closes the circle: the fields just matched against the host must lead back to the second
        // they came from.
        ASSERT_EQ(rt::TmToSeconds(&ours), t);
    }
}

TEST(TimeGlibcAgreement, MktimeNormalisesOutOfRangeFieldsAsTimegmDoes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> year(70, 137);
    // Wide enough to carry across years in both directions. Month -30 of 1970 is July 1967, a
    // negative count, which the check below skips.
    std::uniform_int_distribution<int> month(-30, 40);
    std::uniform_int_distribution<int> day(-40, 80);
    std::uniform_int_distribution<int> hour(-30, 60);
    std::uniform_int_distribution<int> minute(-100, 200);
    std::uniform_int_distribution<int> second(-4000, 4000);
    int compared = 0;
    for (int i = 0; i < 5000; ++i) {
        rt_tm ours{};
        ours.tm_year = year(random);
        ours.tm_mon = month(random);
        ours.tm_mday = day(random);
        ours.tm_hour = hour(random);
        ours.tm_min = minute(random);
        ours.tm_sec = second(random);
        // Copied before either conversion runs, because mktime and timegm both rewrite their
        // argument, and the two must start from the same fields.
        std::tm host = HostTm(ours);
        const std::time_t hostT = timegm(&host);
        // Negative and beyond 32 bits are among the differences.
        if (hostT < 0 || hostT > INT32_MAX) {
            continue;
        }
        ASSERT_EQ(RT_C(mktime)(&ours), hostT) << Fields(HostTm(ours));
        // The weekday and day of the year went in as 0, so this also checks that mktime works them
        // out.
        ASSERT_EQ(Fields(ours), Fields(host));
        ++compared;
    }
    // Guards against a loop that skips nearly everything and passes without having compared much.
    EXPECT_GT(compared, 1000);
}

// The conversions both libraries know and write alike in the "C" locale.
std::vector<std::string> SharedFormats() {
    std::vector<std::string> formats;
    for (char c : std::string("aAbBcCdDeFgGhHIjklmMnprRsStTuUVwWxXyY%")) {
        // The brackets make padding visible and keep the output from being empty, as strftime's
        // answer of 0 could also mean that the buffer was too small. P, Z and + are missing from
        // the letters because the libraries differ on them; DeliberateDifferences has their rows.
        formats.push_back(std::string("<%") + c + ">");
    }
    for (char flag : std::string("_-0")) {
        // y is left out, since the host pads %_y with a blank and the runtime ignores the flag.
        for (char c : std::string("deHIjklMmSUVW")) {
            formats.push_back(std::string("%") + flag + c);
        }
    }
    for (const char* modified : {"%Ec", "%EC", "%Ex", "%EX", "%Ey", "%EY", "%Od", "%Oe", "%OH", "%OI", "%Om",
                                 "%OM", "%OS", "%Ou", "%OU", "%OV", "%Ow", "%OW", "%Oy"}) {
        formats.push_back(modified);
    }
    formats.push_back("%Y-%m-%dT%H:%M:%S and %a, %d %b %Y");
    return formats;
}

class TimeFormatGlibcAgreement : public ::testing::Test {
protected:
    // The host's %s reads the local zone: make it UTC for the comparison.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz) {
            // Copied now, because the pointer from getenv may no longer be valid once setenv
            // changes the variable.
            m_tz = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz) {
            setenv("TZ", m_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        EXPECT_EQ(fw.LeakReport(), "");
    }

    std::u16string Ours(const std::string& format, const rt_tm& tm) {
        // Widens byte by byte, which is right only while formats are plain ASCII; Host widens its
        // result the same way.
        const std::u16string wide(format.begin(), format.end());
        char16_t buffer[128];
        const size_t n = RT_C(wcsftime)(buffer, 128, wide.c_str(), &tm);
        return std::u16string(buffer, n);
    }
    static std::u16string Host(const std::string& format, const rt_tm& tm) {
        const std::tm host = HostTm(tm);
        char buffer[128];
        const size_t n = std::strftime(buffer, sizeof(buffer), format.c_str(), &host);
        return std::u16string(buffer, buffer + n);
    }

    vyn::test::SimFirmware fw;

private:
    // Tells an unset TZ from one set to an empty string, so that TearDown can restore either.
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(TimeFormatGlibcAgreement, WcsftimeWritesWhatStrftimeWrites) {
    const std::vector<std::string> formats = SharedFormats();
    for (rt_time_t t : SharedSeconds()) {
        // The simulation keeps every block until it ends: one per time.
        vyn::test::SimFirmware perTime;
        rt_tm tm{};
        ASSERT_NE(rt::SecondsToTm(&t, &tm), nullptr);
        // Fixes the daylight state instead of using what SecondsToTm left; glibc's %s passes the
        // fields through mktime, which reads it.
        tm.tm_isdst = 0;
        for (const std::string& format : formats) {
            ASSERT_EQ(Ours(format, tm), Host(format, tm)) << format << " at " << t;
        }
        ASSERT_EQ(perTime.LeakReport(), "");
    }
}

TEST_F(TimeFormatGlibcAgreement, DeliberateDifferences) {
    rt_tm tm{};
    const rt_time_t t = 1104908400;  // 2005-01-05 07:00:00, a Wednesday
    rt::SecondsToTm(&t, &tm);
    rt_tm earlyYear = tm;
    // The runtime writes the sign and then splits 5 into century 0 and 05, giving -005, -0 and 05.
    // The host rounds the century down: -5 is -1 times 100 plus 95, hence -1 and 95.
    earlyYear.tm_year = -1905;  // the year -5
    struct Row {
        const char* why;
        const char* format;
        rt_tm tm;
        const char16_t* ours;
        const char16_t* host;
    };
    // Several rows follow from the first. In "%10d" the 1 is the unknown conversion, so only the %
    // is dropped and "0d" passes as plain text, leaving "10d".
    const Row rows[] = {
        {"an unknown conversion drops its %", "%q", tm, u"q", u"%q"},
        {"%+ is the date form", "%+", tm, u"Wed Jan  5 07:00:00  2005", u"%+"},
        {"no lower-case am/pm", "%P", tm, u"P", u"am"},
        {"no case flags", "%#a|%^a", tm, u"#a|^a", u"WED|WED"},
        {"no field widths", "%10d", tm, u"10d", u"0000000005"},
        {"two-digit year takes no flag", "%_y", tm, u"05", u" 5"},
        {"E before a conversion it does not change", "%Ea", tm, u"Wed", u"%Ea"},
        {"a format cut after a modifier keeps the modifier", "%E", tm, u"E", u"%E"},
        {"the zone's name needs a known daylight state", "%Z", tm, u"", u"UTC"},
        {"years before 1 keep century and two digits", "%Y|%C|%y", earlyYear, u"-005|-0|05", u"-5|-1|95"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Ours(row.format, row.tm), row.ours) << row.why;
        // The host's text is checked too, so a row fails once the difference it records is gone.
        EXPECT_EQ(Host(row.format, row.tm), row.host) << row.why;
    }

    // Conversions between seconds and dates.
    rt_tm before1970{};
    before1970.tm_year = 69;
    before1970.tm_mon = 11;
    before1970.tm_mday = 20;
    // Hour 30 of 20 December is 06:00 on the 21st, eleven days before 1970 less six hours: -950400
    // + 21600 = -928800. Both libraries return that count, but only the host rewrites the fields.
    before1970.tm_hour = 30;
    std::tm hostBefore = HostTm(before1970);
    EXPECT_EQ(RT_C(mktime)(&before1970), timegm(&hostBefore));
    EXPECT_EQ(before1970.tm_hour, 30) << "negative seconds leave tm as it was";
    EXPECT_EQ(hostBefore.tm_hour, 6);

    rt_tm after2038{};
    after2038.tm_year = 138;
    // The 32-bit range ends on 19 January 2038, so the 20th is the first day wholly beyond it.
    after2038.tm_mday = 20;
    std::tm hostAfter = HostTm(after2038);
    // Negative counts are also real answers, as the 1969 date shows, so a caller cannot take every
    // negative result for a failure.
    EXPECT_EQ(RT_C(mktime)(&after2038), -1) << "beyond the 32-bit range";
    EXPECT_GT(timegm(&hostAfter), INT32_MAX);

    const rt_time_t negative = -1;
    const std::time_t hostNegative = -1;
    std::tm hostTm{};
    // The two directions are not symmetric: mktime returns negative counts, but SecondsToTm
    // refuses to turn one back into a date.
    EXPECT_EQ(rt::SecondsToTm(&negative, &tm), nullptr);
    EXPECT_NE(gmtime_r(&hostNegative, &hostTm), nullptr);
}

}  // namespace

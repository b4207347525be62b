#include "uefi_runtime/rt_time.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_format.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Both tables describe a common year. Their readers add the leap day: WideSeconds from March on,
// SecondsToTm to the length of February.
const int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 by 12 gives -1 here,
// not 0. Negative months and years before 1 depend on this. b must not be 0.
int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Leap years before the given one, counted from year 1 (proleptic Gregorian).
int64_t LeapYearsBefore(int64_t year) {
    // For 1970, y is 1969 and the count is 492 - 19 + 4 = 477.
    const int64_t y = year - 1;
    return FloorDivide(y, 4) - FloorDivide(y, 100) + FloorDivide(y, 400);
}

int64_t DaysInYear(int64_t year) {
    return IsLeapYear(year) ? 366 : 365;
}

// Seconds of a broken-down time without any narrowing.
int64_t WideSeconds(const rt_tm& tm) {
    // Widened before the addition, so a tm_year near the 32-bit limit cannot overflow.
    int64_t year = int64_t{tm.tm_year} + 1900;
    int64_t month = tm.tm_mon;
    // Brings month into 0 to 11, as it indexes the table below: -1 becomes month 11 of the year
    // before, 12 becomes month 0 of the next. The year moves first because the next line
    // overwrites month, and the leap test needs the moved year.
    year += FloorDivide(month, 12);
    month -= FloorDivide(month, 12) * 12;
    int64_t days =
        kDaysBeforeMonth[month] + (month >= 2 && IsLeapYear(year) ? 1 : 0) + int64_t{tm.tm_mday} - 1;
    // For 2000-03-01 the days within the year are 59 + 1 + 1 - 1 = 60; the years add 365 * 30 +
    // 484 - 477 = 10957, which makes 11017 days.
    days += 365 * (year - 1970) + LeapYearsBefore(year) - LeapYearsBefore(1970);
    return int64_t{tm.tm_sec} + 60 * int64_t{tm.tm_min} + 3600 * int64_t{tm.tm_hour} + kSecondsPerDay * days;
}

char gUtcName[] = "UTC";
char gNoName[] = "";

}  // namespace

extern "C" {
char* RT_C(tzname)[2] = {gUtcName, gNoName};
long RT_C(timezone) = 0;
}

namespace rt {

// Leaves tm_zone, tm_reserved and tm_nsec as the caller had them, so a caller that needs them must
// set them itself, as GetLocalTimeTm does for zone and nanoseconds.
void EfiTimeToTm(const EFI_TIME& time, rt_tm* tm) {
    tm->tm_year = int32_t{time.Year} - 1900;
    tm->tm_mon = int32_t{time.Month} - 1;
    tm->tm_mday = time.Day;
    tm->tm_hour = time.Hour;
    tm->tm_min = time.Minute;
    tm->tm_sec = time.Second;
    tm->tm_wday = 0;
    tm->tm_yday = 0;
    tm->tm_isdst = -1;
}

rt_tm* GetLocalTimeTm(rt_tm* tm) {
    if (tm == nullptr) {
        RT_ERRNO = RT_EINVAL;
        return nullptr;
    }
    EFI_TIME time{};
    // The clock is read into a local first, so a failed read leaves the caller's tm untouched.
    if (!ReadFirmwareTime(time)) {
        RT_ERRNO = RT_ENOSYS;
        return nullptr;
    }
    EfiTimeToTm(time, tm);
    tm->tm_zone = time.TimeZone;
    tm->tm_nsec = static_cast<int32_t>(time.Nanosecond);
    return tm;
}

rt_time_t TmToSeconds(const rt_tm* tm) {
    // Going through uint32_t keeps the low 32 bits: 2147483648 comes out as -2147483648. A caller
    // that must not wrap checks WideSeconds first, as mktime does.
    return static_cast<rt_time_t>(static_cast<uint32_t>(WideSeconds(*tm)));
}

rt_tm* SecondsToTm(const rt_time_t* seconds, rt_tm* tm) {
    if (seconds == nullptr || tm == nullptr || *seconds < 0) {
        RT_ERRNO = RT_EINVAL;
        return nullptr;
    }
    *tm = rt_tm{};
    const int64_t t = *seconds;
    int64_t days = t / kSecondsPerDay;
    const int64_t rest = t % kSecondsPerDay;
    tm->tm_hour = static_cast<int32_t>(rest / 3600);
    tm->tm_min = static_cast<int32_t>(rest % 3600 / 60);
    tm->tm_sec = static_cast<int32_t>(rest % 60);
    // 1970-01-01 was a Thursday.
    tm->tm_wday = static_cast<int32_t>((days + 4) % 7);
    // Counts off whole years one by one. The largest 32-bit value falls in 2038, so the loop stays
    // short; what is left in days is the day of the year, from 0.
    int64_t year = 1970;
    while (days >= DaysInYear(year)) {
        days -= DaysInYear(year);
        ++year;
    }
    tm->tm_year = static_cast<int32_t>(year - 1900);
    tm->tm_yday = static_cast<int32_t>(days);
    int32_t month = 0;
    for (;;) {
        // For 951782400 seconds, 59 days are left in 2000. January takes 31, and the remaining 28
        // is below the leap February's 29, so the result is month 1, day 29. The loop stops by
        // December because days is below the year's length.
        const int64_t length = kDaysInMonth[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
        if (days < length) {
            break;
        }
        days -= length;
        ++month;
    }
    tm->tm_mon = month;
    tm->tm_mday = static_cast<int32_t>(days + 1);
    tm->tm_isdst = -1;
    return tm;
}

void EfiTimeToTimespec(const EFI_TIME& time, rt_timespec* out) {
    rt_tm tm{};
    EfiTimeToTm(time, &tm);
    // The local tm starts out zeroed and only its date and time count here; seconds beyond 32 bits
    // wrap as in TmToSeconds.
    out->tv_sec = TmToSeconds(&tm);
    out->tv_nsec = static_cast<int32_t>(time.Nanosecond);
}

}  // namespace rt

rt_time_t RT_C(mktime)(rt_tm* tm) {
    if (tm == nullptr) {
        RT_ERRNO = RT_EINVAL;
        return -1;
    }
    // A time the 32 bits cannot hold has no answer but -1: a wrapped value
    // would be a wrong time reported as a right one.
    const int64_t wide = WideSeconds(*tm);
    if (wide < INT32_MIN || wide > INT32_MAX) {
        RT_ERRNO = RT_EOVERFLOW;
        return -1;
    }
    // The check above makes this narrowing exact. SecondsToTm refuses a negative t, which is how
    // tm stays unchanged before 1970. Otherwise it rewrites all of tm: 32 January comes back as 1
    // February, with zone and nanoseconds 0.
    const rt_time_t t = rt::TmToSeconds(tm);
    rt::SecondsToTm(&t, tm);
    return static_cast<rt_time_t>(t - RT_C(timezone));
}

// Restores both pointers even if a caller has replaced them; timezone is not touched.
extern "C" void RT_C(tzset)(void) {
    RT_C(tzname)[0] = gUtcName;
    RT_C(tzname)[1] = gNoName;
}

// --- wcsftime ---------------------------------------------------------------

namespace {

const char16_t* const kWeekdays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                      u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[12] = {u"January",   u"February", u"March",    u"April",
                                     u"May",       u"June",     u"July",     u"August",
                                     u"September", u"October",  u"November", u"December"};

// The output so far; once full (or failed) the call answers 0.
struct WideOut {
    rt_wchar_t* s;
    // Counts units and includes the terminator's place, though Put may fill that place with text.
    size_t max;
    size_t used;
    bool full;
};

// Filling the last unit does not set full; only a further unit does. That is why wcsftime also
// compares used with max before it adds the terminator.
void Put(WideOut& out, rt_wchar_t unit) {
    if (out.used >= out.max) {
        out.full = true;
        return;
    }
    out.s[out.used++] = unit;
}

// The limit is tested before the text is read; 3 turns "Sunday" into "Sun". The default limit is
// the largest size_t, so only the terminator ends the text.
void PutText(WideOut& out, const rt_wchar_t* text, size_t limit = static_cast<size_t>(-1)) {
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
        Put(out, text[i]);
    }
}

// A number that could not be formatted (the wide formatter needs memory)
// fails the whole call rather than leave a field out of a text that
// otherwise looks right.
void PutNumber(WideOut& out, const rt_wchar_t* format, long long value) {
    rt_wchar_t digits[24];
    // The formats passed in write at least one digit, so a result of 0 or less can only mean
    // failure.
    if (RT_C(swprintf)(digits, 24, format, static_cast<int>(value)) > 0) {
        PutText(out, digits);
    } else {
        out.full = true;
    }
}

// A padded number field: the plain format, or one chosen by the "_", "-" or
// "0" flag before the conversion.
struct NumberFormats {
    const rt_wchar_t* normal;
    const rt_wchar_t* underscore;
    const rt_wchar_t* dash;
    const rt_wchar_t* zero;
};

// Day 5 with no flag, "_", "-" and "0" gives "05", " 5", "5" and "05"; the spaced set below
// differs only in giving " 5" with no flag.
const NumberFormats kTwoDigits = {u"%02d", u"%2d", u"%d", u"%02d"};
const NumberFormats kTwoSpaced = {u"%2d", u"%2d", u"%d", u"%02d"};
const NumberFormats kThreeDigits = {u"%03d", u"%3d", u"%d", u"%03d"};
const NumberFormats kFourDigits = {u"%04d", u"%4d", u"%d", u"%04d"};

void PutField(WideOut& out, const NumberFormats& formats, rt_wchar_t flag, long long value) {
    const rt_wchar_t* format = flag == u'_'   ? formats.underscore
                               : flag == u'-' ? formats.dash
                               : flag == u'0' ? formats.zero
                                              : formats.normal;
    PutNumber(out, format, value);
}

// A year as century and two digits, the two having the same sign; a year
// between -99 and -1 has the century "-0".
void PutYear(WideOut& out, long long year, bool century, bool twoDigits) {
    // Division truncates towards zero, so both parts carry the year's sign: -123 gives -1 and -23,
    // written "-1" and "23". For -5 the lead is 0 and would lose the sign, hence the "-0" case,
    // which gives "-005".
    const long long lead = year / 100;
    const long long trail = year % 100;
    if (century) {
        if (lead == 0 && trail < 0) {
            PutText(out, u"-0");
        } else {
            PutNumber(out, u"%02d", lead);
        }
    }
    if (twoDigits) {
        PutNumber(out, u"%02d", trail < 0 ? -trail : trail);
    }
}

long long FullYear(const rt_tm& tm) {
    return static_cast<long long>(tm.tm_year) + 1900;
}

// The ISO 8601 week (weeks begin on Monday, week 1 holds the year's first
// Thursday) and the year it belongs to.
void IsoWeek(const rt_tm& tm, long long& isoYear, int& week) {
    // Expects tm_yday in 0 to 365 and tm_wday in 0 to 6; the loop then runs at most twice, the
    // second time for days that belong to the previous ISO year.
    long long year = FullYear(tm);
    long long yday = tm.tm_yday;
    const long long wday = tm.tm_wday;
    for (;;) {
        const long long length = DaysInYear(year);
        // The day of the year (-3 to 3) on which this ISO year begins, and
        // the one on which the next begins.
        const long long bottom = ((yday + 11 - wday) % 7) - 3;
        long long top = bottom - (length % 7);
        if (top < -3) {
            top += 7;
        }
        top += length;
        // Monday 2024-12-30 has yday 364 and bottom 0; top is -2 + 366 = 364, so the day is in
        // week 1 of 2025.
        if (yday >= top) {
            isoYear = year + 1;
            week = 1;
            return;
        }
        if (yday >= bottom) {
            isoYear = year;
            week = static_cast<int>(1 + (yday - bottom) / 7);
            return;
        }
        // Restates the day as one of the previous year. Friday 2021-01-01 has yday 0 below bottom
        // 3, so it becomes day 366 of 2020; there bottom is -2, and 1 + 368 / 7 gives week 53.
        --year;
        yday += DaysInYear(year);
    }
}

void Format(WideOut& out, const rt_wchar_t* format, const rt_tm& tm);

void PutName(WideOut& out, const char16_t* const* names, int count, int index, size_t limit) {
    // An index outside the table writes "?" instead of reading past it, and the call still
    // succeeds.
    if (index < 0 || index >= count) {
        PutText(out, u"?");
    } else {
        PutText(out, names[index], limit);
    }
}

int Hour12(const rt_tm& tm) {
    return tm.tm_hour % 12 != 0 ? tm.tm_hour % 12 : 12;
}

constexpr size_t kWholeName = static_cast<size_t>(-1);

// One conversion: a composite of other conversions, a padded number field
// (its formats and its value), or anything else (its own output).
struct Conversion {
    rt_wchar_t name;
    const rt_wchar_t* composite;
    const NumberFormats* field;
    long long (*value)(const rt_tm& tm);
    void (*put)(WideOut& out, const rt_tm& tm, rt_wchar_t flag);
};

constexpr Conversion Composite(rt_wchar_t name, const rt_wchar_t* format) {
    return Conversion{name, format, nullptr, nullptr, nullptr};
}

constexpr Conversion Field(rt_wchar_t name, const NumberFormats& formats, long long (*value)(const rt_tm&)) {
    return Conversion{name, nullptr, &formats, value, nullptr};
}

constexpr Conversion Own(rt_wchar_t name, void (*put)(WideOut&, const rt_tm&, rt_wchar_t)) {
    return Conversion{name, nullptr, nullptr, nullptr, put};
}

void PutIsoWeekYear(WideOut& out, const rt_tm& tm, bool century) {
    long long isoYear = 0;
    int week = 0;
    IsoWeek(tm, isoYear, week);
    PutYear(out, isoYear, century, true);
}

constexpr Conversion kConversions[] = {
    Own(u'A', [](WideOut& out, const rt_tm& tm,
                 rt_wchar_t) { PutName(out, kWeekdays, 7, tm.tm_wday, kWholeName); }),
    Own(u'a', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutName(out, kWeekdays, 7, tm.tm_wday, 3); }),
    Own(u'B',
        [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutName(out, kMonths, 12, tm.tm_mon, kWholeName); }),
    Own(u'b', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutName(out, kMonths, 12, tm.tm_mon, 3); }),
    Own(u'h', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutName(out, kMonths, 12, tm.tm_mon, 3); }),
    Own(u'C', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutYear(out, FullYear(tm), true, false); }),
    Composite(u'c', u"%a %b %e %T %Y"),
    Composite(u'D', u"%m/%d/%y"),
    Composite(u'x', u"%m/%d/%y"),
    Field(u'd', kTwoDigits, [](const rt_tm& tm) -> long long { return tm.tm_mday; }),
    Field(u'e', kTwoSpaced, [](const rt_tm& tm) -> long long { return tm.tm_mday; }),
    Composite(u'F', u"%Y-%m-%d"),
    Own(u'G', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutIsoWeekYear(out, tm, true); }),
    Own(u'g', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutIsoWeekYear(out, tm, false); }),
    Field(u'H', kTwoDigits, [](const rt_tm& tm) -> long long { return tm.tm_hour; }),
    Field(u'I', kTwoDigits, [](const rt_tm& tm) -> long long { return Hour12(tm); }),
    Field(u'j', kThreeDigits, [](const rt_tm& tm) { return static_cast<long long>(tm.tm_yday) + 1; }),
    Field(u'k', kTwoSpaced, [](const rt_tm& tm) -> long long { return tm.tm_hour; }),
    Field(u'l', kTwoSpaced, [](const rt_tm& tm) -> long long { return Hour12(tm); }),
    Field(u'M', kTwoDigits, [](const rt_tm& tm) -> long long { return tm.tm_min; }),
    Field(u'm', kTwoDigits, [](const rt_tm& tm) { return static_cast<long long>(tm.tm_mon) + 1; }),
    Own(u'n', [](WideOut& out, const rt_tm&, rt_wchar_t) { Put(out, u'\n'); }),
    Own(u'p',
        [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutText(out, tm.tm_hour >= 12 ? u"PM" : u"AM"); }),
    Composite(u'R', u"%H:%M"),
    Composite(u'r', u"%I:%M:%S %p"),
    Field(u'S', kTwoDigits, [](const rt_tm& tm) -> long long { return tm.tm_sec; }),
    Own(u's',
        [](WideOut& out, const rt_tm& tm, rt_wchar_t) {
            rt_tm copy = tm;
            PutNumber(out, u"%ld", RT_C(mktime)(&copy));
        }),
    Composite(u'T', u"%H:%M:%S"),
    Composite(u'X', u"%H:%M:%S"),
    Own(u't', [](WideOut& out, const rt_tm&, rt_wchar_t) { Put(out, u'\t'); }),
    Field(u'U', kTwoDigits,
          [](const rt_tm& tm) { return (static_cast<long long>(tm.tm_yday) + 7 - tm.tm_wday) / 7; }),
    Own(u'u', [](WideOut& out, const rt_tm& tm,
                 rt_wchar_t) { PutNumber(out, u"%d", tm.tm_wday == 0 ? 7 : tm.tm_wday); }),
    Field(u'V', kTwoDigits,
          [](const rt_tm& tm) -> long long {
              long long isoYear = 0;
              int week = 0;
              IsoWeek(tm, isoYear, week);
              return week;
          }),
    Composite(u'v', u"%e-%b-%Y"),
    Field(u'W', kTwoDigits,
          [](const rt_tm& tm) {
              return (static_cast<long long>(tm.tm_yday) + 7 - (tm.tm_wday != 0 ? tm.tm_wday - 1 : 6)) / 7;
          }),
    Own(u'w', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutNumber(out, u"%d", tm.tm_wday); }),
    Own(u'Y', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutYear(out, FullYear(tm), true, true); }),
    Own(u'y', [](WideOut& out, const rt_tm& tm, rt_wchar_t) { PutYear(out, FullYear(tm), false, true); }),
    // The zone's name comes from tzname, and only with a known daylight state.
    Own(u'Z',
        [](WideOut& out, const rt_tm& tm, rt_wchar_t) {
            if (tm.tm_isdst >= 0) {
                for (const char* name = RT_C(tzname)[tm.tm_isdst != 0 ? 1 : 0]; *name != '\0'; ++name) {
                    Put(out, static_cast<rt_wchar_t>(static_cast<unsigned char>(*name)));
                }
            }
        }),
    Own(u'z',
        [](WideOut& out, const rt_tm& tm, rt_wchar_t flag) {
            if (tm.tm_isdst >= 0) {
                // Seconds west of UTC, as hours and minutes east.
                long long east = -RT_C(timezone) / 60;
                Put(out, east < 0 ? u'-' : u'+');
                east = east < 0 ? -east : east;
                PutField(out, kFourDigits, flag, east / 60 * 100 + east % 60);
            }
        }),
    Composite(u'+', u"%a %b %e %H:%M:%S %Z %Y"),
};

// Answers false for a character that is no conversion: it is then written as
// it stands, without its "%".
bool Convert(WideOut& out, rt_wchar_t conversion, rt_wchar_t flag, const rt_tm& tm) {
    for (const Conversion& c : kConversions) {
        if (c.name != conversion) {
            continue;
        }
        if (c.composite != nullptr) {
            Format(out, c.composite, tm);
        } else if (c.field != nullptr) {
            PutField(out, *c.field, flag, c.value(tm));
        } else {
            c.put(out, tm, flag);
        }
        return true;
    }
    return false;
}

void Format(WideOut& out, const rt_wchar_t* format, const rt_tm& tm) {
    for (const rt_wchar_t* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            Put(out, *p);
            continue;
        }
        // Modifiers: "E" and "O" change nothing in the "C" locale; "_", "-"
        // and "0" choose the padding of a number.
        rt_wchar_t flag = 0;
        const rt_wchar_t* q = p + 1;
        // Modifiers may repeat and mix in any order; the last padding flag wins.
        while (*q == u'E' || *q == u'O' || *q == u'_' || *q == u'-' || *q == u'0') {
            if (*q == u'_' || *q == u'-' || *q == u'0') {
                flag = *q;
            }
            ++q;
        }
        if (*q == 0) {
            // A format cut after its "%" and modifiers keeps its last unit.
            Put(out, q[-1]);
            return;
        }
        // "%%" has no case of its own: Convert refuses the second "%" and it is written here as
        // plain text.
        if (!Convert(out, *q, flag, tm)) {
            Put(out, *q);
        }
        // Stops on the conversion character; the loop's own step then moves past it.
        p = q;
    }
}

}  // namespace

size_t RT_C(wcsftime)(rt_wchar_t* s, size_t max, const rt_wchar_t* format, const rt_tm* tm) {
    // These refusals answer 0 without setting an error code or touching the buffer.
    if (s == nullptr || format == nullptr || tm == nullptr || max == 0) {
        return 0;
    }
    RT_C(tzset)();
    WideOut out{s, max, 0, false};
    Format(out, format, *tm);
    // Text that fills all max units leaves no place for the terminator and also answers 0: "%H"
    // needs max 3. The buffer may then hold partial, unterminated text.
    if (out.full || out.used >= max) {
        return 0;
    }
    s[out.used] = 0;
    return out.used;
}

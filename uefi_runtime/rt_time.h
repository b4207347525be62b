#pragma once
// Calendar time of the runtime: the firmware clock read into the runtime's
// broken-down time, and conversion between it and 32-bit signed seconds since
// 1970-01-01 00:00. No time zone is known: everything is UTC.

#include <stdint.h>

#include "uefi_runtime/rt_types.h"
#include "uefi_runtime/uefi/uefi_types.h"

// Broken-down time in the runtime's own layout (not the host's struct tm).
struct rt_tm {
    int32_t tm_year;  // years since 1900
    int32_t tm_mon;   // 0 to 11
    int32_t tm_mday;  // 1 to 31
    int32_t tm_hour;
    int32_t tm_min;
    int32_t tm_sec;
    int32_t tm_wday;   // 0 is Sunday
    int32_t tm_yday;   // 0 to 365
    int32_t tm_isdst;  // -1: not known
    int32_t tm_zone;   // minutes, as the firmware reports them
    int32_t tm_reserved;
    int32_t tm_nsec;
};
static_assert(sizeof(rt_tm) == 48, "rt_tm layout");

typedef int32_t rt_time_t;

struct rt_timespec {
    int32_t tv_sec;
    int32_t tv_nsec;
};

namespace rt {

// The firmware clock as broken-down time with the firmware's zone and
// nanoseconds. Null with EINVAL for a null tm, ENOSYS when GetTime fails.
rt_tm* GetLocalTimeTm(rt_tm* tm);
// Date and time only: weekday and day of the year 0, tm_isdst -1.
void EfiTimeToTm(const EFI_TIME& time, rt_tm* tm);
// Months outside 0 to 11 move whole years; days, hours, minutes and seconds
// simply add up, out-of-range values included. Seconds beyond the 32-bit
// range wrap.
rt_time_t TmToSeconds(const rt_tm* tm);
// Null with EINVAL for a null argument or negative seconds; otherwise the
// whole tm is written.
rt_tm* SecondsToTm(const rt_time_t* seconds, rt_tm* tm);
void EfiTimeToTimespec(const EFI_TIME& time, rt_timespec* out);

}  // namespace rt

// Normalises tm and answers its seconds; -1 with EINVAL for a null tm and
// with EOVERFLOW (tm left as it was) when the time is outside the 32-bit
// range. A time before 1970 answers its negative seconds and leaves tm as it
// was.
RT_WIDE_LINKAGE rt_time_t RT_C(mktime)(rt_tm* tm) RT_WIDE_SYMBOL(mktime);

// The "C" locale's strftime in UTF-16: the units written without the
// terminator, or 0 when they and the terminator do not fit in max units.
RT_WIDE_LINKAGE size_t RT_C(wcsftime)(rt_wchar_t* s, size_t max, const rt_wchar_t* format, const rt_tm* tm)
    RT_WIDE_SYMBOL(wcsftime);

extern "C" {

// Sets tzname to "UTC" and "".
void RT_C(tzset)(void);

extern char* RT_C(tzname)[2];
// Seconds west of UTC: always 0.
extern long RT_C(timezone);

}  // extern "C"

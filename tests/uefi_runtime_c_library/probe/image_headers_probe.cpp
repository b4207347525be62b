// Compiled with VYN_IMAGE_BUILD only for its syntax: the runtime's wide
// declarations must sit next to a platform header that declares the same C
// names with its own wchar_t and mbstate_t, and each caller must reach the
// declaration of its own types.
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>

#include "uefi_runtime/rt_ctype.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_firmware_util.h"
#include "uefi_runtime/rt_format.h"
#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_time.h"
#include "uefi_runtime/rt_wchar.h"

size_t ProbeBothDeclarations(const rt_wchar_t* runtimeText, const wchar_t* platformText, rt_wchar_t* out) {
    rt_wchar_t unit = 0;
    wchar_t platformUnit = 0;
    std::mbstate_t state{};
    return RT_C(wcslen)(runtimeText) + std::wcslen(platformText) + RT_C(mbrtowc)(&unit, "a", 1, nullptr) +
           std::mbrtowc(&platformUnit, "a", 1, &state) + RT_C(towupper)(unit) +
           (RT_C(wmemcpy)(out, runtimeText, 1) != nullptr) + RT_C(strlen)("a");
}

int ProbeBothFormatters(char* narrow, rt_wchar_t* runtimeWide, wchar_t* platformWide) {
    return RT_C(snprintf)(narrow, 4, "%d", 1) + std::snprintf(narrow, 4, "%d", 2) +
           RT_C(swprintf)(runtimeWide, 4, u"%d", 3) + std::swprintf(platformWide, 4, L"%d", 4);
}

long ProbeBothTimes(rt_tm* runtimeTm, std::tm* platformTm, rt_wchar_t* runtimeWide, wchar_t* platformWide) {
    RT_C(tzset)();
    return RT_C(mktime)(runtimeTm) + std::mktime(platformTm) + RT_C(timezone) + (RT_C(tzname)[0] != nullptr) +
           static_cast<long>(RT_C(wcsftime)(runtimeWide, 4, u"%Y", runtimeTm)) +
           static_cast<long>(std::wcsftime(platformWide, 4, L"%Y", platformTm));
}

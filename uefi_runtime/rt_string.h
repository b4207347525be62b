#pragma once
// Memory and string functions of the runtime, narrow and wide. Comparisons
// look at bytes and 16-bit units as unsigned values; collation is plain
// comparison, as the one locale is "C".

#include "uefi_runtime/rt_types.h"

extern "C" {

void* RT_C(memcpy)(void* dst, const void* src, size_t n);
void* RT_C(memmove)(void* dst, const void* src, size_t n);
void* RT_C(memset)(void* dst, int c, size_t n);
int RT_C(memcmp)(const void* a, const void* b, size_t n);
void* RT_C(memchr)(const void* s, int c, size_t n);
size_t RT_C(strlen)(const char* s);
int RT_C(strcmp)(const char* a, const char* b);
int RT_C(strcoll)(const char* a, const char* b);
// Copies at most n - 1 bytes and a terminator and answers the length of src;
// n above 0 with a null dst sets EINVAL and answers 0.
size_t RT_C(strxfrm)(char* dst, const char* src, size_t n);

}  // extern "C"

// wcslen of a null pointer is 0.
RT_WIDE_LINKAGE size_t RT_C(wcslen)(const rt_wchar_t* s) RT_WIDE_SYMBOL(wcslen);
RT_WIDE_LINKAGE int RT_C(wcscmp)(const rt_wchar_t* a, const rt_wchar_t* b) RT_WIDE_SYMBOL(wcscmp);
RT_WIDE_LINKAGE int RT_C(wcscoll)(const rt_wchar_t* a, const rt_wchar_t* b) RT_WIDE_SYMBOL(wcscoll);
RT_WIDE_LINKAGE size_t RT_C(wcsxfrm)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n)
    RT_WIDE_SYMBOL(wcsxfrm);
RT_WIDE_LINKAGE rt_wchar_t* RT_C(wmemcpy)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n)
    RT_WIDE_SYMBOL(wmemcpy);
RT_WIDE_LINKAGE rt_wchar_t* RT_C(wmemmove)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n)
    RT_WIDE_SYMBOL(wmemmove);
RT_WIDE_LINKAGE rt_wchar_t* RT_C(wmemset)(rt_wchar_t* dst, rt_wchar_t wc, size_t n) RT_WIDE_SYMBOL(wmemset);
RT_WIDE_LINKAGE int RT_C(wmemcmp)(const rt_wchar_t* a, const rt_wchar_t* b, size_t n) RT_WIDE_SYMBOL(wmemcmp);
RT_WIDE_LINKAGE rt_wchar_t* RT_C(wmemchr)(const rt_wchar_t* s, rt_wchar_t wc, size_t n)
    RT_WIDE_SYMBOL(wmemchr);

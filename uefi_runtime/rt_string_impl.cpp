#include "uefi_runtime/rt_string.h"

#include "uefi_runtime/rt_errno.h"

namespace {

// A word that may alias any object, so that copying by words is no aliasing
// fault whatever the caller's types.
typedef uint64_t __attribute__((may_alias)) CopyWord;

// Below this size the word loop does not pay for its checks.
constexpr size_t kWordCopyAbove = 10;

bool WordAligned(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & (sizeof(CopyWord) - 1)) == 0;
}

RT_NO_LOOP_TO_CALL void CopyForward(unsigned char* d, const unsigned char* s, size_t n) {
    if (n > kWordCopyAbove && WordAligned(d) && WordAligned(s)) {
        for (; n >= sizeof(CopyWord); n -= sizeof(CopyWord)) {
            *reinterpret_cast<CopyWord*>(d) = *reinterpret_cast<const CopyWord*>(s);
            d += sizeof(CopyWord);
            s += sizeof(CopyWord);
        }
    }
    for (; n > 0; --n) {
        *d++ = *s++;
    }
}

template <typename Unit>
RT_NO_LOOP_TO_CALL size_t Length(const Unit* s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

// Compares as unsigned values: Unit is an unsigned type.
template <typename Unit>
int CompareStrings(const Unit* a, const Unit* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

template <typename Unit>
int CompareUnits(const Unit* a, const Unit* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        }
    }
    return 0;
}

template <typename Unit>
RT_NO_LOOP_TO_CALL size_t Transform(Unit* dst, const Unit* src, size_t n) {
    if (n > 0 && dst == nullptr) {
        RT_ERRNO = RT_EINVAL;
        return 0;
    }
    const size_t length = Length(src);
    if (n > 0) {
        size_t i = 0;
        for (; i + 1 < n && i < length; ++i) {
            dst[i] = src[i];
        }
        dst[i] = 0;
    }
    return length;
}

}  // namespace

extern "C" {

void* RT_C(memcpy)(void* dst, const void* src, size_t n) {
    CopyForward(static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), n);
    return dst;
}

RT_NO_LOOP_TO_CALL void* RT_C(memmove)(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    const uintptr_t da = reinterpret_cast<uintptr_t>(d);
    const uintptr_t sa = reinterpret_cast<uintptr_t>(s);
    if (da > sa && da - sa < n) {
        // The destination overlaps the source from above: copy from the end
        // so that no source byte is overwritten before it is read.
        while (n > 0) {
            --n;
            d[n] = s[n];
        }
    } else {
        // Forward copying is safe below the source even by words: each word
        // is read before the bytes it shares with the destination are written.
        CopyForward(d, s, n);
    }
    return dst;
}

RT_NO_LOOP_TO_CALL void* RT_C(memset)(void* dst, int c, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    for (size_t i = 0; i < n; ++i) {
        d[i] = static_cast<unsigned char>(c);
    }
    return dst;
}

int RT_C(memcmp)(const void* a, const void* b, size_t n) {
    return CompareUnits(static_cast<const unsigned char*>(a), static_cast<const unsigned char*>(b), n);
}

RT_NO_LOOP_TO_CALL void* RT_C(memchr)(const void* s, int c, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(s);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == static_cast<unsigned char>(c)) {
            return const_cast<unsigned char*>(p + i);
        }
    }
    return nullptr;
}

RT_NO_LOOP_TO_CALL size_t RT_C(strlen)(const char* s) {
    return Length(s);
}

int RT_C(strcmp)(const char* a, const char* b) {
    return CompareStrings(reinterpret_cast<const unsigned char*>(a),
                          reinterpret_cast<const unsigned char*>(b));
}

int RT_C(strcoll)(const char* a, const char* b) {
    return RT_C(strcmp)(a, b);
}

size_t RT_C(strxfrm)(char* dst, const char* src, size_t n) {
    return Transform(dst, src, n);
}

}  // extern "C"

// The wide functions take their linkage from their declarations.

RT_NO_LOOP_TO_CALL size_t RT_C(wcslen)(const rt_wchar_t* s) {
    return s == nullptr ? 0 : Length(s);
}

int RT_C(wcscmp)(const rt_wchar_t* a, const rt_wchar_t* b) {
    return CompareStrings(a, b);
}

int RT_C(wcscoll)(const rt_wchar_t* a, const rt_wchar_t* b) {
    return RT_C(wcscmp)(a, b);
}

size_t RT_C(wcsxfrm)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n) {
    return Transform(dst, src, n);
}

rt_wchar_t* RT_C(wmemcpy)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n) {
    RT_C(memcpy)(dst, src, n * sizeof(rt_wchar_t));
    return dst;
}

rt_wchar_t* RT_C(wmemmove)(rt_wchar_t* dst, const rt_wchar_t* src, size_t n) {
    RT_C(memmove)(dst, src, n * sizeof(rt_wchar_t));
    return dst;
}

RT_NO_LOOP_TO_CALL rt_wchar_t* RT_C(wmemset)(rt_wchar_t* dst, rt_wchar_t wc, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = wc;
    }
    return dst;
}

int RT_C(wmemcmp)(const rt_wchar_t* a, const rt_wchar_t* b, size_t n) {
    return CompareUnits(a, b, n);
}

RT_NO_LOOP_TO_CALL rt_wchar_t* RT_C(wmemchr)(const rt_wchar_t* s, rt_wchar_t wc, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == wc) {
            return const_cast<rt_wchar_t*>(s + i);
        }
    }
    return nullptr;
}

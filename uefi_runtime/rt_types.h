#pragma once
// Types shared by the runtime's C functions. They carry an "rt_" prefix in
// every build: type names take no part in linking, and the prefix keeps them
// apart from whatever a platform header may declare in the same program.

#include <stddef.h>
#include <stdint.h>

#include "uefi_runtime/rt_name.h"

// The runtime's wide character is one UTF-16 unit everywhere, never the host's
// 32-bit wchar_t.
typedef char16_t rt_wchar_t;

// Holds every 16-bit unit and, apart from them, the end-of-input value.
typedef unsigned int rt_wint_t;
#define RT_WEOF (static_cast<rt_wint_t>(0xFFFFFFFFu))
#define RT_EOF (-1)

// A wide character class as answered by wctype; 0 is "no class".
typedef unsigned long rt_wctype_t;

// Every conversion of the runtime is stateless: the state is never looked at.
typedef struct {
    unsigned int unused;
} rt_mbstate_t;

// The functions that take the runtime's wide or state types. In the image a
// platform header may declare the same C names with its own wchar_t and
// mbstate_t, and two C declarations of one name must agree. There they are
// declared with C++ linkage instead, an overload the callers' char16_t
// arguments select, bound to the C symbol by name; on the host they are plain
// C functions under the prefix. Their definitions take the linkage from these
// declarations and carry no linkage of their own.
#if defined(VYN_IMAGE_BUILD)
#define RT_WIDE_LINKAGE
#define RT_WIDE_SYMBOL(name) __asm__(#name)
#else
#define RT_WIDE_LINKAGE extern "C"
#define RT_WIDE_SYMBOL(name)
#endif

// Marks the functions that copy, fill or scan memory byte by byte: the
// optimiser must not turn their loops into calls to memcpy or memset, which in
// the image are these very functions.
// The image is built by g++ only; a clang host build (the fuzz targets) calls
// the runtime's functions under prefixed names, where such a call is harmless.
#if defined(__clang__)
#define RT_NO_LOOP_TO_CALL
#else
#define RT_NO_LOOP_TO_CALL __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif

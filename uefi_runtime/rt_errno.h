#pragma once
// The runtime's error numbers and its one error location. The numbers follow
// the platform numbering that the error texts are written for.

#include "uefi_runtime/rt_types.h"

#define RT_ENOENT 2
#define RT_EIO 5
#define RT_EBADF 9
#define RT_ENOMEM 12
#define RT_EEXIST 17
#define RT_EINVAL 22
#define RT_EMFILE 24
#define RT_ENOTTY 25
#define RT_ERANGE 34
#define RT_ENOSYS 78
#define RT_EOVERFLOW 84
#define RT_EILSEQ 85

extern "C" {

// The address of the runtime's error number: a plain global int. The standard
// library reaches it under this name in the image.
int* RT_C(__errno_location)(void);

}  // extern "C"

// The runtime's error number as an lvalue.
#define RT_ERRNO (*RT_C(__errno_location)())

extern "C" {

// Writes the text of n with its terminator and answers 0; answers ERANGE and
// writes nothing when the text and its terminator do not fit in size bytes.
// Numbers without a text read "Unknown error: " and the number.
int RT_C(strerror_r)(int n, char* buffer, size_t size);

// The text of n in a buffer of the runtime, valid until the next call.
char* RT_C(strerror)(int n);

}  // extern "C"

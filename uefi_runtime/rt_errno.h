#pragma once
// The runtime's error numbers and its one error location. The numbers follow
// the platform numbering that the error texts are written for.

#include "uefi_runtime/rt_types.h"

#define RT_ENOENT 2
#define RT_EIO 5
#define RT_EBADF 9
#define RT_ENOMEM 12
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

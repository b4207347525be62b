#include "uefi_runtime/rt_errno.h"

namespace {

// One thread runs the whole module, so one plain int serves every caller.
int g_errno = 0;

}  // namespace

extern "C" int* RT_C(__errno_location)(void) {
    return &g_errno;
}

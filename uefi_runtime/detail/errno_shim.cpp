/*
 * Holds the runtime's errno as one integer, handed out by reference.
 */
#include "uefi_runtime/detail/errno_shim.h"

namespace rt::detail {
namespace {
int gErrnoValue = 0;
}
int& ErrnoRef() {
    return gErrnoValue;
}
}  // namespace rt::detail

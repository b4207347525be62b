#pragma once
// Stand-in for the runtime's errno until the C-function headers arrive; the
// memory and exit code set errno only through these two names.

namespace rt::detail {
constexpr int kErrnoNoMemory = 12;
constexpr int kErrnoInvalid = 22;
int& ErrnoRef();
}  // namespace rt::detail

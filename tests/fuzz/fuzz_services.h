#pragma once
// The end-of-input checks of the targets that run the module's objects over
// the host's doubles: every block and reference back.

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/host_services.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

inline void CheckBalanced(const doubles::CountingAllocator& allocator) {
    FUZZ_CHECK(allocator.outstanding_blocks() == 0);
    FUZZ_CHECK(allocator.references() == 0);
    FUZZ_CHECK(allocator.bad_frees() == 0 && allocator.release_underflows() == 0);
}

inline void CheckBalanced(const doubles::HostServices& services) {
    CheckBalanced(services.allocator);
    FUZZ_CHECK(services.tracer.references() == 0 && services.tracer.release_underflows() == 0);
    FUZZ_CHECK(services.locator.references() == 0 && services.locator.release_underflows() == 0);
}

}  // namespace fuzz

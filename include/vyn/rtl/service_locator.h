#pragma once
// The service locator: how an object reaches the host's services (allocator,
// tracer, service registry) and any interface a layer in front of the host
// chooses to serve itself.

#include <cstdint>

#include "vyn/rtl/object.h"

namespace vyn {

struct IServiceLocator : IObject {
    static constexpr iid_t IID = 0x84b5bc07;
    // On success *out holds the interface with one reference for the caller.
    // The module always passes 0 as the parameter; other values belong to the
    // host.
    virtual result_t VYN_CALL GetInterface(iid_t iid, std::uint64_t parameter, void** out) = 0;
};

}  // namespace vyn

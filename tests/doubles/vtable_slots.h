#pragma once
// Calls an interface operation by its slot index in the interface's table, the
// way a peer built by another compiler reaches it. A test that calls each
// operation by index pins the interface's slot order.

#include <cstddef>

#include "vyn/rtl/config.h"

namespace doubles {

template <class Result, class Interface, class... Args>
Result CallSlot(Interface* object, std::size_t slot, Args... args) {
    using Operation = Result(VYN_CALL*)(void*, Args...);
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}

}  // namespace doubles

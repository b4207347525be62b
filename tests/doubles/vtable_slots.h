#pragma once
// Calls an interface operation by its slot index in the interface's table, the
// way a peer built by another compiler reaches it. A test that calls each
// operation by index pins the interface's slot order.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vyn/rtl/config.h"

namespace doubles {

template <class Result, class Interface, class... Args>
Result CallSlot(Interface* object, std::size_t slot, Args... args) {
    using Operation = Result(VYN_CALL*)(void*, Args...);
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}

// The slot an interface operation is declared in, read from a pointer to the
// member: under the host compiler's C++ ABI a pointer to a virtual member holds
// one plus the operation's byte offset in the table. Meant for interfaces
// that nothing implements yet, where no call can reach the operation.
// Answers SIZE_MAX for a member that is not virtual.
template <class Interface, class Operation>
std::size_t SlotOf(Operation Interface::*operation) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(operation) == sizeof(Representation), "a pointer to a member function");
    Representation representation;
    std::memcpy(&representation, &operation, sizeof(representation));
    if ((representation.pointer & 1u) == 0 || representation.adjustment != 0) {
        return SIZE_MAX;
    }
    return (representation.pointer - 1) / sizeof(void*);
}

}  // namespace doubles

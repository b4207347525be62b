#pragma once
// The object operations of a double that the test owns, counted by
// TestOwnedCount. Ids 0 and Interface::IID answer the double with a
// reference; others answer vyn::eInterfaceNotSupported and clear the out
// pointer.

#include <cstdint>

#include "tests/doubles/test_owned_count.h"
#include "vyn/rtl/object.h"

namespace doubles {

template <class Interface>
class TestOwnedObject : public Interface, public TestOwnedCount {
public:
    std::uint32_t VYN_CALL AddRef() override { return CountAddRef(); }
    std::uint32_t VYN_CALL Release() override { return CountRelease(); }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        if (iid == 0 || iid == Interface::IID) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return vyn::sOk;
        }
        *out = nullptr;
        return vyn::eInterfaceNotSupported;
    }
};

}  // namespace doubles

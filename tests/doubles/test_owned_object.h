#pragma once
// The object operations of a double that the test owns (usually on its
// stack): the count starts at 0 and counts only the references the code under
// test takes, so a balanced run ends at 0; a Release at 0 is recorded, never a
// destruction. Ids 0 and Interface::IID answer the double with a reference;
// others answer vyn::eInterfaceNotSupported and clear the out pointer.

#include <cstddef>
#include <cstdint>

#include "vyn/rtl/object.h"

namespace doubles {

template <class Interface>
class TestOwnedObject : public Interface {
public:
    std::uint32_t VYN_CALL AddRef() override { return ++m_references; }
    std::uint32_t VYN_CALL Release() override {
        if (m_references == 0) {
            ++m_releaseUnderflows;
            return 0;
        }
        return --m_references;
    }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        if (iid == 0 || iid == Interface::IID) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return vyn::sOk;
        }
        *out = nullptr;
        return vyn::eInterfaceNotSupported;
    }

    std::uint32_t references() const { return m_references; }
    // Releases that found the count already at 0.
    std::size_t release_underflows() const { return m_releaseUnderflows; }

private:
    std::uint32_t m_references = 0;
    std::size_t m_releaseUnderflows = 0;
};

}  // namespace doubles

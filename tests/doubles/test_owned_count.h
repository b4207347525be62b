#pragma once
// The reference count of every hand-written double. A double is owned by the
// test (on its stack or in a fixture): its count starts at 0 and counts only
// the references the code under test takes, so a balanced run ends at 0. A
// Release at 0 is counted as an underflow, never a destruction: the test then
// sees the code give back a reference it never took.

#include <cstddef>
#include <cstdint>

namespace doubles {

class TestOwnedCount {
public:
    std::uint32_t references() const { return m_references; }
    // Releases that found the count already at 0.
    std::size_t release_underflows() const { return m_releaseUnderflows; }

protected:
    TestOwnedCount() = default;
    ~TestOwnedCount() = default;

    // AddRef: the new count.
    std::uint32_t CountAddRef() { return ++m_references; }
    // Release: the new count; at 0 it stays 0 and the underflow is counted.
    std::uint32_t CountRelease() {
        if (m_references == 0) {
            ++m_releaseUnderflows;
            return 0;
        }
        return --m_references;
    }

private:
    std::uint32_t m_references = 0;
    std::size_t m_releaseUnderflows = 0;
};

}  // namespace doubles

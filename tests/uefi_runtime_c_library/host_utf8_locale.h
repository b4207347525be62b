#pragma once
// A fixture for the tests that hold the runtime next to the host C library:
// each test runs in the host's UTF-8 "C" locale, for its own thread only.
#include <gtest/gtest.h>

#include <clocale>

namespace vyn::test {

class HostUtf8Locale : public ::testing::Test {
protected:
    void SetUp() override {
        m_utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        ASSERT_NE(m_utf8, static_cast<locale_t>(0)) << "the host lacks the C.UTF-8 locale";
        m_previous = uselocale(m_utf8);
    }
    void TearDown() override {
        if (m_utf8 != static_cast<locale_t>(0)) {
            uselocale(m_previous);
            freelocale(m_utf8);
        }
    }

private:
    locale_t m_utf8 = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
};

}  // namespace vyn::test

/*
 * Pins down how a 32-bit result code splits: the top bit alone decides success, and the 15 bits
 * below it give the facility.
 */
#include "vyn/rtl/result_code.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultCode, SuccessIsNotNegativeAsSigned32) {
    struct Row {
        vyn::result_t code;
        bool succeeded;
    };
    // 0x7fffffff and 0x80000000 sit on either side of the sign change.
    const Row rows[] = {
        {vyn::sOk, true},          {vyn::sFalse, true}, {0x7fffffff, true},
        {vyn::eUnexpected, false}, {0x80000000, false}, {0xffffffff, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VYN_SUCCEEDED(row.code), row.succeeded) << std::hex << row.code;
    }
}

TEST(ResultCode, FacilityIsBits16To30) {
    EXPECT_EQ(vyn::Facility(vyn::ePlatformFileNotFound), 1u);
    EXPECT_EQ(vyn::Facility(0x00010100), 1u);
    EXPECT_EQ(vyn::Facility(vyn::eOutOfMemory), 0u);
    EXPECT_EQ(vyn::Facility(0x00020000), 2u);
}

}  // namespace

#include "uefi_runtime/rt_firmware_util.h"

#include <gtest/gtest.h>

namespace {

TEST(RtGuidEquals, ComparesAllSixteenBytes) {
    const unsigned char guid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
    unsigned char copy[17];
    std::copy(guid, guid + 16, copy);
    copy[16] = 0x5A;  // a byte beyond the identifier does not count
    EXPECT_TRUE(RT_C(GuidEquals)(guid, copy));
    for (size_t i = 0; i < 16; ++i) {
        unsigned char other[16];
        std::copy(guid, guid + 16, other);
        other[i] ^= 0x80;
        EXPECT_FALSE(RT_C(GuidEquals)(guid, other)) << i;
    }
    EXPECT_FALSE(RT_C(GuidEquals)(nullptr, guid));
    EXPECT_FALSE(RT_C(GuidEquals)(guid, nullptr));
    EXPECT_FALSE(RT_C(GuidEquals)(nullptr, nullptr));
}

TEST(RtDivideU64ByU32, QuotientAndRemainder) {
    struct Row {
        uint64_t dividend;
        uint32_t divisor;
        uint64_t quotient;
        uint32_t remainder;
    };
    const Row rows[] = {
        {0, 7, 0, 0},
        {100, 7, 14, 2},
        {0xFFFFFFFFFFFFFFFFull, 1, 0xFFFFFFFFFFFFFFFFull, 0},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0x100000001ull, 0},
        {0xFFFFFFFFFFFFFFFFull, 10, 1844674407370955161ull, 5},
        {0x123456789ABCDEFull, 0x10000u, 0x123456789ABull, 0xCDEFu},
    };
    for (const Row& row : rows) {
        uint32_t remainder = 0xDEADBEEF;
        EXPECT_EQ(RT_C(DivideU64ByU32)(row.dividend, row.divisor, &remainder), row.quotient) << row.dividend;
        EXPECT_EQ(remainder, row.remainder) << row.dividend;
        EXPECT_EQ(RT_C(DivideU64ByU32)(row.dividend, row.divisor, nullptr), row.quotient);
    }
}

TEST(RtByteSwap, SixteenAndThirtyTwoBits) {
    EXPECT_EQ(RT_C(ByteSwap16)(0x1234), 0x3412);
    EXPECT_EQ(RT_C(ByteSwap16)(0xFF00), 0x00FF);
    EXPECT_EQ(RT_C(ByteSwap32)(0x12345678u), 0x78563412u);
    EXPECT_EQ(RT_C(ByteSwap32)(0xFF000080u), 0x800000FFu);
}

}  // namespace

/*
 * Checks malloc, calloc, realloc and free against a simulated firmware pool. A test judges a call
 * by its answer, by errno (12 when memory runs out, 22 for a refused pointer) and by the pool's
 * own counters, which show whether the firmware was reached. Pool failures are planned with
 * FailPoolAllocations before the call that should meet them. The fixture clears errno first and
 * demands an empty leak report last, so a test has to free what it allocates.
 */
#include "uefi_runtime/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/rt_errno.h"

namespace {

using vyn::test::SimFirmware;

int& Errno() {
    return RT_ERRNO;
}

// gtest builds a new fixture for each test, so the counters of fw start from zero and the absolute
// counts below hold.
class Memory : public ::testing::Test {
protected:
    void SetUp() override { Errno() = 0; }
    void TearDown() override { EXPECT_EQ(fw.LeakReport(), ""); }
    SimFirmware fw;
};

TEST_F(Memory, BlocksAre64ByteAlignedWithOnePoolAllocationOfLoaderData) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{24}, std::size_t{63}, std::size_t{4096}}) {
        const std::size_t before = fw.PoolAllocations();
        void* block = RT_C(malloc)(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << size;
        EXPECT_EQ(fw.PoolAllocations(), before + 1) << size;
        EXPECT_EQ(fw.LastPoolType(), EfiLoaderData);
        // The whole block lies inside the pool allocation behind it.
        std::memset(block, 0x11, size);
        RT_C(free)(block);
    }
    EXPECT_EQ(fw.LivePoolBlocks(), 0u);
}

TEST_F(Memory, ZeroSizedBlocksAreDistinct) {
    void* a = RT_C(malloc)(0);
    void* b = RT_C(malloc)(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    RT_C(free)(a);
    RT_C(free)(b);
}

TEST_F(Memory, ExhaustedPoolAndOverflowingSizesAnswerNullWithNoMemory) {
    fw.FailPoolAllocations(0);
    EXPECT_EQ(RT_C(malloc)(16), nullptr);
    EXPECT_EQ(Errno(), 12);

    Errno() = 0;
    // Only 32 bytes are left below SIZE_MAX, so any larger room added for bookkeeping or alignment
    // would wrap to a small size.
    EXPECT_EQ(RT_C(malloc)(SIZE_MAX - 0x20), nullptr);
    EXPECT_EQ(Errno(), 12);

    Errno() = 0;
    // (2^63 - 1) * 4 needs more than 64 bits, so the product has to be checked before it is used
    // as a size.
    EXPECT_EQ(RT_C(calloc)(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(Errno(), 12);
    EXPECT_EQ(fw.PoolAllocations(), 0u);
}

TEST_F(Memory, FreeOfNullDoesNothingAndLeavesErrnoAlone) {
    Errno() = 77;
    RT_C(free)(nullptr);
    EXPECT_EQ(Errno(), 77);
    EXPECT_EQ(fw.PoolFrees(), 0u);
}

TEST_F(Memory, ForeignPointersAreRefusedWithInvalidArgument) {
    char* block = static_cast<char*>(RT_C(malloc)(128));
    ASSERT_NE(block, nullptr);
    struct Row {
        const char* what;
        void* pointer;
    };
    // block + 64 has the alignment of a real block, so alignment alone cannot expose it; block + 1
    // fails even that.
    const Row rows[] = {
        {"inside a block", block + 64},
        {"one byte in", block + 1},
    };
    for (const Row& row : rows) {
        Errno() = 0;
        RT_C(free)(row.pointer);
        EXPECT_EQ(Errno(), 22) << row.what;
        Errno() = 0;
        EXPECT_EQ(RT_C(realloc)(row.pointer, 4096), nullptr) << row.what;
        EXPECT_EQ(Errno(), 22) << row.what;
    }
    EXPECT_EQ(fw.PoolFrees(), 0u);
    EXPECT_EQ(fw.LivePoolBlocks(), 1u);
    RT_C(free)(block);
}

TEST_F(Memory, SecondFreeOfABlockIsRefusedAndLeavesThePoolAlone) {
    void* block = RT_C(malloc)(40);
    ASSERT_NE(block, nullptr);
    RT_C(free)(block);
    ASSERT_EQ(fw.PoolFrees(), 1u);

    Errno() = 0;
    RT_C(free)(block);
    EXPECT_EQ(Errno(), 22);
    // The refusal has to come from the runtime: a second release handed on would raise one of
    // these two counters.
    EXPECT_EQ(fw.PoolFrees(), 1u);
    EXPECT_EQ(fw.BadPoolFrees(), 0u);

    Errno() = 0;
    EXPECT_EQ(RT_C(realloc)(block, 100), nullptr);
    EXPECT_EQ(Errno(), 22);
    EXPECT_EQ(fw.BadPoolFrees(), 0u);
}

TEST_F(Memory, ReallocKeepsTheBlockUnlessItGrows) {
    unsigned char* block = static_cast<unsigned char*>(RT_C(malloc)(10));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; ++i) {
        block[i] = static_cast<unsigned char>(i + 1);
    }
    EXPECT_EQ(RT_C(realloc)(block, 10), block);
    EXPECT_EQ(RT_C(realloc)(block, 3), block);
    EXPECT_EQ(fw.PoolAllocations(), 1u);

    // The recorded size stays 10 after the shrink request, so growing copies 10.
    unsigned char* grown = static_cast<unsigned char*>(RT_C(realloc)(block, 500));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, block);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(grown[i], i + 1) << i;
    }
    // Beyond the first ten bytes nothing was copied: fresh pool fill remains.
    EXPECT_EQ(grown[10], 0xA5);
    EXPECT_EQ(fw.LivePoolBlocks(), 1u);
    RT_C(free)(grown);
}

TEST_F(Memory, FailedGrowthLeavesTheOldBlockUsable) {
    char* block = static_cast<char*>(RT_C(malloc)(8));
    ASSERT_NE(block, nullptr);
    // Eight bytes include the terminating zero, which the string comparison after the failed
    // growth needs.
    std::memcpy(block, "abcdefg", 8);
    fw.FailPoolAllocations(0);
    Errno() = 0;
    EXPECT_EQ(RT_C(realloc)(block, 64), nullptr);
    EXPECT_EQ(Errno(), 12);
    EXPECT_STREQ(block, "abcdefg");
    RT_C(free)(block);
}

TEST_F(Memory, ReallocOfNullAllocatesAndToZeroFrees) {
    void* block = RT_C(realloc)(nullptr, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(fw.LivePoolBlocks(), 1u);
    // This null means the block was freed, not that memory ran out, so nothing is left to free
    // here.
    EXPECT_EQ(RT_C(realloc)(block, 0), nullptr);
    EXPECT_EQ(fw.LivePoolBlocks(), 0u);
}

TEST_F(Memory, CallocZeroesWhatThePoolLeftBehind) {
    unsigned char* block = static_cast<unsigned char*>(RT_C(calloc)(25, 4));
    ASSERT_NE(block, nullptr);
    // 25 * 4 = 100 bytes. New pool memory is filled with 0xA5 here, so the zeros have to come from
    // calloc.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    RT_C(free)(block);
}

}  // namespace

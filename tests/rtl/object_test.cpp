#include "vyn/rtl/object.h"

#include <cstddef>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/vtable_slots.h"

namespace {

// A host's allocator reaches the module as a bare table: Alloc in slot 3, the
// host's own operation in slot 4, Free in slot 5.
TEST(AllocatorInterface, OperationsSitInSlotsThreeToFive) {
    doubles::CountingAllocator allocator;
    vyn::IAllocator* table = &allocator;
    void* block = doubles::CallSlot<void*>(table, 3, std::size_t{24});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocator.block_size(block), 24u);
    EXPECT_EQ(doubles::CallSlot<void*>(table, 4, block, std::size_t{48}), nullptr);
    EXPECT_EQ(allocator.reserved_calls(), 1u);
    doubles::CallSlot<void>(table, 5, block);
    EXPECT_EQ(allocator.frees(), 1u);
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
}

}  // namespace

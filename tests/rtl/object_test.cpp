#include "vyn/rtl/object.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/recording_tracer.h"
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

// A host's tracer, the same way: GetRecordBuffer in slot 3, CommitRecord in
// slot 4.
TEST(TracerInterface, OperationsSitInSlotsThreeAndFour) {
    doubles::RecordingTracer tracer;
    vyn::ITracer* table = &tracer;
    char* buffer = nullptr;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(table, 3, std::uint32_t{vyn::kTraceWarning}, &buffer,
                                               std::size_t{16}),
              vyn::sOk);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "slot", 4);
    doubles::CallSlot<vyn::result_t>(table, 4, buffer, std::size_t{4});
    ASSERT_EQ(tracer.records().size(), 1u);
    EXPECT_EQ(tracer.records()[0].level, vyn::kTraceWarning);
    EXPECT_EQ(tracer.records()[0].text, "slot");
    EXPECT_EQ(tracer.open_records(), 0u);
}

}  // namespace

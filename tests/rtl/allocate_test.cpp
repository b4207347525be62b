/*
 * Checks vyn::Allocate and vyn::Deallocate with and without an allocator, then the
 * CountingAllocator double itself. A block goes back through the same allocator argument it came
 * from, and the double's counters show which path was taken and whether it balanced. A refused
 * request surfaces as std::bad_alloc from vyn::Allocate, whereas the double's own Alloc just
 * returns null.
 */
#include "vyn/rtl/allocate.h"

#include <gtest/gtest.h>

#include <new>

#include "tests/doubles/counting_allocator.h"

namespace {

TEST(Allocate, GoesThroughTheAllocatorOrTheCHeap) {
    doubles::CountingAllocator alloc;
    void* block = vyn::Allocate(&alloc, 24);
    EXPECT_TRUE(alloc.owns(block));
    EXPECT_EQ(alloc.outstanding_bytes(), 24u);
    vyn::Deallocate(&alloc, block);
    EXPECT_EQ(alloc.outstanding_blocks(), 0u);
    EXPECT_EQ(alloc.frees(), 1u);

    void* heap = vyn::Allocate(nullptr, 24);
    ASSERT_NE(heap, nullptr);
    vyn::Deallocate(nullptr, heap);
    // Still 1 from the first block: a null allocator argument must leave the double untouched.
    EXPECT_EQ(alloc.alloc_calls(), 1u);
}

TEST(Allocate, NullAnswerThrowsBadAlloc) {
    doubles::CountingAllocator alloc;
    alloc.FailAllAllocations();
    EXPECT_THROW(vyn::Allocate(&alloc, 8), std::bad_alloc);
    EXPECT_EQ(alloc.failed_allocs(), 1u);
}

// The double is every later test's allocator: its injection and books must
// be exact.
TEST(CountingAllocator, FailsExactlyTheNthAllocationFromNow) {
    doubles::CountingAllocator alloc;
    void* before = alloc.Alloc(1);
    alloc.FailNthAllocation(2);
    void* first = alloc.Alloc(2);
    void* second = alloc.Alloc(3);
    void* third = alloc.Alloc(4);
    EXPECT_NE(before, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(alloc.requested_sizes(), (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(alloc.outstanding_blocks(), 3u);
    // The refused request for 3 bytes appears in requested_sizes but not here: 1 + 2 + 4 = 7 bytes
    // in three blocks.
    EXPECT_EQ(alloc.outstanding_bytes(), 7u);
    alloc.FailAllAllocations();
    EXPECT_EQ(alloc.Alloc(1), nullptr);
    alloc.StopFailing();
    void* after = alloc.Alloc(1);
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(alloc.failed_allocs(), 2u);
    for (void* block : {before, first, third, after}) {
        alloc.Free(block);
    }
    EXPECT_EQ(alloc.outstanding_bytes(), 0u);
}

TEST(CountingAllocator, RecordsBadFreesAndReferenceImbalance) {
    doubles::CountingAllocator alloc;
    void* block = alloc.Alloc(8);
    int notFromHere = 0;
    alloc.Free(block);
    alloc.Free(block);
    alloc.Free(&notFromHere);
    alloc.Free(nullptr);
    // The repeated free and the foreign address make two bad frees. Null has its own counter, and
    // frees() counts all four calls.
    EXPECT_EQ(alloc.bad_frees(), 2u);
    EXPECT_EQ(alloc.null_frees(), 1u);
    EXPECT_EQ(alloc.frees(), 4u);

    EXPECT_EQ(alloc.AddRef(), 1u);
    EXPECT_EQ(alloc.Release(), 0u);
    // At zero the count stays at zero instead of wrapping, and the extra call is recorded as an
    // underflow.
    EXPECT_EQ(alloc.Release(), 0u);
    EXPECT_EQ(alloc.release_underflows(), 1u);
}

TEST(CountingAllocator, AnswersItsOwnInterfacesOnly) {
    doubles::CountingAllocator alloc;
    const vyn::iid_t own[] = {0, vyn::IAllocator::IID};
    for (vyn::iid_t iid : own) {
        void* out = nullptr;
        EXPECT_EQ(alloc.QueryInterface(iid, &out), vyn::sOk);
        EXPECT_EQ(out, static_cast<vyn::IAllocator*>(&alloc));
        alloc.Release();
    }
    // Starts out non-null so that the refused query visibly has to clear it.
    void* out = &alloc;
    EXPECT_EQ(alloc.QueryInterface(0x12345678, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(alloc.references(), 0u);
}

}  // namespace

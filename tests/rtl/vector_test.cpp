/*
 * Pins down how vyn::vector_t grows, fails and gives memory back, by comparing sizes, capacities,
 * block pointers and event orders after single operations. Three kinds of probe are used: plain
 * integers for sizes and values, Tracked for the order of copies and destructions, and a counting
 * allocator for blocks and references. Tracked keeps its log and its failure countdown in statics
 * shared by its instances, so a test first builds its vector, then clears the log, then arms the
 * countdown, and only then runs the step it measures. The last tests store strings with allocators
 * of their own and check that growth hands their heap blocks over instead of allocating again.
 */
#include "vyn/rtl/vector.h"

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "vyn/rtl/basic_string.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An element that logs its copies and destructions and can be told to fail
// its n-th copy, so the order of building and releasing is visible.
struct Tracked {
    // Static because the copies of interest are made inside the vector, which knows nothing of a
    // log. Entries from a test's setup stay in it until Reset, so a Reset has to come before the
    // measured step.
    static std::vector<std::string> log;
    // The number of copies that still succeed. It stops at 0 and stays there, so after the first
    // failure each further copy fails too until the value is set again. With 2, two copies pass
    // and the third one throws.
    static int copiesBeforeFailure;  // -1: never fail

    explicit Tracked(int id) : id(id) {}
    // A copy that throws was never completed, so its destructor does not run: a "fail 3" entry has
    // no matching "destroy 3". The declared copy constructor also suppresses the implicit move
    // constructor, so moving a Tracked falls back to this one and shows up as "copy".
    Tracked(const Tracked& other) : id(other.id) {
        if (copiesBeforeFailure == 0) {
            log.push_back("fail " + std::to_string(id));
            throw std::runtime_error("copy failed");
        }
        if (copiesBeforeFailure > 0) {
            --copiesBeforeFailure;
        }
        log.push_back("copy " + std::to_string(id));
    }
    // With assignment deleted, a vector operation that assigned elements instead of constructing
    // them would not compile for Tracked.
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { log.push_back("destroy " + std::to_string(id)); }

    int id;
};
std::vector<std::string> Tracked::log;
int Tracked::copiesBeforeFailure = -1;

class VectorOfRecords : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // A countdown left at 0 would make copies throw in whatever uses Tracked next. The log can
    // stay, because SetUp clears it.
    void TearDown() override { Tracked::copiesBeforeFailure = -1; }

    static void Reset() {
        Tracked::log.clear();
        Tracked::copiesBeforeFailure = -1;
    }

    // A vector holding the given ids with exactly that capacity.
    static void Fill(vyn::vector_t<Tracked>& v, std::initializer_list<int> ids) {
        // Reserving first keeps the pushes below from growing the block, so the capacity ends at
        // the number of ids. A vector that already has more room keeps it, since reserve does not
        // shrink.
        v.reserve(ids.size());
        for (int id : ids) {
            v.push_back(Tracked(id));
        }
        // Each push above logs a copy and the destruction of its temporary; dropping them here
        // lets a test compare the whole log with its own step alone.
        Reset();
    }

    // Walks the elements by reference. A loop by value would add entries to the log, and would
    // throw in the tests that call this while the countdown still stands at 0.
    static std::vector<int> Ids(const vyn::vector_t<Tracked>& v) {
        std::vector<int> ids;
        for (const Tracked& t : v) {
            ids.push_back(t.id);
        }
        return ids;
    }
};

using Log = std::vector<std::string>;

TEST(Vector, ConstructWithZeroHasNoBlock) {
    vyn::vector_t<int> v(nullptr, 0);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.end(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.empty());
}

TEST(Vector, ConstructReservesExactly) {
    vyn::vector_t<int> v(nullptr, 5);
    EXPECT_NE(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 5u);
}

// Capacity after one append to a vector of the given size and capacity.
TEST(Vector, GrowsToTheLargerOfTwiceTheSizeAndTheNeed) {
    struct Row {
        std::size_t size, capacity, added, expectedCapacity;
    };
    // The new capacity is max(2 * size, size + added), and only when the need exceeds the old
    // capacity. {4, 4, 3, 8}: the need is 7, twice the size is 8, so 8. {4, 4, 10, 14}: the need
    // of 14 wins. {4, 8, 5, 9} shows that the size is doubled and not the capacity, which would
    // give 16.
    const Row rows[] = {
        {0, 0, 1, 1}, {0, 0, 5, 5}, {1, 1, 1, 2}, {4, 4, 3, 8},   {4, 4, 10, 14},
        {4, 8, 3, 8}, {4, 8, 4, 8}, {4, 8, 5, 9}, {2, 10, 9, 11}, {3, 3, 1, 6},
    };
    for (const Row& row : rows) {
        vyn::vector_t<std::uint32_t> v(nullptr, row.capacity);
        v.append(row.size, 7);
        // The first append must fit the reserved block; otherwise the growth checked below would
        // start from another capacity than the row states.
        ASSERT_EQ(v.capacity(), row.capacity);
        const std::uint32_t* before = v.data();
        v.append(row.added, 9);
        SCOPED_TRACE(testing::Message()
                     << "size " << row.size << " cap " << row.capacity << " +" << row.added);
        EXPECT_EQ(v.capacity(), row.expectedCapacity);
        EXPECT_EQ(v.size(), row.size + row.added);
        if (row.size + row.added <= row.capacity) {
            EXPECT_EQ(v.data(), before) << "the fast path must not reallocate";
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i], i < row.size ? 7u : 9u) << "index " << i;
        }
    }
}

TEST(Vector, SingleAppendsDoubleTheCapacity) {
    vyn::vector_t<std::uint64_t> v;
    std::vector<std::size_t> capacities;
    for (std::uint64_t i = 0; i < 9; ++i) {
        v.push_back(i);
        capacities.push_back(v.capacity());
    }
    // Pushes that find the vector full happen at sizes 0, 1, 2, 4 and 8 and give 1, 2, 4, 8 and
    // 16. At size 0 doubling gives 0, so the need of 1 decides.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (std::uint64_t i = 0; i < 9; ++i) {
        EXPECT_EQ(v[i], i);
    }
}

TEST(Vector, ReserveGivesExactlyTheCountAndNeverShrinks) {
    vyn::vector_t<std::uint16_t> v(nullptr, 4);
    v.append(3, 0xbeef);
    const std::uint16_t* block = v.data();
    // Requests below and equal to the capacity are both no-ops, which the unchanged block pointer
    // shows. The later request for 11 gives 11, with no rounding up.
    v.reserve(2);
    v.reserve(4);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 4u);
    v.reserve(11);
    EXPECT_EQ(v.capacity(), 11u);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 0xbeef);
    EXPECT_EQ(v[2], 0xbeef);
}

TEST(Vector, LengthErrorsCarryTheirTexts) {
    using V = vyn::vector_t<std::uint64_t>;
    const std::size_t max = V::max_size();
    // The limit is the largest count whose size in bytes still fits 64 bits: (2^64 - 1) / 8 is
    // 2^61 - 1 elements of eight bytes.
    EXPECT_EQ(max, ~std::uint64_t{0} / 8);
    struct Row {
        const char* what;
        void (*run)(std::size_t max);
    };
    // The lambdas capture nothing, so they convert to plain function pointers; that is why the
    // limit reaches them as a parameter.
    const Row rows[] = {
        {"construct", [](std::size_t m) { V v(nullptr, m + 1); }},
        {"vector::append", [](std::size_t m) { V().append(m + 1, 0); }},
        // Within max_size but not on top of the elements already there.
        {"vector::append",
         [](std::size_t m) {
             V v;
             v.push_back(1);
             // One element is stored, so the need is max + 1 although the added count alone is
             // allowed. The limit has to hold for the sum.
             v.append(m, 0);
         }},
        {"vector::reserve", [](std::size_t m) { V().reserve(m + 1); }},
    };
    for (const Row& row : rows) {
        try {
            row.run(max);
            ADD_FAILURE() << "no exception for " << row.what;
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), row.what);
        }
    }
}

TEST(Vector, FailedAppendLeavesTheVectorUnchanged) {
    vyn::vector_t<std::uint64_t> v;
    v.push_back(5);
    EXPECT_THROW(v.append(vyn::vector_t<std::uint64_t>::max_size(), 0), std::length_error);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.capacity(), 1u);
    EXPECT_EQ(v[0], 5u);
}

TEST(Vector, AppendingAnOwnElementSurvivesTheGrowth) {
    vyn::vector_t<std::uint64_t> v;
    v.push_back(41);
    for (int i = 0; i < 6; ++i) {
        v.push_back(v[v.size() - 1] + 1);  // full vector: the value lives in the old block
    }
    // Seven elements sit in a block of 8 and the need is 10, so this append grows while its
    // argument refers to v[0] in the old block. The three new elements can only read 41 if the old
    // block is still alive when they are built.
    v.append(3, v[0]);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[6], 47u);
    EXPECT_EQ(v[9], 41u);
}

TEST(Vector, ClearKeepsTheBlockAndResizeShrinksOrGrows) {
    vyn::vector_t<int> v;
    v.append(4, 3);
    const int* block = v.data();
    v.resize(2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.data(), block);
    // Five elements exceed the capacity of 4 left by the first append, so a new block is taken.
    // The added elements are zero, while the two kept ones still hold 3.
    v.resize(5);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[4], 0);
    // The pointer is read again because the resize replaced the block; clear is then compared with
    // the current one.
    block = v.data();
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 5u);
}

TEST_F(VectorOfRecords, GrowthBuildsTheNewCopiesBeforeReleasingTheOldElements) {
    vyn::vector_t<Tracked> v;
    Fill(v, {1, 2});
    v.push_back(v[0]);  // the value is an element of the full vector
    // The appended element is built first, in its final slot of the new block, while v[0] is still
    // intact. The old elements are copied after it and destroyed last. Releasing them earlier
    // would leave the argument dangling.
    EXPECT_EQ(Tracked::log, (Log{"copy 1", "copy 1", "copy 2", "destroy 1", "destroy 2"}));
    EXPECT_EQ(Ids(v), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(v.capacity(), 4u);
}

TEST_F(VectorOfRecords, ReserveCopiesInOrderThenDestroysFirstToLast) {
    vyn::vector_t<Tracked> v;
    Fill(v, {1, 2, 3});
    v.reserve(6);
    EXPECT_EQ(Tracked::log, (Log{"copy 1", "copy 2", "copy 3", "destroy 1", "destroy 2", "destroy 3"}));
    EXPECT_EQ(v.capacity(), 6u);
}

TEST_F(VectorOfRecords, FailedCopyDuringReserveUndoesInReverseAndKeepsTheVector) {
    vyn::vector_t<Tracked> v;
    Fill(v, {1, 2, 3, 4, 5});
    const Tracked* block = v.data();
    Tracked::copiesBeforeFailure = 2;
    EXPECT_THROW(v.reserve(8), std::runtime_error);
    // Copies of 1 and 2 succeed, the copy of 3 throws, and the two finished ones are undone newest
    // first. No entry belongs to an old element, which is why the vector can keep its block,
    // capacity and ids.
    EXPECT_EQ(Tracked::log, (Log{"copy 1", "copy 2", "fail 3", "destroy 2", "destroy 1"}));
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(Ids(v), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(VectorOfRecords, FailedCopyDuringGrowthUndoesEverythingBuiltForIt) {
    struct Row {
        int copiesBeforeFailure;
        Log expected;
    };
    // Both rows append two 9s to a full vector holding 1 and 2. With a countdown of 3, the two 9s
    // and the copy of 1 use it up and the copy of 2 fails.
    const Row rows[] = {
        // The second of the two new copies fails.
        {1, {"copy 9", "fail 9", "destroy 9"}},
        // Moving the old elements fails: their copies go first, then the new ones.
        {3, {"copy 9", "copy 9", "copy 1", "fail 2", "destroy 1", "destroy 9", "destroy 9"}},
    };
    for (const Row& row : rows) {
        vyn::vector_t<Tracked> v;
        Fill(v, {1, 2});
        // Made from an int before the countdown is armed, so it neither logs nor uses up a copy.
        // It outlives the checks, so its own destruction is not in the compared log.
        const Tracked value(9);
        Tracked::copiesBeforeFailure = row.copiesBeforeFailure;
        EXPECT_THROW(v.append(2, value), std::runtime_error);
        EXPECT_EQ(Tracked::log, row.expected) << "failing after " << row.copiesBeforeFailure;
        EXPECT_EQ(Ids(v), (std::vector<int>{1, 2}));
        EXPECT_EQ(v.capacity(), 2u);
        // The countdown is at 0 here, and the next row's Fill copies elements before it resets
        // anything, so without this call that Fill would throw.
        Reset();
    }
}

TEST_F(VectorOfRecords, FailedFastAppendKeepsTheSize) {
    vyn::vector_t<Tracked> v(nullptr, 4);
    v.push_back(Tracked(1));
    Reset();
    const Tracked value(7);
    Tracked::copiesBeforeFailure = 2;
    // One stored element plus three fit the capacity of 4, so the copies are built in place behind
    // the old element. The third one fails, the two before it are destroyed, and the size still
    // counts only the first element.
    EXPECT_THROW(v.append(3, value), std::runtime_error);
    EXPECT_EQ(Tracked::log, (Log{"copy 7", "copy 7", "fail 7", "destroy 7", "destroy 7"}));
    EXPECT_EQ(Ids(v), (std::vector<int>{1}));
}

TEST_F(VectorOfRecords, CopyHasExactCapacityAndFailedCopyCleansUp) {
    vyn::vector_t<Tracked> v(nullptr, 8);
    v.push_back(Tracked(1));
    v.push_back(Tracked(2));
    v.push_back(Tracked(3));
    Reset();
    {
        vyn::vector_t<Tracked> copy(v);
        EXPECT_EQ(copy.capacity(), 3u);
        EXPECT_EQ(Ids(copy), (std::vector<int>{1, 2, 3}));
    }
    // Drops the entries of the finished copy, including the destructions at the end of its scope.
    Reset();
    Tracked::copiesBeforeFailure = 1;
    // Braces are needed: with parentheses the statement would declare a new, empty vector named v
    // and copy nothing.
    EXPECT_THROW(vyn::vector_t<Tracked>{v}, std::runtime_error);
    EXPECT_EQ(Tracked::log, (Log{"copy 1", "fail 2", "destroy 1"}));
}

TEST_F(VectorOfRecords, DestructorAndClearGoFirstToLast) {
    {
        vyn::vector_t<Tracked> v;
        Fill(v, {1, 2, 3});
        v.clear();
        EXPECT_EQ(Tracked::log, (Log{"destroy 1", "destroy 2", "destroy 3"}));
        Fill(v, {4, 5});
    }
    EXPECT_EQ(Tracked::log, (Log{"destroy 4", "destroy 5"}));
}

TEST_F(VectorOfRecords, AssignmentReplacesByCopyAndLeavesSelfAlone) {
    vyn::vector_t<Tracked> a;
    vyn::vector_t<Tracked> b;
    Fill(a, {1, 2});
    Fill(b, {7});
    a = b;
    // The copy of 7 comes before the old elements go, so a copy that threw at that point would
    // find the target's elements still in place.
    EXPECT_EQ(Tracked::log, (Log{"copy 7", "destroy 1", "destroy 2"}));
    EXPECT_EQ(Ids(a), (std::vector<int>{7}));
    Reset();
    vyn::vector_t<Tracked>& self = a;
    a = self;
    EXPECT_TRUE(Tracked::log.empty());
    EXPECT_EQ(Ids(a), (std::vector<int>{7}));
}

TEST(VectorWithAllocator, HoldsOneReferenceAndAllocatesExactly) {
    // Declared outside the inner scope, so the allocator outlives the vector and its counters can
    // be read after the vector's destructor has run.
    doubles::CountingAllocator allocator;
    {
        vyn::vector_t<std::uint32_t> v(&allocator, 4);
        EXPECT_EQ(v.allocator(), &allocator);
        EXPECT_EQ(allocator.references(), 1u);
        EXPECT_EQ(allocator.requested_sizes(), (std::vector<std::size_t>{16}));
        v.append(5, 1);  // 4 + 5 > 2 * 0: exactly the need
        // Five elements of four bytes make 20 bytes, after the 16 for the reserved four. A single
        // outstanding block means the first one was given back during the growth.
        EXPECT_EQ(allocator.requested_sizes().back(), 20u);
        EXPECT_EQ(allocator.outstanding_blocks(), 1u);
    }
    EXPECT_EQ(allocator.references(), 0u);
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    EXPECT_EQ(allocator.bad_frees() + allocator.release_underflows(), 0u);
}

TEST(VectorWithAllocator, CopySharesTheAllocatorWithExactCapacity) {
    doubles::CountingAllocator allocator;
    vyn::vector_t<std::uint64_t> v(&allocator, 8);
    v.append(3, 42);
    {
        const vyn::vector_t<std::uint64_t> copy(v);
        EXPECT_EQ(copy.allocator(), &allocator);
        EXPECT_EQ(copy.size(), 3u);
        EXPECT_EQ(copy.capacity(), 3u);
        EXPECT_EQ(copy[2], 42u);
        // The copy holds a reference of its own beside the one of v, and gives it back together
        // with its block when the scope ends.
        EXPECT_EQ(allocator.references(), 2u);
        EXPECT_EQ(allocator.outstanding_blocks(), 2u);
    }
    EXPECT_EQ(allocator.references(), 1u);
    EXPECT_EQ(allocator.outstanding_blocks(), 1u);
}

TEST(VectorWithAllocator, RefusedMemoryThrowsBadAllocAndChangesNothing) {
    doubles::CountingAllocator allocator;
    vyn::vector_t<std::uint32_t> v(&allocator, 2);
    v.append(2, 8);
    const std::uint32_t* block = v.data();
    struct Row {
        const char* operation;
        void (*run)(vyn::vector_t<std::uint32_t>& v);
    };
    // Each operation needs a new block: v is full at 2 of 2, 10 exceeds its capacity, and a copy
    // has its own storage. Refusing the next allocation therefore hits each of them.
    const Row rows[] = {
        {"append", [](vyn::vector_t<std::uint32_t>& v) { v.push_back(9); }},
        {"reserve", [](vyn::vector_t<std::uint32_t>& v) { v.reserve(10); }},
        {"copy", [](vyn::vector_t<std::uint32_t>& v) { vyn::vector_t<std::uint32_t> copy(v); }},
    };
    for (const Row& row : rows) {
        allocator.FailNthAllocation(1);
        EXPECT_THROW(row.run(v), std::bad_alloc) << row.operation;
        EXPECT_EQ(v.data(), block) << row.operation;
        EXPECT_EQ(v.size(), 2u) << row.operation;
        EXPECT_EQ(v.capacity(), 2u) << row.operation;
        // For the copy row this shows that the half-built vector gave back whatever reference it
        // had taken; the one left belongs to v.
        EXPECT_EQ(allocator.references(), 1u) << row.operation;
        EXPECT_EQ(allocator.outstanding_blocks(), 1u) << row.operation;
    }
    allocator.FailNthAllocation(1);
    EXPECT_THROW((vyn::vector_t<std::uint32_t>(&allocator, 3)), std::bad_alloc);
    EXPECT_EQ(allocator.references(), 1u);
}

TEST(VectorWithAllocator, TooLargeConstructReleasesTheAllocator) {
    doubles::CountingAllocator allocator;
    EXPECT_THROW((vyn::vector_t<std::uint16_t>(&allocator, vyn::vector_t<std::uint16_t>::max_size() + 1)),
                 std::length_error);
    // An object whose constructor throws is not destroyed, so the failing constructor itself must
    // leave the count at 0. No allocation call means the length was checked first.
    EXPECT_EQ(allocator.references(), 0u);
    EXPECT_EQ(allocator.alloc_calls(), 0u);
}

TEST(VectorWithAllocator, AssignmentTakesTheSourcesAllocator) {
    doubles::CountingAllocator mine;
    doubles::CountingAllocator theirs;
    vyn::vector_t<std::uint32_t> target(&mine, 4);
    target.append(4, 1);
    vyn::vector_t<std::uint32_t> source(&theirs, 2);
    source.append(2, 2);
    target = source;
    EXPECT_EQ(target.allocator(), &theirs);
    EXPECT_EQ(target.capacity(), 2u);
    EXPECT_EQ(target[1], 2u);
    // The target gives up its old block and its reference to the old allocator, then counts as the
    // second holder of the source's allocator.
    EXPECT_EQ(mine.references(), 0u);
    EXPECT_EQ(mine.outstanding_blocks(), 0u);
    EXPECT_EQ(theirs.references(), 2u);
}

TEST_F(VectorOfRecords, FailedCopyReleasesTheNewBlock) {
    doubles::CountingAllocator allocator;
    vyn::vector_t<Tracked> v(&allocator, 3);
    for (int id = 1; id <= 3; ++id) {
        v.push_back(Tracked(id));
    }
    Tracked::copiesBeforeFailure = 1;
    // The copy of 1 succeeds and the copy of 2 throws, so the new block for six elements must go
    // back. The countdown is then at 0 and has to be armed again before the next step.
    EXPECT_THROW(v.reserve(6), std::runtime_error);
    EXPECT_EQ(allocator.outstanding_blocks(), 1u);
    Tracked::copiesBeforeFailure = 2;  // the new copy and one old element succeed
    EXPECT_THROW(v.push_back(v[0]), std::runtime_error);
    EXPECT_EQ(allocator.outstanding_blocks(), 1u);
    // One freed block for the failed reserve and one for the failed push. The block that is still
    // outstanding is the vector's original one.
    EXPECT_EQ(allocator.frees(), 2u);
}

// Strings move into a grown block: a heap block changes hands, an inline text
// is copied into the new element's own buffer; each keeps its own allocator.
TEST(VectorOfStrings, GrowthMovesTheStringsAndKeepsTheirAllocators) {
    doubles::CountingAllocator vectorMemory;
    doubles::CountingAllocator stringMemory;
    vyn::vector_t<vyn::wstring_t> v(&vectorMemory, 2);
    v.push_back(vyn::wstring_t(u"short", &stringMemory));
    v.push_back(vyn::wstring_t(u"a text too long for the inline buffer", &stringMemory));
    const char16_t* heapBlock = v[1].data();
    // Both baselines are read after the setup, so the later comparisons count only what the growth
    // does to the strings.
    const std::size_t stringBlocks = stringMemory.outstanding_blocks();
    const std::size_t stringAllocs = stringMemory.alloc_calls();

    // The vector is full at 2 of 2, so this push moves both stored strings into a block of 4. The
    // new string comes without an allocator and must not pick one up from its neighbours.
    v.push_back(vyn::wstring_t(u"third"));

    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_TRUE(v[0] == u"short");
    EXPECT_TRUE(v[1] == u"a text too long for the inline buffer");
    EXPECT_TRUE(v[2] == u"third");
    // The same address in the new element shows that the heap block was handed over and not
    // copied.
    EXPECT_EQ(v[1].data(), heapBlock);
    EXPECT_EQ(v[0].capacity(), 7u);
    EXPECT_EQ(v[0].get_allocator(), &stringMemory);
    EXPECT_EQ(v[1].get_allocator(), &stringMemory);
    EXPECT_EQ(v[2].get_allocator(), nullptr);
    EXPECT_EQ(stringMemory.alloc_calls(), stringAllocs) << "a moved string allocates nothing";
    EXPECT_EQ(stringMemory.outstanding_blocks(), stringBlocks);
    EXPECT_EQ(vectorMemory.outstanding_blocks(), 1u);
}

TEST(VectorOfStrings, ResizeAddsEmptyStringsWithoutAllocatorOrDestroysTheTail) {
    doubles::CountingAllocator stringMemory;
    vyn::vector_t<vyn::wstring_t> v;
    v.push_back(vyn::wstring_t(u"kept", &stringMemory));
    v.push_back(vyn::wstring_t(u"a tail string that owns a heap block", &stringMemory));
    v.resize(1);
    EXPECT_EQ(stringMemory.outstanding_blocks(), 0u);
    // The string left is short enough to need no block, yet it still holds its reference to the
    // allocator. The destroyed tail gave back both its block and its reference.
    EXPECT_EQ(stringMemory.references(), 1u);
    v.resize(4);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(v[0] == u"kept");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(v[i].empty());
        EXPECT_EQ(v[i].get_allocator(), nullptr);
    }
}

}  // namespace

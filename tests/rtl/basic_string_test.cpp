/*
 * Drives the narrow and wide string types through construction, growth, editing, swapping, moving
 * and failed allocations, and checks more than the text: capacity, data address, and the blocks
 * and references the allocator counts. Most tests walk a table of rows and build fresh strings per
 * row, with a trace naming the row that fails. The tests share one fixture whose counting
 * allocator is handed to the strings and audited after the test body. Where a second allocator
 * takes part, the test has to audit it itself. The last tests work on the storage guard, which
 * takes over a replaced block and frees it later.
 */
#include "vyn/rtl/basic_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/framework_text.h"

namespace {

using vyn::string_t;
using vyn::wstring_t;

// Tells whether the characters lie inside the string object itself, by comparing addresses as
// bytes. The range is half open: a pointer equal to self + sizeof(S) is already outside.
template <class S>
bool IsInline(const S& s) {
    const auto* self = reinterpret_cast<const unsigned char*>(&s);
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    return data >= self && data < self + sizeof(S);
}

using doubles::Text;

// A size handed over as a run-time value, as a caller's would be: as a
// constant, an optimising compiler follows a size near the limit into the
// allocation and the copy behind the length check and warns of sizes that
// no path reaches there.
std::size_t AtRunTime(std::size_t size) {
    volatile std::size_t value = size;
    return value;
}

// n characters "abcd...", wrapping after z.
std::u16string Wide(std::size_t n) {
    std::u16string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    return s;
}
std::string Narrow(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>('a' + i % 26));
    }
    return s;
}

// Every test ends with the allocator's books balanced: no block left, no
// reference left, nothing freed twice or freed that was not handed out.
class BasicString : public testing::Test {
protected:
    // Runs after the test body has returned, so the strings local to that body are gone and their
    // blocks and references should be back. A string kept as a fixture member would still be alive
    // here and fail these checks.
    void TearDown() override {
        EXPECT_EQ(alloc.outstanding_blocks(), 0u);
        EXPECT_EQ(alloc.references(), 0u);
        EXPECT_EQ(alloc.bad_frees(), 0u);
        EXPECT_EQ(alloc.release_underflows(), 0u);
    }
    doubles::CountingAllocator alloc;
};

// Both widths share one object size, so the inline buffer holds half as many wide characters: 16
// bytes are 15 narrow ones or 7 wide ones, plus the terminator.
TEST_F(BasicString, LayoutIsFixedAndInlineBufferHoldsFifteenOrSeven) {
    EXPECT_EQ(sizeof(string_t), 48u);
    EXPECT_EQ(sizeof(wstring_t), 48u);
    const string_t narrow;
    const wstring_t wide(&alloc);
    EXPECT_EQ(narrow.capacity(), 15u);
    EXPECT_EQ(wide.capacity(), 7u);
    EXPECT_TRUE(IsInline(narrow));
    EXPECT_TRUE(IsInline(wide));
    EXPECT_EQ(wide.c_str()[0], 0);
    // The reference comes from the wide string, which takes it at construction although it needs
    // no block. The narrow one was given no allocator.
    EXPECT_EQ(alloc.references(), 1u);
    EXPECT_EQ(alloc.alloc_calls(), 0u);
}

// The capacity rule differs by constructor: exact for pointer + count, the
// growth rule from the inline buffer for the others.
TEST_F(BasicString, CapacityFollowsTheConstructor) {
    enum Kind { kWideText, kWideCounted, kWideCopyOfCounted, kNarrowText, kNarrowCounted };
    struct Row {
        Kind kind;
        std::size_t length;
        std::size_t capacity;
    };
    // From the inline 7 the growth rule takes the larger of twice the capacity and the length
    // needed: 8 gives 14, 15 gives 15. From the narrow 15 it gives 30 for 16 and 31 for 31. The
    // counted constructor skips the doubling, so 8 stays 8.
    const Row rows[] = {
        {kWideText, 0, 7},
        {kWideText, 7, 7},
        {kWideText, 8, 14},
        {kWideText, 14, 14},
        {kWideText, 15, 15},
        {kWideText, 20, 20},
        {kWideCounted, 7, 7},
        {kWideCounted, 8, 8},
        {kWideCounted, 20, 20},
        {kWideCopyOfCounted, 8, 14},
        {kWideCopyOfCounted, 20, 20},
        {kNarrowText, 15, 15},
        {kNarrowText, 16, 30},
        {kNarrowText, 31, 31},
        {kNarrowCounted, 16, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " length " << row.length);
        // The allocator's call count runs on across the rows, so each row is measured against its
        // own starting value.
        const std::size_t before = alloc.alloc_calls();
        const std::u16string w = Wide(row.length);
        const std::string n = Narrow(row.length);
        std::size_t capacity = 0;
        std::size_t charSize = 2;
        bool inlined = false;
        std::size_t expectedCalls = row.capacity > 7 ? 1 : 0;
        // The strings passed in are temporaries that die with the call, so capacity and placement
        // are copied out here for the checks further down.
        const auto observe = [&](const auto& s, const auto& expected) {
            EXPECT_EQ(Text(s), expected);
            EXPECT_EQ(s.get_allocator(), &alloc);
            capacity = s.capacity();
            inlined = IsInline(s);
        };
        if (row.kind == kWideText) {
            observe(wstring_t(w.c_str(), &alloc), w);
        } else if (row.kind == kWideCounted) {
            observe(wstring_t(w.data(), w.size(), &alloc), w);
        } else if (row.kind == kWideCopyOfCounted) {
            // The copy does not take over the source's exact capacity: a source of 8 has capacity
            // 8, its copy 14. Both allocate, hence two calls, and the last size requested, checked
            // below, is the copy's: (14 + 1) * 2 = 30 bytes.
            const wstring_t source(w.data(), w.size(), &alloc);
            observe(wstring_t(source), w);
            expectedCalls = 2;
        } else {
            observe(
                row.kind == kNarrowText ? string_t(n.c_str(), &alloc) : string_t(n.data(), n.size(), &alloc),
                n);
            charSize = 1;
            // Narrow strings stay inline up to 15, so the count set above for the wide limit of 7
            // is replaced.
            expectedCalls = row.capacity > 15 ? 1 : 0;
        }
        EXPECT_EQ(capacity, row.capacity);
        EXPECT_EQ(inlined, expectedCalls == 0);
        // Has to stop the test on a mismatch: the next check reads the last requested size, which
        // does not exist if nothing was ever allocated.
        ASSERT_EQ(alloc.alloc_calls() - before, expectedCalls);
        if (expectedCalls != 0) {
            // A heap block always holds capacity + 1 characters.
            EXPECT_EQ(alloc.requested_sizes().back(), (row.capacity + 1) * charSize);
        }
    }
}

// One character more than 20 needs 21, and doubling wins with 40, requested as 41 units of two
// bytes. Adding 100 to those 21 needs 121, more than the doubled 80, so exactly 121 is taken. One
// outstanding block at the end shows that the outgrown ones were freed.
TEST_F(BasicString, GrowthDoublesOrTakesWhatIsNeeded) {
    wstring_t s(Wide(20).c_str(), &alloc);
    ASSERT_EQ(s.capacity(), 20u);
    s.append(u"x", 1);
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_EQ(Text(s), Wide(20) + u"x");
    EXPECT_EQ(alloc.requested_sizes().back(), 41u * 2);
    const std::u16string big = Wide(100);
    s.append(big.data(), big.size());
    EXPECT_EQ(s.capacity(), 121u);
    EXPECT_EQ(alloc.outstanding_blocks(), 1u);
}

TEST_F(BasicString, StringsWithoutAllocatorUseTheCHeap) {
    wstring_t s(Wide(30).c_str());
    wstring_t copy(s);
    // 30 + 4 characters exceed the copy's capacity of 30, so growth, too, is exercised with a null
    // allocator, which the copy took from its source.
    copy += u"more";
    EXPECT_EQ(s.get_allocator(), nullptr);
    EXPECT_EQ(copy.get_allocator(), nullptr);
    EXPECT_EQ(Text(copy), Wide(30) + u"more");
    EXPECT_EQ(alloc.alloc_calls(), 0u);
}

TEST_F(BasicString, AllocatorIsACountedReference) {
    {
        wstring_t a(u"text", &alloc);
        EXPECT_EQ(alloc.references(), 1u);
        wstring_t b(a);
        EXPECT_EQ(alloc.references(), 2u);
        // A move takes a reference of its own and leaves the source holding its one, so the count
        // rises to 3 instead of staying at 2. The source can therefore go on allocating after the
        // move.
        wstring_t c(std::move(b));
        EXPECT_EQ(alloc.references(), 3u);
    }
    EXPECT_EQ(alloc.references(), 0u);
}

TEST_F(BasicString, ZeroCharactersInsideTheLengthAreKept) {
    const char16_t withZeros[] = {u'a', 0, u'b', 0, 0, u'c', u'd', u'e', u'f', 0};
    // Only the counted constructor can store this text: a constructor that looks for the
    // terminator would stop after the first character.
    const wstring_t s(withZeros, 10, &alloc);
    EXPECT_EQ(s.size(), 10u);
    wstring_t copy(s);
    copy.append(withZeros, 10);
    EXPECT_EQ(Text(copy), std::u16string(withZeros, 10) + std::u16string(withZeros, 10));
    // Index 20 is one past the last of the 10 + 10 characters, where the terminator stands.
    EXPECT_EQ(copy[20], 0);
    const char narrowZeros[] = {'x', 0, 'y'};
    const string_t n(narrowZeros, 3);
    EXPECT_EQ(Text(n), std::string(narrowZeros, 3));
}

// A count whose byte size would wrap is refused like any count over the
// limit, before anything is allocated.
TEST_F(BasicString, CountedConstructorRefusesCountsOverTheLimit) {
    const char16_t text[] = u"abc";
    // In bytes, the first count doubles to exactly 2^64 and wraps to 0. The last fits on its own,
    // but with the terminator it becomes 0x8000000000000000 units and wraps to 0 as well. The text
    // has only three characters, so the refusal must also come before anything is read from it.
    const std::size_t counts[] = {0x8000000000000000ull, 0xffffffffffffffffull, 0x7fffffffffffffffull};
    for (std::size_t count : counts) {
        SCOPED_TRACE(count);
        try {
            wstring_t s(text, count, &alloc);
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "vyn::basic_string_t constructor");
        }
        // No destructor runs for an object whose constructor threw, so a reference still counted
        // here would never be given back.
        EXPECT_EQ(alloc.references(), 0u);
    }
    EXPECT_EQ(alloc.alloc_calls(), 0u);
}

// Apart from the append row, each row asks for a length of exactly the limit, for example 6 +
// (limit - 6), which is the smallest length refused. The append row adds the largest size_t to 6,
// a sum that wraps to 5, so a check made on the plain sum would let it through.
TEST_F(BasicString, GrowthPastTheLimitThrowsLengthError) {
    struct Row {
        const char* name;
        std::function<void()> grow;
        const char* text;
    };
    wstring_t wide(u"abcdef", &alloc);  // 6 of 7
    string_t narrow("abc", &alloc);     // 3 of 15
    const std::size_t wideLimit = AtRunTime(0x7fffffffffffffffull);
    const std::size_t narrowLimit = AtRunTime(0xfffffffffffffffeull);
    const Row rows[] = {
        {"wide reserve_extra", [&] { wide.reserve_extra(nullptr, wideLimit - 6); },
         "vyn::basic_string_t::reserve_extra()"},
        {"wide resize_extra_at", [&] { wide.resize_extra_at(nullptr, wideLimit - 6, 2, 1); },
         "vyn::basic_string_t::resize_extra_at"},
        {"wide append", [&] { wide.append(u"x", AtRunTime(~std::size_t(0))); },
         "vyn::basic_string_t::reserve_extra()"},
        {"wide resize", [&] { wide.resize(wideLimit, u'x'); }, "vyn::basic_string_t::reserve_extra()"},
        {"narrow reserve_extra", [&] { narrow.reserve_extra(nullptr, narrowLimit - 3); },
         "vyn::basic_string_t::reserve_extra()"},
        {"narrow resize_extra_at", [&] { narrow.resize_extra_at(nullptr, narrowLimit - 3, 0, 0); },
         "vyn::basic_string_t::resize_extra_at"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.grow();
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    // The same two strings go through all the rows, so this shows that none of the refused calls
    // changed them.
    EXPECT_EQ(Text(wide), u"abcdef");
    EXPECT_EQ(Text(narrow), "abc");
    EXPECT_EQ(alloc.alloc_calls(), 0u);
}

// One below the limit passes the check and reaches the allocator with a byte
// size that has not wrapped.
TEST_F(BasicString, GrowthJustBelowTheLimitAsksForTheWholeBlock) {
    wstring_t wide(u"abcdef", &alloc);
    string_t narrow("abc", &alloc);
    // Makes the allocator refuse the enormous requests below while still recording their sizes,
    // which is what the checks read.
    alloc.FailAllAllocations();
    // The new length is 0x7ffffffffffffffe. With the terminator that is 0x7fffffffffffffff units,
    // or 0xfffffffffffffffe bytes, the largest even size that fits.
    EXPECT_THROW(wide.reserve_extra(nullptr, AtRunTime(0x7fffffffffffffffull - 6 - 1)), std::bad_alloc);
    EXPECT_EQ(alloc.requested_sizes().back(), 0xfffffffffffffffeull);
    // The narrow length of 0xfffffffffffffffd plus the terminator gives the same byte size, here
    // with one byte per character.
    EXPECT_THROW(narrow.reserve_extra(nullptr, AtRunTime(0xfffffffffffffffeull - 3 - 1)), std::bad_alloc);
    EXPECT_EQ(alloc.requested_sizes().back(), 0xfffffffffffffffeull);
}

TEST_F(BasicString, AppendingItsOwnTextDoublesIt) {
    struct Row {
        std::size_t length;
        std::size_t reserveFirst;  // 0 = none
        bool reallocates;
    };
    // Doubling 3 gives 6, which fits the inline 7, while 5 gives 10 and does not. In the last row
    // the reserve makes room for 10 + 30 characters beforehand, so 20 fit without a new block.
    const Row rows[] = {
        {3, 0, false},    // stays inline
        {5, 0, true},     // leaves the inline buffer
        {20, 0, true},    // heap to a bigger heap block
        {10, 30, false},  // heap block with room
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        wstring_t s(Wide(row.length).c_str(), &alloc);
        if (row.reserveFirst != 0) {
            s.reserve_extra(nullptr, row.reserveFirst);
        }
        // Taken after the optional reserve, so that only a move caused by the append itself counts
        // as a reallocation.
        const char16_t* before = s.data();
        // The source pointer lies in the storage being grown. When the append reallocates, the old
        // characters have to stay readable until they are copied, or the second half would come
        // from freed memory.
        s.append(s.data(), s.size());
        EXPECT_EQ(Text(s), Wide(row.length) + Wide(row.length));
        EXPECT_EQ(s.data() != before, row.reallocates);
        // Doubles the text once more, this time with its length found by the terminator, hence
        // four times the original. The row of 3 leaves the inline buffer only here, at 12
        // characters.
        s += s.c_str();
        EXPECT_EQ(s.size(), 4 * row.length);
        EXPECT_EQ(alloc.outstanding_blocks(), IsInline(s) ? 0u : 1u);
    }
    string_t narrow("0123456789abcdef", &alloc);
    // The source starts in the middle of the text. 16 + 6 = 22 characters fit the capacity of 30,
    // so this append works within one block.
    narrow.append(narrow.data() + 4, 6);
    EXPECT_EQ(Text(narrow), "0123456789abcdef456789");
}

// Inserting a string's own characters gives what inserting a copy gives.
TEST_F(BasicString, InsertingItsOwnTextEqualsInsertingACopy) {
    struct Row {
        std::size_t length;
        std::size_t pos;
        std::size_t from;
        std::size_t count;
    };
    // The inserted piece lies behind, across or before the insertion point. Across is the hard
    // case: inserting all of "abcdef" at 3 gives "abcabcdefdef", although the second half of the
    // source is shifted by the insertion itself.
    const Row rows[] = {
        {6, 0, 0, 6},   {6, 3, 0, 6},  {6, 6, 2, 3},   {3, 1, 1, 2},   // inline, some reallocate
        {10, 5, 0, 10}, {10, 0, 8, 2}, {10, 10, 0, 1}, {10, 4, 3, 4},  // heap, reallocating
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.length << "/" << row.pos << "/" << row.from << "/" << row.count);
        wstring_t self(Wide(row.length).c_str(), &alloc);
        wstring_t viaCopy(self);
        // Copied out before the insertion, since the characters at these positions are different
        // ones afterwards.
        const std::u16string piece = Text(self).substr(row.from, row.count);
        self.insert(row.pos, self.data() + row.from, row.count);
        viaCopy.insert(row.pos, piece.data(), piece.size());
        std::u16string expected = Wide(row.length);
        expected.insert(row.pos, piece);
        EXPECT_EQ(Text(self), expected);
        EXPECT_EQ(Text(viaCopy), expected);
        EXPECT_EQ(self.c_str()[self.size()], 0);
    }
    // With room in the block, the tail moves within it.
    wstring_t roomy(Wide(10).c_str(), &alloc);
    roomy.reserve_extra(nullptr, 20);
    const char16_t* block = roomy.data();
    // The source "fghij" is part of the tail, which moves from positions 2-9 to 7-14. Read from
    // its old place at 5-9 after that move, it would give "fgcde", so the insertion must follow
    // the piece to where it went.
    roomy.insert(2, roomy.data() + 5, 5);
    EXPECT_EQ(roomy.data(), block);
    EXPECT_EQ(Text(roomy), u"abfghijcdefghij");
    roomy.insert(0, u"", 0);
    EXPECT_EQ(Text(roomy), u"abfghijcdefghij");
}

TEST_F(BasicString, AssignKeepsTheBlockUnlessTheTextDoesNotFit) {
    struct Row {
        std::size_t initial;  // C-text constructor
        std::size_t assigned;
        bool sameBlock;
        std::size_t capacity;
    };
    // Capacity depends on the old capacity, not the old length: 20 characters over a capacity of
    // 14 get 28. A shorter text, even an empty one, gives nothing back, so the capacity stays at
    // 14.
    const Row rows[] = {
        {8, 20, false, 28},                   // longer than the capacity 14: growth rule over 14
        {8, 12, true, 14},                    // longer, fits
        {8, 3, true, 14},                     // shorter
        {8, 0, true, 14},   {3, 7, true, 7},  // inline, fits
        {3, 8, false, 14},                    // leaves the inline buffer
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.initial << " -> " << row.assigned);
        wstring_t s(Wide(row.initial).c_str(), &alloc);
        const char16_t* before = s.data();
        const std::u16string text(row.assigned, u'Z');
        s.assign(text.data(), text.size());
        EXPECT_EQ(Text(s), text);
        EXPECT_EQ(s.data() == before, row.sameBlock);
        EXPECT_EQ(s.capacity(), row.capacity);
        EXPECT_EQ(s.c_str()[s.size()], 0);
    }
}

TEST_F(BasicString, AssignFromTextAndFromNull) {
    wstring_t s(Wide(12).c_str(), &alloc);
    s = u"short";
    EXPECT_EQ(Text(s), u"short");
    // A null text is taken as an empty one. The capacity of 14 that the 12 initial characters led
    // to survives both assignments.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.capacity(), 14u);
    // Assigning a part of itself moves it to the front.
    s = u"0123456789";
    // Source positions 4-9 and target positions 0-5 overlap, so the copy has to cope with
    // overlapping ranges, and the terminator must be written only after the characters have moved.
    s.assign(s.data() + 4, 6);
    EXPECT_EQ(Text(s), u"456789");
}

TEST_F(BasicString, CopyAssignmentFollowsTheSourceAllocator) {
    // Declared outside the block so that it outlives the strings using it and can be audited after
    // they are gone. The fixture checks only its own allocator.
    doubles::CountingAllocator other;
    {
        // Another allocator: the target ends with the source's allocator and
        // its old block goes back to its old one.
        wstring_t target(Wide(20).c_str(), &alloc);
        const wstring_t source(u"src", &other);
        target = source;
        EXPECT_EQ(target.get_allocator(), &other);
        EXPECT_EQ(Text(target), u"src");
        EXPECT_EQ(alloc.references(), 0u);
        EXPECT_EQ(alloc.outstanding_blocks(), 0u);
        // One reference each for source and target. The source's three characters are inline, so
        // the target now needs no block either.
        EXPECT_EQ(other.references(), 2u);

        // Same allocator and room enough: the target keeps its block.
        wstring_t big(Wide(20).c_str(), &other);
        const char16_t* block = big.data();
        const wstring_t shorter(Wide(12).c_str(), &other);
        big = shorter;
        EXPECT_EQ(big.data(), block);
        EXPECT_EQ(big.capacity(), 20u);
        EXPECT_EQ(Text(big), Wide(12));

        // No allocator on either side counts as sharing.
        wstring_t plain(Wide(9).c_str());
        const char16_t* plainBlock = plain.data();
        const wstring_t plainSource(u"xy");
        plain = plainSource;
        EXPECT_EQ(plain.data(), plainBlock);

        // Self-assignment changes nothing.
        const wstring_t& alias = big;
        big = alias;
        EXPECT_EQ(Text(big), Wide(12));

        string_t narrowTarget("narrow", &alloc);
        // 40 characters do not fit inline, so unlike the first case the target has to obtain a
        // block, and from the source's allocator.
        const string_t narrowSource(Narrow(40).c_str(), &other);
        narrowTarget = narrowSource;
        EXPECT_EQ(narrowTarget.get_allocator(), &other);
        EXPECT_EQ(Text(narrowTarget), Narrow(40));
    }
    EXPECT_EQ(other.references(), 0u);
    EXPECT_EQ(other.outstanding_blocks(), 0u);
}

TEST_F(BasicString, EraseRemovesOrCuts) {
    struct Row {
        std::size_t pos;
        std::size_t count;
        const char16_t* expected;  // null: throws
    };
    // A position equal to the length is valid and erases nothing, while one beyond it throws even
    // for a count of 0. Counts are cut to what is left. 6 plus the largest size_t would wrap to 5,
    // so the count has to be compared with the remaining length, not added to the position.
    const Row rows[] = {
        {0, 0, u"abcdef"}, {0, 2, u"cdef"},   {2, 2, u"abef"},
        {2, 4, u"ab"},     {2, 100, u"ab"},   {5, 1, u"abcde"},
        {6, 0, u"abcdef"}, {6, 5, u"abcdef"}, {6, ~std::size_t(0), u"abcdef"},
        {7, 0, nullptr},   {100, 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.pos << "," << row.count);
        wstring_t s(u"abcdef", &alloc);
        if (row.expected == nullptr) {
            try {
                s.erase_impl(row.pos, row.count);
                ADD_FAILURE() << "no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "vyn::basic_string_t::erase_impl");
            }
            // The position is checked before any character moves, so a refused erase leaves the
            // text as it was.
            EXPECT_EQ(Text(s), u"abcdef");
        } else {
            s.erase_impl(row.pos, row.count);
            EXPECT_EQ(Text(s), row.expected);
            EXPECT_EQ(s.c_str()[s.size()], 0);
        }
    }
}

TEST_F(BasicString, ResizeFillsOrCutsAndNeverShrinksTheBlock) {
    wstring_t s(Wide(20).c_str(), &alloc);
    s.resize(4, u'?');
    EXPECT_EQ(Text(s), u"abcd");
    EXPECT_EQ(s.capacity(), 20u);
    EXPECT_EQ(s.c_str()[4], 0);
    s.resize(10, u'-');
    EXPECT_EQ(Text(s), u"abcd------");
    // Twice the capacity of 20 is 40, still short of 45, so exactly 45 is taken. The fill covers
    // only the 35 new characters.
    s.resize(45, u'*');
    EXPECT_EQ(s.capacity(), 45u);
    EXPECT_EQ(Text(s), u"abcd------" + std::u16string(35, u'*'));
    s.resize(0, u'x');
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.capacity(), 45u);
}

TEST_F(BasicString, WideEqualityComparesUnitsWithoutFolding) {
    struct Row {
        std::u16string stored;
        const char16_t* text;
        bool equal;
    };
    // Null equals only the empty string. The last row shows that the length counts: comparing up
    // to the first zero would call "a", 0, "b" equal to "a".
    const Row rows[] = {
        {u"", nullptr, true},      {u"", u"", true},
        {u"a", nullptr, false},    {u"Path", u"Path", true},
        {u"Path", u"path", false}, {u"Path", u"Pat", false},
        {u"Pat", u"Path", false},  {std::u16string(u"a\0b", 3), u"a", false},
    };
    for (const Row& row : rows) {
        const wstring_t s(row.stored.data(), row.stored.size(), &alloc);
        EXPECT_EQ(s == row.text, row.equal) << testing::PrintToString(row.stored);
        EXPECT_EQ(s != row.text, !row.equal);
    }
    // The allocator plays no part in equality: one side has none, the other the counting one.
    EXPECT_TRUE(wstring_t(u"abc") == wstring_t(u"abc", &alloc));
    EXPECT_FALSE(wstring_t(u"abc") == wstring_t(u"abC"));
}

// An inline string's data pointer points into its own object, so exchanging the pointers alone
// would leave each string looking into the other. Inline characters must be copied across, whereas
// heap blocks change hands at their address, along with capacity and allocator.
TEST_F(BasicString, SwapLeavesEachDataOnItsOwnBufferOrBlock) {
    doubles::CountingAllocator other;
    struct Row {
        std::size_t leftLength;
        std::size_t rightLength;
    };
    // Covers inline with inline, inline with heap in both directions, heap with heap, and two
    // empty strings.
    const Row rows[] = {{3, 5}, {3, 20}, {20, 3}, {20, 30}, {0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.leftLength << " <-> " << row.rightLength);
        const std::u16string leftText = Wide(row.leftLength);
        const std::u16string rightText(row.rightLength, u'R');
        wstring_t left(leftText.c_str(), &alloc);
        wstring_t right(rightText.c_str(), &other);
        const char16_t* leftBlock = left.data();
        const char16_t* rightBlock = right.data();
        const std::size_t leftCapacity = left.capacity();
        const std::size_t rightCapacity = right.capacity();
        left.swap(right);
        EXPECT_EQ(Text(left), rightText);
        EXPECT_EQ(Text(right), leftText);
        EXPECT_EQ(left.get_allocator(), &other);
        EXPECT_EQ(right.get_allocator(), &alloc);
        EXPECT_EQ(left.capacity(), rightCapacity);
        EXPECT_EQ(right.capacity(), leftCapacity);
        EXPECT_EQ(IsInline(left), row.rightLength <= 7);
        EXPECT_EQ(IsInline(right), row.leftLength <= 7);
        if (!IsInline(left)) {
            EXPECT_EQ(left.data(), rightBlock);
        }
        if (!IsInline(right)) {
            EXPECT_EQ(right.data(), leftBlock);
        }
        EXPECT_EQ(left.c_str()[left.size()], 0);
        EXPECT_EQ(right.c_str()[right.size()], 0);
        // Both go on working with their new storage and allocators.
        left += u"+";
        // In the rows with 20 or 30 characters the strings are full, so this growth frees the
        // swapped block. Had a block and its allocator been parted, it would go back to the wrong
        // one and unbalance the books.
        right += u"+";
        EXPECT_EQ(Text(left), rightText + u"+");
    }
    EXPECT_EQ(other.outstanding_blocks(), 0u);
    EXPECT_EQ(other.references(), 0u);
}

// A move hands a heap block over as it is and leaves the source empty inline.
TEST_F(BasicString, MoveHandsTheHeapBlockOver) {
    wstring_t heap(Wide(20).c_str(), &alloc);
    const char16_t* block = heap.data();
    wstring_t moved(std::move(heap));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.capacity(), 20u);
    EXPECT_EQ(Text(moved), Wide(20));
    // The source is read after the move on purpose: it must remain a usable empty string that no
    // longer points at the block it gave away.
    EXPECT_TRUE(IsInline(heap));
    EXPECT_EQ(heap.capacity(), 7u);
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(heap.c_str()[0], 0);

    wstring_t small(u"tiny", &alloc);
    // Inline characters belong to the object and cannot be handed over, so the new string gets its
    // own copy. The one block outstanding below is that of the long text.
    wstring_t movedSmall(std::move(small));
    EXPECT_TRUE(IsInline(movedSmall));
    EXPECT_EQ(Text(movedSmall), u"tiny");
    EXPECT_EQ(alloc.outstanding_blocks(), 1u);
}

// A failed allocation leaves the string exactly as it was and leaks nothing.
TEST_F(BasicString, FailedAllocationLeavesTheStringUnchanged) {
    struct Row {
        const char* name;
        std::function<void(wstring_t&)> operation;
    };
    const std::u16string longText = Wide(50);
    const Row rows[] = {
        {"append", [&](wstring_t& s) { s.append(longText.data(), longText.size()); }},
        {"append own text", [&](wstring_t& s) { s.append(s.data(), s.size()); }},
        {"operator+=", [&](wstring_t& s) { s += longText.c_str(); }},
        {"append_range", [&](wstring_t& s) { s.append_range(longText.data(), longText.data() + 50); }},
        {"insert", [&](wstring_t& s) { s.insert(2, longText.data(), longText.size()); }},
        {"insert own text", [&](wstring_t& s) { s.insert(1, s.data(), s.size()); }},
        {"assign", [&](wstring_t& s) { s.assign(longText.data(), longText.size()); }},
        {"resize", [&](wstring_t& s) { s.resize(60, u'x'); }},
    };
    // Both lengths make each operation need a new block: appending its own text takes 6 to 12,
    // past the inline 7, and 14 to 28, past the capacity of 14.
    const std::size_t lengths[] = {6, 14};  // inline, heap (capacity 14)
    for (const Row& row : rows) {
        for (std::size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << row.name << " on length " << length);
            wstring_t s(Wide(length).c_str(), &alloc);
            const char16_t* data = s.data();
            const std::size_t capacity = s.capacity();
            // Armed only once the string exists, since a length of 14 allocates during
            // construction and would use up the failure there.
            alloc.FailNthAllocation(1);
            EXPECT_THROW(row.operation(s), std::bad_alloc);
            alloc.StopFailing();
            EXPECT_EQ(s.data(), data);
            EXPECT_EQ(s.capacity(), capacity);
            EXPECT_EQ(Text(s), Wide(length));
            EXPECT_EQ(s.c_str()[length], 0);
            // A length of 14 still owns its original block and a length of 6 none, so neither was
            // the old block freed early nor a new one left behind.
            EXPECT_EQ(alloc.outstanding_blocks(), length > 7 ? 1u : 0u);
        }
    }
}

// The reference to the allocator has to be given back by the failing constructor, because the
// destructor of a half-built string never runs.
TEST_F(BasicString, FailedConstructionReleasesTheAllocator) {
    struct Row {
        const char* name;
        std::function<void()> construct;
    };
    const std::u16string text = Wide(30);
    wstring_t source(text.c_str(), &alloc);
    const Row rows[] = {
        {"text", [&] { wstring_t s(text.c_str(), &alloc); }},
        {"counted", [&] { wstring_t s(text.data(), text.size(), &alloc); }},
        {"copy", [&] { wstring_t s(source); }},
        {"narrow text", [&] { string_t s(Narrow(30).c_str(), &alloc); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alloc.FailAllAllocations();
        EXPECT_THROW(row.construct(), std::bad_alloc);
        alloc.StopFailing();
        EXPECT_EQ(alloc.references(), 1u);  // the source's
        EXPECT_EQ(alloc.outstanding_blocks(), 1u);
    }
    // Copy-assigning across allocators fails before the target changes.
    doubles::CountingAllocator other;
    {
        wstring_t target(u"keep", &other);
        alloc.FailAllAllocations();
        // The target is to take over the source's allocator, so the block for the 30 characters is
        // asked of the one that fails. It must be obtained before the target drops its old
        // allocator or text.
        EXPECT_THROW(target = source, std::bad_alloc);
        alloc.StopFailing();
        EXPECT_EQ(Text(target), u"keep");
        EXPECT_EQ(target.get_allocator(), &other);
    }
    EXPECT_EQ(other.references(), 0u);
}

TEST_F(BasicString, GuardReleasesThroughTheAllocatorTheOwnerHoldsAtTheEnd) {
    doubles::CountingAllocator later;
    {
        // The guard remembers the address of this slot, not the allocator in it, so the slot must
        // outlive the guard. Declared first, it is destroyed last.
        vyn::IAllocator* slot = &alloc;
        vyn::detail::storage_guard guard;
        void* first = alloc.Alloc(8);
        void* second = alloc.Alloc(8);
        guard.take(first, &slot, 4);
        EXPECT_EQ(alloc.outstanding_blocks(), 2u);
        // A second block first releases the one held.
        guard.take(second, &slot, 4);
        EXPECT_FALSE(alloc.owns(first));
        EXPECT_EQ(guard.count(), 4u);
        // The slot is read when the guard ends.
        void* third = later.Alloc(8);
        slot = &later;
        // Taking the third block releases the second, and the slot already names the other
        // allocator. That one does not know the block and counts a bad free, which proves that the
        // slot is read at release and not at take.
        guard.take(third, &slot, 4);
        EXPECT_EQ(alloc.bad_frees(), 0u);
        EXPECT_EQ(later.bad_frees(), 1u);  // `second` went to the wrong book
        // The misdirected release left this block with its real owner, so it is freed by hand to
        // balance the fixture's books. The third block is freed through the other allocator when
        // the guard ends.
        alloc.Free(second);
    }
    EXPECT_EQ(later.outstanding_blocks(), 0u);
}

TEST_F(BasicString, ReleaseStorageHandsTheBlockToTheGuard) {
    wstring_t s(Wide(20).c_str(), &alloc);
    const char16_t* block = s.data();
    {
        vyn::detail::storage_guard guard;
        s.reserve_extra(&guard, 30);
        EXPECT_EQ(guard.data(), block);
        // The count includes the terminator: a capacity of 20 makes a block of 21 characters.
        EXPECT_EQ(guard.count(), 21u);
        EXPECT_TRUE(alloc.owns(block));
        EXPECT_EQ(alloc.outstanding_blocks(), 2u);
        // Nothing to hand over from an inline string.
        wstring_t small(u"ab", &alloc);
        small.release_storage(&guard);
        // An inline string owns no block, so the guard is left alone and goes on holding the one
        // it took before.
        EXPECT_EQ(guard.data(), block);
    }
    EXPECT_FALSE(alloc.owns(block));
    EXPECT_EQ(alloc.outstanding_blocks(), 1u);
    // Growth without a guard releases the old block at once.
    const char16_t* second = s.data();
    // 20 + 200 characters exceed the room for 50 reserved above, so this call has to replace the
    // block.
    s.reserve_extra(nullptr, 200);
    EXPECT_FALSE(alloc.owns(second));
}

TEST_F(BasicString, ResizeExtraAtOpensRoomInPlaceOfReplacedCharacters) {
    struct Row {
        std::size_t reserve;  // 0 = none (capacity 10: must reallocate)
        std::size_t extra;
        std::size_t pos;
        std::size_t count;
        const char16_t* expected;  // room shown as '#'
    };
    // The room spans count + extra characters from pos on. With extra 2, pos 3 and count 1 it
    // replaces "d" by three places, and "efghij" moves up by two. With extra 0 the length stays 10
    // and nothing moves.
    const Row rows[] = {
        {0, 2, 3, 1, u"abc###efghij"},  {0, 5, 0, 0, u"#####abcdefghij"}, {0, 1, 10, 0, u"abcdefghij#"},
        {10, 2, 3, 1, u"abc###efghij"}, {10, 0, 2, 3, u"ab###fghij"},     {10, 3, 10, 0, u"abcdefghij###"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.expected)));
        // The counted constructor gives a capacity of exactly 10, so a row without a reserve is
        // sure to reallocate as soon as extra is above 0.
        wstring_t s(Wide(10).data(), 10, &alloc);
        if (row.reserve != 0) {
            s.reserve_extra(nullptr, row.reserve);
        }
        s.resize_extra_at(nullptr, row.extra, row.pos, row.count);
        ASSERT_EQ(s.size(), 10 + row.extra);
        EXPECT_EQ(s.c_str()[s.size()], 0);
        // The test relies on nothing about what the room contains. It fills it here, so the
        // comparison below checks that the characters before and after it are in place.
        for (std::size_t i = row.pos; i < row.pos + row.count + row.extra; ++i) {
            s[i] = u'#';
        }
        EXPECT_EQ(Text(s), row.expected);
    }
}

}  // namespace

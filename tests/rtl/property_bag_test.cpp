#include "vyn/rtl/property_bag.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"

namespace {

using vyn::PropertyBag;
using vyn::variant;

// The length matters: each copy has to allocate. A string that fits the inline buffer would leave
// an armed allocation failure with nothing to fail.
constexpr const char16_t* kLongWide = u"a wide property value longer than the inline buffer";

class PropertyBagTest : public doubles::LiveObjectTest {
protected:
    // Runs after the test body has returned, when its bags, values and holders are already
    // destroyed, so a remaining block or reference is a leak.
    void TearDown() override {
        EXPECT_EQ(allocator.outstanding_blocks(), 0u);
        EXPECT_EQ(allocator.references(), 0u);
    }
    doubles::CountingAllocator allocator;
};

// Leaves the enumerator at its end, so a caller that wants another pass must call Reset first. The
// null value pointer asks for keys alone and avoids copying the values. The loop stops at the
// first code other than sOk.
std::vector<std::uint32_t> KeysInOrder(vyn::IPropertyEnumerator* e) {
    std::vector<std::uint32_t> keys;
    std::uint32_t key = 0;
    while (e->Next(&key, nullptr) == vyn::sOk) {
        keys.push_back(key);
    }
    return keys;
}

TEST_F(PropertyBagTest, GetAndSet) {
    PropertyBag bag;
    variant value;
    EXPECT_EQ(bag.Get(5, &value), vyn::eNotFound) << "an empty bag has no key";

    variant first;
    first.set<std::uint32_t>(1);
    variant second;
    second.set_wstring(vyn::wstring_t(kLongWide, &allocator));
    ASSERT_EQ(bag.Set(5, &first), vyn::sOk);
    // The second Set replaces a number with a string under the same key: the tag may change, and
    // the count stays at 1.
    ASSERT_EQ(bag.Set(5, &second), vyn::sOk);
    std::size_t count = 0;
    ASSERT_EQ(bag.GetCount(&count), vyn::sOk);
    EXPECT_EQ(count, 1u);

    // Get assigns over the caller's payload, releasing what it held.
    value.set_interface(nullptr);
    ASSERT_EQ(bag.Get(5, &value), vyn::sOk);
    ASSERT_NE(value.wstring(), nullptr);
    EXPECT_TRUE(*value.wstring() == kLongWide);
    EXPECT_EQ(bag.Get(6, &value), vyn::eNotFound);
    EXPECT_NE(value.wstring(), nullptr) << "a miss leaves the caller's value alone";
}

TEST_F(PropertyBagTest, LocalObjectAnswersOnlyItsOwnInterface) {
    PropertyBag bag;
    // A local bag is not owned by its count. Both calls answer 0, and Release does not destroy it.
    EXPECT_EQ(bag.AddRef(), 0u);
    EXPECT_EQ(bag.Release(), 0u);
    void* out = nullptr;
    ASSERT_EQ(bag.QueryInterface(0, &out), vyn::sOk);
    EXPECT_EQ(out, static_cast<vyn::IPropertyBag*>(&bag));
    // Cleared so that the address found below must come from this query and not from the one
    // before.
    out = nullptr;
    ASSERT_EQ(bag.QueryInterface(0x3a4e9ae4, &out), vyn::sOk);
    EXPECT_EQ(out, static_cast<vyn::IPropertyBag*>(&bag));
    // Before this call out still holds the bag's address. The refusal overwrites it with null,
    // unlike the object wrappers, which leave the caller's pointer as it was.
    EXPECT_EQ(bag.QueryInterface(0xd7d72096, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(PropertyBagTest, EnumerationFollowsAscendingKeys) {
    PropertyBag bag;
    variant v;
    // The keys go in out of order, and the value stays a default one because only the order is
    // tested.
    for (std::uint32_t key : {0x2000308u, 1u, 0x020001b7u}) {
        ASSERT_EQ(bag.Set(key, &v), vyn::sOk);
    }
    vyn::objptr_t<vyn::IPropertyEnumerator> e;
    ASSERT_EQ(bag.CreateEnumerator(e.Ref()), vyn::sOk);
    EXPECT_EQ(LiveObjectsMade(), 1) << "an enumerator is a live object of the module";
    EXPECT_EQ(KeysInOrder(e.Get()), (std::vector<std::uint32_t>{1, 0x020001b7, 0x2000308}));
    std::uint32_t key = 77;
    // At the end Next answers an error code and leaves key at 77, so a caller must look at the
    // code before using the key.
    EXPECT_EQ(e->Next(&key, &v), vyn::eUnspecifiedError);
    EXPECT_EQ(key, 77u);

    ASSERT_EQ(e->Reset(), vyn::sOk);
    // Both pointers null: only the position moves.
    ASSERT_EQ(e->Next(nullptr, nullptr), vyn::sOk);
    ASSERT_EQ(e->Next(&key, nullptr), vyn::sOk);
    EXPECT_EQ(key, 0x020001b7u);

    // An insertion does not move the position.
    ASSERT_EQ(bag.Set(0x10, &v), vyn::sOk);
    ASSERT_EQ(e->Next(&key, nullptr), vyn::sOk);
    EXPECT_EQ(key, 0x2000308u);
    e.Reset();
    EXPECT_EQ(LiveObjectsMade(), 0);
}

// Keys are unsigned: those with the top bit set come after every other key.
TEST_F(PropertyBagTest, KeysWithTheTopBitSetComeLast) {
    PropertyBag bag;
    variant v;
    // A signed comparison would give 0x80000000, 0xffffffff, 0, 1, 0x7fffffff instead.
    for (std::uint32_t key : {0xffffffffu, 0x80000000u, 1u, 0x7fffffffu, 0u}) {
        ASSERT_EQ(bag.Set(key, &v), vyn::sOk);
    }
    vyn::objptr_t<vyn::IPropertyEnumerator> e;
    ASSERT_EQ(bag.CreateEnumerator(e.Ref()), vyn::sOk);
    EXPECT_EQ(KeysInOrder(e.Get()), (std::vector<std::uint32_t>{0, 1, 0x7fffffff, 0x80000000, 0xffffffff}));
}

TEST_F(PropertyBagTest, NextCopiesTheValue) {
    PropertyBag bag;
    variant stored;
    stored.set_wstring(vyn::wstring_t(kLongWide, &allocator));
    ASSERT_EQ(bag.Set(3, &stored), vyn::sOk);
    vyn::objptr_t<vyn::IPropertyEnumerator> e;
    ASSERT_EQ(bag.CreateEnumerator(e.Ref()), vyn::sOk);
    // The source, the bag's entry and this value each hold their own copy of the string, so the
    // zero block count in TearDown also shows that each copy was given back.
    variant out;
    std::uint32_t key = 0;
    ASSERT_EQ(e->Next(&key, &out), vyn::sOk);
    EXPECT_EQ(key, 3u);
    ASSERT_NE(out.wstring(), nullptr);
    EXPECT_TRUE(*out.wstring() == kLongWide);
}

// One case: alreadyMoved calls to Next set the position, n goes to Skip, and atEnd tells whether a
// further Next has nothing left to return.
struct SkipRow {
    std::size_t alreadyMoved;
    std::size_t n;
    vyn::result_t expected;
    bool atEnd;
};

// A bag of three keys: only a move attempted at the end answers sFalse.
TEST_F(PropertyBagTest, SkipCountsMovesAtTheEnd) {
    // With three keys, skipping 3 from the start lands exactly on the end and is still sOk;
    // skipping 4 tries a fourth move from there and gives sFalse. Skipping 0 attempts no move, so
    // it succeeds even at the end.
    const SkipRow rows[] = {
        {0, 0, vyn::sOk, false}, {0, 2, vyn::sOk, false},   {0, 3, vyn::sOk, true}, {0, 4, vyn::sFalse, true},
        {3, 0, vyn::sOk, true},  {3, 1, vyn::sFalse, true}, {1, 2, vyn::sOk, true},
    };
    PropertyBag bag;
    variant v;
    for (std::uint32_t key : {10u, 20u, 30u}) {
        ASSERT_EQ(bag.Set(key, &v), vyn::sOk);
    }
    for (const SkipRow& row : rows) {
        SCOPED_TRACE("moved " + std::to_string(row.alreadyMoved) + ", skip " + std::to_string(row.n));
        vyn::objptr_t<vyn::IPropertyEnumerator> e;
        ASSERT_EQ(bag.CreateEnumerator(e.Ref()), vyn::sOk);
        for (std::size_t i = 0; i < row.alreadyMoved; ++i) {
            ASSERT_EQ(e->Next(nullptr, nullptr), vyn::sOk);
        }
        EXPECT_EQ(e->Skip(row.n), row.expected);
        // Next serves as the probe for the end. It also moves the position, which does no harm
        // because each row has its own enumerator.
        EXPECT_EQ(e->Next(nullptr, nullptr) == vyn::eUnspecifiedError, row.atEnd);
    }
}

// Every operation that would write or read through a null pointer refuses it.
TEST_F(PropertyBagTest, NullPointersAreRefused) {
    PropertyBag bag;
    variant v;
    // Key 1 has to exist, so that the Get below is refused for its null pointer and not for a
    // missing key.
    ASSERT_EQ(bag.Set(1, &v), vyn::sOk);
    EXPECT_EQ(bag.Get(1, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(bag.Set(1, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(bag.CreateEnumerator(nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(bag.GetCount(nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(bag.QueryInterface(0, nullptr), vyn::eInvalidArgument);
    std::uint32_t value = 0;
    EXPECT_EQ(vyn::get(static_cast<vyn::IPropertyBag*>(nullptr), 1, value), vyn::eInvalidArgument);
    EXPECT_EQ(vyn::set(static_cast<vyn::IPropertyBag*>(nullptr), 1, value), vyn::eInvalidArgument);
    EXPECT_EQ(LiveObjectsMade(), 0) << "nothing was made for a refused enumerator";
}

// A copy that runs out of memory inside an operation becomes its code; no
// exception reaches the caller.
TEST_F(PropertyBagTest, CopyFailuresBecomeOutOfMemory) {
    PropertyBag bag;
    variant stored;
    stored.set_wstring(vyn::wstring_t(kLongWide, &allocator));

    // Armed only after the source string has its block, so the allocation that fails is the one
    // for the bag's copy.
    allocator.FailNthAllocation(1);
    EXPECT_EQ(bag.Set(1, &stored), vyn::eOutOfMemory);
    std::size_t count = 99;
    ASSERT_EQ(bag.GetCount(&count), vyn::sOk);
    EXPECT_EQ(count, 0u) << "a failed Set of a new key leaves no entry behind";
    variant missing;
    EXPECT_EQ(bag.Get(1, &missing), vyn::eNotFound);
    // The same call now succeeds: the armed failure was used up, and the failed attempt did not
    // damage the bag.
    ASSERT_EQ(bag.Set(1, &stored), vyn::sOk);

    variant out;
    allocator.FailNthAllocation(1);
    EXPECT_EQ(bag.Get(1, &out), vyn::eOutOfMemory);
    // kBool is the tag of a default value, so the failed copy left out as it was.
    EXPECT_EQ(out.type(), vyn::variant_tag::kBool);

    vyn::objptr_t<vyn::IPropertyEnumerator> e;
    ASSERT_EQ(bag.CreateEnumerator(e.Ref()), vyn::sOk);
    allocator.FailNthAllocation(1);
    // The value has to be copied before the position moves. In the opposite order a failed copy
    // would lose this entry, and the retry below would find the end instead of key 1.
    EXPECT_EQ(e->Next(nullptr, &out), vyn::eOutOfMemory);
    std::uint32_t key = 0;
    ASSERT_EQ(e->Next(&key, &out), vyn::sOk) << "the failed copy did not move the position";
    EXPECT_EQ(key, 1u);
}

// A Set whose copy fails on a key that already holds a value leaves that value
// as it was, whatever the two tags are.
TEST_F(PropertyBagTest, AFailedSetKeepsTheOldValue) {
    struct Row {
        const char* name;
        std::function<void(variant&)> old;
        std::function<void(const variant&)> expectOld;
    };
    const Row rows[] = {
        {"a number", [](variant& v) { v.set<std::uint32_t>(7); },
         [](const variant& v) {
             std::uint32_t n = 0;
             EXPECT_TRUE(v.get(n));
             EXPECT_EQ(n, 7u);
         }},
        {"a wide string of the same tag",
         [&](variant& v) { v.set_wstring(vyn::wstring_t(u"the old wide value, longer than inline", &allocator)); },
         [](const variant& v) {
             ASSERT_NE(v.wstring(), nullptr);
             EXPECT_TRUE(*v.wstring() == u"the old wide value, longer than inline");
         }},
        {"a narrow string", [&](variant& v) { v.set_string(vyn::string_t("old", &allocator)); },
         [](const variant& v) {
             ASSERT_NE(v.string(), nullptr);
             EXPECT_TRUE(*v.string() == "old");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PropertyBag bag;
        variant old;
        row.old(old);
        ASSERT_EQ(bag.Set(3, &old), vyn::sOk);
        variant replacement;
        replacement.set_wstring(vyn::wstring_t(kLongWide, &allocator));

        allocator.FailNthAllocation(1);
        EXPECT_EQ(bag.Set(3, &replacement), vyn::eOutOfMemory);
        std::size_t count = 0;
        ASSERT_EQ(bag.GetCount(&count), vyn::sOk);
        EXPECT_EQ(count, 1u);
        variant read;
        ASSERT_EQ(bag.Get(3, &read), vyn::sOk);
        row.expectOld(read);

        // The key takes a new value once memory is there again.
        ASSERT_EQ(bag.Set(3, &replacement), vyn::sOk);
        ASSERT_EQ(bag.Get(3, &read), vyn::sOk);
        ASSERT_NE(read.wstring(), nullptr);
        EXPECT_TRUE(*read.wstring() == kLongWide);
    }
}

// Peers call the operations by slot: bag Get 3, Set 4, CreateEnumerator 5,
// GetCount 6; enumerator Reset 3, Next 4, Skip 5.
TEST_F(PropertyBagTest, OperationsSitInTheirSlots) {
    PropertyBag bag;
    vyn::IPropertyBag* table = &bag;
    variant stored;
    stored.set<std::uint32_t>(11);
    // The arguments are given the exact types of the operation's parameters, since a call by slot
    // number has no declaration to convert them.
    ASSERT_EQ(
        doubles::CallSlot<vyn::result_t>(table, 4, std::uint32_t{2}, static_cast<const variant*>(&stored)),
        vyn::sOk);
    variant read;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(table, 3, std::uint32_t{2}, &read), vyn::sOk);
    std::uint32_t value = 0;
    EXPECT_TRUE(read.get(value));
    EXPECT_EQ(value, 11u);
    std::size_t count = 0;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(table, 6, &count), vyn::sOk);
    EXPECT_EQ(count, 1u);
    vyn::IPropertyEnumerator* e = nullptr;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(table, 5, &e), vyn::sOk);
    // The enumerator arrives with one reference already taken for the caller. Adopt takes that one
    // over without adding another, so the holder's release is the last.
    vyn::objptr_t<vyn::IPropertyEnumerator> held = vyn::objptr_t<vyn::IPropertyEnumerator>::Adopt(e);
    std::uint32_t key = 0;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(e, 4, &key, static_cast<variant*>(nullptr)), vyn::sOk);
    EXPECT_EQ(key, 2u);
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(e, 3), vyn::sOk);
    // After the reset the position is at the only entry. The first move reaches the end and the
    // second is attempted there, hence sFalse.
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(e, 5, std::size_t{2}), vyn::sFalse);
}

// --- typed access ----------------------------------------------------------------

struct TypedRow {
    const char* name;
    // An empty function stores nothing, which is how a row tests an absent key.
    std::function<void(variant& v)> store;
    // Reads key 1 through vyn::get with one C++ type; answers the code and
    // whether the value read is the one stored.
    std::function<vyn::result_t(vyn::IPropertyBag* bag, bool* sameValue)> read;
    vyn::result_t expected;
};

// Builds a reader for one C++ type. The variable starts as untouched, so a refused read can be
// shown to have left it alone. Where a row expects success, want must differ from untouched, or a
// read that wrote nothing would pass; where it expects a refusal, want is not looked at.
template <class T>
std::function<vyn::result_t(vyn::IPropertyBag*, bool*)> ReadAs(T want, T untouched) {
    return [want, untouched](vyn::IPropertyBag* bag, bool* same) {
        T value = untouched;
        const vyn::result_t code = vyn::get(bag, 1, value);
        *same = code == vyn::sOk ? value == want : value == untouched;
        return code;
    };
}

TEST_F(PropertyBagTest, TypedReadsMatchTheStoredTag) {
    const TypedRow rows[] = {
        {"u32 read as u32", [](variant& v) { v.set<std::uint32_t>(7); }, ReadAs<std::uint32_t>(7, 99),
         vyn::sOk},
        {"i32 (tag 5) read as u32", [](variant& v) { v.set<std::int32_t>(7); }, ReadAs<std::uint32_t>(7, 99),
         vyn::eInvalidType},
        {"u64 read as u32", [](variant& v) { v.set<std::uint64_t>(7); }, ReadAs<std::uint32_t>(7, 99),
         vyn::eInvalidType},
        {"u64 read as u64", [](variant& v) { v.set<std::uint64_t>(1ull << 40); },
         ReadAs<std::uint64_t>(1ull << 40, 5), vyn::sOk},
        {"bool read as bool", [](variant& v) { v.set<bool>(true); }, ReadAs<bool>(true, false), vyn::sOk},
        {"i32 read as i32", [](variant& v) { v.set<std::int32_t>(-3); }, ReadAs<std::int32_t>(-3, 0),
         vyn::sOk},
        {"wide string read as u32", [](variant& v) { v.set_wstring(vyn::wstring_t(u"x")); },
         ReadAs<std::uint32_t>(0, 99), vyn::eInvalidType},
        {"wide string read as wide string", [](variant& v) { v.set_wstring(vyn::wstring_t(u"name")); },
         [](vyn::IPropertyBag* bag, bool* same) {
             // This reader compares with the stored text only, which is enough because its row
             // expects success.
             vyn::wstring_t value;
             const vyn::result_t code = vyn::get(bag, 1, value);
             *same = value == u"name";
             return code;
         },
         vyn::sOk},
        {"absent key", nullptr, ReadAs<std::uint32_t>(0, 99), vyn::eNotFound},
    };
    for (const TypedRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets an empty bag, so the absent-key row cannot find a value left by an earlier
        // one.
        PropertyBag bag;
        if (row.store) {
            variant v;
            row.store(v);
            ASSERT_EQ(bag.Set(1, &v), vyn::sOk);
        }
        bool same = false;
        EXPECT_EQ(row.read(&bag, &same), row.expected);
        EXPECT_TRUE(same) << "value read, or left unchanged on a refusal";
    }
}

TEST_F(PropertyBagTest, TypedWritesStoreTheTypesTag) {
    PropertyBag bag;
    ASSERT_EQ(vyn::set(&bag, 1, std::uint32_t{7}), vyn::sOk);
    ASSERT_EQ(vyn::set(&bag, 2, vyn::wstring_t(kLongWide, &allocator)), vyn::sOk);
    ASSERT_EQ(vyn::set(&bag, 3, std::uint64_t{8}), vyn::sOk);
    variant v;
    ASSERT_EQ(bag.Get(1, &v), vyn::sOk);
    // The stored tag follows from the C++ type passed to set; the caller does not name it. That is
    // why a value written as one integer type cannot be read back as another.
    EXPECT_EQ(v.type(), vyn::variant_tag::kUInt32);
    ASSERT_EQ(bag.Get(2, &v), vyn::sOk);
    EXPECT_EQ(v.type(), vyn::variant_tag::kWideString);
    // The string was copied into the bag and out again, and it still uses the allocator it was
    // created with.
    EXPECT_EQ(v.wstring()->get_allocator(), &allocator);
    ASSERT_EQ(bag.Get(3, &v), vyn::sOk);
    EXPECT_EQ(v.type(), vyn::variant_tag::kUInt64);
}

}  // namespace

#include "vyn/rtl/variant.h"

#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/test_owned_object.h"

namespace {

using vyn::variant;
namespace tag = vyn::variant_tag;

// A record known to the variant only through its descriptor: it owns a
// string block, so leaks and double frees of typed objects show.
struct Named {
    Named() : name(u"default record name, long enough for a block") {}
    Named(const Named&) = default;
    Named& operator=(const Named&) = default;
    vyn::wstring_t name;
};

constexpr vyn::RecordTypeOps<Named> kNamedOps;
// The table holds nothing but its end entry, so no field of Named is described, and copying or
// destroying a record has to go through kNamedOps.
constexpr vyn::SerialFieldDescriptor kNamedFields[] = {
    {0, nullptr, vyn::serial::kFieldTableEnd, 0, 0, 0, 0, nullptr}};
// Handed over by address. At namespace scope it outlives every holder created in these tests.
const vyn::SerialTypeDescriptor kNamedDescriptor{0x1234, "Named", sizeof(Named), kNamedFields, &kNamedOps};

// A copy of this text cannot stay inside the string object and must take a block. That is what
// lets the tests compare data addresses and make an allocation fail on demand.
constexpr const char16_t* kLongWide = u"a wide text longer than the inline buffer";
constexpr const char* kLongNarrow = "a narrow text longer than the inline buffer";

// Its reference count starts at 0 and not at 1, so the counts in the tests are exactly the
// references that variants hold.
class Probe : public doubles::TestOwnedObject<vyn::IObject> {};

class VariantTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed and before the members below are, so
    // variants declared in a test have already given everything back. Underflow and bad frees are
    // checked apart from the totals, because a release too many could otherwise cancel out a leak.
    void TearDown() override {
        EXPECT_EQ(allocator.outstanding_blocks(), 0u) << "blocks left";
        EXPECT_EQ(allocator.references(), 0u) << "allocator references left";
        EXPECT_EQ(allocator.bad_frees(), 0u);
        EXPECT_EQ(allocator.release_underflows(), 0u);
        EXPECT_EQ(probe.references(), 0u) << "interface references left";
        EXPECT_EQ(probe.release_underflows(), 0u);
    }

    doubles::CountingAllocator allocator;
    Probe probe;
};

// --- value tags ------------------------------------------------------------

struct ValueRow {
    std::uint32_t tag;
    std::size_t width;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failing
// row would be shown as raw bytes.
void PrintTo(const ValueRow& row, std::ostream* os) {
    *os << "tag " << row.tag << ", width " << row.width;
}

class VariantValueTags : public VariantTest, public ::testing::WithParamInterface<ValueRow> {};

// Every tag whose payload is a plain value copies exactly its width, survives
// assignment onto an owning payload, and owns nothing when destroyed.
TEST_P(VariantValueTags, CopiesItsWidthAndOwnsNothing) {
    const ValueRow row = GetParam();
    // Fatal on mismatch, because the calls below copy and compare row.width bytes and rely on the
    // row and the variant agreeing.
    ASSERT_EQ(tag::ValueWidth(row.tag), row.width);
    // The value points into a block of the allocator: destroying a pointer
    // tag must never give that block back.
    void* block = allocator.Alloc(32);
    // Sixteen bytes is the largest width in the table, so one buffer serves all rows.
    std::uint8_t bytes[16];
    if (tag::IsPointerTag(row.tag)) {
        std::memcpy(bytes, &block, sizeof(block));
    } else {
        for (std::size_t i = 0; i < sizeof(bytes); ++i) {
            // Gives 0x11, 0x22 and so on up to 0xFF, then 0x110 cut to 0x10. The bytes all differ,
            // so a copy that is too short or shifted shows in memcmp.
            bytes[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
        }
    }
    {
        variant source;
        source.set_value(row.tag, bytes, row.width);
        EXPECT_EQ(source.type(), row.tag);

        variant copy(source);
        EXPECT_EQ(copy.type(), row.tag);
        EXPECT_EQ(std::memcmp(copy.payload(), bytes, row.width), 0);

        // The target first owns a string block from the allocator. Taking the plain value has to
        // free that block, or TearDown will find it still outstanding.
        variant onString;
        onString.set_wstring(vyn::wstring_t(kLongWide, &allocator));
        onString = source;
        EXPECT_EQ(onString.type(), row.tag);
        EXPECT_EQ(std::memcmp(onString.payload(), bytes, row.width), 0);
        if (tag::IsPointerTag(row.tag)) {
            EXPECT_EQ(copy.pointer(), block);
        }
    }
    // Asked only after the inner scope, when all three variants have been destroyed. The test then
    // frees the block itself, since no variant owned it.
    EXPECT_TRUE(allocator.owns(block)) << "a pointer tag freed what it points to";
    allocator.Free(block);
}

// The name of each case comes from its tag number, for example Tag16384 for 0x4000. gtest requires
// these names to be unique, so a tag can be listed only once. The pointer rows expect a width of 8
// and so assume 64-bit pointers.
INSTANTIATE_TEST_SUITE_P(
    AllValueTags, VariantValueTags,
    ::testing::Values(ValueRow{tag::kBool, 1}, ValueRow{tag::kChar, 1}, ValueRow{tag::kInt8, 1},
                      ValueRow{tag::kUChar, 1}, ValueRow{tag::kInt16, 2}, ValueRow{tag::kInt32, 4},
                      ValueRow{tag::kInt64, 8}, ValueRow{tag::kUInt8, 1}, ValueRow{tag::kUInt16, 2},
                      ValueRow{tag::kUInt32, 4}, ValueRow{tag::kUInt64, 8}, ValueRow{tag::kDouble, 8},
                      ValueRow{tag::kQword, 8}, ValueRow{tag::kBytes16, 16}, ValueRow{0x4000, 8},
                      ValueRow{0x4005, 8}, ValueRow{0x400d, 8}, ValueRow{0x400f, 8}, ValueRow{0x4011, 8},
                      ValueRow{tag::kByteVectorPointer, 8}),
    [](const ::testing::TestParamInfo<ValueRow>& info) { return "Tag" + std::to_string(info.param.tag); });

TEST_F(VariantTest, TagsOutsideTheSetHaveNoValueWidth) {
    // Two groups answer 0: tags whose payload is owned and cannot be copied as bytes, and numbers
    // that are no value tag, some of them just beside the accepted pointer range.
    for (std::uint32_t t : {tag::kInterface, tag::kString, tag::kWideString, tag::kTypedObject,
                            tag::kByteVector, 18u, 0x1000u, 0x3fffu, 0x4012u, 0x5000u, 0x5008u}) {
        EXPECT_EQ(tag::ValueWidth(t), 0u) << t;
    }
    variant v;
    const std::uint32_t value = 1;
    // The first call fails because a string has no value width, the second because 2 is not the 4
    // bytes of a kUInt32. Both must throw before anything changes, so the variant still has its
    // default tag.
    EXPECT_THROW(v.set_value(tag::kString, &value, 4), std::invalid_argument);
    EXPECT_THROW(v.set_value(tag::kUInt32, &value, 2), std::invalid_argument);
    EXPECT_EQ(v.type(), tag::kBool);
}

TEST_F(VariantTest, ScalarsAreReadOnlyUnderTheirOwnTag) {
    variant v;
    bool flag = true;
    ASSERT_TRUE(v.get(flag));
    EXPECT_FALSE(flag) << "a default variant holds false";

    v.set<std::uint32_t>(7);
    EXPECT_EQ(v.type(), tag::kUInt32);
    std::uint32_t u32 = 0;
    ASSERT_TRUE(v.get(u32));
    EXPECT_EQ(u32, 7u);
    std::int32_t i32 = 99;
    // There is no conversion between tags, not even from 7 as unsigned to signed. Callers have to
    // test the answer, because the output keeps its old value on refusal.
    EXPECT_FALSE(v.get(i32));
    EXPECT_EQ(i32, 99) << "a refused read leaves the value alone";

    v.set<std::uint64_t>(0x1122334455667788ull);
    EXPECT_EQ(v.type(), tag::kUInt64);
    EXPECT_FALSE(v.get(u32));
}

// Tag 9 onto tag 9 overwrites the 4-byte value in place.
TEST_F(VariantTest, SameValueTagIsOverwritten) {
    variant a;
    a.set<std::uint32_t>(1);
    variant b;
    b.set<std::uint32_t>(0xdeadbeef);
    // The two values differ, so an assignment that stopped at equal tags would be noticed.
    a = b;
    std::uint32_t value = 0;
    ASSERT_TRUE(a.get(value));
    EXPECT_EQ(value, 0xdeadbeefu);
}

// --- owning tags -----------------------------------------------------------

TEST_F(VariantTest, InterfaceCopiesTakeAReferenceAndDestructionGivesItBack) {
    {
        variant a;
        a.set_interface(&probe);
        EXPECT_EQ(probe.references(), 1u);
        variant b(a);
        EXPECT_EQ(probe.references(), 2u);
        EXPECT_EQ(b.interface_pointer(), &probe);
        variant c;
        c.set_interface(nullptr);
        c = a;  // same tag, null -> object
        EXPECT_EQ(probe.references(), 3u);
        // The count must not move: the reference gained and the one given up cancel out. At the
        // end of the block three variants give back three references.
        a = c;  // same tag, same object
        EXPECT_EQ(probe.references(), 3u);
    }
    EXPECT_EQ(probe.references(), 0u);
}

// Clearing must skip the release when the pointer is null, and the variant then returns to its
// default tag.
TEST_F(VariantTest, NullInterfaceClearsWithoutCalls) {
    variant v;
    v.set_interface(nullptr);
    EXPECT_EQ(v.type(), tag::kInterface);
    v.clear();
    EXPECT_EQ(v.type(), tag::kBool);
}

// A wide string assigned onto an interface releases the interface first and
// then holds its own copy.
TEST_F(VariantTest, WideStringOntoInterfaceReleasesTheInterface) {
    variant target;
    target.set_interface(&probe);
    variant source;
    source.set_wstring(vyn::wstring_t(kLongWide, &allocator));
    target = source;
    EXPECT_EQ(probe.references(), 0u);
    ASSERT_EQ(target.type(), tag::kWideString);
    ASSERT_NE(target.wstring(), nullptr);
    EXPECT_TRUE(*target.wstring() == kLongWide);
    EXPECT_NE(target.wstring()->data(), source.wstring()->data()) << "a deep copy";
    // The allocator travels with the payload. The target had none of its own to offer, since it
    // held an interface before.
    EXPECT_EQ(target.wstring()->get_allocator(), &allocator);
}

struct OwnedRow {
    const char* name;
    // Puts a payload using the allocator into v.
    std::function<void(variant& v, vyn::IAllocator* allocator)> fill;
    // The payload's data address, to tell a deep copy from a shared one.
    std::function<const void*(const variant& v)> data;
    std::function<vyn::IAllocator*(const variant& v)> allocatorOf;
    std::uint32_t tag;
};

// Built once, on the first call. The rows hold no allocator themselves but receive one in fill, so
// they can be reused by tests whose fixtures have different lifetimes. Each fill passes a local or
// temporary payload, so the variant has to keep a copy of its own.
const std::vector<OwnedRow>& OwnedRows() {
    static const std::vector<OwnedRow> rows = {
        {"narrow string", [](variant& v, vyn::IAllocator* a) { v.set_string(vyn::string_t(kLongNarrow, a)); },
         [](const variant& v) -> const void* { return v.string()->data(); },
         [](const variant& v) { return v.string()->get_allocator(); }, tag::kString},
        {"wide string", [](variant& v, vyn::IAllocator* a) { v.set_wstring(vyn::wstring_t(kLongWide, a)); },
         [](const variant& v) -> const void* { return v.wstring()->data(); },
         [](const variant& v) { return v.wstring()->get_allocator(); }, tag::kWideString},
        {"byte vector",
         [](variant& v, vyn::IAllocator* a) {
             variant::byte_vector bytes(a, 4);
             bytes.append(4, 0x5a);
             v.set_byte_vector(bytes);
         },
         [](const variant& v) -> const void* { return v.bytes()->data(); },
         [](const variant& v) { return v.bytes()->allocator(); }, tag::kByteVector},
        {"typed object",
         [](variant& v, vyn::IAllocator* a) {
             Named record;
             v.set_typed_object(&record, &kNamedDescriptor, a);
         },
         [](const variant& v) -> const void* { return v.typed_object()->data(); },
         [](const variant& v) { return v.typed_object()->allocator(); }, tag::kTypedObject},
    };
    return rows;
}

// Each owning payload is deep-copied with the source's allocator, by copy
// construction, by assignment over another tag and by assignment over the
// same tag, and every block goes back when the variants end.
TEST_F(VariantTest, OwnedPayloadsAreDeepCopiesWithTheSourcesAllocator) {
    for (const OwnedRow& row : OwnedRows()) {
        SCOPED_TRACE(row.name);
        // Declared before the inner scope so that it outlives the variants using it and can be
        // checked after they end.
        doubles::CountingAllocator other;
        {
            variant source;
            row.fill(source, &allocator);
            ASSERT_EQ(source.type(), row.tag);

            variant copied(source);
            variant overOtherTag;
            overOtherTag.set_interface(&probe);
            overOtherTag = source;
            variant overSameTag;
            row.fill(overSameTag, &other);
            overSameTag = source;

            for (const variant* v : {&copied, &overOtherTag, &overSameTag}) {
                ASSERT_EQ(v->type(), row.tag);
                EXPECT_NE(row.data(*v), row.data(source));
                // overSameTag was filled from other but must end up on the source's allocator.
                // Reusing the old storage because the tags match would fail here.
                EXPECT_EQ(row.allocatorOf(*v), &allocator);
            }
            EXPECT_EQ(probe.references(), 0u);
        }
        EXPECT_EQ(other.outstanding_blocks(), 0u);
        EXPECT_EQ(other.references(), 0u);
        EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    }
}

// Whatever fails while a payload is copied, the destination ends holding
// false and nothing is left allocated.
TEST_F(VariantTest, FailedCopiesLeaveABool) {
    for (const OwnedRow& row : OwnedRows()) {
        SCOPED_TRACE(row.name);
        variant source;
        row.fill(source, &allocator);

        // Armed after fill, which allocates too, and armed again before each copy. A constructor
        // that throws leaves no variant behind, so a leak from this line would show only in
        // TearDown.
        allocator.FailNthAllocation(1);
        EXPECT_THROW(variant copy(source), std::bad_alloc);

        variant target;
        target.set_interface(&probe);
        allocator.FailNthAllocation(1);
        EXPECT_THROW(target = source, std::bad_alloc);
        EXPECT_EQ(target.type(), tag::kBool);
        // The interface is gone although the assignment failed. The old payload is released before
        // the copy is made and is not restored, so callers cannot count on keeping the previous
        // value.
        EXPECT_EQ(probe.references(), 0u);

        // Same tag, another allocator: the copy is made with the source's.
        doubles::CountingAllocator other;
        variant sameTag;
        row.fill(sameTag, &other);
        allocator.FailNthAllocation(1);
        EXPECT_THROW(sameTag = source, std::bad_alloc);
        EXPECT_EQ(sameTag.type(), tag::kBool);
        EXPECT_EQ(other.outstanding_blocks(), 0u) << "the old payload is gone with the failure";
        EXPECT_EQ(other.references(), 0u);
    }
}

// A swap hands each payload over as it is: the same blocks and allocators,
// the interface with its one reference, short strings on their own inline
// buffer; nothing is allocated, so it works with the allocator failing.
TEST_F(VariantTest, SwapExchangesPayloadsWithoutCopying) {
    for (const OwnedRow& row : OwnedRows()) {
        SCOPED_TRACE(row.name);
        doubles::CountingAllocator other;
        {
            variant owned;
            row.fill(owned, &allocator);
            const void* data = row.data(owned);
            variant interface;
            interface.set_interface(&probe);
            variant sameTag;
            row.fill(sameTag, &other);
            const void* otherData = row.data(sameTag);
            variant number;
            number.set<std::uint32_t>(9);

            allocator.FailAllAllocations();
            owned.swap(interface);
            ASSERT_EQ(interface.type(), row.tag);
            EXPECT_EQ(row.data(interface), data);
            EXPECT_EQ(owned.interface_pointer(), &probe);
            EXPECT_EQ(probe.references(), 1u);

            interface.swap(sameTag);
            EXPECT_EQ(row.data(interface), otherData);
            EXPECT_EQ(row.allocatorOf(interface), &other);
            EXPECT_EQ(row.data(sameTag), data);
            EXPECT_EQ(row.allocatorOf(sameTag), &allocator);

            sameTag.swap(number);
            std::uint32_t value = 0;
            EXPECT_TRUE(sameTag.get(value));
            EXPECT_EQ(value, 9u);
            EXPECT_EQ(row.data(number), data);
            number.swap(number);
            EXPECT_EQ(row.data(number), data);
            allocator.StopFailing();
        }
        EXPECT_EQ(other.outstanding_blocks(), 0u);
        EXPECT_EQ(other.references(), 0u);
        EXPECT_EQ(probe.references(), 0u);
    }

    variant shortText;
    shortText.set_wstring(vyn::wstring_t(u"short", &allocator));
    variant empty;
    shortText.swap(empty);
    ASSERT_NE(empty.wstring(), nullptr);
    EXPECT_TRUE(*empty.wstring() == u"short");
    const auto* text = reinterpret_cast<const unsigned char*>(empty.wstring()->data());
    const auto* holder = reinterpret_cast<const unsigned char*>(&empty);
    EXPECT_TRUE(text >= holder && text < holder + sizeof(variant)) << "the text moved to its new inline buffer";
    EXPECT_EQ(shortText.type(), tag::kBool);
}

TEST_F(VariantTest, SelfAssignmentKeepsThePayload) {
    for (const OwnedRow& row : OwnedRows()) {
        SCOPED_TRACE(row.name);
        variant v;
        row.fill(v, &allocator);
        const void* data = row.data(v);
        v = v;
        ASSERT_EQ(v.type(), row.tag);
        // An unchanged address proves that nothing was released and copied again. Releasing first
        // would destroy the very payload that is about to be read.
        EXPECT_EQ(row.data(v), data);
    }
}

// A setter may be handed this variant's own payload.
TEST_F(VariantTest, SettersAcceptTheirOwnPayload) {
    variant v;
    v.set_wstring(vyn::wstring_t(kLongWide, &allocator));
    // The argument refers to the string inside v, so the new copy must exist before the old
    // payload is destroyed. The call with payload() below poses the same problem for plain bytes.
    v.set_wstring(*v.wstring());
    EXPECT_TRUE(*v.wstring() == kLongWide);

    v.set<std::uint64_t>(42);
    v.set_value(tag::kUInt64, v.payload(), 8);
    std::uint64_t value = 0;
    ASSERT_TRUE(v.get(value));
    EXPECT_EQ(value, 42u);
}

// --- typed objects -----------------------------------------------------------

TEST_F(VariantTest, TypedObjectHolderRules) {
    vyn::typed_object_t empty;
    vyn::typed_object_t copyOfEmpty(empty, &allocator);
    EXPECT_TRUE(copyOfEmpty.empty());

    Named record;
    vyn::typed_object_t held;
    // A null allocator is reported as a failed allocation; there is no fallback to some default,
    // and the holder stays empty.
    EXPECT_THROW(held.create(&record, &kNamedDescriptor, nullptr), std::bad_alloc);
    EXPECT_TRUE(held.empty());

    held.create(&record, &kNamedDescriptor, &allocator);
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(static_cast<Named*>(held.data())->name == record.name);
    // The filled holder keeps one reference to its allocator for as long as it has an object.
    EXPECT_EQ(allocator.references(), 1u);

    // Another allocator for the copy; the source's when none is given.
    doubles::CountingAllocator other;
    {
        vyn::typed_object_t elsewhere(held, &other);
        EXPECT_EQ(elsewhere.allocator(), &other);
        EXPECT_TRUE(other.owns(elsewhere.data()));
        vyn::typed_object_t same(held);
        EXPECT_EQ(same.allocator(), &allocator);
        // An empty source resets the destination.
        same = empty;
        EXPECT_TRUE(same.empty());
    }
    EXPECT_EQ(other.outstanding_blocks(), 0u);
    EXPECT_EQ(other.references(), 0u);

    // A null copy from the type operations is a failure too.
    allocator.FailNthAllocation(1);
    EXPECT_THROW(held.create(&record, &kNamedDescriptor, &allocator), std::bad_alloc);
    // This is stricter than assigning a variant, which falls back to a bool on failure. Here the
    // new object has to be complete before the old one is let go.
    EXPECT_FALSE(held.empty()) << "a failed create leaves the holder as it was";
}

TEST_F(VariantTest, TypedObjectWithoutAllocatorCannotBeCopied) {
    variant v;
    Named record;
    // The refusal passes from the holder through the setter, and the variant must not be left with
    // the typed object tag and no object behind it.
    EXPECT_THROW(v.set_typed_object(&record, &kNamedDescriptor, nullptr), std::bad_alloc);
    EXPECT_EQ(v.type(), tag::kBool);
}

}  // namespace

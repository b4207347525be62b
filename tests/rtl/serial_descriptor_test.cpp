#include "vyn/rtl/serial_descriptor.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/vector.h"

namespace {

namespace serial = vyn::serial;

// A record that counts its lives and can be told to fail its copy: what
// RecordTypeOps does with the block, the constructors and the destructor shows.
struct Tracked {
    static int alive;
    static bool failCopy;

    Tracked() : text(u"a default text, long enough for a block of its own") { ++alive; }
    Tracked(const Tracked& other) : word(other.word), text(other.text) {
        if (failCopy) {
            throw std::runtime_error("copy refused");
        }
        ++alive;
    }
    Tracked& operator=(const Tracked& other) {
        word = other.word;
        text = other.text;
        return *this;
    }
    ~Tracked() { --alive; }

    std::uint32_t word = 7;
    vyn::wstring_t text;
};
int Tracked::alive = 0;
bool Tracked::failCopy = false;

struct Plain {
    std::uint32_t a;
    std::uint64_t b;
};

constexpr vyn::RecordTypeOps<Tracked> kTrackedOps;
constexpr vyn::PlainTypeOps<Plain> kPlainOps;

class TypeOpsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Tracked::failCopy = false;
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(allocator.outstanding_blocks(), 0u);
        EXPECT_EQ(allocator.bad_frees(), 0u);
        EXPECT_EQ(allocator.references(), 0u);
    }

    doubles::CountingAllocator allocator;
};

// A record made without a source is the default record; a plain value made
// without one is zeroed, so none of the block's old bytes survive in it. (What
// a record's constructor leaves unwritten has no value the test may read.)
TEST_F(TypeOpsTest, CreateWithoutSourceBuildsTheDefaultRecordAndAZeroedValue) {
    auto* record = static_cast<Tracked*>(kTrackedOps.create(nullptr, &allocator));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(allocator.block_size(record), sizeof(Tracked));
    EXPECT_EQ(record->word, 7u);
    EXPECT_TRUE(record->text == u"a default text, long enough for a block of its own");
    EXPECT_EQ(Tracked::alive, 1);

    auto* plain = static_cast<Plain*>(kPlainOps.create(nullptr, &allocator));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->a, 0u);
    EXPECT_EQ(plain->b, 0u);

    kTrackedOps.destroy(record);
    EXPECT_EQ(Tracked::alive, 0);
    allocator.Free(record);
    kPlainOps.destroy(plain);
    allocator.Free(plain);
}

TEST_F(TypeOpsTest, CreateFromASourceCopiesIt) {
    Tracked source;
    source.word = 41;
    source.text = u"a copied text, long enough for a block of its own";
    auto* copy = static_cast<Tracked*>(kTrackedOps.create(&source, &allocator));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->word, 41u);
    EXPECT_TRUE(copy->text == source.text);
    kTrackedOps.destroy(copy);
    allocator.Free(copy);

    const Plain plainSource{3, 0x1122334455667788};
    auto* plain = static_cast<Plain*>(kPlainOps.create(&plainSource, &allocator));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->a, 3u);
    EXPECT_EQ(plain->b, 0x1122334455667788u);
    allocator.Free(plain);
}

// No allocator or no block: no record. A constructor that throws gives the
// block back before the exception goes on.
TEST_F(TypeOpsTest, CreateWithoutMemoryOrWithAFailingCopyKeepsNoBlock) {
    EXPECT_EQ(kTrackedOps.create(nullptr, nullptr), nullptr);
    EXPECT_EQ(kPlainOps.create(nullptr, nullptr), nullptr);
    allocator.FailNthAllocation(1);
    EXPECT_EQ(kTrackedOps.create(nullptr, &allocator), nullptr);
    allocator.FailNthAllocation(1);
    EXPECT_EQ(kPlainOps.create(nullptr, &allocator), nullptr);

    Tracked source;
    Tracked::failCopy = true;
    EXPECT_THROW(kTrackedOps.create(&source, &allocator), std::runtime_error);
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    EXPECT_EQ(allocator.frees(), 1u) << "the copy's block went back";
}

TEST_F(TypeOpsTest, ConstructAssignAndDestroyInPlace) {
    alignas(Tracked) unsigned char place[sizeof(Tracked)];
    kTrackedOps.construct(place, nullptr);
    auto* built = reinterpret_cast<Tracked*>(place);
    EXPECT_EQ(built->word, 7u);
    Tracked source;
    source.word = 9;
    kTrackedOps.assign(&source, built);
    EXPECT_EQ(built->word, 9u);
    kTrackedOps.assign(nullptr, built);
    kTrackedOps.assign(&source, nullptr);
    kTrackedOps.construct(nullptr, &source);
    kTrackedOps.destroy(built);
    kTrackedOps.destroy(nullptr);
    EXPECT_EQ(Tracked::alive, 1) << "only the source";
    EXPECT_EQ(kTrackedOps.reserved(), 0u);
}

// A plain value without a source is left as it was; with one it takes its bytes.
TEST_F(TypeOpsTest, PlainConstructWithoutSourceLeavesThePlace) {
    Plain place;
    std::memset(&place, 0x77, sizeof(place));
    kPlainOps.construct(&place, nullptr);
    EXPECT_EQ(place.a, 0x77777777u);
    const Plain source{1, 2};
    kPlainOps.construct(&place, &source);
    EXPECT_EQ(place.a, 1u);
    EXPECT_EQ(place.b, 2u);
    Plain target{0, 0};
    kPlainOps.assign(&source, &target);
    EXPECT_EQ(target.b, 2u);
    kPlainOps.construct(nullptr, &source);
    kPlainOps.assign(nullptr, &target);
    EXPECT_EQ(kPlainOps.reserved(), 0u);
}

// --- field links --------------------------------------------------------------

TEST(SerialFieldLinks, AFieldsLinkIsReadAsItsKindSays) {
    static const vyn::FixedArrayAccessor accessor;
    static const vyn::SerialNestedType nested{serial::kNestedKind, serial::kFieldNested, 8, 0, nullptr};
    struct Row {
        std::uint32_t flags;
        const void* link;
        bool isAccessor;
        bool isNested;
    };
    const Row rows[] = {
        {serial::kFieldValue, &accessor, false, false},    {serial::kFieldVector, &accessor, true, false},
        {serial::kFieldArray, &accessor, true, false},     {serial::kFieldNested, &nested, false, true},
        {serial::kFieldTableEnd, &accessor, false, false},
    };
    for (const Row& row : rows) {
        const vyn::SerialFieldDescriptor field{0, "f", row.flags, 0, 0, 0, 0, row.link};
        EXPECT_EQ(vyn::FieldAccessor(field) != nullptr, row.isAccessor) << std::hex << row.flags;
        EXPECT_EQ(vyn::FieldNestedType(field) != nullptr, row.isNested) << std::hex << row.flags;
    }
}

// --- accessors -------------------------------------------------------------------

TEST(SerialAccessors, FixedArrayOfTwoWords) {
    std::uint64_t words[2] = {1, 2};
    const vyn::FixedArrayAccessor a;
    std::uint32_t value = 0;
    void* element = nullptr;
    const vyn::SerialTypeDescriptor* type = reinterpret_cast<const vyn::SerialTypeDescriptor*>(&words);

    EXPECT_EQ(a.SetCount(&words, 2), vyn::sOk);
    EXPECT_EQ(a.SetCount(&words, 3), vyn::eUnexpected);
    EXPECT_EQ(a.SetCount(nullptr, 2), vyn::eInvalidArgument);
    EXPECT_EQ(a.GetCount(&words, &value), vyn::sOk);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(a.GetCount(&words, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(a.GetCount(nullptr, &value), vyn::eInvalidArgument);
    ASSERT_EQ(a.GetElement(&words, 1, &element), vyn::sOk);
    EXPECT_EQ(element, &words[1]);
    EXPECT_EQ(a.GetElement(&words, 2, &element), vyn::eInvalidArgument);
    EXPECT_EQ(a.GetElementType(&type), vyn::eNotFound);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(a.GetElementType(nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(a.GetElementSize(&value), vyn::sOk);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(a.GetElementSize(nullptr), vyn::eInvalidArgument);
}

TEST(SerialAccessors, StringVectorResizesAndReachesItsStrings) {
    doubles::CountingAllocator allocator;
    {
        vyn::vector_t<vyn::wstring_t> strings(&allocator, 0);
        strings.push_back(vyn::wstring_t(u"first string, long enough for a block", &allocator));
        strings.push_back(vyn::wstring_t(u"second string, long enough for a block", &allocator));
        const vyn::StringVectorAccessor a;

        std::uint32_t value = 0;
        ASSERT_EQ(a.SetCount(&strings, 1), vyn::sOk);
        ASSERT_EQ(a.GetCount(&strings, &value), vyn::sOk);
        EXPECT_EQ(value, 1u);
        ASSERT_EQ(a.SetCount(&strings, 3), vyn::sOk);
        EXPECT_TRUE(strings[0] == u"first string, long enough for a block");
        EXPECT_TRUE(strings[2].empty());
        void* element = nullptr;
        ASSERT_EQ(a.GetElement(&strings, 2, &element), vyn::sOk);
        EXPECT_EQ(element, &strings[2]);
        EXPECT_EQ(a.GetElement(&strings, 3, &element), vyn::eInvalidArgument);
        EXPECT_EQ(a.GetElement(nullptr, 0, &element), vyn::eInvalidArgument);
        EXPECT_EQ(a.GetElementSize(&value), vyn::sOk);
        EXPECT_EQ(value, 48u);
        const vyn::SerialTypeDescriptor* type = nullptr;
        EXPECT_EQ(a.GetElementType(&type), vyn::eNotFound);

        // Growth that cannot get memory answers a code; nothing leaves the call.
        allocator.FailNthAllocation(1);
        EXPECT_EQ(a.SetCount(&strings, 100), vyn::eOutOfMemory);
        EXPECT_EQ(strings.size(), 3u);
    }
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
    EXPECT_EQ(allocator.references(), 0u);
}

TEST(SerialAccessors, NullAccessorSupportsNothing) {
    const vyn::NullAccessor a;
    std::uint32_t value = 0;
    void* element = nullptr;
    const vyn::SerialTypeDescriptor* type = nullptr;
    EXPECT_EQ(a.SetCount(&value, 1), vyn::eNotSupported);
    EXPECT_EQ(a.GetCount(&value, &value), vyn::eNotSupported);
    EXPECT_EQ(a.GetElement(&value, 0, &element), vyn::eNotSupported);
    EXPECT_EQ(a.GetElementType(&type), vyn::eNotSupported);
    EXPECT_EQ(a.GetElementSize(&value), vyn::eNotSupported);
}

}  // namespace

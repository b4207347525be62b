/*
 * Checks the serialization metadata of the exclusion rule records against a hand-written table,
 * then runs the operations and accessors the metadata points to. The table drives the first tests:
 * descriptors are compared row by row, and nested fields are resolved back through the same table
 * by type id. The later tests make, copy, assign and destroy records through TypeOps on a counting
 * allocator owned by the fixture. Undoing a create takes two steps, destroy and then Free, and
 * teardown fails a test that leaves a block or reference behind.
 */
#include "antimalware/ravel/excludemanager/src/exclusion_rule_descriptors.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/variant.h"

namespace {

namespace serial = vyn::serial;
using exclude::detect_item_t;
using exclude::ip_t;
using exclude::object_mask_t;

// Selects how a field's link is checked: it must be null, yield an accessor, or yield a nested
// type. Array and vector share one check, so the two names only tell the reader which container is
// meant.
enum class Link { none, array, vector, nested };

// Nested fields carry size 0 here; their extent comes from the nested type that the link leads to.
// A typeCode is either a code for a plain value or the id of another described type, as
// 0x66598b72's ipv4 field holds 0xf5ff6118.
struct FieldRow {
    const char* name;
    std::uint32_t typeCode;
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t size;
    Link link;
};

// The size covers the whole record, padding included: ip_t has one byte of version, ipv4 at 4 and
// ipv6 at 8, so 8 + 16 gives 24.
struct TypeRow {
    const vyn::SerialTypeDescriptor* descriptor;
    std::uint32_t id;
    const char* name;
    std::uint64_t size;
    std::vector<FieldRow> fields;
};

// The metadata as outside modules read it: ids, names, sizes, and every field
// with its code, kind, offset and size, in declaration order.
const std::vector<TypeRow> kTypes = {
    {&exclude::kIpv4Descriptor, 0xf5ff6118, "ipv4_t", 4, {{"dw", 0x12, 0, 0, 4, Link::none}}},
    {&exclude::kIpv6Descriptor, 0xf67bb576, "ipv6_t", 16, {{"qw", 0x13, 0x4000, 0, 16, Link::array}}},
    {&exclude::kIpDescriptor,
     0x66598b72,
     "ip_t",
     24,
     {{"version", 0x0f, 0, 0, 1, Link::none},
      {"ipv4", 0xf5ff6118, 0x20010000, 4, 0, Link::nested},
      {"ipv6", 0xf67bb576, 0x20010000, 8, 0, Link::nested}}},
    {&exclude::kObjectMaskDescriptor,
     0xacc5fe59,
     "object_mask_t",
     56,
     {{"mask", 0x40, 0, 0, 48, Link::none}, {"recurse", 0x26, 0, 48, 1, Link::none}}},
    {&exclude::kDetectItemDescriptor,
     0x817a69ad,
     "detect_item_t",
     248,
     {{"triggers", 0x12, 0, 0, 4, Link::none},
      {"scope", 0x12, 0, 4, 4, Link::none},
      {"object", 0xacc5fe59, 0x20010000, 8, 0, Link::nested},
      {"verdict_mask", 0x40, 0, 64, 48, Link::none},
      {"verdict_path", 0x40, 0, 112, 48, Link::none},
      {"task_list", 0x40, 0x2000, 160, 32, Link::vector},
      {"detect_type", 0x12, 0, 192, 4, Link::none},
      {"detect_danger", 0x12, 0, 196, 4, Link::none},
      {"description", 0x40, 0, 200, 48, Link::none}}},
};

// Linear search over the expected table, not over any registry in the product. An id without a row
// gives null, so a new nested type needs its own row in kTypes before a field may refer to it.
const vyn::SerialTypeDescriptor* DescriptorById(std::uint32_t id) {
    for (const TypeRow& row : kTypes) {
        if (row.id == id) {
            return row.descriptor;
        }
    }
    return nullptr;
}

// The expected numbers are written out instead of being taken from sizeof or offsetof. A change of
// layout therefore fails here even when the descriptors follow it, because outside readers depend
// on these exact values.
TEST(SerialDescriptors, TablesDescribeTheRecordsFieldByField) {
    for (const TypeRow& type : kTypes) {
        SCOPED_TRACE(type.name);
        const vyn::SerialTypeDescriptor& d = *type.descriptor;
        EXPECT_EQ(d.id, type.id);
        EXPECT_STREQ(d.name, type.name);
        EXPECT_EQ(d.size, type.size);
        // Assertions rather than expectations guard the pointers, since the next lines go through
        // them.
        ASSERT_NE(d.ops, nullptr);
        EXPECT_EQ(d.ops->reserved(), 0u);
        ASSERT_NE(d.fields, nullptr);
        std::size_t i = 0;
        // The field table has no count; an entry whose flags equal kFieldTableEnd closes it. The
        // end marker is recognised by its flags alone, so a real field must not use that value.
        for (; d.fields[i].flags != serial::kFieldTableEnd; ++i) {
            // Stops before type.fields[i] would be read past its end when the descriptor has an
            // extra field or lacks its end marker.
            ASSERT_LT(i, type.fields.size()) << "more fields than the record has";
            const vyn::SerialFieldDescriptor& f = d.fields[i];
            const FieldRow& want = type.fields[i];
            SCOPED_TRACE(want.name);
            EXPECT_STREQ(f.name, want.name);
            EXPECT_EQ(f.typeCode, want.typeCode);
            EXPECT_EQ(f.flags, want.flags);
            EXPECT_EQ(f.offset, want.offset);
            EXPECT_EQ(f.size, want.size);
            EXPECT_EQ(f.reserved0, 0u);
            EXPECT_EQ(f.reserved1, 0u);
            switch (want.link) {
                case Link::none:
                    EXPECT_EQ(f.link, nullptr);
                    break;
                case Link::array:
                case Link::vector:
                    // For containers it is enough that an accessor exists; what it answers is
                    // tested further down on real records.
                    EXPECT_NE(vyn::FieldAccessor(f), nullptr);
                    break;
                case Link::nested: {
                    const vyn::SerialNestedType* nested = vyn::FieldNestedType(f);
                    ASSERT_NE(nested, nullptr);
                    // The field's type code doubles as the id of the nested type. For object in
                    // detect_item_t, 0xacc5fe59 leads to the object_mask_t row, whose descriptor
                    // size of 56 must then equal nested->size.
                    const vyn::SerialTypeDescriptor* target = DescriptorById(f.typeCode);
                    ASSERT_NE(target, nullptr);
                    EXPECT_EQ(nested->kind, 2u);
                    EXPECT_EQ(nested->flags, 0x20010000u);
                    EXPECT_EQ(nested->size, target->size);
                    EXPECT_EQ(nested->reserved, 0u);
                    ASSERT_NE(nested->descriptor, nullptr);
                    // The nested type holds the address of a descriptor pointer, so one more step
                    // is needed before comparing with the target.
                    EXPECT_EQ(*nested->descriptor, target);
                    break;
                }
            }
        }
        // Catches the opposite case, a table that ends too early; the bound inside the loop only
        // finds surplus fields.
        EXPECT_EQ(i, type.fields.size()) << "the end marker comes right after the last field";
    }
}

// Walking a real record through the metadata reaches its fields.
TEST(SerialDescriptors, OffsetsAndAccessorsReachARecordsFields) {
    detect_item_t rule;
    rule.detect_danger = 0x5151;
    rule.task_list.push_back(vyn::wstring_t(u"ods"));
    auto* base = reinterpret_cast<unsigned char*>(&rule);
    // The indexes below follow declaration order: 5 is task_list at offset 160 and 7 is
    // detect_danger at offset 196. Inserting a field before them shifts both.
    const vyn::SerialFieldDescriptor* fields = exclude::kDetectItemDescriptor.fields;

    std::uint32_t danger = 0;
    // The value is copied out by bytes, so the read needs nothing but the offset from the
    // metadata.
    std::memcpy(&danger, base + fields[7].offset, sizeof(danger));
    EXPECT_EQ(danger, 0x5151u);

    const vyn::SerialAccessor* tasks = vyn::FieldAccessor(fields[5]);
    // Accessors work on the address of the container, not of the record, so the caller adds the
    // field's offset first.
    void* container = base + fields[5].offset;
    std::uint32_t count = 0;
    ASSERT_EQ(tasks->GetCount(container, &count), vyn::sOk);
    EXPECT_EQ(count, 1u);
    void* element = nullptr;
    ASSERT_EQ(tasks->GetElement(container, 0, &element), vyn::sOk);
    EXPECT_TRUE(*static_cast<vyn::wstring_t*>(element) == u"ods");
}

// --- type operations --------------------------------------------------------------

class TypeOpsTest : public ::testing::Test {
protected:
    // Runs after the test body, when its local records are already gone. Whatever is still counted
    // then was created through the operations and not given back, or was freed wrongly.
    void TearDown() override {
        EXPECT_EQ(allocator.outstanding_blocks(), 0u);
        EXPECT_EQ(allocator.references(), 0u);
        EXPECT_EQ(allocator.bad_frees(), 0u);
    }
    doubles::CountingAllocator allocator;
};

// A record made without a source is zeroed first: the allocator's fresh bytes
// must not survive in it, also where its constructor writes nothing.
TEST_F(TypeOpsTest, RecordsWithoutSourceStartZeroed) {
    for (const TypeRow& type : kTypes) {
        SCOPED_TRACE(type.name);
        const vyn::TypeOps& ops = *type.descriptor->ops;
        void* record = ops.create(nullptr, &allocator);
        ASSERT_NE(record, nullptr);
        // The block has exactly the record's size, with no header in front, so the returned
        // pointer is also the one to hand to Free.
        EXPECT_EQ(allocator.block_size(record), type.size);
        // Only the address types are compared with zero bytes. A default object_mask_t has recurse
        // set to true, and detect_item_t contains one, so those two are not all zero after
        // construction.
        if (type.descriptor == &exclude::kIpDescriptor || type.descriptor == &exclude::kIpv4Descriptor ||
            type.descriptor == &exclude::kIpv6Descriptor) {
            const auto* bytes = static_cast<const unsigned char*>(record);
            for (std::size_t i = 0; i < type.size; ++i) {
                EXPECT_EQ(bytes[i], 0) << "byte " << i;
            }
        }
        // Destroy ends the record's life but leaves its block allocated, so Free must follow, in
        // this order.
        ops.destroy(record);
        allocator.Free(record);
    }
}

// Zeroing comes before the constructor, so the default of true for recurse survives it.
TEST_F(TypeOpsTest, ObjectMaskWithoutSourceIsTheDefaultMask) {
    const vyn::TypeOps& ops = *exclude::kObjectMaskDescriptor.ops;
    auto* mask = static_cast<object_mask_t*>(ops.create(nullptr, &allocator));
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->mask.empty());
    EXPECT_TRUE(mask->recurse);
    ops.destroy(mask);
    allocator.Free(mask);
}

// Unlike create, construct with a null source does not zero: the 0x77 pattern must remain in all
// 24 bytes. With a source it copies, and a null place is accepted as a no-op.
TEST_F(TypeOpsTest, PlainConstructWithoutSourceLeavesThePlace) {
    ip_t place;
    std::memset(&place, 0x77, sizeof(place));
    exclude::kIpDescriptor.ops->construct(&place, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&place);
    for (std::size_t i = 0; i < sizeof(place); ++i) {
        EXPECT_EQ(bytes[i], 0x77) << "byte " << i;
    }
    ip_t source{};
    source.version = 6;
    source.ipv6.qw[1] = 0xabcdef;
    exclude::kIpDescriptor.ops->construct(&place, &source);
    EXPECT_EQ(place.version, 6);
    EXPECT_EQ(place.ipv6.qw[1], 0xabcdefu);
    exclude::kIpDescriptor.ops->construct(nullptr, &source);  // nothing happens
}

TEST_F(TypeOpsTest, RuleCopiesAssignsAndDestroysThroughItsOperations) {
    const vyn::TypeOps& ops = *exclude::kDetectItemDescriptor.ops;
    detect_item_t source;
    source.triggers = 0x41;
    // This text is long enough to need a block of its own, which lets the check on data() below
    // prove a deep copy.
    source.verdict_mask = vyn::wstring_t(u"Trojan.Generic.Family.*", &allocator);
    source.task_list = vyn::vector_t<vyn::wstring_t>(&allocator, 1);
    source.task_list.push_back(vyn::wstring_t(u"ods", &allocator));

    auto* copy = static_cast<detect_item_t*>(ops.create(&source, &allocator));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->triggers, 0x41u);
    EXPECT_TRUE(copy->verdict_mask == source.verdict_mask);
    EXPECT_NE(copy->verdict_mask.data(), source.verdict_mask.data());
    EXPECT_TRUE(copy->object.recurse);

    // The target starts without the allocator and already constructed, as assign expects; its
    // first argument is the source and its second the target.
    detect_item_t target;
    ops.assign(copy, &target);
    EXPECT_TRUE(target.verdict_mask == source.verdict_mask);
    ASSERT_EQ(target.task_list.size(), 1u);

    ops.destroy(copy);
    allocator.Free(copy);
    source = detect_item_t();
    target = detect_item_t();
}

// A copy that throws gives its block back before the exception goes on.
TEST_F(TypeOpsTest, FailedCopyDoesNotKeepItsBlock) {
    const vyn::TypeOps& ops = *exclude::kDetectItemDescriptor.ops;
    {
        detect_item_t source;
        source.verdict_mask = vyn::wstring_t(u"Trojan.Generic.Family.*", &allocator);
        // Taken while source is alive, so the baseline already includes the block of its mask.
        const std::size_t blocks = allocator.outstanding_blocks();
        allocator.FailNthAllocation(2);  // the record's block succeeds, its first string copy fails
        EXPECT_THROW(ops.create(&source, &allocator), std::bad_alloc);
        EXPECT_EQ(allocator.outstanding_blocks(), blocks);
    }
    // Now the record's own block is the one refused. That gives null instead of an exception, and
    // so does a missing allocator, while a failed member copy throws.
    allocator.FailNthAllocation(1);
    EXPECT_EQ(ops.create(nullptr, &allocator), nullptr) << "a refused block gives no record";
    EXPECT_EQ(ops.create(nullptr, nullptr), nullptr);
}

// Type operations and accessors have no object operations before them: peers
// call construct at slot 0 ... reserved at slot 4, SetCount at 0 ... GetElementSize at 4.
TEST_F(TypeOpsTest, OperationsSitInTheirSlots) {
    // The slot caller takes the object as a peer would: without const.
    auto* ops = const_cast<vyn::TypeOps*>(exclude::kIpv4Descriptor.ops);
    exclude::ipv4_t source{0x01020304};
    // Slot 1 is create, which returns the new record; slot 3 is assign, slot 0 construct and slot
    // 2 destroy. The casts fix the argument types, because a call by slot has no declaration to
    // convert them.
    void* copy = doubles::CallSlot<void*>(ops, 1, static_cast<const void*>(&source),
                                          static_cast<vyn::IAllocator*>(&allocator));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<exclude::ipv4_t*>(copy)->dw, 0x01020304u);
    exclude::ipv4_t target{0};
    doubles::CallSlot<void>(ops, 3, static_cast<const void*>(&source), static_cast<void*>(&target));
    EXPECT_EQ(target.dw, 0x01020304u);
    exclude::ipv4_t built{0};
    doubles::CallSlot<void>(ops, 0, static_cast<void*>(&built), static_cast<const void*>(&source));
    EXPECT_EQ(built.dw, 0x01020304u);
    doubles::CallSlot<void>(ops, 2, copy);
    EXPECT_EQ(doubles::CallSlot<std::uint32_t>(ops, 4), 0u);
    allocator.Free(copy);

    auto* a = const_cast<vyn::SerialAccessor*>(vyn::FieldAccessor(exclude::kIpv6Descriptor.fields[0]));
    exclude::ipv6_t address{{5, 6}};
    std::uint32_t value = 0;
    // The array's length is fixed at two, so asking for three elements is refused.
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(a, 0, static_cast<void*>(&address), std::uint32_t{3}),
              vyn::eUnexpected);
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(a, 1, static_cast<const void*>(&address), &value), vyn::sOk);
    EXPECT_EQ(value, 2u);
    void* element = nullptr;
    EXPECT_EQ(
        doubles::CallSlot<vyn::result_t>(a, 2, static_cast<void*>(&address), std::uint32_t{1}, &element),
        vyn::sOk);
    // The element pointer refers into the record itself, not to a copy.
    EXPECT_EQ(element, &address.qw[1]);
    const vyn::SerialTypeDescriptor* type = nullptr;
    // The elements are plain 64-bit integers, so there is no descriptor to give. Two elements of 8
    // bytes make up the field's 16.
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(a, 3, &type), vyn::eNotFound);
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(a, 4, &value), vyn::sOk);
    EXPECT_EQ(value, 8u);
}

// A variant holding a rule as a typed object copies it with the allocator and
// gives every block back.
TEST_F(TypeOpsTest, VariantsHoldRulesAsTypedObjects) {
    {
        detect_item_t rule;
        rule.description = vyn::wstring_t(u"a description long enough for a block", &allocator);
        vyn::variant a;
        a.set_typed_object(&rule, &exclude::SerialDescriptorOf<detect_item_t>(), &allocator);
        // Copying the variant must copy the rule too: both hold equal descriptions at different
        // addresses. The inner scope ends both variants and the rule before teardown counts.
        vyn::variant b(a);
        ASSERT_EQ(b.type(), vyn::variant_tag::kTypedObject);
        const auto* held = static_cast<const detect_item_t*>(b.typed_object()->data());
        EXPECT_TRUE(held->description == rule.description);
        EXPECT_NE(held, a.typed_object()->data());
    }
}

}  // namespace

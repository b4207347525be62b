/*
 * Checks how an exclusion rule is built, copied and assigned, with counting allocators that show
 * where its memory comes from and whether it goes back. MakeRule fills a rule from two allocators,
 * one for the texts and one for the task array, and the Expect helpers compare content, allocators
 * and leftovers. Cases that look for leftovers keep their rules in an inner block, so that the
 * destructors have run before ExpectAllReturned reads the counters.
 */
#include "antimalware/ravel/excludemanager/src/exclusion_rule.h"

#include <gtest/gtest.h>

#include "tests/doubles/counting_allocator.h"

namespace {

using exclude::detect_item_t;

// Long texts, so that every string owns a heap block of its allocator.
constexpr const char16_t* kMask = u"C:\\Program Files\\vendor\\*.exe";
constexpr const char16_t* kVerdict = u"Trojan.Generic.Family.*";
constexpr const char16_t* kVerdictPath = u"/efifs/v/EFI/quarantine/";
constexpr const char16_t* kTaskOds = u"ods-long-task-name";
constexpr const char16_t* kDescription = u"excluded for the build servers";

class ExclusionRule : public ::testing::Test {
protected:
    // A rule whose strings live in `strings` and whose task list lives in `lists`.
    static detect_item_t MakeRule(vyn::IAllocator* strings, vyn::IAllocator* lists, const char16_t* suffix) {
        detect_item_t rule;
        // The numbers differ from each other and from the default 0, so a copy that skips or swaps
        // fields shows up.
        rule.triggers = 0x45;
        rule.scope = 7;
        rule.object.mask = vyn::wstring_t(kMask, strings);
        rule.object.mask += suffix;
        // The default is true, so a copy that left this field alone would fail the comparison.
        rule.object.recurse = false;
        rule.verdict_mask = vyn::wstring_t(kVerdict, strings);
        rule.verdict_mask += suffix;
        rule.verdict_path = vyn::wstring_t(kVerdictPath, strings);
        rule.verdict_path += suffix;
        // Capacity 2 holds exactly the two tasks pushed below, so the array need not grow.
        rule.task_list = vyn::vector_t<vyn::wstring_t>(lists, 2);
        rule.task_list.push_back(vyn::wstring_t(kTaskOds, strings));
        // Entry 1 is the bare suffix, which lets a test tell whose task list a rule holds.
        rule.task_list.push_back(vyn::wstring_t(suffix, strings));
        rule.detect_type = 3;
        rule.detect_danger = 4;
        rule.description = vyn::wstring_t(kDescription, strings);
        rule.description += suffix;
        return rule;
    }

    static void ExpectSameContent(const detect_item_t& a, const detect_item_t& b) {
        EXPECT_EQ(a.triggers, b.triggers);
        EXPECT_EQ(a.scope, b.scope);
        EXPECT_TRUE(a.object.mask == b.object.mask);
        EXPECT_EQ(a.object.recurse, b.object.recurse);
        EXPECT_TRUE(a.verdict_mask == b.verdict_mask);
        EXPECT_TRUE(a.verdict_path == b.verdict_path);
        // The loop indexes both lists by the size of `a`, so unequal sizes must stop here. A
        // failed ASSERT leaves only this helper: the calling test goes on.
        ASSERT_EQ(a.task_list.size(), b.task_list.size());
        for (std::size_t i = 0; i < a.task_list.size(); ++i) {
            EXPECT_TRUE(a.task_list[i] == b.task_list[i]) << "task " << i;
        }
        EXPECT_EQ(a.detect_type, b.detect_type);
        EXPECT_EQ(a.detect_danger, b.detect_danger);
        EXPECT_TRUE(a.description == b.description);
    }

    // The task array and the task texts are checked apart, because the array belongs to `lists`
    // while each text in it belongs to `strings`.
    static void ExpectStringsUse(const detect_item_t& rule, vyn::IAllocator* strings,
                                 vyn::IAllocator* lists) {
        EXPECT_EQ(rule.object.mask.get_allocator(), strings);
        EXPECT_EQ(rule.verdict_mask.get_allocator(), strings);
        EXPECT_EQ(rule.verdict_path.get_allocator(), strings);
        EXPECT_EQ(rule.description.get_allocator(), strings);
        EXPECT_EQ(rule.task_list.allocator(), lists);
        for (const vyn::wstring_t& task : rule.task_list) {
            EXPECT_EQ(task.get_allocator(), strings);
        }
    }

    // Call this only when no string or list uses the allocator any more, since a live one still
    // holds a reference. The two misuse counters are added, so either one above zero fails the
    // check.
    static void ExpectAllReturned(const doubles::CountingAllocator& allocator) {
        EXPECT_EQ(allocator.outstanding_blocks(), 0u);
        EXPECT_EQ(allocator.references(), 0u);
        EXPECT_EQ(allocator.bad_frees() + allocator.release_underflows(), 0u);
    }

    // As fixture members these outlive the locals of a test body, which give their blocks back
    // when the body ends.
    doubles::CountingAllocator strings;
    doubles::CountingAllocator lists;
};

TEST_F(ExclusionRule, DefaultRuleRecursesAndIsOtherwiseEmpty) {
    const detect_item_t rule;
    EXPECT_EQ(rule.triggers, 0u);
    EXPECT_EQ(rule.scope, 0u);
    EXPECT_TRUE(rule.object.mask.empty());
    EXPECT_TRUE(rule.object.recurse);
    EXPECT_TRUE(rule.verdict_mask.empty());
    EXPECT_TRUE(rule.verdict_path.empty());
    EXPECT_TRUE(rule.task_list.empty());
    EXPECT_EQ(rule.task_list.capacity(), 0u);
    EXPECT_EQ(rule.detect_type, 0u);
    EXPECT_EQ(rule.detect_danger, 0u);
    EXPECT_TRUE(rule.description.empty());
    // The default of true belongs to the mask type itself, not to the rule that contains it.
    EXPECT_TRUE(exclude::object_mask_t().recurse);
}

TEST_F(ExclusionRule, CopyIsDeepAndSharesTheSourcesAllocators) {
    {
        const detect_item_t source = MakeRule(&strings, &lists, u"-a");
        // Taken while `source` is the only rule, so this is the number of references that one
        // rule's strings hold.
        const std::uint32_t stringRefs = strings.references();
        {
            const detect_item_t copy(source);
            ExpectSameContent(copy, source);
            ExpectStringsUse(copy, &strings, &lists);
            EXPECT_NE(copy.object.mask.data(), source.object.mask.data());
            EXPECT_NE(copy.task_list.data(), source.task_list.data());
            EXPECT_EQ(copy.task_list.capacity(), 2u);
            // The copy's strings hold as many references as the source's, so the count doubles,
            // and it falls back once the copy is gone.
            EXPECT_EQ(strings.references(), 2 * stringRefs);
            // One reference for each task array, the source's and the copy's.
            EXPECT_EQ(lists.references(), 2u);
        }
        EXPECT_EQ(strings.references(), stringRefs);
    }
    ExpectAllReturned(strings);
    ExpectAllReturned(lists);
}

TEST_F(ExclusionRule, AssignmentTakesTheSourcesAllocatorsAndFreesTheOldContents) {
    // The target gets allocators of its own, so blocks from before the assignment can be told from
    // those taken by it.
    doubles::CountingAllocator otherStrings;
    doubles::CountingAllocator otherLists;
    {
        const detect_item_t source = MakeRule(&strings, &lists, u"-source");
        detect_item_t target = MakeRule(&otherStrings, &otherLists, u"-target");
        target = source;
        ExpectSameContent(target, source);
        ExpectStringsUse(target, &strings, &lists);
        // Checked while `target` is still alive: the assignment itself must give back the old
        // blocks and references, not the destructor.
        ExpectAllReturned(otherStrings);
        ExpectAllReturned(otherLists);
    }
    ExpectAllReturned(strings);
    ExpectAllReturned(lists);
}

TEST_F(ExclusionRule, AssignmentWithTheSameAllocatorReusesTheBlocks) {
    const detect_item_t source = MakeRule(&strings, &lists, u"-s");
    // The longer suffix gives the target's mask a block with room for the source's shorter mask.
    detect_item_t target = MakeRule(&strings, &lists, u"-a longer target suffix");
    const char16_t* maskBlock = target.object.mask.data();
    target = source;
    ExpectSameContent(target, source);
    EXPECT_EQ(target.object.mask.data(), maskBlock);
}

TEST_F(ExclusionRule, SelfAssignmentLeavesTheRuleUnchanged) {
    detect_item_t rule = MakeRule(&strings, &lists, u"-self");
    const detect_item_t before(rule);
    const char16_t* maskBlock = rule.object.mask.data();
    const vyn::wstring_t* tasks = rule.task_list.data();
    // Counted after `before` was copied, so that its allocations are not charged to the
    // assignment.
    const std::size_t allocations = strings.alloc_calls() + lists.alloc_calls();
    // Going through a reference hands the operator the same object without a literal `rule =
    // rule`, which some compilers warn about.
    detect_item_t& self = rule;
    rule = self;
    ExpectSameContent(rule, before);
    EXPECT_EQ(rule.object.mask.data(), maskBlock);
    EXPECT_EQ(rule.task_list.data(), tasks);
    EXPECT_EQ(strings.alloc_calls() + lists.alloc_calls(), allocations);
}

// The fields are assigned in declaration order, so a failure part-way keeps
// what came before it and leaves the rest as it was, all of it valid.
TEST_F(ExclusionRule, FailedAssignmentKeepsTheFieldsAssignedBeforeIt) {
    doubles::CountingAllocator otherStrings;
    {
        const detect_item_t source = MakeRule(&strings, &lists, u"-source");
        // Only the strings use a different allocator, so a string's allocator tells whether the
        // assignment reached it.
        detect_item_t target = MakeRule(&otherStrings, &lists, u"-target");
        const detect_item_t original(target);
        // mask and verdict_mask copy through `strings`; verdict_path's copy fails.
        strings.FailNthAllocation(3);
        EXPECT_THROW(target = source, std::bad_alloc);
        EXPECT_EQ(target.triggers, source.triggers);
        EXPECT_TRUE(target.object.mask == source.object.mask);
        EXPECT_EQ(target.object.recurse, source.object.recurse);
        EXPECT_TRUE(target.verdict_mask == source.verdict_mask);
        EXPECT_TRUE(target.verdict_path == original.verdict_path);
        EXPECT_EQ(target.verdict_path.get_allocator(), &otherStrings);
        EXPECT_TRUE(target.description == original.description);
        // Entry 1 is the suffix given to MakeRule, so the old task list is still in place.
        EXPECT_TRUE(target.task_list[1] == u"-target");
    }
    ExpectAllReturned(strings);
    ExpectAllReturned(otherStrings);
    ExpectAllReturned(lists);
}

TEST_F(ExclusionRule, VectorOfRulesGrowsByCopying) {
    {
        // Capacity 1 is used up by the first push, so the second one has to grow the array.
        vyn::vector_t<detect_item_t> rules(&lists, 1);
        // With a null list allocator for the tasks, `lists` counts the array of rules alone.
        rules.push_back(MakeRule(&strings, nullptr, u"-1"));
        rules.push_back(MakeRule(&strings, nullptr, u"-2"));
        ASSERT_EQ(rules.size(), 2u);
        EXPECT_TRUE(rules[0].task_list[1] == u"-1");
        EXPECT_TRUE(rules[1].task_list[1] == u"-2");
        // This rule went through the growth and must still name the allocators it was made with.
        ExpectStringsUse(rules[0], &strings, nullptr);
    }
    ExpectAllReturned(strings);
    ExpectAllReturned(lists);
}

}  // namespace

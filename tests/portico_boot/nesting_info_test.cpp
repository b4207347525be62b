/*
 * Checks that depth grows by one per container level, and that a deletion request reaches just one
 * level up, because MarkParent flags the direct parent and returns it.
 */
#include "antimalware/ravel/portico_boot/source/nesting_info.h"

#include <gtest/gtest.h>

namespace {

TEST(NestingInfoTest, DepthFollowsTheChainOfContainers) {
    NestingInfo top(nullptr);
    NestingInfo child(&top);
    NestingInfo grandchild(&child);

    EXPECT_TRUE(top.IsRoot());
    EXPECT_FALSE(child.IsRoot());
    EXPECT_FALSE(grandchild.IsRoot());
    EXPECT_EQ(top.GetDepth(), 0u);
    EXPECT_EQ(child.GetDepth(), 1u);
    EXPECT_EQ(grandchild.GetDepth(), 2u);
}

TEST(NestingInfoTest, MarkParentFlagsOnlyTheDirectParent) {
    NestingInfo top(nullptr);
    NestingInfo child(&top);
    NestingInfo grandchild(&child);

    // A root has no parent to flag, so the answer is null and its own flag stays clear.
    EXPECT_EQ(top.MarkParent(), nullptr);
    EXPECT_FALSE(top.IsContainerDeletionRequested());

    EXPECT_EQ(grandchild.MarkParent(), &child);
    EXPECT_TRUE(child.IsContainerDeletionRequested());
    EXPECT_FALSE(grandchild.IsContainerDeletionRequested());
    // The flag on child is not passed on to child's own parent.
    EXPECT_FALSE(top.IsContainerDeletionRequested());

    // Once set, the request stays: a second child's request changes nothing.
    EXPECT_EQ(grandchild.MarkParent(), &child);
    EXPECT_TRUE(child.IsContainerDeletionRequested());
}

}  // namespace

/*
 * Checks that a cancellation flag starts active, goes inactive on the first Cancel and stays so,
 * shows one state through each reference, and keeps its two calls at fixed vtable positions.
 */
#include "antimalware/ravel/portico_boot/source/cancellation_flag.h"

#include <gtest/gtest.h>

#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

class CancellationFlagTest : public doubles::LiveObjectTest {};

TEST_F(CancellationFlagTest, CancelIsOneWayAndRepeatable) {
    vyn::objptr_t<ICancellationFlag> flag(new CancellationFlag);
    EXPECT_TRUE(flag->IsActive());

    EXPECT_EQ(flag->Cancel(), vyn::sOk);
    EXPECT_FALSE(flag->IsActive());

    EXPECT_EQ(flag->Cancel(), vyn::sOk);
    EXPECT_FALSE(flag->IsActive());
}

TEST_F(CancellationFlagTest, SharedReferencesSeeOneState) {
    vyn::objptr_t<ICancellationFlag> session(new CancellationFlag);
    vyn::objptr_t<ICancellationFlag> scanner;
    // Gives a second reference to the same object, so a Cancel through one can be observed through
    // the other.
    ASSERT_EQ(session->QueryInterface(ICancellationFlag::IID, vyn::AsOut(scanner.Ref())), vyn::sOk);

    scanner->Cancel();
    EXPECT_FALSE(session->IsActive());
}

// Calling by index bypasses the method names, so swapped declarations would still compile but fail
// here.
TEST_F(CancellationFlagTest, OperationsSitInTheirSlots) {
    vyn::objptr_t<ICancellationFlag> flag(new CancellationFlag);
    // Slot 4 is IsActive, slot 3 Cancel: a peer calls them by index.
    EXPECT_TRUE(doubles::CallSlot<bool>(flag.Get(), 4));
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(flag.Get(), 3), vyn::sOk);
    EXPECT_FALSE(doubles::CallSlot<bool>(flag.Get(), 4));
}

}  // namespace

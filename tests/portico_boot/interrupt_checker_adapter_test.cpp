/*
 * Checks the adapter that stands between an engine's interruption check and the host's yields
 * object. The engine's call goes in through the adapter's interface and comes out as one call on
 * the wrapped double, whose queued answer must come back as it was. The adapter is built over the
 * fixture's locator, which must supply an allocator, and holds a reference to the wrapped object
 * for as long as it lives.
 */
#include "antimalware/ravel/portico_boot/source/interrupt_checker_adapter.h"

#include <gtest/gtest.h>

#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/objptr.h"

namespace {

class InterruptCheckerAdapterTest : public doubles::HostEngineTest {};

// The wrapped object's answer reaches the engine unchanged, whatever it is.
TEST_F(InterruptCheckerAdapterTest, PassesTheWrappedAnswerOnUnchanged) {
    const vyn::result_t answers[] = {vyn::sOk, 0x20000001, 0x20000002, vyn::eOperationCanceled,
                                     vyn::eUnspecifiedError};
    vyn::objptr_t<IInterruptChecker> adapter(new InterruptCheckerAdapter(locator(), &host.yields));
    for (const vyn::result_t answer : answers) {
        host.yields.QueueAnswer(answer);
        // Engines call the check by its slot, after the three object operations.
        EXPECT_EQ(doubles::CallSlot<vyn::result_t>(adapter.Get(), 3), answer);
    }
    // One call for each of the five answers: the adapter neither remembers a cancellation nor
    // stops asking after an error code.
    EXPECT_EQ(host.yields.calls(), sizeof(answers) / sizeof(answers[0]));
}

TEST_F(InterruptCheckerAdapterTest, KeepsTheWrappedObjectAliveUntilItGoes) {
    {
        vyn::objptr_t<IInterruptChecker> adapter(new InterruptCheckerAdapter(locator(), &host.yields));
        EXPECT_EQ(host.yields.references(), 1u);
    }
    EXPECT_EQ(host.yields.references(), 0u);
}

TEST_F(InterruptCheckerAdapterTest, WithoutAWrappedObjectGoesOn) {
    vyn::objptr_t<IInterruptChecker> adapter(new InterruptCheckerAdapter(locator(), nullptr));
    EXPECT_EQ(adapter->CheckInterrupted(), vyn::sOk);
}

TEST_F(InterruptCheckerAdapterTest, LocatorWithoutAllocatorRaisesAndTakesNoReference) {
    host.services.locator.Refuse(vyn::IAllocator::IID, vyn::eNotFound);
    EXPECT_THROW(new InterruptCheckerAdapter(locator(), &host.yields), vyn::GetInterfaceException);
    EXPECT_EQ(host.yields.references(), 0u);
}

}  // namespace

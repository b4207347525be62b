/*
 * Follows the reference count of one object while a holder is built, copied, moved, assigned,
 * emptied and detached. Make returns an object with count 0, so the first holder to take it brings
 * the count to 1, and the destroyed counter shows when the last reference has gone.
 */
#include "vyn/rtl/objptr.h"

#include <utility>

#include <gtest/gtest.h>

#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/probe_object.h"

namespace {

using IThing = doubles::IProbe<0xe6b6f49e>;
using Thing = doubles::ProbeObject<IThing>;
using doubles::RefCount;

class ObjptrTest : public doubles::LiveObjectTest {
protected:
    // A fresh object with count 0 and its interface.
    IThing* Make() { return new Thing(&m_destroyed); }
    int m_destroyed = 0;
};

TEST_F(ObjptrTest, HolderOwnsOneReferenceForItsLifetime) {
    IThing* raw = Make();
    {
        vyn::objptr_t<IThing> holder(raw);
        EXPECT_EQ(holder.Get(), raw);
        EXPECT_EQ(RefCount(raw), 1u);
        {
            vyn::objptr_t<IThing> copy(holder);
            EXPECT_EQ(RefCount(raw), 2u);
            // Copying raised the count from 1 to 2; moving leaves it at 2 and empties the source.
            // At the end of the block only the moved-to holder has a reference to drop.
            vyn::objptr_t<IThing> moved(std::move(copy));
            EXPECT_EQ(copy.Get(), nullptr);
            EXPECT_EQ(RefCount(raw), 2u);
        }
        EXPECT_EQ(RefCount(raw), 1u);
        EXPECT_EQ(m_destroyed, 0);
    }
    EXPECT_EQ(m_destroyed, 1);
}

TEST_F(ObjptrTest, AssigningTheHeldPointerToItselfKeepsTheObjectAliveWithItsCount) {
    vyn::objptr_t<IThing> holder(Make());
    IThing* same = holder.Get();
    // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
    // destroy the object being assigned.
    EXPECT_EQ(holder = same, same);
    EXPECT_EQ(m_destroyed, 0);
    EXPECT_EQ(RefCount(same), 1u);
    holder = holder;
    EXPECT_EQ(m_destroyed, 0);
    EXPECT_EQ(RefCount(same), 1u);
}

TEST_F(ObjptrTest, AssignmentTakesTheNewReferenceAndDropsTheOldOne) {
    int otherDestroyed = 0;
    vyn::objptr_t<IThing> holder(Make());
    IThing* other = new Thing(&otherDestroyed);
    EXPECT_EQ(holder = other, other);
    EXPECT_EQ(m_destroyed, 1);
    EXPECT_EQ(RefCount(other), 1u);
    holder = nullptr;
    EXPECT_EQ(otherDestroyed, 1);
    EXPECT_EQ(holder.Get(), nullptr);
}

TEST_F(ObjptrTest, RefEmptiesTheHolderSoAnUntouchedOutPointerReadsNull) {
    vyn::objptr_t<IThing> holder(Make());
    IThing** slot = holder.Ref();
    EXPECT_EQ(m_destroyed, 1);
    EXPECT_EQ(*slot, nullptr);
    // A second call on the empty holder gives the same slot address.
    EXPECT_EQ(slot, holder.Ref());
}

TEST_F(ObjptrTest, AdoptAndDetachHandReferencesOverWithoutCounting) {
    IThing* raw = Make();
    // Creates the reference that Adopt takes over. Detach later passes it back, so the explicit
    // Release below is the one that destroys the object.
    raw->AddRef();
    auto holder = vyn::objptr_t<IThing>::Adopt(raw);
    EXPECT_EQ(RefCount(raw), 1u);
    IThing* detached = holder.Detach();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(detached, raw);
    EXPECT_EQ(m_destroyed, 0);
    EXPECT_EQ(detached->Release(), 0u);
    EXPECT_EQ(m_destroyed, 1);
}

}  // namespace

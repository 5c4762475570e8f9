/*
 * Checks when a rig's revision moves and when two parts count as equal. Two tests run tables of
 * steps: each step gets a freshly built chain of four parts, and the revision is read before and
 * after it to see whether it changed. Another solves one IK pose repeatedly and expects the
 * revision to settle. The last walks the field description instead of a rig, altering one field at
 * a time.
 */
#include "rig/Rig.h"

#include "RigTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace rigtest;

namespace
{
    /** bg, torso, arm (under torso) and hand (under arm), the hand current. */
    Rig chain()
    {
        // The step tables address parts by these indices: bg 0, torso 1, arm 2, hand 3. The linked
        // parts differ in placement and pivot, so turning and solving have real geometry to work
        // on.
        auto rig = makeRig ({ makePart ("bg"), makePart ("torso", {}, 10.0f, 10.0f, 5.0f, 5.0f),
                              makePart ("arm", "torso", 20.0f, 10.0f, 2.0f, 2.0f), makePart ("hand", "arm", 30.0f, 40.0f, 1.0f, 1.0f) });
        // With 3 current, setCurrentPart (2) in one table is a change and setCurrentPart (3) in
        // the other is not.
        rig.setCurrentPart (3);
        return rig;
    }

    struct Step
    {
        const char* what;
        std::function<void (Rig&)> apply;
    };
}

TEST (RigRevision, EveryOperationThatChangesTheRigMovesTheRevision)
{
    // clang-format off
    const Step edits[] = {
        { "append",               [] (Rig& r) { r.append (makePart ("leg")); } },
        { "addPart",              [] (Rig& r) { r.addPart ("leg", {}, { 1.0f, 2.0f }); } },
        { "remove",               [] (Rig& r) { r.remove (1); } },
        { "clear",                [] (Rig& r) { r.clear(); } },
        { "bringToFront",         [] (Rig& r) { r.bringToFront (1); } },
        { "replaceAll",           [] (Rig& r) { r.replaceAll ({ makePart ("only") }); } },
        { "setCurrentPart",       [] (Rig& r) { r.setCurrentPart (2); } },
        { "setLinkSource",        [] (Rig& r) { r.setLinkSource (2); } },
        { "clearSelection",       [] (Rig& r) { r.clearSelection(); } },
        { "select",               [] (Rig& r) { r.select (2, Rig::SelectionPlace::keep); } },
        { "select to the front",  [] (Rig& r) { r.select (1, Rig::SelectionPlace::bringToFront); } },
        { "moveWithDescendants",  [] (Rig& r) { r.moveWithDescendants (1, 1.0f, 0.0f); } },
        { "rotateWithDescendants",[] (Rig& r) { r.rotateWithDescendants (1, 0.5f, { 3.0f, 3.0f }); } },
        { "setPivot",             [] (Rig& r) { r.setPivot (1, { 3.0f, 3.0f }); } },
        { "linkToParent",         [] (Rig& r) { r.linkToParent (1, 0); } },
        { "clearParent",          [] (Rig& r) { r.clearParent (2); } },
        { "setIkMode",            [] (Rig& r) { r.setIkMode (true); } },
        { "setIkDirection",       [] (Rig& r) { r.setIkDirection (0); } },
        { "flipIkDirection",      [] (Rig& r) { r.flipIkDirection(); } },
        { "setIkTarget",          [] (Rig& r) { r.setIkTarget ({ 7.0f, 8.0f }); } },
        { "beginIK",              [] (Rig& r) { r.beginIK(); } },
        { "endIK",                [] (Rig& r) { r.endIK(); } },
        { "applyIK, a new pose",  [] (Rig& r) { r.setIkMode (true); r.beginIK(); r.setIkTarget ({ 25.0f, 60.0f }); r.applyIK(); } },
        { "setTargetPoint",       [] (Rig& r) { r.setTargetPoint (3, { 3.0f, 50.0f }); } },
        { "resetRotation",        [] (Rig& r) { r.resetRotation (1); } },
        { "a write into a part",  [] (Rig& r) { r.editPart (2, [] (RigPart& edited) { edited.aRot = 4.0f; }); } },
    };
    // clang-format on

    for (const auto& edit : edits)
    {
        // A new rig per row keeps one step's effect out of the next. The revision is read after
        // the build because append moves it too.
        auto rig = chain();
        const auto before = rig.getRevision();
        edit.apply (rig);
        EXPECT_NE (rig.getRevision(), before) << edit.what;
    }
}

// Index 9 lies past the four parts and -1 below them. Linking torso (1) under hand (3) would close
// a loop, since hand already hangs from torso through arm.
TEST (RigRevision, LookingAndEditsThatChangeNothingLeaveItAlone)
{
    // clang-format off
    const Step looks[] = {
        { "lookups",                    [] (Rig& r) { r.findPartByName ("arm"); r.findParentOf (3); r.getCurrentPart(); r.getIkTarget(); } },
        { "a rotation by exactly 0",    [] (Rig& r) { r.rotateWithDescendants (1, 0.0f, { 1.0f, 1.0f }); } },
        { "edits of a missing index",   [] (Rig& r) { r.moveWithDescendants (9, 1.0f, 1.0f); r.setPivot (-1, {}); r.remove (9); r.bringToFront (-1); } },
        { "the same current part",      [] (Rig& r) { r.setCurrentPart (3); } },
        { "the same IK settings",       [] (Rig& r) { r.setIkMode (false); r.setIkDirection (1); r.setIkTarget (r.getIkTarget()); } },
        { "IK while the mode is off",   [] (Rig& r) { r.applyIK(); } },
        { "a refused link",             [] (Rig& r) { r.linkToParent (1, 3); } },
        { "the background selected",    [] (Rig& r) { r.select (0, Rig::SelectionPlace::keep); } },
    };
    // clang-format on

    for (const auto& look : looks)
    {
        auto rig = chain();
        const auto before = rig.getRevision();
        look.apply (rig);
        EXPECT_EQ (rig.getRevision(), before) << look.what;
    }
}

TEST (RigRevision, SolvingTheSamePoseAgainIsNoChangeSoPaintingSettles)
{
    auto rig = chain();
    rig.setIkMode (true);
    rig.beginIK();
    rig.setIkTarget ({ 25.0f, 60.0f });

    // Asserted rather than expected: without a first solve, the revision kept below would not
    // stand for a solved pose.
    ASSERT_TRUE (rig.applyIK().has_value());
    const auto solved = rig.getRevision();

    for (int paint = 0; paint < 3; ++paint)
    {
        // Each pass has to solve again, otherwise an unchanged revision would prove nothing.
        ASSERT_TRUE (rig.applyIK().has_value());
        EXPECT_EQ (rig.getRevision(), solved) << "paint " << paint;
    }

}

TEST (RigPartFieldsSameValues, EveryDescribedFieldCountsAndFloatsCompareByTheirBits)
{
    int seed = 0;

    for (const auto& field : RigPartFields::all())
    {
        // Both parts start alike for each field, so the one changed field alone must make them
        // differ.
        auto a = makePart ("arm", "torso", 1.0f, 2.0f);
        auto b = a;
        EXPECT_TRUE (RigPartFields::sameValues (a, b)) << field.key;

        changeField (b, field, seed++);
        EXPECT_FALSE (RigPartFields::sameValues (a, b)) << field.key;
    }

    // NaN is unequal to itself under ==, so a plain float comparison would fail here.
    auto nan = makePart ("a");
    nan.rot = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (RigPartFields::sameValues (nan, nan));

    // -0.0f == 0.0f holds, yet its sign bit differs from the 0.0f that makePart gives x by
    // default.
    auto negativeZero = makePart ("a");
    negativeZero.x = -0.0f;
    EXPECT_FALSE (RigPartFields::sameValues (makePart ("a"), negativeZero));
}

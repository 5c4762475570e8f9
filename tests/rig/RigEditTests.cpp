/*
 * Exercises the edits of a Rig: moving and turning a part with its descendants, placing pivots,
 * linking and unlinking parents, and resetting a rotation. Links are parent names looked up by
 * name, so namesakes share children and links can close into loops; the last group of tests walks
 * such loops and expects each reached part to change once. A test builds a small rig, makes the
 * edit and compares the parts with known numbers or with a copy from before, often bit by bit.
 * LogCapture has to be alive before the edit to hold what it logs.
 */
#include "RigTestHelpers.h"
#include "rig/PartTransform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using rigtest::makePart;
using rigtest::makeRig;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Canvas position of the picture's corner (0, 0). It equals (x, y) while the part is unrotated
    // and leaves it once the part turns about a pivot elsewhere.
    juce::Point<float> topLeftOnCanvas (const RigPart& part)
    {
        auto p = juce::Point<float>();
        getPartTransform (part).transformPoint (p.x, p.y);
        return p;
    }

    /** torso (a root), arm under torso, hand under arm, and an unrelated hat. */
    Rig makeBody()
    {
        // The tests address these by index: 0 bg, 1 torso, 2 arm, 3 hand, 4 hat. On the canvas a
        // pivot lies at x + pivotX, y + pivotY, so the arm's is at (135, 110) and the hand's at
        // (152, 108).
        return makeRig ({ makePart ("bg"),
                          makePart ("torso", {}, 100.0f, 100.0f, 20.0f, 10.0f),
                          makePart ("arm", "torso", 130.0f, 105.0f, 5.0f, 5.0f),
                          makePart ("hand", "arm", 150.0f, 105.0f, 2.0f, 3.0f),
                          makePart ("hat", {}, 110.0f, 80.0f, 4.0f, 4.0f) });
    }
}

//==============================================================================
TEST (MoveWithDescendants, MovesThePartAndEveryDescendantButNoOtherPart)
{
    auto rig = makeBody();
    // auto makes this a copy, so the edit below cannot reach it.
    const auto before = rig.getParts();

    rig.moveWithDescendants (2, 3.0f, -4.0f);   // arm

    for (int i : { 2, 3 })
    {
        // Exact comparison works because the expected value is the same single float addition: 130
        // + 3 for the arm, 150 + 3 for the hand.
        EXPECT_EQ (rig[i].x, before[i].x + 3.0f) << rig[i].name;
        EXPECT_EQ (rig[i].y, before[i].y - 4.0f) << rig[i].name;
    }

    for (int i : { 0, 1, 4 })
        EXPECT_TRUE (rigtest::sameFloatBits (rig[i], before[i])) << rig[i].name;
}

TEST (MoveWithDescendants, MovesALockedChildWithItsParent)
{
    auto rig = makeBody();
    rig.editPart (2, [&] (RigPart& edited) { edited.locked = true; });
    rig.editPart (3, [&] (RigPart& edited) { edited.locked = true; });

    rig.moveWithDescendants (1, 10.0f, 0.0f);

    // A lock on a child does not hold it back when its parent moves: the arm goes from 130 to 140
    // and the hand, two links down, from 150 to 160.
    EXPECT_EQ (rig[2].x, 140.0f);
    EXPECT_EQ (rig[3].x, 160.0f);
}

TEST (MoveWithDescendants, NamesakesShareTheirChildren)
{
    // Children are found by name, so either "arm" carries the hand.
    for (int moved : { 1, 2 })
    {
        auto rig = makeRig ({ makePart ("bg"), makePart ("arm"), makePart ("arm"), makePart ("hand", "arm") });

        rig.moveWithDescendants (moved, 5.0f, 0.0f);

        EXPECT_EQ (rig[moved].x, 5.0f);
        EXPECT_EQ (rig[3 - moved].x, 0.0f) << "the other namesake stays";
        EXPECT_EQ (rig[3].x, 5.0f) << "moving arm " << moved;
    }
}

TEST (MoveWithDescendants, APartReachedThroughTwoNamesakeParentsMovesOnce)
{
    auto rig = makeRig ({ makePart ("torso"), makePart ("arm", "torso"), makePart ("arm", "torso"),
                          makePart ("hand", "arm") });

    rig.moveWithDescendants (0, 1.0f, 0.0f);

    // The hand is a child of both arms by name; were it moved once for each arm, its x would be 2.
    for (int i = 0; i < rig.size(); ++i)
        EXPECT_EQ (rig[i].x, 1.0f) << i;
}

TEST (MoveWithDescendants, MissingPartDoesNothing)
{
    auto rig = makeBody();
    const auto before = rig.getParts();

    rig.moveWithDescendants (-1, 1.0f, 1.0f);
    rig.moveWithDescendants (rig.size(), 1.0f, 1.0f);

    for (int i = 0; i < rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (rig[i], before[i]));
}

//==============================================================================
TEST (RotateWithDescendants, RotatingByZeroChangesNoBit)
{
    auto rig = makeBody();
    rig.editPart (2, [&] (RigPart& edited) { edited.rot = -0.0f; });                 // a sign that 0 + rot would lose
    rig.editPart (3, [&] (RigPart& edited) { edited.rot = 0.1f; });
    rig.editPart (3, [&] (RigPart& edited) { edited.x = 1.0e-7f; });                 // values that a round trip through sin/cos would disturb
    rig.editPart (3, [&] (RigPart& edited) { edited.pivotY = 3.3333333f; });
    const auto before = rig.getParts();

    // The centre is far from the arm's pivot. Turning x and y about it in floats could leave
    // rounding errors, so a zero angle must not touch the values at all.
    rig.rotateWithDescendants (2, 0.0f, { 17.3f, -4.1f });
    // -0.0f compares equal to 0.0f and has to count as no turn too.
    rig.rotateWithDescendants (2, -0.0f, pivotOnCanvas (rig[2]));

    for (int i = 0; i < rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (rig[i], before[i])) << rig[i].name;
}

TEST (RotateWithDescendants, QuarterTurnAboutOwnPivotKeepsThePartAndSwingsTheChildBelow)
{
    // Parent pivot at (55, 65); the child's pivot 10 units to its right.
    auto rig = makeRig ({ makePart ("upper", {}, 50.0f, 60.0f, 5.0f, 5.0f),
                          makePart ("lower", "upper", 60.0f, 62.0f, 5.0f, 3.0f) });

    rig.rotateWithDescendants (0, pi / 2.0f, pivotOnCanvas (rig[0]));

    EXPECT_NEAR (rig[0].x, 50.0f, 1.0e-4f);
    EXPECT_NEAR (rig[0].y, 60.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (rig[0].rot, pi / 2.0f);

    // The offset (10, 0) from the parent's pivot becomes (0, 10), as positive angles turn right
    // towards down, which takes the child's pivot from (65, 65) to (55, 75).
    const auto childPivot = pivotOnCanvas (rig[1]);
    EXPECT_NEAR (childPivot.x, 55.0f, 1.0e-4f);
    EXPECT_NEAR (childPivot.y, 75.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (rig[1].rot, pi / 2.0f);
    EXPECT_EQ (rig[1].pivotX, 5.0f);   // the pivot itself is not touched
    EXPECT_EQ (rig[1].pivotY, 3.0f);
}

TEST (RotateWithDescendants, TurnsAboutAGivenCentreAndLeavesOtherPartsAlone)
{
    auto rig = makeRig ({ makePart ("a", {}, 10.0f, 0.0f), makePart ("b"), makePart ("c", "a", 0.0f, 20.0f) });

    rig.rotateWithDescendants (0, pi / 2.0f, { 0.0f, 0.0f });

    EXPECT_NEAR (rig[0].x, 0.0f, 1.0e-4f);    // (10, 0) -> (0, 10)
    EXPECT_NEAR (rig[0].y, 10.0f, 1.0e-4f);
    EXPECT_NEAR (rig[2].x, -20.0f, 1.0e-4f);  // (0, 20) -> (-20, 0)
    EXPECT_NEAR (rig[2].y, 0.0f, 1.0e-4f);
    EXPECT_EQ (rig[1].rot, 0.0f);
}

TEST (RotateWithDescendants, TwoHalfTurnsAccumulateAFullTurnInsteadOfWrapping)
{
    auto rig = makeBody();
    rig.editPart (2, [&] (RigPart& edited) { edited.rot = 0.25f; });

    rig.rotateWithDescendants (2, pi, pivotOnCanvas (rig[2]));
    rig.rotateWithDescendants (2, pi, pivotOnCanvas (rig[2]));

    // 0.25 + 6.2832 = 6.5332: the angle is a running sum, not reduced to one turn. The tolerance
    // covers the rounding of pi and of the two additions.
    EXPECT_NEAR (rig[2].rot, 0.25f + 2.0f * pi, 1.0e-5f);
    EXPECT_NEAR (rig[3].rot, 2.0f * pi, 1.0e-5f);
}

TEST (RotateWithDescendants, MissingPartDoesNothing)
{
    auto rig = makeBody();
    const auto before = rig.getParts();

    rig.rotateWithDescendants (-1, 1.0f, {});
    rig.rotateWithDescendants (99, 1.0f, {});

    for (int i = 0; i < rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (rig[i], before[i]));
}

//==============================================================================
TEST (SetPivot, StoresThePointRelativeToTheUnrotatedCornerAndLogs)
{
    kmtest::LogCapture log;
    auto rig = makeBody();

    // The canvas point less the part's (x, y) is stored: 140 - 130 = 10 and 120 - 105 = 15.
    rig.setPivot (2, { 140.0f, 120.0f });

    EXPECT_EQ (rig[2].pivotX, 10.0f);
    EXPECT_EQ (rig[2].pivotY, 15.0f);
    EXPECT_EQ (rig[2].x, 130.0f);
    EXPECT_EQ (rig[3].pivotX, 2.0f) << "descendants keep their pivots";
    // Comparing the whole list also proves that nothing else was logged.
    EXPECT_EQ (log.lines, juce::StringArray ("Updated pivot for part: arm"));
}

// A part turns about its pivot while x and y stay as stored, so a new pivot shifts the picture of
// a turned part; without a turn the pivot cancels out.
TEST (SetPivot, MovesTheRotatedPictureButNotTheUnrotatedOne)
{
    kmtest::LogCapture quiet;
    auto rig = makeBody();
    rig.editPart (3, [&] (RigPart& edited) { edited.rot = 1.0f; });

    const auto unrotatedBefore = topLeftOnCanvas (rig[2]);
    const auto rotatedBefore = topLeftOnCanvas (rig[3]);

    rig.setPivot (2, { 160.0f, 140.0f });
    rig.setPivot (3, { 170.0f, 130.0f });

    EXPECT_EQ (topLeftOnCanvas (rig[2]), unrotatedBefore);
    // The hand's pivot goes from (2, 3) to (20, 25), a step of about 28.4 units; at 1 radian the
    // corner moves by 2 sin(0.5) times that, about 27 units.
    EXPECT_GT (topLeftOnCanvas (rig[3]).getDistanceFrom (rotatedBefore), 1.0f);
    EXPECT_EQ (rig[3].rot, 1.0f);
}

//==============================================================================
TEST (LinkToParent, RefusesALinkThatWouldCloseALoopAndChangesNothing)
{
    kmtest::LogCapture log;
    auto rig = makeBody();
    const auto before = rig.getParts();

    // The hand is under the arm and the arm under the torso, so this link would make the torso its
    // own ancestor.
    EXPECT_FALSE (rig.linkToParent (1, 3));   // torso under hand

    EXPECT_EQ (log.lines, juce::StringArray ("Error: Circular dependency detected! Link canceled."));
    EXPECT_TRUE (rig[1].parent.isEmpty());

    // A refused link must leave no trace, the parentOfSelected flag of the candidate included.
    for (int i = 0; i < rig.size(); ++i)
    {
        EXPECT_TRUE (rigtest::sameFloatBits (rig[i], before[i]));
        EXPECT_EQ (rig[i].parent, before[i].parent);
        EXPECT_EQ (rig[i].parentOfSelected, before[i].parentOfSelected);
    }
}

TEST (LinkToParent, APartCannotBecomeItsOwnParent)
{
    kmtest::LogCapture log;
    auto rig = makeBody();

    EXPECT_FALSE (rig.linkToParent (4, 4));
    EXPECT_TRUE (rig[4].parent.isEmpty());
    EXPECT_EQ (log.lines, juce::StringArray ("Error: Circular dependency detected! Link canceled."));
}

TEST (LinkToParent, LinksARootUnderTheCandidateFlagsItAndLogsOneLine)
{
    kmtest::LogCapture log;
    auto rig = makeBody();
    rig.editPart (3, [&] (RigPart& edited) { edited.parentOfSelected = true; });   // an earlier flag is not cleared
    const auto hatBefore = rig[4];

    EXPECT_TRUE (rig.linkToParent (4, 1));   // hat under torso

    EXPECT_EQ (rig[4].parent, "torso");
    EXPECT_TRUE (rig[1].parentOfSelected);
    EXPECT_TRUE (rig[3].parentOfSelected);
    EXPECT_FALSE (rig[4].parentOfSelected);
    EXPECT_TRUE (rigtest::sameFloatBits (rig[4], hatBefore)) << "linking moves nothing";
    EXPECT_EQ (log.lines, juce::StringArray ("hat is now child of torso"));
}

TEST (LinkToParent, RelinkingAChildUnderItsSiblingIsAllowed)
{
    kmtest::LogCapture quiet;
    auto rig = makeBody();
    rig.editPart (3, [&] (RigPart& edited) { edited.parent = "torso"; });   // hand beside arm

    EXPECT_TRUE (rig.linkToParent (3, 2));
    EXPECT_EQ (rig[3].parent, "arm");
}

TEST (LinkToParent, MissingPartsAreRefusedQuietly)
{
    kmtest::LogCapture log;
    auto rig = makeBody();

    EXPECT_FALSE (rig.linkToParent (-1, 1));
    EXPECT_FALSE (rig.linkToParent (1, 42));
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (ClearParent, MakesTheChildARootAndLogsEvenForARoot)
{
    kmtest::LogCapture log;
    auto rig = makeBody();

    rig.clearParent (3);   // hand had a parent
    rig.clearParent (4);   // hat had none

    EXPECT_TRUE (rig[3].parent.isEmpty());
    EXPECT_TRUE (rig[4].parent.isEmpty());
    EXPECT_EQ (log.lines, juce::StringArray ({ "hand parent cleared.", "hat parent cleared." }));
}

TEST (ResetRotation, ZeroesOnlyThePartsRotation)
{
    auto rig = makeBody();
    // Turning the arm with its descendants first gives the hand a new position and rotation as
    // well, which the reset then has to leave in place.
    rig.rotateWithDescendants (2, 0.8f, pivotOnCanvas (rig[2]));
    const auto before = rig.getParts();

    rig.resetRotation (2);
    rig.resetRotation (-1);

    auto expected = before[2];
    expected.rot = 0.0f;
    EXPECT_TRUE (rigtest::sameFloatBits (rig[2], expected));
    EXPECT_TRUE (rigtest::sameFloatBits (rig[3], before[3])) << "the descendants are not turned back";
}

//==============================================================================
// Parent links that loop, as a file can hold them or as linking under a
// namesake makes them. Every walk must end and touch each part once.

namespace
{
    struct LoopShape
    {
        const char* name;
        // A function, so that each test starts from a fresh rig.
        std::function<Rig()> make;
        int start;                    // the part the walks start from
        std::vector<int> reached;     // parts a move from it must move, once each
    };

    // replaceAll takes the links as they are, without the loop check linkToParent makes. Here s is
    // under itself and t under s.
    Rig selfParent()
    {
        Rig rig;
        rig.replaceAll ({ makePart ("bg"), makePart ("s", "s"), makePart ("t", "s"), makePart ("other") });
        return rig;
    }

    // A and B are each other's parent and C hangs from A, so C is below the loop without being
    // part of it.
    Rig mutualPair()
    {
        Rig rig;
        rig.replaceAll ({ makePart ("bg"), makePart ("A", "B"), makePart ("B", "A"), makePart ("C", "A"),
                          makePart ("other") });
        return rig;
    }

    Rig linkedUnderNamesake()
    {
        kmtest::LogCapture quiet;
        auto rig = makeRig ({ makePart ("bg"), makePart ("arm"), makePart ("arm"), makePart ("hand", "arm"),
                              makePart ("other") });
        // Element 1 under element 2: different elements, so the check lets it
        // pass; by name, element 1 is now its own parent.
        const bool linked = rig.linkToParent (1, 2);
        EXPECT_TRUE (linked);
        // The name arm fits elements 1 and 2; the lookup gives the first, which is element 1
        // itself rather than the 2 it was linked to.
        EXPECT_EQ (rig.findParentOf (1), 1);
        return rig;
    }

    // From element 1 under the namesake, the name arm leads to 1 itself and to the hand, 3. From
    // element 2 the same name leads to 1 and 3 as well, so three parts move. The part called other
    // comes last in each rig and is never reached.
    const LoopShape loopShapes[] =
    {
        { "own parent",          selfParent,          1, { 1, 2 } },
        { "A under B under A",   mutualPair,          1, { 1, 2, 3 } },
        { "B under A under B",   mutualPair,          2, { 1, 2, 3 } },
        { "leaf below the loop", mutualPair,          3, { 3 } },
        { "under a namesake",    linkedUnderNamesake, 1, { 1, 3 } },
        { "the namesake itself", linkedUnderNamesake, 2, { 1, 2, 3 } },
    };

    bool contains (const std::vector<int>& v, int i)
    {
        return std::find (v.begin(), v.end(), i) != v.end();
    }
}

TEST (LoopedLinks, MoveTouchesEveryReachedPartExactlyOnce)
{
    for (const auto& shape : loopShapes)
    {
        auto rig = shape.make();
        rig.moveWithDescendants (shape.start, 1.0f, 2.0f);

        for (int i = 0; i < rig.size(); ++i)
        {
            // The parts start at (0, 0), so x counts the moves: 1 for a reached part, 2 if a loop
            // moved it twice.
            const auto times = contains (shape.reached, i) ? 1.0f : 0.0f;
            EXPECT_EQ (rig[i].x, times) << shape.name << ", part " << i;
            EXPECT_EQ (rig[i].y, 2.0f * times) << shape.name << ", part " << i;
        }
    }
}

TEST (LoopedLinks, RotateTurnsEveryReachedPartExactlyOnce)
{
    for (const auto& shape : loopShapes)
    {
        auto rig = shape.make();
        // Rotations start at 0, so a part visited twice would show 1.0.
        rig.rotateWithDescendants (shape.start, 0.5f, { 3.0f, 4.0f });

        for (int i = 0; i < rig.size(); ++i)
            EXPECT_EQ (rig[i].rot, contains (shape.reached, i) ? 0.5f : 0.0f) << shape.name << ", part " << i;
    }
}

// Aimed at a value (a number typed in the table), the part lands on it to the
// last bit while every other reached part moves or turns once by the
// difference; x + (target - x) alone would miss 3.3 from 123.456.
TEST (LoopedLinks, MoveToLandsOnThePositionAndMovesEveryReachedPartOnce)
{
    constexpr float startX = 123.456f, targetX = 3.3f, targetY = -7.0f;
    // Keeps the numbers useful: with a start and target for which the addition is exact, the test
    // would pass even if the part were never set to the target itself.
    ASSERT_NE (startX + (targetX - startX), targetX) << "the case no longer shows the rounding";

    for (const auto& shape : loopShapes)
    {
        auto rig = shape.make();
        rig.editPart (shape.start, [] (RigPart& part) { part.x = startX; });
        rig.moveWithDescendantsTo (shape.start, { targetX, targetY });

        for (int i = 0; i < rig.size(); ++i)
        {
            const auto reached = contains (shape.reached, i);
            // The start part must hold the target itself; the other reached parts began at 0 and
            // hold the float difference, about -120.156.
            const auto x = i == shape.start ? targetX : (reached ? targetX - startX : 0.0f);
            EXPECT_EQ (rig[i].x, x) << shape.name << ", part " << i;
            EXPECT_EQ (rig[i].y, reached ? targetY : 0.0f) << shape.name << ", part " << i;
        }
    }
}

TEST (LoopedLinks, RotateToLandsOnTheAngleAndTurnsEveryReachedPartOnce)
{
    for (const auto& shape : loopShapes)
    {
        auto rig = shape.make();
        rig.editPart (shape.start, [] (RigPart& part) { part.rot = 0.1f; });
        rig.rotateWithDescendantsTo (shape.start, 0.7f);

        for (int i = 0; i < rig.size(); ++i)
        {
            // Kept as a subtraction, because a literal 0.6f may differ from 0.7f - 0.1f in the
            // last bit and the comparison is exact.
            const auto rot = i == shape.start ? 0.7f : (contains (shape.reached, i) ? 0.7f - 0.1f : 0.0f);
            EXPECT_EQ (rig[i].rot, rot) << shape.name << ", part " << i;
        }
    }
}

TEST (LoopedLinks, LinkCheckEndsOnALoopAboveTheCandidate)
{
    for (const auto& shape : loopShapes)
    {
        auto rig = shape.make();
        const auto outsider = rig.size() - 1;
        kmtest::LogCapture log;

        if (contains (shape.reached, outsider))
            continue;

        // The outsider is no ancestor of anything in the loop, so it may go under it.
        EXPECT_TRUE (rig.linkToParent (outsider, shape.start)) << shape.name;
        EXPECT_EQ (log.lines.size(), 1) << shape.name;
    }

    // A part of the loop going under its own descendant is still refused.
    auto rig = mutualPair();
    kmtest::LogCapture log;
    EXPECT_FALSE (rig.linkToParent (1, 3));   // A under C, C under A
    EXPECT_EQ (rig[1].parent, "B");
    EXPECT_EQ (log.lines, juce::StringArray ("Error: Circular dependency detected! Link canceled."));
}

TEST (LoopedLinks, ParentLookupsOfLoopedPartsEnd)
{
    auto rig = selfParent();
    EXPECT_EQ (rig.findParentOf (1), 1);
    EXPECT_EQ (rig.findParentOf (2), 1);

    auto pair = mutualPair();
    // The lookup goes one link up and returns an index, so a loop is no trap: A at 1 gives B at 2,
    // and B gives A.
    EXPECT_EQ (pair.findParentOf (1), 2);
    EXPECT_EQ (pair.findParentOf (2), 1);
}

/*
 * Exercises two-bone inverse kinematics on a rig, in which the current part is the lower bone and
 * its parent the upper one. beginIK stores a base position, the bone lengths, a reach point and a
 * bend direction; applyIK solves from that stored set-up and writes both rotations and the lower
 * bone's position; endIK puts the bones back to rest. beginIK therefore has to run before applyIK,
 * and applyIK also needs IK mode on, while beginIK and endIK work with it off. Later tests feed in
 * missing parts, non-finite or huge numbers and parent links that loop.
 */
#include "RigTestHelpers.h"
#include "rig/PartTransform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using rigtest::makePart;
using rigtest::makeRig;

namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();

    /** An upper arm whose pivot (the root) is at (110, 55) and a forearm
        hanging straight below it at L1 = 40, with its tip a further L2 = 30
        below its own pivot. A grandchild and a sibling hang on as bystanders. */
    struct Limb
    {
        // Parents are linked by name, while the tests address parts by index, so the order of this
        // list has to match the constants below. Position plus pivot gives the joints: 100 + 10
        // and 50 + 5 for the root, 106 + 4 and 93 + 2 for the elbow at (110, 95).
        Rig rig = makeRig ({ makePart ("bg"),
                             makePart ("upper", {}, 100.0f, 50.0f, 10.0f, 5.0f),
                             makePart ("fore", "upper", 106.0f, 93.0f, 4.0f, 2.0f),
                             makePart ("hand", "fore", 108.0f, 120.0f, 1.0f, 1.0f),
                             makePart ("sibling", "upper", 90.0f, 60.0f, 2.0f, 2.0f) });

        static constexpr int upper = 1, fore = 2, hand = 3, sibling = 4;

        Limb()
        {
            // The tip is held twice: relative to the part's position as (4, 32), and on the canvas
            // as (110, 125), which is 106 + 4 and 93 + 32. The two pairs must agree while the limb
            // is unrotated.
            rig.editPart (fore, [&] (RigPart& edited) { edited.targetX = 4.0f; });
            rig.editPart (fore, [&] (RigPart& edited) { edited.targetY = 32.0f; });
            rig.editPart (fore, [&] (RigPart& edited) { edited.targetAbsX = 110.0f; });
            rig.editPart (fore, [&] (RigPart& edited) { edited.targetAbsY = 125.0f; });
            rig.setCurrentPart (fore);
        }

        // Gives the tip's current canvas position by sending the local target point through the
        // forearm's transform, so it follows the solved pose. targetAbsX and targetAbsY can't
        // serve here, as applyIK leaves them alone.
        juce::Point<float> tip()
        {
            auto t = juce::Point<float> (rig[fore].targetX, rig[fore].targetY);
            getPartTransform (rig[fore]).transformPoint (t.x, t.y);
            return t;
        }

        // Relies on the constructor having made the forearm current, since beginIK sets up
        // whichever part is current. The mode has to be on for the later applyIK calls to do
        // anything.
        void start()
        {
            rig.setIkMode (true);
            rig.beginIK();
        }
    };
}

//==============================================================================
TEST (IKState, StartsOffCounterClockwiseWithTheReachPointAtTheOrigin)
{
    const Rig rig;
    EXPECT_FALSE (rig.isIkModeOn());
    EXPECT_EQ (rig.getIkDirection(), 1);
    EXPECT_EQ (rig.getIkTarget().x, 0.0f);
    EXPECT_EQ (rig.getIkTarget().y, 0.0f);
}

TEST (BeginIK, RecordsTheBaseBoneLengthsAndReachPointAndHandsBackTheDirection)
{
    Limb limb;
    // 0 differs from the rig's default of 1, so the checks below can only pass if beginIK really
    // takes the direction over from the part.
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.IKDir = 0; });

    const auto direction = limb.rig.beginIK();

    const auto& c = limb.rig[Limb::fore];
    EXPECT_EQ (c.ikBaseX, 106.0f);
    EXPECT_EQ (c.ikBaseY, 93.0f);
    EXPECT_FLOAT_EQ (c.L1, 40.0f);   // (110, 95) - (110, 55)
    EXPECT_FLOAT_EQ (c.L2, 30.0f);   // |32 - 2|
    EXPECT_EQ (limb.rig.getIkTarget().x, 110.0f);
    EXPECT_EQ (limb.rig.getIkTarget().y, 125.0f);
    ASSERT_TRUE (direction.has_value());
    EXPECT_EQ (*direction, 0);
    EXPECT_EQ (limb.rig.getIkDirection(), 0);   // the part's direction is the rig's from now on
}

TEST (BeginIK, PartWithoutParentRecordsOnlyTheBase)
{
    Limb limb;
    limb.rig.setCurrentPart (Limb::upper);
    const auto before = limb.rig[Limb::upper];

    EXPECT_FALSE (limb.rig.beginIK().has_value());

    // Without a parent there is no upper bone to measure, so just the two base fields may differ
    // from the earlier copy. The reach point and direction likewise stay at their initial values.
    auto expected = before;
    expected.ikBaseX = before.x;
    expected.ikBaseY = before.y;
    EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[Limb::upper], expected));
    EXPECT_EQ (limb.rig.getIkTarget().x, 0.0f);
    EXPECT_EQ (limb.rig.getIkTarget().y, 0.0f);
    EXPECT_EQ (limb.rig.getIkDirection(), 1);
}

TEST (BeginIK, WithoutACurrentPartDoesNothing)
{
    Limb limb;
    // An index of -1 stands for no current part.
    limb.rig.setCurrentPart (-1);
    const auto before = limb.rig.getParts();

    EXPECT_FALSE (limb.rig.beginIK().has_value());

    for (int i = 0; i < limb.rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], before[i]));
}

TEST (BeginIK, AChainPosedAlongItsTurnedUpperBoneIsSetUpFromItsRest)
{
    // The solver poses from the rest: upper bone unrotated, elbow straight
    // below the root. A chain standing posed that way is set up from that
    // rest, so solving toward its own tip leaves it where it stands; any other
    // chain keeps its position as the base.
    struct Case
    {
        const char* what;
        // Runs on a fresh limb before beginIK, so it decides the pose that the set-up finds.
        std::function<void (Limb&)> pose;
        // True when beginIK must work back to the unrotated base (106, 93); false when it must
        // take the forearm's position exactly as it stands.
        bool fromRest;
    };

    const Case cases[] = {
        { "a pose kept from an IK session", [] (Limb& l)
          {
              // Leaves IK without calling endIK, which would put both bones back to rest and lose
              // the pose this case needs.
              l.start();
              l.rig.setIkTarget ({ 140.0f, 100.0f });
              l.rig.settleIK();
              l.rig.setIkMode (false);
          }, true },
        { "the upper bone turned on the canvas, the forearm along", [] (Limb& l)
          {
              // Turns the upper bone about its own pivot and carries the forearm round with it.
              // The elbow then still lies where the upper bone's rotation puts it, which is what
              // lets the set-up recover the rest. In the next case the forearm stays behind, so
              // the two no longer match.
              l.rig.rotateWithDescendants (Limb::upper, 0.6f, pivotOnCanvas (l.rig[Limb::upper]));
          }, true },
        { "the upper bone turned alone", [] (Limb& l) { l.rig.editPart (Limb::upper, [] (RigPart& p) { p.rot = 0.6f; }); }, false },
        { "nothing turned",              [] (Limb&) {},                                     false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Limb limb;
        c.pose (limb);
        // Copied before the set-up so that the cases that keep their position can be compared
        // exactly.
        const auto posed = limb.rig[Limb::fore];

        limb.start();

        const auto& fore = limb.rig[Limb::fore];

        if (c.fromRest)
        {
            // The base is computed back through a rotation here, so rounding has to be allowed
            // for. The other branch expects a plain copy and compares exactly.
            EXPECT_NEAR (fore.ikBaseX, 106.0f, 1.0e-3f);
            EXPECT_NEAR (fore.ikBaseY, 93.0f, 1.0e-3f);
        }
        else
        {
            EXPECT_EQ (fore.ikBaseX, posed.x);
            EXPECT_EQ (fore.ikBaseY, posed.y);
        }

        // Holds in all four cases: turning the upper bone about its pivot leaves the root in
        // place, and the elbow stays 40 away from it whether it is carried along or not.
        EXPECT_NEAR (fore.L1, 40.0f, 1.0e-3f);
    }

    // Solved again toward the tip it was left with, a kept pose stays.
    Limb limb;
    // Uses the first table entry by index, so the pose kept from an IK session must stay at the
    // front of the table.
    cases[0].pose (limb);
    const auto kept = limb.rig.getParts();
    // A second beginIK takes the kept tip as its reach point, so solving with no new target should
    // reproduce the same rotations and positions within rounding.
    limb.start();
    limb.rig.settleIK();

    for (auto i : { Limb::upper, Limb::fore })
    {
        EXPECT_NEAR (limb.rig[i].rot, kept[i].rot, 1.0e-5f);
        EXPECT_NEAR (limb.rig[i].x, kept[i].x, 1.0e-3f);
        EXPECT_NEAR (limb.rig[i].y, kept[i].y, 1.0e-3f);
    }
}

TEST (FlipIkDirection, FlipsTheRigsDirectionAndStoresItInACurrentPartWithAParent)
{
    struct Case
    {
        const char* what;
        int current;
        // The rig's direction before and after the flip. Starting from 5 shows that the flip turns
        // any non-zero value into 0; computing 1 - value would give -4.
        int before, after;
        // Only a current part that has a parent stores the flipped direction. For a root or no
        // part at all the rig's own direction still flips, but both parts keep their 1.
        int foreDirection, upperDirection;   // the parts' IKDir afterwards (both start at 1)
    };

    const Case cases[] = {
        { "lower bone, 1 to 0",     Limb::fore,  1, 0, 0, 1 },
        { "lower bone, 0 to 1",     Limb::fore,  0, 1, 1, 1 },
        { "any other value to 0",   Limb::fore,  5, 0, 0, 1 },
        { "a part without parent",  Limb::upper, 1, 0, 1, 1 },
        { "no current part",        -1,          1, 0, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Limb limb;
        limb.rig.setCurrentPart (c.current);
        limb.rig.setIkDirection (c.before);

        limb.rig.flipIkDirection();

        EXPECT_EQ (limb.rig.getIkDirection(), c.after);
        EXPECT_EQ (limb.rig[Limb::fore].IKDir, c.foreDirection);
        EXPECT_EQ (limb.rig[Limb::upper].IKDir, c.upperDirection);
        // Flipping the direction must not switch IK mode on as a side effect.
        EXPECT_FALSE (limb.rig.isIkModeOn());
    }
}

//==============================================================================
TEST (ApplyIK, PosesBothBonesTowardTheReachPointAndTouchesNothingElse)
{
    Limb limb;
    limb.start();
    const auto before = limb.rig.getParts();

    limb.rig.setIkTarget ({ 140.0f, 100.0f });
    const auto root = limb.rig.applyIK();

    ASSERT_TRUE (root.has_value());
    // The returned point is the upper bone's pivot on the canvas, 100 + 10 and 50 + 5.
    EXPECT_EQ (*root, juce::Point<float> (110.0f, 55.0f));

    // Calls the solver directly with the same inputs, so the results can be compared for exact
    // equality. The reach point is (30, 45) from the root, about 54.1 away, which lies between 40
    // - 30 and 40 + 30 and so can be reached.
    const auto s = solveTwoBoneIK ({ 110.0f, 55.0f }, 40.0f, 30.0f, { 140.0f, 100.0f }, 1);
    EXPECT_EQ (limb.rig[Limb::upper].rot, s.upperRot);
    EXPECT_EQ (limb.rig[Limb::fore].rot, s.lowerRot);
    // The elbow shift is added to the stored base, not to the forearm's current position.
    EXPECT_EQ (limb.rig[Limb::fore].x, s.elbowShiftX + 106.0f);
    EXPECT_EQ (limb.rig[Limb::fore].y, s.elbowShiftY + 93.0f);

    EXPECT_LT (limb.tip().getDistanceFrom ({ 140.0f, 100.0f }), 0.01f);

    // The upper bone keeps its place; parts hanging below or beside do not follow.
    EXPECT_EQ (limb.rig[Limb::upper].x, before[Limb::upper].x);
    EXPECT_EQ (limb.rig[Limb::upper].y, before[Limb::upper].y);

    // The hand is a child of the forearm and still has to stay put: applyIK writes to the two
    // bones alone and does not carry descendants along.
    for (int i : { 0, Limb::hand, Limb::sibling })
        EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], before[i])) << limb.rig[i].name;

    // The tip as last solved is the canvas's to store, not the step's.
    EXPECT_EQ (limb.rig[Limb::fore].targetAbsX, 110.0f);
}

TEST (ApplyIK, ReachableTargetPutsTheTipOfThePartOnIt)
{
    // The fixed seed makes each run try the same 500 targets, so a failure can be repeated.
    juce::Random random (7);

    for (int i = 0; i < 500; ++i)
    {
        Limb limb;
        limb.start();

        // Lengths 40 and 30 reach any distance from 10 to 70. Drawing from 12 up to 68 keeps clear
        // of both limits, where the limb is fully folded or fully stretched.
        const auto distance = 12.0f + random.nextFloat() * 56.0f;   // inside (10, 70)
        const auto angle = random.nextFloat() * 2.0f * pi;
        const auto target = juce::Point<float> (110.0f, 55.0f) + juce::Point<float> (std::cos (angle), std::sin (angle)) * distance;

        // Alternates between the two bend directions, as the tip must land on the target with
        // either one.
        limb.rig.setIkDirection (i % 2);
        limb.rig.setIkTarget ({ target.x, target.y });
        ASSERT_TRUE (limb.rig.applyIK().has_value());
        ASSERT_LT (limb.tip().getDistanceFrom (target), 0.01f) << target.toString() << " dir " << limb.rig.getIkDirection();
    }
}

TEST (ApplyIK, UsesTheWorkspaceDirectionNotThePartsOwn)
{
    Limb limb;
    limb.start();
    // Set after beginIK, which would otherwise copy the part's direction to the rig, so that the
    // two disagree when applyIK runs.
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.IKDir = 1; });
    limb.rig.setIkDirection (0);
    limb.rig.setIkTarget ({ 130.0f, 100.0f });

    limb.rig.applyIK();

    // The target is about 49.2 from the root, so the elbow is bent and the two directions give
    // different upper rotations. Matching the result for 0 shows which one was used.
    const auto clockwise = solveTwoBoneIK ({ 110.0f, 55.0f }, 40.0f, 30.0f, { 130.0f, 100.0f }, 0);
    EXPECT_EQ (limb.rig[Limb::upper].rot, clockwise.upperRot);
}

TEST (ApplyIK, RecomputesFromTheBaseSoThePoseNeverDrifts)
{
    Limb limb;
    limb.start();
    limb.rig.setIkTarget ({ 135.0f, 90.0f });

    limb.rig.applyIK();
    const auto first = limb.rig.getParts();

    // If the elbow shift were added to the current position instead of the base, the forearm would
    // wander a little further with each of these calls. Comparing bits catches even the smallest
    // drift.
    for (int i = 0; i < 50; ++i)
        limb.rig.applyIK();

    for (int i = 0; i < limb.rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], first[i])) << limb.rig[i].name;
}

TEST (ApplyIK, DoesNothingWhenOffWithoutACurrentPartOrWithoutItsParent)
{
    struct Case { const char* what; bool mode; int current; };
    const Case cases[] =
    {
        { "mode off",          false, Limb::fore },
        { "no current part",   true,  -1 },
        { "current is a root", true,  Limb::upper },
    };

    for (const auto& c : cases)
    {
        Limb limb;
        // Runs while the forearm is still current, so a complete set-up exists in each case and
        // only the condition being tested can hold applyIK back.
        limb.rig.beginIK();
        limb.rig.setIkMode (c.mode);
        limb.rig.setCurrentPart (c.current);
        // Moves the reach point off the tip, so a solve that did run would change the pose and be
        // noticed.
        limb.rig.setIkTarget ({ 150.0f, limb.rig.getIkTarget().y });
        const auto before = limb.rig.getParts();

        EXPECT_FALSE (limb.rig.applyIK().has_value()) << c.what;

        for (int i = 0; i < limb.rig.size(); ++i)
            EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], before[i])) << c.what << ", " << limb.rig[i].name;
    }
}

TEST (ApplyIK, SolvesWhicheverPartIsCurrentWithItsStoredSetUp)
{
    Limb limb;
    limb.start();
    // The hand has a parent, so applyIK accepts it although beginIK prepared only the forearm.
    // With both lengths 0 the solve must still report success and leave finite numbers.
    limb.rig.setCurrentPart (Limb::hand);   // never prepared: L1 = L2 = 0
    limb.rig.setIkTarget ({ 150.0f, 150.0f });

    EXPECT_TRUE (limb.rig.applyIK().has_value());

    for (int i = 0; i < limb.rig.size(); ++i)
        for (auto f : rigtest::floatsOf (limb.rig[i]))
            EXPECT_TRUE (std::isfinite (f)) << limb.rig[i].name;
}

//==============================================================================
TEST (EndIK, ReturnsBothBonesToRestAndTheForearmToItsBase)
{
    Limb limb;
    limb.start();
    limb.rig.setIkTarget ({ 150.0f, 70.0f });
    limb.rig.applyIK();
    // This angle did not come from the solver, so the check below shows that endIK sets the
    // rotation to zero and does not subtract what was solved.
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.rot = 2.5f; });   // whatever the pose was

    limb.rig.setIkMode (false);
    // Works with the mode already off. The forearm's position comes from the base that beginIK
    // stored.
    limb.rig.endIK();

    EXPECT_EQ (limb.rig[Limb::fore].x, 106.0f);
    EXPECT_EQ (limb.rig[Limb::fore].y, 93.0f);
    EXPECT_EQ (limb.rig[Limb::fore].rot, 0.0f);
    EXPECT_EQ (limb.rig[Limb::upper].rot, 0.0f);
    EXPECT_EQ (limb.rig[Limb::hand].rot, 0.0f);
}

TEST (EndIK, ZeroesARotationThatWasThereBeforeIKMode)
{
    Limb limb;
    // Rest means zero rotation, not the rotation found at the start: neither 0.4 nor -0.3 comes
    // back after endIK.
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.rot = 0.4f; });
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.rot = -0.3f; });
    limb.start();
    limb.rig.endIK();

    EXPECT_EQ (limb.rig[Limb::fore].rot, 0.0f);
    EXPECT_EQ (limb.rig[Limb::upper].rot, 0.0f);
}

TEST (EndIK, PartWithoutParentOrNoPartAtAll)
{
    Limb limb;
    limb.rig.setCurrentPart (Limb::upper);
    // For a root, beginIK still records the base, which is how endIK can bring x back from 5 to
    // 100 below.
    limb.rig.beginIK();
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.x = 5.0f; });
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.rot = 1.0f; });

    limb.rig.endIK();
    EXPECT_EQ (limb.rig[Limb::upper].x, 100.0f);
    EXPECT_EQ (limb.rig[Limb::upper].rot, 0.0f);

    limb.rig.setCurrentPart (-1);
    const auto before = limb.rig.getParts();
    limb.rig.endIK();

    for (int i = 0; i < limb.rig.size(); ++i)
        EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], before[i]));
}

//==============================================================================
TEST (SetTargetPoint, PutsTheTipStraightBelowThePivotAtThePointsHeight)
{
    kmtest::LogCapture log;
    Limb limb;
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.rot = 1.2f; });   // read as if unrotated all the same

    // Only the height of the point counts. Its 500 across is dropped and targetX equals the
    // pivot's 4, which keeps the tip straight below or above the pivot.
    limb.rig.setTargetPoint (Limb::fore, { 500.0f, 150.0f });

    const auto& c = limb.rig[Limb::fore];
    EXPECT_EQ (c.targetX, 4.0f);
    EXPECT_EQ (c.targetY, 57.0f);      // 150 - 93
    EXPECT_EQ (c.L2, 55.0f);           // |57 - 2|
    EXPECT_EQ (log.lines, juce::StringArray ("Updated pivot for part: fore"));

    limb.rig.setTargetPoint (Limb::fore, { 0.0f, 80.0f });   // above the pivot
    // 80 - 93 gives -13, so a tip above the part's position is allowed to be negative. The length
    // is still a distance: |-13 - 2| = 15.
    EXPECT_EQ (limb.rig[Limb::fore].targetY, -13.0f);
    EXPECT_EQ (limb.rig[Limb::fore].L2, 15.0f);
}

TEST (SetTargetPoint, MissingPartDoesNothing)
{
    kmtest::LogCapture log;
    Limb limb;
    // The rig has five parts, so 99 finds none. The call must return without logging an update.
    limb.rig.setTargetPoint (99, { 1.0f, 1.0f });
    EXPECT_TRUE (log.lines.isEmpty());
}

//==============================================================================
// Whatever the set-up, the IK step writes no NaN and no infinity: the solver
// clamps its cosines, and a solution that still is not finite leaves the pose.

namespace
{
    struct Hostile
    {
        const char* what;
        // Applied after the set-up and one good solve, so it damages a working limb just before
        // the solve being tested.
        std::function<void (Limb&)> spoil;
    };

    // Covers targets out of reach, zero lengths, and non-finite or huge values in each input to
    // the solve: lengths, reach point, parent position and pivot, and base. In the first entry the
    // lengths 40 and 5 cannot come closer than 35, while the target is 5 away.
    const Hostile hostileSetUps[] =
    {
        { "reach nearer than L1 - L2", [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L2 = 5.0f; }); l.rig.setIkTarget ({ 110.0f, 60.0f }); } },
        { "reach on the root",         [] (Limb& l) { l.rig.setIkTarget ({ 110.0f, 55.0f }); } },
        { "L1 is 0",                   [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = 0.0f; }); } },
        { "L2 is 0",                   [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L2 = 0.0f; }); } },
        { "both lengths 0",            [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = 0.0f; }); l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L2 = 0.0f; }); } },
        { "NaN L1",                    [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = notANumber; }); } },
        { "infinite L2",               [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L2 = inf; }); } },
        { "-inf L1",                   [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = -inf; }); } },
        { "NaN reach point",           [] (Limb& l) { l.rig.setIkTarget ({ notANumber, l.rig.getIkTarget().y }); } },
        { "infinite reach point",      [] (Limb& l) { l.rig.setIkTarget ({ -inf, inf }); } },
        { "NaN parent position",       [] (Limb& l) { l.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.x = notANumber; }); } },
        { "infinite parent pivot",     [] (Limb& l) { l.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.pivotY = inf; }); } },
        { "NaN IK base",               [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.ikBaseX = notANumber; }); } },
        { "infinite IK base",          [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.ikBaseY = -inf; }); } },
        { "huge IK base",              [] (Limb& l) { l.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.ikBaseY = 3.4e38f; }); l.rig.setIkTarget ({ l.rig.getIkTarget().x, -100.0f }); } },
    };
}

TEST (IKNeverWritesNonFiniteNumbers, EveryFloatThatWasFiniteStaysFinite)
{
    for (const auto& h : hostileSetUps)
    {
        for (int direction : { 0, 1 })
        {
            Limb limb;
            limb.start();
            limb.rig.setIkDirection (direction);
            limb.rig.applyIK();   // a valid pose first, so there is one to keep
            h.spoil (limb);
            // Taken after the damage, so that the numbers spoiled on purpose are not blamed on
            // applyIK.
            const auto before = limb.rig.getParts();

            const auto solved = limb.rig.applyIK();

            for (int i = 0; i < limb.rig.size(); ++i)
            {
                const auto was = rigtest::floatsOf (before[i]);
                const auto now = rigtest::floatsOf (limb.rig[i]);

                for (size_t f = 0; f < was.size(); ++f)
                {
                    // A value that was already non-finite is the case's own input. The rule covers
                    // only numbers that were finite before the solve.
                    if (! std::isfinite (was[f]))
                        continue;

                    EXPECT_TRUE (std::isfinite (now[f])) << h.what << ", dir " << direction
                                                         << ", " << limb.rig[i].name << " float " << f;
                }
            }

            // An empty result promises that nothing was written, so each part must match bit for
            // bit. A solve that did succeed may change the pose and is held only to finite
            // numbers.
            if (! solved.has_value())
            {
                for (int i = 0; i < limb.rig.size(); ++i)
                    EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], before[i])) << h.what << ": unsolved keeps the pose";
            }
        }
    }
}

TEST (IKNeverWritesNonFiniteNumbers, NonFiniteSolutionKeepsThePreviousPoseAndReportsNoSolve)
{
    Limb limb;
    limb.start();
    limb.rig.setIkTarget ({ 140.0f, 90.0f });
    limb.rig.applyIK();
    const auto posed = limb.rig.getParts();

    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = notANumber; });
    EXPECT_FALSE (limb.rig.applyIK().has_value());

    for (int i = 0; i < limb.rig.size(); ++i)
    {
        // The earlier pose with just the injected NaN added. The comparison has to work on bits,
        // because NaN is not equal to itself under ==.
        auto expected = posed[i];

        if (i == Limb::fore)
            expected.L1 = notANumber;

        EXPECT_TRUE (rigtest::sameFloatBits (limb.rig[i], expected)) << limb.rig[i].name;
    }
}

TEST (IKNeverWritesNonFiniteNumbers, LengthsThatWouldOverflowAreNotTaken)
{
    kmtest::LogCapture quiet;
    Limb limb;
    // Known lengths stored beforehand, so the checks can tell that beginIK kept the old values
    // when the new ones did not fit.
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L1 = 40.0f; });
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.L2 = 30.0f; });
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.x = -3.0e38f; });   // finite, but the distance is not
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.x = 3.0e38f; });
    // The same trick for L2: 3.0e38 - (-3.0e38) is 6.0e38, above the largest float of about
    // 3.4e38, although both inputs are finite.
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.pivotY = -3.0e38f; });
    limb.rig.editPart (Limb::fore, [&] (RigPart& edited) { edited.targetY = 3.0e38f; });

    limb.start();
    EXPECT_EQ (limb.rig[Limb::fore].L1, 40.0f);
    EXPECT_EQ (limb.rig[Limb::fore].L2, 30.0f);

    // targetY itself fits, as 3.0e38 - 93 is finite, but its distance to the pivot at -3.0e38 does
    // not. The tip may therefore move while L2 stays at 30.
    limb.rig.setTargetPoint (Limb::fore, { 0.0f, 3.0e38f });
    EXPECT_EQ (limb.rig[Limb::fore].L2, 30.0f);
    EXPECT_TRUE (std::isfinite (limb.rig[Limb::fore].targetY));
}

TEST (IKNeverWritesNonFiniteNumbers, BeginAndEndWithNonFiniteNumbersStayFiniteWhereTheyWere)
{
    Limb limb;
    limb.rig.editPart (Limb::upper, [&] (RigPart& edited) { edited.x = inf; });   // L1 becomes infinite; nothing else may
    limb.start();
    limb.rig.setIkTarget ({ 120.0f, 90.0f });
    limb.rig.applyIK();
    limb.rig.endIK();

    const auto& c = limb.rig[Limb::fore];
    // The upper bone's x was infinite from the start, so it is left out; the forearm began with
    // finite numbers and must end with them.
    EXPECT_TRUE (std::isfinite (c.x) && std::isfinite (c.y) && std::isfinite (c.rot));
    EXPECT_EQ (limb.rig[Limb::upper].rot, 0.0f);
}

//==============================================================================
TEST (IKWithLoopedLinks, APartNamedLikeItsOwnParentIsSolvedWithoutEnd)
{
    // Its parent lookup finds itself: both bones are the same element.
    auto rig = makeRig ({ makePart ("bg"), makePart ("loop", "loop", 50.0f, 50.0f, 5.0f, 5.0f) });
    // Gives the lower bone a tip away from its position, so only the upper length is expected to
    // be zero.
    rig.editPart (1, [&] (RigPart& edited) { edited.targetY = 25.0f; });
    rig.setCurrentPart (1);
    rig.setIkMode (true);

    ASSERT_TRUE (rig.beginIK().has_value());
    // Root and elbow are the same pivot, so the distance between them is 0.
    EXPECT_EQ (rig[1].L1, 0.0f);
    rig.setIkTarget ({ 80.0f, 80.0f });
    rig.applyIK();

    // Both bones' results go to one part, so no particular pose is expected, only that the solve
    // ends and the numbers are finite.
    for (auto f : rigtest::floatsOf (rig[1]))
        EXPECT_TRUE (std::isfinite (f));

    rig.endIK();
    EXPECT_EQ (rig[1].rot, 0.0f);
    EXPECT_EQ (rig[1].x, 50.0f);
}

TEST (IKWithLoopedLinks, APairThatAreEachOthersParentIsSolvedWithoutEnd)
{
    // Each part names the other as its parent, so following the links upward would go round for
    // good. The solve needs just one step, from B to A.
    Rig rig;
    rig.replaceAll ({ makePart ("A", "B", 0.0f, 0.0f), makePart ("B", "A", 0.0f, 40.0f) });
    rig.editPart (1, [&] (RigPart& edited) { edited.targetY = 30.0f; });
    rig.setCurrentPart (1);
    rig.setIkMode (true);
    rig.beginIK();
    rig.setIkTarget ({ 30.0f, 30.0f });

    ASSERT_TRUE (rig.applyIK().has_value());
    // A as the upper bone and B as the lower one both get turned, so the loop does not stop the
    // pair from being posed like an ordinary limb.
    EXPECT_NE (rig[0].rot, 0.0f);
    EXPECT_NE (rig[1].rot, 0.0f);
}

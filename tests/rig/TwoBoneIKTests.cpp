/*
 * Checks solveTwoBoneIK(), which takes a root, two bone lengths, a target and a bend direction and
 * gives two rotations, the elbow's shift and the clamped reach. The tests go from worked values to
 * random reachable targets, where tipOf() rebuilds the end of the chain from the rotations, and
 * then to targets out of reach, degenerate lengths and non-finite input. The last groups rest on
 * isFinite(), which has its own test at the end.
 */
#include "rig/TwoBoneIK.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();

    /** A bone at rotation r points along (-sin r, cos r): straight down at 0,
        turned clockwise on a y-down canvas. */
    juce::Point<float> boneDirection (float r)
    {
        // At r = pi/2 this gives (-1, 0), which is left on the canvas: clockwise from straight
        // down.
        return { -std::sin (r), std::cos (r) };
    }

    juce::Point<float> tipOf (juce::Point<float> root, float L1, float L2, const IKSolution& s)
    {
        // Both rotations are absolute, so the lower bone's does not add to the upper's. For -pi/3
        // and pi/3 with lengths of 50 the bones are (43.3, 25) and (-43.3, 25), which puts the tip
        // at (0, 50).
        return root + boneDirection (s.upperRot) * L1 + boneDirection (s.lowerRot) * L2;
    }
}

//==============================================================================
TEST (SolveTwoBoneIK, WorkedCasesToWithinATenThousandth)
{
    struct Case
    {
        juce::Point<float> reach;
        int direction;
        // The shift is measured from where the elbow hangs at rotation 0, (0, L1): an elbow at
        // (43.3, 25) with L1 = 50 has the shift (43.3, -25). The reach is kept 0.1 short of L1 +
        // L2 and no smaller than 0.1, hence 99.9 for a target 100 away and 0.1 for one on the
        // root.
        float upperRot, lowerRot, elbowShiftX, elbowShiftY, clampedReach;
    };

    // Root (0, 0), L1 = L2 = 50.
    const Case cases[] =
    {
        { { 0, 50 },   1, -pi / 3,     pi / 3,      43.30127f, -25.0f,       50.0f },
        { { 0, 50 },   0,  pi / 3,    -pi / 3,     -43.30127f, -25.0f,       50.0f },
        { { 50, 50 },  1, -pi / 2,     0.0f,        50.0f,     -50.0f,       70.710678f },
        { { 50, 50 },  0,  0.0f,      -pi / 2,      0.0f,        0.0f,       70.710678f },
        { { 100, 0 },  1, -1.615521f, -1.526071f,   49.95f,    -52.235509f,  99.9f },
        { { 100, 0 },  0, -1.526071f, -1.615521f,   49.95f,    -47.764491f,  99.9f },
        { { 0, 0 },    1, -3.140593f, -0.001000f,   0.05f,     -99.999975f,  0.1f },   // aim atan2 (0, 0) - pi/2
        { { 0, 0 },    0, -0.001000f, -3.140593f,   0.05f,      -0.000025f,  0.1f },
        { { 0, 50 },   7,  pi / 3,    -pi / 3,     -43.30127f, -25.0f,       50.0f },   // only 1 is counter-clockwise
    };

    for (const auto& c : cases)
    {
        const auto s = solveTwoBoneIK ({ 0.0f, 0.0f }, 50.0f, 50.0f, c.reach, c.direction);
        const auto label = c.reach.toString() + " dir " + juce::String (c.direction);

        EXPECT_NEAR (s.upperRot, c.upperRot, 1.0e-4f) << label;
        EXPECT_NEAR (s.lowerRot, c.lowerRot, 1.0e-4f) << label;
        EXPECT_NEAR (s.elbowShiftX, c.elbowShiftX, 1.0e-4f) << label;
        EXPECT_NEAR (s.elbowShiftY, c.elbowShiftY, 1.0e-4f) << label;
        EXPECT_NEAR (s.reach, c.clampedReach, 1.0e-4f) << label;
    }
}

TEST (SolveTwoBoneIK, ReachableTargetPutsTheTipOnIt)
{
    // The fixed seed gives the same 2000 chains on every run.
    juce::Random random (20261222);

    for (int i = 0; i < 2000; ++i)
    {
        const auto root = juce::Point<float> (random.nextFloat() * 300.0f - 150.0f, random.nextFloat() * 300.0f - 150.0f);
        const auto L1 = 10.0f + random.nextFloat() * 90.0f;
        const auto L2 = 10.0f + random.nextFloat() * 90.0f;

        // Keep clear of full stretch and full fold, where acos loses precision.
        const auto minReach = std::abs (L1 - L2) + 2.0f;
        // The range cannot be empty: it spans twice the shorter bone less 4, at least 16 for bones
        // of 10 or more. It also stays clear of the clamp, which would leave the tip short of the
        // target.
        const auto maxReach = L1 + L2 - 2.0f;
        const auto distance = minReach + random.nextFloat() * (maxReach - minReach);
        const auto angle = random.nextFloat() * 2.0f * pi;
        const auto target = root + juce::Point<float> (std::cos (angle), std::sin (angle)) * distance;

        // Both bends must reach the same target; only the side of the elbow differs.
        for (int direction : { 0, 1 })
        {
            const auto s = solveTwoBoneIK (root, L1, L2, target, direction);
            const auto tip = tipOf (root, L1, L2, s);

            ASSERT_LT (tip.getDistanceFrom (target), 0.01f)
                << "root " << root.toString() << " L1 " << L1 << " L2 " << L2
                << " target " << target.toString() << " dir " << direction;
            // The aim, atan2 less pi/2, can go down to -3 pi/2, so this holds only if the
            // rotations are wrapped.
            ASSERT_LE (std::abs (s.upperRot), pi);
            ASSERT_LE (std::abs (s.lowerRot), pi);
            // The shift has to agree with the upper rotation, since both describe the same elbow:
            // L1 along the bone, less the rest position (0, L1).
            ASSERT_NEAR (s.elbowShiftX, -L1 * std::sin (s.upperRot), 1.0e-3f);
            ASSERT_NEAR (s.elbowShiftY, L1 * std::cos (s.upperRot) - L1, 1.0e-3f);
        }
    }
}

TEST (SolveTwoBoneIK, TheTwoDirectionsMirrorTheElbowAcrossTheAimLine)
{
    const auto up = solveTwoBoneIK ({ 10, 20 }, 40.0f, 30.0f, { 50, 60 }, 1);
    const auto down = solveTwoBoneIK ({ 10, 20 }, 40.0f, 30.0f, { 50, 60 }, 0);

    // The target lies (40, 40) from the root, so the aim is pi/4 - pi/2 = -pi/4. By the law of
    // cosines the upper bone leaves it by about 0.53 radians to either side.
    const auto aim = std::atan2 (40.0f, 40.0f) - pi / 2;
    EXPECT_NEAR (aim - up.upperRot, down.upperRot - aim, 1.0e-4f);
    // Two equal rotations lying on the aim would pass the mirror check too, so they must also be
    // apart.
    EXPECT_GT (std::abs (up.upperRot - down.upperRot), 0.1f);
}

TEST (SolveTwoBoneIK, TargetOutOfReachStretchesTheChainShortOfIt)
{
    const auto s = solveTwoBoneIK ({ 0, 0 }, 30.0f, 20.0f, { 0, 500 }, 1);
    const auto tip = tipOf ({ 0, 0 }, 30.0f, 20.0f, s);

    // 30 + 20 less the slack of 0.1.
    EXPECT_FLOAT_EQ (s.reach, 49.9f);
    EXPECT_NEAR (tip.x, 0.0f, 0.05f);
    EXPECT_NEAR (tip.y, 49.9f, 0.05f);
}

//==============================================================================
// Degenerate but finite inputs fold or stretch the chain; they never give a
// NaN or an infinity, because both cosines are clamped into [-1, 1].

TEST (SolveTwoBoneIK, DegenerateFiniteInputsGiveFiniteSolutions)
{
    struct Case { const char* what; float L1, L2; juce::Point<float> reach; };

    // The last rows aim at the limits of float: 3.0e38 + 3.0e38 overflows, and 1.0e-30 squared
    // underflows to 0. Lengths of 0.02 and 0.03 add up to less than the slack of 0.1, so the
    // longest allowed reach would come out negative.
    const Case cases[] =
    {
        { "reach nearer than L1 - L2",       80.0f, 20.0f, { 0, 10 } },
        { "reach nearer than L2 - L1",       20.0f, 80.0f, { 5, 5 } },
        { "reach on the root, unequal bones", 80.0f, 20.0f, { 0, 0 } },
        { "L1 is 0",                          0.0f, 50.0f, { 0, 30 } },
        { "L2 is 0",                         50.0f,  0.0f, { 0, 30 } },
        { "both 0",                           0.0f,  0.0f, { 0, 30 } },
        { "both 0, reach on the root",        0.0f,  0.0f, { 0, 0 } },
        { "L1 0, reach exactly L2",           0.0f, 50.0f, { 0, 49.9f } },
        { "negative lengths",               -10.0f, -5.0f, { 3, 4 } },
        { "lengths below the slack",          0.02f, 0.03f, { 3, 4 } },
        { "huge lengths",                     3.0e38f, 3.0e38f, { 1, 1 } },
        { "huge reach point",                50.0f, 50.0f, { 3.0e38f, -3.0e38f } },
        { "tiny lengths",                     1.0e-30f, 1.0e-30f, { 0, 1 } },
    };

    for (const auto& c : cases)
        for (int direction : { 0, 1 })
            EXPECT_TRUE (isFinite (solveTwoBoneIK ({ 0, 0 }, c.L1, c.L2, c.reach, direction)))
                << c.what << ", dir " << direction;
}

TEST (SolveTwoBoneIK, InputWithoutAPoseIsReportedAsANonFiniteSolution)
{
    // The solver does not invent a pose for these; the rig's step keeps the
    // previous one (tested with the rig).
    struct Case { const char* what; juce::Point<float> root; float L1, L2; juce::Point<float> reach; };

    const Case cases[] =
    {
        { "NaN root",       { notANumber, 0 }, 50, 50, { 0, 50 } },
        { "NaN L1",         { 0, 0 },  notANumber, 50, { 0, 50 } },
        { "NaN reach",      { 0, 0 },  50, 50, { notANumber, notANumber } },
        { "-inf L1",        { 0, 0 }, -inf, 50, { 0, 50 } },
        { "inf L1",         { 0, 0 },  inf, 50, { 0, 50 } },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (isFinite (solveTwoBoneIK (c.root, c.L1, c.L2, c.reach, 1))) << c.what;
}

TEST (SolveTwoBoneIK, InfiniteReachPointStillGivesAFiniteStretchedChain)
{
    // Only the distance is infinite and it is clamped to 99.9; the direction is still defined, as
    // atan2 (inf, 0) is pi/2.
    const auto s = solveTwoBoneIK ({ 0, 0 }, 50.0f, 50.0f, { 0, inf }, 1);
    EXPECT_TRUE (isFinite (s));
    EXPECT_FLOAT_EQ (s.reach, 99.9f);
}

TEST (IKSolutionFiniteness, AnyNonFiniteFieldMakesItNotFinite)
{
    EXPECT_TRUE (isFinite (IKSolution()));

    for (int field = 0; field < 5; ++field)
    {
        for (auto bad : { notANumber, inf, -inf })
        {
            // A new solution each time, so that exactly one field is bad.
            IKSolution s;
            // A field added to IKSolution needs an entry here and a higher loop bound above, or it
            // goes unchecked.
            float* fields[] = { &s.upperRot, &s.lowerRot, &s.elbowShiftX, &s.elbowShiftY, &s.reach };
            *fields[field] = bad;
            EXPECT_FALSE (isFinite (s)) << field;
        }
    }
}

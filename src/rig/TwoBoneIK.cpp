/*
 * Turns a root, two bone lengths and a point to reach into two absolute rotations and the elbow's
 * offset. The distance is clamped first, the law of cosines then gives unsigned angles at the
 * elbow and the root, and the bend direction decides which way they are applied.
 */
#include "rig/TwoBoneIK.h"

#include <cmath>

namespace
{
    constexpr float minimumReach = 0.1f;
    constexpr float halfPi = 1.5707964f;
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = 6.2831855f;

    float clampCosine (float ratio) noexcept
    {
        // Comparisons with NaN are false, so it would otherwise pass through the clamp into acos.
        if (std::isnan (ratio))
            return 1.0f;

        return ratio < -1.0f ? -1.0f : (ratio > 1.0f ? 1.0f : ratio);
    }

    // One turn is enough: the angles solved below stay within 2.5 pi of zero.
    float wrapOnce (float angle) noexcept
    {
        if (angle < -pi)
            angle += twoPi;

        if (angle > pi)
            angle -= twoPi;

        return angle;
    }
}

IKSolution solveTwoBoneIK (juce::Point<float> root, float L1, float L2,
                           juce::Point<float> reachPoint, int direction) noexcept
{
    const float dx = reachPoint.x - root.x;
    const float dy = reachPoint.y - root.y;
    const float dist = std::hypot (dx, dy);

    // max() written so that a NaN distance gives the minimum.
    float reach = dist > minimumReach ? dist : minimumReach;
    // Keeps the chain just short of straight: bones of 50 and 50 with a point 200 away give a
    // reach of 99.9.
    reach = std::fmin (L1 + L2 - minimumReach, reach);

    const float elbowAngle = std::acos (clampCosine (((L1 * L1 + L2 * L2) - reach * reach) / ((L1 + L1) * L2)));
    const float aim = std::atan2 (dy, dx) - halfPi;
    const float rootAngle = std::acos (clampCosine (((L1 * L1 + reach * reach) - L2 * L2) / ((L1 + L1) * reach)));

    const bool counterClockwise = direction == 1;
    const float upper = counterClockwise ? aim - rootAngle : aim + rootAngle;
    // Bones of 50 and 50 reaching 70.71 straight down have an elbow angle of pi/2 and a root angle
    // of pi/4. Counter-clockwise, upper is -pi/4 and lower is -pi/4 - pi/2 + pi = pi/4.
    const float lower = counterClockwise ? (upper - elbowAngle) + pi : (elbowAngle + upper) - pi;

    IKSolution s;
    s.elbowShiftX = std::sin (upper) * -L1;
    s.elbowShiftY = std::cos (upper) * L1 - L1;
    s.upperRot = wrapOnce (upper);
    s.lowerRot = wrapOnce (lower);
    s.reach = reach;
    return s;
}

bool isFinite (const IKSolution& s) noexcept
{
    return std::isfinite (s.upperRot) && std::isfinite (s.lowerRot)
        && std::isfinite (s.elbowShiftX) && std::isfinite (s.elbowShiftY)
        && std::isfinite (s.reach);
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** Result of the two-bone solve. Both rotations are absolute canvas rotations
    (radians, clockwise) in [-pi, pi]. */
struct IKSolution
{
    float upperRot = 0.0f;    // upper bone (the parent), turning about the root
    float lowerRot = 0.0f;    // lower bone (the part itself), turning about the elbow
    float elbowShiftX = 0.0f; // -L1·sin(upper angle): elbow offset from its rest position
    float elbowShiftY = 0.0f; // L1·cos(upper angle) - L1
    float reach = 0.0f;       // the clamped root-to-reach-point distance used
};

/** Solves the two-bone chain hanging from root toward reachPoint.

    Bones at rotation 0 hang straight down (+y). direction 1 bends the chain
    counter-clockwise, anything else clockwise. Pure and allocation-free.

    The law of cosines gives the elbow's inner angle A and the root's angle B
    between the upper bone and the root-to-reach line. The two cosine ratios
    are clamped into [-1, 1] before acos: a reach nearer than |L1 - L2| folds
    the chain, a bone of length 0 (a ratio of +-inf) stretches or folds it, and
    the 0/0 of a zero-length bone exactly on its circle counts as 1. So any
    finite input gives a finite solution; non-finite input may not, and the
    caller keeps the previous pose then (see isFinite). */
IKSolution solveTwoBoneIK (juce::Point<float> root, float L1, float L2,
                           juce::Point<float> reachPoint, int direction) noexcept;

/** True when all five floats of the solution are finite numbers. */
bool isFinite (const IKSolution& solution) noexcept;

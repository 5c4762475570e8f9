#pragma once

#include "rig/Rig.h"

/**
    "Place pivot at joint": puts parts' pivots where they join their parents,
    found from the pictures (JointFinder), and says in the status line's words
    where each pivot went and which parts it could not place, and why.

    Each pivot is set by the rig's own pivot edit, the one a Shift-drag makes,
    which reads its point as if the part were unrotated. It is handed the
    joint's place in the part's picture read that way, so the pivot lands on
    the joint's pixel of the picture; a turned part then turns about its new
    pivot, as after a Shift-drag. Parts are placed in list order, each against
    its parent as it lies by then. The caller makes it one undo step.
*/
class JointPivotCommand final
{
public:
    struct Outcome
    {
        juce::String words;        // e.g. "Pivot placed at the joint: hand at 3, 2 (150, 130)"
        bool isWarning = false;    // some part could not be placed, or none was asked for
        int numPlaced = 0;
    };

    /** Ctrl+J: the current part. */
    static Outcome placeCurrentPart (Rig& rig);

    /** Ctrl+Shift+J: every part that names a parent and whose pivot is still at 0, 0. */
    static Outcome placeUnsetParts (Rig& rig);

    /** The parts at these indices, in this order. */
    static Outcome place (Rig& rig, const juce::Array<int>& indices);
};

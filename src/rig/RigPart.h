#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    One part of a rig: a picture with its placement, pivot, rotation, parent
    link, two-bone IK set-up and two action slots.

    Positions, pivots, lengths and targets are canvas units unless noted;
    angles are radians, positive = clockwise on screen. A part's rotation is
    absolute: a parent's rotation is never composed into a child's transform.
*/
struct RigPart
{
    juce::String name;             // parent links, lookups and export refer to parts by this
    juce::String parent;           // name of the parent part; empty for a root
    juce::Image image;             // image pixels; a null image is never drawn nor hit

    float x = 0.0f;                // canvas position of the picture's top-left corner at rot 0
    float y = 0.0f;
    float pivotX = 0.0f;           // image pixels from the picture's top-left corner
    float pivotY = 0.0f;
    float rot = 0.0f;              // radians, clockwise, about the pivot

    bool selected = false;         // the current selection (cyan)
    bool parentOfSelected = false; // parent of the selection, or just linked under (yellow)
    bool locked = false;           // a plain drag does not move it
    bool visible = true;           // drawn, and pickable by a press, only when true

    float ikBaseX = 0.0f;          // this part's x/y with the upper bone unrotated
    float ikBaseY = 0.0f;
    float L1 = 0.0f;               // upper bone: parent's pivot to this pivot
    float L2 = 0.0f;               // lower bone: this pivot to the target point
    float targetX = 0.0f;          // IK tip, image pixels of this part
    float targetY = 0.0f;
    float targetAbsX = 0.0f;       // IK tip as last solved, canvas units
    float targetAbsY = 0.0f;
    juce::int32 IKDir = 1;         // 1 = counter-clockwise ("CC"), 0 = clockwise ("CW")
    bool ikAbs = false;            // export the target in canvas units instead of the grandparent's pixels

    juce::int32 actionId = 0;
    juce::String action;
    float aMoveX = 0.0f;
    float aMoveY = 0.0f;
    float aRot = 0.0f;

    juce::int32 action2Id = 0;
    juce::String action2;
    float aMove2X = 0.0f;
    float aMove2Y = 0.0f;
    float aRot2 = 0.0f;
};

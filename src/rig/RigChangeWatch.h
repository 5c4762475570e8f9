#pragma once

#include "rig/Rig.h"

/**
    Tells whether anything of a rig that a view can show has changed since the
    last look: every field of every part, in list order, the current part, the
    link source, and the IK reach point and settings.

    Edits write straight into the parts with no notification, so the watch
    keeps a copy of what it saw and compares field by field. Floats compare by
    their bits: a NaN that stays NaN is no change, any other new value is.
*/
class RigChangeWatch final
{
public:
    RigChangeWatch() = default;

    /** True on the first call and whenever the rig differs from the last
        call's; then remembers the rig as it is now. */
    bool update (const Rig& rig);

    /** Every field the part description lists alike (pictures by identity). */
    static bool sameFields (const RigPart& a, const RigPart& b) noexcept;

private:
    juce::Array<RigPart> seen;
    int seenCurrent = -1;
    int seenLinkSource = -1;
    float seenTarget[2] {};
    bool seenIkMode = false;
    int seenIkDir = 1;
    bool hasSeen = false;
};

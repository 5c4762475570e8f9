#pragma once

#include "rig/RigPart.h"

/**
    The export file: every part as a bone relative to its parent (position in
    the parent's image pixels, rotation as a difference), with absolute
    position, drawing order, IK set-up and the two action names.
*/
class BoneExport final
{
public:
    /** The export text. When the memory for it cannot be had this throws
        std::bad_alloc (rather than crash inside JUCE's containers); an
        operation's edge catches it, see AllocationGuard. */
    static juce::String buildExportJson (const juce::Array<RigPart>& parts);
};

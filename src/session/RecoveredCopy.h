#pragma once

#include "core/io/FileOutcome.h"
#include "rig/RigPart.h"

/** What reading a recovery copy brings back. */
struct RecoveredCopy
{
    FileOutcome outcome;        // restored (with missing pictures counted) or refused as damaged
    juce::String projectText;   // byte for byte what Save would have written
    juce::Array<RigPart> parts; // with pictures, in drawing order
    juce::String projectName;
    juce::File projectFolder;
    juce::File projectFile;     // none for a new project (and in copies of older versions)
    bool ikModeOn = false;
    int ikDirection = 1;
};

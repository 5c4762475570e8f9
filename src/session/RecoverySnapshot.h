#pragma once

#include "formats/project/PictureSources.h"

/** What a recovery copy records, taken on the message thread in one go. */
struct RecoverySnapshot
{
    juce::Array<RigPart> parts;                 // copies; the pictures are shared, not copied
    std::vector<PictureSources::Bytes> pngFiles; // per part: the PNG file its picture came from, or null
    juce::String projectName;                   // without extension
    juce::File projectFolder;
    juce::File projectFile;                     // the project's own file; none for a new project
    bool ikModeOn = false;
    int ikDirection = 1;                        // 0 = clockwise, 1 = counter-clockwise

    static RecoverySnapshot take (const juce::Array<RigPart>& parts, const PictureSources& sources,
                                  const juce::String& projectName, const juce::File& projectFolder,
                                  bool ikModeOn, int ikDirection);
};

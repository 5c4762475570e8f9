/*
 * Copies the rig's state by value, so that a background write can work on it while editing goes
 * on.
 */
#include "session/RecoverySnapshot.h"

RecoverySnapshot RecoverySnapshot::take (const juce::Array<RigPart>& parts, const PictureSources& sources,
                                         const juce::String& projectName, const juce::File& projectFolder,
                                         bool ikModeOn, int ikDirection)
{
    RecoverySnapshot snapshot;
    snapshot.parts = parts;
    snapshot.pngFiles.reserve ((size_t) parts.size());

    // Pushes one entry for every part, null where there is no picture, because the writer looks up
    // pngFiles by part index.
    for (const auto& part : parts)
        snapshot.pngFiles.push_back (part.image.isValid() ? sources.pngFileOf (part.image) : PictureSources::Bytes());

    snapshot.projectName = projectName;
    snapshot.projectFolder = projectFolder;
    snapshot.ikModeOn = ikModeOn;
    snapshot.ikDirection = ikDirection;
    return snapshot;
}

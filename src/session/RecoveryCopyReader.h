#pragma once

#include "formats/project/PictureSources.h"
#include "session/RecoveredCopy.h"

class StateDirectory;

/**
    Reads a recovery copy through the guarded readers: recovery.json with the
    iterative JSON reader, the project text through the project reader once
    its size and hash match what recovery.json records, and the pictures
    through the picture decoder. Anything that does not hold together makes
    the copy damaged, never half restored.
*/
class RecoveryCopyReader final
{
public:
    static constexpr int formatVersion = 1;

    /** Reads the copy; with sources null, only the words (no pictures). */
    static RecoveredCopy read (const StateDirectory& copy, PictureSources* sources);

    /** Reads a copy folder by its path. */
    static RecoveredCopy read (const juce::File& copyFolder, PictureSources& sources);

    /** The copy's recovery.json, read only when it is a plain file (a pipe or
        a link to a device would block or never end) and parsed under the
        reader's guards. */
    static bool readManifest (const StateDirectory& copy, juce::var& root);
};

#pragma once

#include "rig/RigPart.h"

/**
    Files the benchmarks read: one temporary folder for the whole run (it also
    serves as HOME, so nothing touches the user's settings), removed at exit.
*/
struct BenchFiles final
{
    /** The run's folder, created on first use. */
    static juce::File root();

    /** Deletes the run's folder. */
    static void removeAll();

    /** A project of the shared scene of that size with one PNG per part beside
        it, written once per run; returns the project file. */
    static juce::File projectWithPictures (int numParts);

    /** Writes the shared scene of that size into the folder as the project
        file "MyCharacter.kmx" and one PNG per part; false on a failed write. */
    static bool writeProject (const juce::File& folder, int numParts);

    /** The same for the parts of any scene. */
    static bool writeProject (const juce::File& folder, const juce::Array<RigPart>& parts);
};

#pragma once

#include "rig/RigPart.h"

#include <string>

/**
    The text references: RapidJSON writing the project and export documents
    from the same parts (same members, same order, two-space indent), and
    reading project text into the same parts the editor's reader builds
    (numbers in RapidJSON's full-precision mode).
*/
struct RapidJsonReference final
{
    static std::string writeProject (const juce::Array<RigPart>& parts);
    static std::string writeExport (const juce::Array<RigPart>& parts);

    /** Parses the text and builds its parts; false when it did not parse. */
    static bool readProject (const char* text, size_t length, juce::Array<RigPart>& parts);

    /** The same read with RapidJSON's SAX reader: no tree, each bone's
        members written into its part as they stream past. */
    static bool readProjectSax (const char* text, size_t length, juce::Array<RigPart>& parts);
};

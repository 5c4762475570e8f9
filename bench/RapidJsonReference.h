#pragma once

#include "rig/RigPart.h"

#include <string>

/**
    The text references: RapidJSON writing the project and export documents
    from the same parts (same members, same order, two-space indent), and
    parsing project text into its DOM.
*/
struct RapidJsonReference final
{
    static std::string writeProject (const juce::Array<RigPart>& parts);
    static std::string writeExport (const juce::Array<RigPart>& parts);

    /** Parses the text; the number of bones, or -1 when it did not parse. */
    static int parseProject (const char* text, size_t length);
};

#pragma once

#include "rig/RigPart.h"

#include <string>

/**
    The second parse references: simdjson's DOM and its on-demand API reading project text into the
    same parts the editor's reader builds.
*/
struct SimdjsonReference final
{
    /** The text with the padding simdjson reads past its end. */
    static std::string padded (const std::string& text);

    /** Parses padded text of that length and builds its parts; false when it
        did not parse. */
    static bool readProject (const std::string& paddedText, size_t length, juce::Array<RigPart>& parts);

    /** The same with simdjson's on-demand API: no tree, each bone's members
        looked up as the fields are filled. */
    static bool readProjectOnDemand (const std::string& paddedText, size_t length, juce::Array<RigPart>& parts);
};

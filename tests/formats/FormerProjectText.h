#pragma once

#include "formats/project/ProjectFile.h"

/** The former writers and reader, for comparison with the ones in use. */
namespace kmtest::former
{
    juce::String buildProjectJson (const juce::Array<RigPart>& parts);
    juce::String buildExportJson (const juce::Array<RigPart>& parts);
    ProjectFile::LoadResult parseProject (const juce::String& text);

    /** One double as the files held it. */
    juce::String formatDouble (double value);
}

// Project text -> loader -> save -> load -> save: the two saved texts must be
// identical, and a file that holds no NaN must not load as one.

#include "FuzzCheck.h"
#include "FuzzTargets.h"
#include "SilentLogger.h"

#include "formats/project/ProjectFile.h"
#include "rig/RigPartFields.h"

#include <cmath>
#include <vector>

namespace
{
    /** False only when no value of the text can read as NaN. A number never
        does; a string does through the loader's string conversion when it
        starts with "nan" in any case, which an escape (\u006e) can spell. */
    bool mayHoldNaN (const juce::String& text)
    {
        return text.containsIgnoreCase ("nan") || text.contains ("\\u");
    }

    /** Every float a project file keeps. */
    std::vector<float> savedFloats (const RigPart& p)
    {
        std::vector<float> floats;

        for (const auto& field : RigPartFields::all())
            if (field.saved && field.kind == RigPartFields::Kind::number)
                floats.push_back (p.*field.number);

        return floats;
    }

    bool allFinite (const RigPart& p)
    {
        for (auto f : savedFloats (p))
            if (! std::isfinite (f))
                return false;

        return true;
    }

    bool anyNaN (const RigPart& p)
    {
        for (auto f : savedFloats (p))
            if (std::isnan (f))
                return true;

        return false;
    }
}


int kmfuzz::fuzzProjectText (const uint8_t* data, size_t size)
{
    // Read as a file's bytes are read.
    const auto first = ProjectFile::parseProjectData (data, size);

    if (! first.parsed)
    {
        KM_FUZZ_CHECK (first.parts.isEmpty());
        return 0;
    }

    const auto text = juce::String::createStringFromData (data, (int) size);
    const bool fileHoldsNaN = mayHoldNaN (text);

    if (! fileHoldsNaN)
        for (const auto& part : first.parts)
            KM_FUZZ_CHECK (! anyNaN (part));

    const auto saved = ProjectFile::buildProjectJson (first.parts);
    const auto second = ProjectFile::parseProject (saved);
    KM_FUZZ_CHECK (second.parsed);
    KM_FUZZ_CHECK (second.parts.size() == first.parts.size());

    // What was saved holds only finite numbers: a non-finite float is written
    // as null, which reads back as 0.
    for (const auto& part : second.parts)
        KM_FUZZ_CHECK (allFinite (part));

    const auto savedAgain = ProjectFile::buildProjectJson (second.parts);

    bool firstAllFinite = true;
    for (const auto& part : first.parts)
        firstAllFinite = firstAllFinite && allFinite (part);

    if (firstAllFinite)
    {
        KM_FUZZ_CHECK (savedAgain == saved);
    }
    else
    {
        // The null of a non-finite number comes back as 0.0 once: from then
        // on the text is fixed.
        const auto third = ProjectFile::parseProject (savedAgain);
        KM_FUZZ_CHECK (third.parsed && ProjectFile::buildProjectJson (third.parts) == savedAgain);
    }

    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kmfuzz::SilentLogger::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzProjectText (data, size);
}
#endif

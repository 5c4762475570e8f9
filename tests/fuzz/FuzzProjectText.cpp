// Project text -> loader -> save -> load -> save: the two saved texts must be
// identical, and a file that holds no NaN must not load as one.

#include "FuzzCheck.h"
#include "FuzzTargets.h"
#include "SilentLogger.h"

#include "files/JsonReader.h"
#include "files/ProjectFile.h"
#include "rig/RigPartFields.h"

#include <cmath>
#include <vector>

namespace
{
    /** True when some value of the tree reads as NaN through juce::var's
        conversions: a NaN double, or a string such as "nan" that
        getDoubleValue turns into one. */
    bool holdsNaN (const juce::var& value, int depth = 0)
    {
        if (depth > JsonReader::maximumNesting + 1)
            return false;

        if (value.isDouble())
            return std::isnan ((double) value);

        if (value.isString())
            return std::isnan (value.toString().getDoubleValue());

        if (auto* array = value.getArray())
        {
            for (const auto& element : *array)
                if (holdsNaN (element, depth + 1))
                    return true;

            return false;
        }

        if (auto* object = value.getDynamicObject())
        {
            for (const auto& member : object->getProperties())
                if (holdsNaN (member.value, depth + 1))
                    return true;
        }

        return false;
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
    // The same conversion a file read makes: UTF-8 (or UTF-16 with a mark).
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto first = ProjectFile::parseProject (text);

    if (! first.parsed)
    {
        KM_FUZZ_CHECK (first.parts.isEmpty());
        return 0;
    }

    juce::var tree;
    const bool fileHoldsNaN = JsonReader::parse (text, tree).wasOk() && holdsNaN (tree);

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

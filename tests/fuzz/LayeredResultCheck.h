#pragma once

#include "FuzzCheck.h"

#include "formats/exchange/LayeredImport.h"
#include "formats/project/ProjectFile.h"

#include <cmath>
#include <new>
#include <unordered_set>

namespace kmfuzz
{
    /** What every layered import must give: a refusal no parts; an import
        parts whose pictures are valid and within the caps, whose PNG files
        are there, and whose names can be picture files, distinct when case
        is ignored. */
    inline void checkLayeredResult (const LayeredImport::Result& result)
    {
        if (! result.succeeded())
        {
            KM_FUZZ_CHECK (result.parts.isEmpty() && result.pictureFiles.empty());
            return;
        }

        KM_FUZZ_CHECK (! result.parts.isEmpty());
        KM_FUZZ_CHECK ((size_t) result.parts.size() == result.pictureFiles.size());
        KM_FUZZ_CHECK (result.bottomIsBackground);

        const juce::File folder ("/nonexistent/project");
        std::unordered_set<juce::String> names;
        std::unordered_set<const void*> pictures;
        juce::int64 pixels = 0;

        for (size_t i = 0; i < result.pictureFiles.size(); ++i)
            KM_FUZZ_CHECK (result.pictureFiles[i] != nullptr && ! result.pictureFiles[i]->isEmpty());

        for (const auto& part : result.parts)
        {
            KM_FUZZ_CHECK (part.image.isValid());
            // Unique as a file system that ignores case sees them (ASCII at least).
            KM_FUZZ_CHECK (names.insert (part.name.toLowerCase()).second);
            KM_FUZZ_CHECK (part.name.isNotEmpty() && part.name.getNumBytesAsUTF8() <= (size_t) LayeredImport::maximumNameBytes);
            KM_FUZZ_CHECK (ProjectFile::pictureFileFor (folder, part.name) != juce::File());
            KM_FUZZ_CHECK (part.name != "." && part.name != "..");
            KM_FUZZ_CHECK (std::isfinite (part.x) && std::isfinite (part.y));
            // Layers of one picture share one decoded copy, counted once.
            if (pictures.insert (part.image.getPixelData()).second)
                pixels += (juce::int64) part.image.getWidth() * part.image.getHeight();
        }

        KM_FUZZ_CHECK (pixels <= LayeredImport::maximumTotalPixels);
    }

    /** Runs the import and checks what it gives. Running out of memory is
        "not enough memory" for the whole import: a refusal of its own. */
    template <typename Import>
    void checkLayeredImport (Import&& import)
    {
        LayeredImport::Result result;

        try
        {
            result = import();
        }
        catch (const std::bad_alloc&)
        {
            return;
        }

        checkLayeredResult (result);
    }
}

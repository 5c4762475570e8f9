// Bytes -> layered import: never a crash, a hang or an allocation past the
// caps; a refusal gives no parts and a reason, an import gives parts whose
// pictures are valid and whose names can be picture files, distinct when case
// is ignored. An input that starts with 'X' goes to the strict XML reader
// alone, past the archive's checksums that mutations of stack.xml inside a
// zip seldom get right.

#include "FuzzCheck.h"
#include "FuzzTargets.h"

#include "formats/exchange/OpenRasterImport.h"
#include "formats/project/ProjectFile.h"
#include "core/text/StrictXmlReader.h"

#include <cmath>
#include <new>
#include <unordered_set>

int kmfuzz::fuzzOpenRaster (const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 'X')
    {
        StrictXmlReader::Element root;
        StrictXmlReader::Limits limits;
        const auto result = StrictXmlReader::parse (data + 1, size - 1, limits, root);
        KM_FUZZ_CHECK (result.wasOk() || (root.name.isEmpty() && root.children.empty()));
        KM_FUZZ_CHECK (result.failed() || root.name.isNotEmpty());
        return 0;
    }

    OpenRasterImport::Result result;

    try
    {
        result = OpenRasterImport::importData (data, size, {});
    }
    catch (const std::bad_alloc&)
    {
        return 0;   // "not enough memory" for the whole import: a refusal of its own
    }

    if (! result.succeeded())
    {
        KM_FUZZ_CHECK (result.parts.isEmpty() && result.pictureFiles.empty());
        return 0;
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
        KM_FUZZ_CHECK (part.name.isNotEmpty() && part.name.getNumBytesAsUTF8() <= (size_t) OpenRasterImport::maximumNameBytes);
        KM_FUZZ_CHECK (ProjectFile::pictureFileFor (folder, part.name) != juce::File());
        KM_FUZZ_CHECK (part.name != "." && part.name != "..");
        KM_FUZZ_CHECK (std::isfinite (part.x) && std::isfinite (part.y));
        // Layers of one picture share one decoded copy, counted once.
        if (pictures.insert (part.image.getPixelData()).second)
            pixels += (juce::int64) part.image.getWidth() * part.image.getHeight();
    }

    KM_FUZZ_CHECK (pixels <= OpenRasterImport::maximumTotalPixels);
    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzOpenRaster (data, size);
}
#endif

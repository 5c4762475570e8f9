/*
 * Loads picture files against a shared budget: load opens the file, looks its identity up among
 * earlier results, and otherwise reads the bytes, checks the size in the header against what is
 * left, decodes and remembers the outcome. Refused and damaged files are remembered too, but only
 * decoded ones count towards decodedBytes.
 */
#include "pictures/PictureLoader.h"

#include "core/io/AllocationGuard.h"
#include "core/io/GuardedFileReader.h"

namespace
{
    constexpr juce::int64 megabyte = 1024 * 1024;
}

PictureLoader::PictureLoader (juce::int64 budgetBytes, bool keep)
    : budget (budgetBytes), keepPictures (keep)
{
}

PictureDecoder::Outcome PictureLoader::load (const juce::File& file)
{
    GuardedFileReader reader (file);

    if (! reader.openedOk())
    {
        // Called for the reason it puts in failure; the outcome is not remembered, so a later call
        // tries the file afresh.
        PictureDecoder::Outcome failure;
        juce::MemoryBlock nothing;
        PictureDecoder::readPictureBytes (reader, nothing, failure);
        return failure;
    }

    if (const auto known = byIdentity.find (reader.getIdentity()); known != byIdentity.end())
        return known->second;

    PictureDecoder::Outcome outcome;

    try
    {
        juce::MemoryBlock bytes;

        if (PictureDecoder::readPictureBytes (reader, bytes, outcome))
        {
            // The header tells the size before anything of it is allocated.
            const auto declared = PictureDecoder::declaredDecodedBytes (bytes.getData(), bytes.getSize());

            // A picture that fits exactly is let through: 128 MB passes with 1920 of 2048 MB used.
            // One over the decoder's own limit goes on to the decoder, which refuses it for its
            // own size.
            if (declared <= PictureDecoder::maximumDecodedBytes && declared > budget - decodedBytes)
            {
                outcome = {};
                outcome.verdict = PictureDecoder::Verdict::refused;
                outcome.reason = "is not loaded: it would take " + juce::String ((declared + megabyte - 1) / megabyte)
                               + " MB decoded, and with it the pictures of this load would take more than "
                               + juce::String (budget / megabyte) + " MB";
            }
            else
            {
                outcome = PictureDecoder::decodeWithReason (bytes.getData(), bytes.getSize());
            }
        }

        if (outcome.wasDecoded())
        {
            decodedBytes += (juce::int64) outcome.image.getWidth() * outcome.image.getHeight() * 4;

            // Dropped after counting but before storing, so callers get the verdict decoded
            // together with a null image.
            if (! keepPictures)
                outcome.image = {};
        }

        byIdentity[reader.getIdentity()] = outcome;
    }
    catch (const std::bad_alloc&)
    {
        // This outcome stays out of byIdentity, so a later call can try the file again.
        outcome = {};
        outcome.verdict = PictureDecoder::Verdict::refused;
        outcome.outOfMemory = true;
        outcome.reason = juce::String ("cannot be decoded: ") + AllocationGuard::outOfMemory;
    }

    return outcome;
}

#pragma once

#include "pictures/PictureDecoder.h"

#include <map>

/**
    The pictures of one project load (or of one import of several pictures).
    Each file is decoded once, and every part that names it shares the one
    picture: twelve parts named like one large picture hold it once, not
    twelve times. The pictures of one load together take at most a budget of
    decoded bytes; a picture beyond it is refused with the reason, and its
    part is kept without a picture.

    Files are told apart by what they are (device and inode), not by their
    names, so links to one file share it too.
*/
class PictureLoader final
{
public:
    /** 2 GiB: two pictures of the largest size, or a hundred and twenty-eight
        of 2048 x 2048; the twelve pictures of 256 MB that took an editor to
        3.1 GB stop at eight. */
    static constexpr juce::int64 maximumDecodedBytesPerLoad = (juce::int64) 2 * 1024 * 1024 * 1024;

    /** keepPictures false remembers only what became of each file (for a
        check that needs the verdicts, not the pixels); the budget still counts
        what a load would hold. */
    explicit PictureLoader (juce::int64 budgetBytes = maximumDecodedBytesPerLoad, bool keepPictures = true);

    /** The picture of the file, decoded now or shared from an earlier call. */
    PictureDecoder::Outcome load (const juce::File& file);

    /** The decoded bytes this load holds. */
    juce::int64 getDecodedBytes() const noexcept { return decodedBytes; }

private:
    std::map<juce::String, PictureDecoder::Outcome> byIdentity;
    juce::int64 budget;
    juce::int64 decodedBytes = 0;
    bool keepPictures;

    JUCE_DECLARE_NON_COPYABLE (PictureLoader)
};

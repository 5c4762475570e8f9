#pragma once

#include <juce_graphics/juce_graphics.h>

class GuardedFileReader;

/**
    Decodes part pictures (PNG, JPEG, GIF, recognised by content) into JUCE's
    premultiplied ARGB, refusing damaged or oversized files instead of crashing
    on them. Used by image import and project loading alike.

    A picture whose declared size would take more than maximumDecodedBytes
    once decoded (4 bytes a pixel) is refused before anything is allocated,
    whatever its shape; so is a JPEG whose scans would make its decoding work
    grow without bound in a small file. Any refusal or decode error gives a
    null image; the Outcome says why.
*/
class PictureDecoder final
{
public:
    enum class Format
    {
        unknown,
        png,
        jpeg,
        gif
    };

    /** 1 GiB: a 16384 x 16384 picture, or a strip of 268 million pixels.
        Measured here, a picture of that size takes two to three seconds to
        decode (PNG or JPEG) and the process peaks at 1.1 GB; four times as
        much would take ten seconds and most of a desktop's memory for one
        part. JUCE's renderer draws even the longest strip allowed. */
    static constexpr juce::int64 maximumDecodedBytes = (juce::int64) 1024 * 1024 * 1024;
    static constexpr juce::int64 maximumPixels = maximumDecodedBytes / 4;
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;

    /** Every scan of a progressive JPEG passes over the whole picture, so a
        small file of many scans costs as much as hundreds of large pictures.
        Encoders write about ten; a file may have at most this many, and at most
        maximumJpegScanPixels of scans times pixels (about a second of work). */
    static constexpr int maximumJpegScans = 100;
    static constexpr juce::int64 maximumJpegScanPixels = (juce::int64) 8 * 1024 * 1024 * 1024;

    /** What became of a picture. */
    enum class Verdict
    {
        decoded,
        missing,    // no file of that name
        damaged,    // not a picture of a known format, or broken
        refused     // refused on purpose: too large, too slow, not a plain file, unreadable, out of memory
    };

    struct Outcome
    {
        juce::Image image;                    // null unless decoded
        Verdict verdict = Verdict::damaged;

        /** Why there is no picture, worded to follow the file's name: "is
            missing", "cannot be decoded", "would take 1536 MB decoded, ...". */
        juce::String reason;

        /** Refused because memory ran out: nothing is wrong with the file,
            and an operation that needs every picture cannot go on without it. */
        bool outOfMemory = false;

        bool wasDecoded() const noexcept { return verdict == Verdict::decoded; }
    };

    /** The format the bytes start like, whatever the file is called. */
    static Format detectFormat (const void* data, size_t size) noexcept;

    /** The decoding work begun on the calling thread so far: the pixels of
        each picture a decoder began to fill, counted once for each pass over
        them (each scan of a progressive JPEG passes over the whole picture,
        other pictures are passed over once). The tests read it to see that
        a picture refused for its cost was not worked through. */
    static juce::uint64 pixelPassesOnThisThread() noexcept;

    /** The decoded picture, or a null image. */
    static juce::Image decode (const void* data, size_t size);

    /** The same, with the reason when there is no picture. Never throws: an
        allocation that fails gives a refusal. */
    static Outcome decodeWithReason (const void* data, size_t size);

    /** Reads and decodes a file; a missing, unreadable or oversized file, a
        folder, a pipe or a device gives a null image. */
    static juce::Image decodeFile (const juce::File& file);

    /** The same, with the reason when there is no picture. */
    static Outcome decodeFileWithReason (const juce::File& file);

    /** Reads the bytes of an opened picture file for decoding; false, with the
        outcome to give, when it cannot be read or is too large. */
    static bool readPictureBytes (GuardedFileReader& reader, juce::MemoryBlock& bytes, Outcome& failure);

    /** The bytes the decoded picture would take (width x height x 4), from
        the header alone; 0 when there is no readable header. */
    static juce::int64 declaredDecodedBytes (const void* data, size_t size);

    /** True when the bytes are a picture whose declared size is over the
        bound on decoded bytes (or more than maximumFileSize of them): why
        such a file gives a null image, for the words a refusal is shown with. */
    static bool isOversized (const void* data, size_t size);
};

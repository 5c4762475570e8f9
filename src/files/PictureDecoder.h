#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Decodes part pictures (PNG, JPEG, GIF, recognised by content) into JUCE's
    premultiplied ARGB, refusing damaged or oversized files instead of crashing
    on them. Used by image import and project loading alike.

    A declared size over maximumSide pixels a side or maximumPixels in all is
    refused before anything is allocated. Any refusal or decode error gives a
    null image.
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

    static constexpr int maximumSide = 16384;
    static constexpr juce::int64 maximumPixels = 64 * 1024 * 1024;
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;

    /** The format the bytes start like, whatever the file is called. */
    static Format detectFormat (const void* data, size_t size) noexcept;

    /** The decoded picture, or a null image. */
    static juce::Image decode (const void* data, size_t size);

    /** Reads and decodes a file; a missing, unreadable or oversized file, or a
        folder, gives a null image. */
    static juce::Image decodeFile (const juce::File& file);

    /** True when the bytes are a picture whose declared size is over the caps
        (or more than maximumFileSize of them): why such a file gives a null
        image, for the words a refusal is shown with. */
    static bool isOversized (const void* data, size_t size);
};

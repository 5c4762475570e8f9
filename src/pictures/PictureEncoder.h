#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Encodes a picture as a PNG file (8-bit RGBA, libspng) for pictures that
    have no PNG file of their own: a JPEG or GIF import, a picture made in
    memory. The pixels are un-premultiplied so that PictureDecoder gives back
    exactly the same premultiplied pixels: for each stored value the colour
    chosen is the one nearest the plain division that premultiplies to it.
*/
class PictureEncoder final
{
public:
    /** The PNG file's bytes; empty for a null picture or when encoding failed. */
    static juce::MemoryBlock encodePng (const juce::Image& picture);

    /** The unpremultiplied channel value for a premultiplied one at an alpha. */
    static juce::uint8 unpremultiplied (juce::uint8 premultipliedValue, juce::uint8 alpha) noexcept;
};

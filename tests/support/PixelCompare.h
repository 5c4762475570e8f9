#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kmtest
{
    /** How many pixels of two images of one size and format differ in any
        stored byte: the premultiplied values as painted, so two renderings
        count as the same only when they are the same to the bit. */
    inline int differentPixels (const juce::Image& a, const juce::Image& b)
    {
        jassert (a.getBounds() == b.getBounds() && a.getFormat() == b.getFormat());
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < da.height; ++y)
            for (int x = 0; x < da.width; ++x)
                count += std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0;

        return count;
    }
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    One sheet holding many pictures, as game engines load them: the pictures
    packed side by side with a little padding (stb_rect_pack), written as an
    RGBA PNG (libspng) with the pictures' own, not premultiplied, colours.
*/
class TextureSheet final
{
public:
    /** Neither side of a sheet may pass this; most graphics cards load no more. */
    static constexpr int maximumSide = 16384;

    /** Transparent pixels between two pictures, so filtering never bleeds one
        picture into its neighbour. */
    static constexpr int padding = 2;

    struct Layout
    {
        int width = 1, height = 1;

        /** Top-left corner of each picture in the sheet, in the order given. */
        std::vector<juce::Point<int>> positions;
    };

    /** Packs pictures of these sizes into the smallest sheet found (power-of-two
        trials, then cut to what is used). Fails, naming the sizes, when they do
        not fit maximumSide x maximumSide. No pictures give a 1 x 1 sheet. */
    static juce::Result pack (const std::vector<juce::Point<int>>& sizes, Layout& layout);

    /** The sheet as a PNG file: each picture at its position, transparent
        elsewhere. Encoded row by row, so no sheet-sized buffer is needed. */
    static juce::Result encodePng (const std::vector<juce::Image>& pictures, const Layout& layout, juce::MemoryBlock& png);
};

/*
 * Checks that text drawn through CellTextCache matches plain drawText pixel for pixel.
 * paintCells() paints the same cells with or without a cache, and samePixels() compares the two
 * pictures.
 */
#include "editor/CellTextCache.h"

#include <gtest/gtest.h>

namespace
{
    struct Cell
    {
        int row, column;
        const char* text;
        float width;
    };

    // A null cache gives the reference picture. Both ways use the same area, justification and
    // ellipsis flag, so a difference can only come from the cache.
    juce::Image paintCells (const std::vector<Cell>& cells, CellTextCache* cache)
    {
        juce::Image image (juce::Image::ARGB, 200, 40 * (int) cells.size(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::lightgrey);
        g.setColour (juce::Colours::black);

        for (size_t i = 0; i < cells.size(); ++i)
        {
            const auto& c = cells[i];
            // Placed by list index, not by row: the third cell starts at y = 80. The 40 pixel step
            // leaves 18 free below each 22 pixel cell, where stray text would show.
            const juce::Rectangle<float> area (2.0f, 40.0f * (float) i, c.width, 22.0f);

            if (cache != nullptr)
                cache->draw (g, c.row, c.column, c.text, area, juce::Justification::centredLeft, true);
            else
                g.drawText (c.text, area, juce::Justification::centredLeft, true);
        }

        return image;
    }

    // Takes the size from a alone, so both pictures must be equally large.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
}

TEST (CellTextCache, drawsThePixelsOfDrawTextWhenNewReusedAndChanged)
{
    // The same slots (row, column) drawn three times: laid out anew, reused,
    // then with other texts and widths in the same slots, and a column past
    // the kept ones.
    const std::vector<Cell> first = { { 1, 4, "part12", 146.0f }, { 2, 8, "30(151)", 76.0f },
                                       { 3, 5, "a parent with a name far too long for its cell", 90.0f },
                                       { 4, 40, "beyond the kept columns", 120.0f } };
    // The second cell keeps its text and changes only its width, from 76 to 40; the others change
    // only their text.
    const std::vector<Cell> changed = { { 1, 4, "part13", 146.0f }, { 2, 8, "30(151)", 40.0f },
                                        { 3, 5, "short", 90.0f }, { 4, 40, "x", 120.0f } };

    CellTextCache cache;

    // The one cache lives through all four passes, and the last returns to the first texts after
    // the slots have held others.
    for (const auto* cells : { &first, &first, &changed, &first })
        EXPECT_TRUE (samePixels (paintCells (*cells, &cache), paintCells (*cells, nullptr)));
}

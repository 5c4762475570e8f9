#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    The part table's cell texts laid out once and drawn again while they stay
    the same. Every repaint of a row draws all its cells, and Graphics::drawText
    finds each layout in JUCE's shared cache by comparing fonts, texts and
    areas, which cost more than drawing the glyphs. Each cell keeps its own
    layout here instead, keyed by row and column and checked against the text,
    font, area and justification, so what is drawn is exactly what drawText
    would draw.
*/
class CellTextCache final
{
public:
    CellTextCache() = default;

    /** Draws the text as Graphics::drawText (text, area, justification,
        useEllipses) would, with g's current font and colour. */
    void draw (juce::Graphics& g, int row, int columnId, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, bool useEllipses);

private:
    struct Entry
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area;
        int justification = 0;
        bool useEllipses = false;
        bool valid = false;
        juce::GlyphArrangement glyphs;
    };

    // Slot (row % rowsKept) * columnsKept + column: the visible rows never
    // share a slot, and a column id past columnsKept is drawn uncached.
    static constexpr int rowsKept = 128;
    static constexpr int columnsKept = 32;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (CellTextCache)
};

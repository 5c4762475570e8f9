/*
 * Draws cell text from stored glyphs and lays it out again only when something that shapes the
 * layout has changed. Colour is not compared, since the glyphs take it from the graphics context
 * when drawn.
 */
#include "editor/CellTextCache.h"

void CellTextCache::draw (juce::Graphics& g, int row, int columnId, const juce::String& text,
                          juce::Rectangle<float> area, juce::Justification justification, bool useEllipses)
{
    // drawText's own early way out.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    if (row < 0 || ! juce::isPositiveAndBelow (columnId, columnsKept))
    {
        g.drawText (text, area, justification, useEllipses);
        return;
    }

    if (entries.empty())
        entries.resize ((size_t) (rowsKept * columnsKept));

    // Rows 128 apart share a slot: row 130, column 3 gives 2 * 32 + 3 = 67, as row 2 does. The
    // comparison below replaces the other row's layout where it differs.
    auto& entry = entries[(size_t) ((row % rowsKept) * columnsKept + columnId)];
    const auto& font = g.getCurrentFont();

    if (! entry.valid || entry.text != text || entry.area != area || entry.justification != justification.getFlags()
        || entry.useEllipses != useEllipses || entry.font != font)
    {
        // The layout drawText makes: one curtailed line, justified in the area.
        entry.glyphs.clear();
        entry.glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), useEllipses);
        entry.glyphs.justifyGlyphs (0, entry.glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(),
                                    area.getHeight(), justification);
        entry.text = text;
        entry.font = font;
        entry.area = area;
        entry.justification = justification.getFlags();
        entry.useEllipses = useEllipses;
        entry.valid = true;
    }

    entry.glyphs.draw (g);
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the editor panel puts things, in main-component pixels, and the
    colours it paints them in. The end-to-end tests click and look here. */
namespace kme2e::layout
{
    constexpr int canvasX = 10, canvasY = 10, canvasSize = 600;

    /** The pixel that shows canvas point (cx, cy): the view scale is 2. */
    inline juce::Point<int> canvas (float cx, float cy)
    {
        return { canvasX + juce::roundToInt (cx * 2.0f), canvasY + juce::roundToInt (cy * 2.0f) };
    }

    inline juce::Point<int> centreOf (int x, int y, int w, int h) { return { x + w / 2, y + h / 2 }; }

    inline const juce::Point<int> loadImageButton     = centreOf (20, 620, 120, 30);
    inline const juce::Point<int> rotationResetButton = centreOf (150, 620, 120, 30);
    inline const juce::Point<int> linkVisibleButton   = centreOf (280, 620, 120, 30);
    inline const juce::Point<int> loadButton          = centreOf (20, 660, 120, 30);
    inline const juce::Point<int> saveAsButton        = centreOf (150, 660, 120, 30);
    inline const juce::Point<int> saveButton          = centreOf (280, 660, 120, 30);
    inline const juce::Point<int> exportButton        = centreOf (150, 700, 120, 30);
    inline const juce::Point<int> ikModeButton        = centreOf (20, 740, 120, 30);
    inline const juce::Point<int> ikDirButton         = centreOf (150, 740, 120, 30);

    constexpr int tableX = 620, tableY = 10, tableWidth = 1060, tableHeight = 600;
    constexpr int headerHeight = 28, rowHeight = 22;   // the framework's defaults

    /** Left edges of the 24 columns (ids 1 to 24) and the end of the last one,
        in table pixels before any sideways scrolling. */
    inline int columnStart (int columnId)
    {
        static const int widths[] = { 30, 50, 30, 150, 150, 50, 50, 80, 80, 50, 50, 50,
                                      50, 80, 80, 30, 150, 50, 50, 50, 150, 50, 50, 50 };
        int x = 0;
        for (int id = 1; id < columnId; ++id)
            x += widths[id - 1];
        return x;
    }

    /** Scrolled all the way right, the table shows its last 1060 pixels. */
    inline int fullyScrolledOffset() { return columnStart (25) - tableWidth; }

    /** Centre of a cell; scrollOffset is how far the table is scrolled sideways. */
    inline juce::Point<int> cell (int row, int columnId, int scrollOffset = 0)
    {
        const int x = (columnStart (columnId) + columnStart (columnId + 1)) / 2 - scrollOffset;
        return { tableX + x, tableY + headerHeight + row * rowHeight + rowHeight / 2 };
    }

    /** A point of a row where no cell text is drawn (right part of "Z"). */
    inline juce::Point<int> rowBackground (int row)
    {
        return { tableX + 25, tableY + headerHeight + row * rowHeight + rowHeight / 2 };
    }

    const juce::Colour background   { 0xff555555 };
    const juce::Colour cyan         { 0xff00ffff };
    const juce::Colour yellow       { 0xffffff00 };
    const juce::Colour red          { 0xffff0000 };
    const juce::Colour lightGreen   { 0xff90ee90 };
    const juce::Colour white        { 0xffffffff };
    const juce::Colour lightGrey    { 0xffd3d3d3 };
}

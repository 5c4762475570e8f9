#pragma once

#include "editor/EditorLayout.h"
#include "editor/PartTableCells.h"

#include <juce_graphics/juce_graphics.h>

/** Where the editor panel puts things, in main-component pixels, and the
    colours it paints them in. The end-to-end tests click and look here; the
    numbers are the panel's own. */
namespace kme2e::layout
{
    constexpr int canvasX = EditorLayout::canvas.x, canvasY = EditorLayout::canvas.y;
    constexpr int canvasSize = EditorLayout::canvas.width;

    /** The pixel that shows canvas point (cx, cy): the view scale is 2. */
    inline juce::Point<int> canvas (float cx, float cy)
    {
        return { canvasX + juce::roundToInt (cx * 2.0f), canvasY + juce::roundToInt (cy * 2.0f) };
    }

    inline const juce::Point<int> loadImageButton     = EditorLayout::loadImageButton.centre();
    inline const juce::Point<int> rotationResetButton = EditorLayout::rotationResetButton.centre();
    inline const juce::Point<int> linkVisibleButton   = EditorLayout::linkVisibleButton.centre();
    inline const juce::Point<int> loadButton          = EditorLayout::loadButton.centre();
    inline const juce::Point<int> saveAsButton        = EditorLayout::saveAsButton.centre();
    inline const juce::Point<int> saveButton          = EditorLayout::saveButton.centre();
    inline const juce::Point<int> exportButton        = EditorLayout::exportButton.centre();
    inline const juce::Point<int> ikModeButton        = EditorLayout::ikModeButton.centre();
    inline const juce::Point<int> ikDirButton         = EditorLayout::ikDirButton.centre();

    constexpr int tableX = EditorLayout::partTable.x, tableY = EditorLayout::partTable.y;
    constexpr int tableWidth = EditorLayout::partTable.width, tableHeight = EditorLayout::partTable.height;
    constexpr int headerHeight = 28, rowHeight = 22;   // the framework's defaults

    /** Left edges of the 24 columns (ids 1 to 24) and the end of the last one,
        in table pixels before any sideways scrolling. */
    inline int columnStart (int columnId)
    {
        int x = 0;
        for (const auto& column : PartTableCells::columns())
            if (column.id < columnId)
                x += column.width;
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

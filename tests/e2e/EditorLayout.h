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

    const juce::Colour background   { 0xff555555 };
    const juce::Colour cyan         { 0xff00ffff };
    const juce::Colour yellow       { 0xffffff00 };
    const juce::Colour red          { 0xffff0000 };
    const juce::Colour lightGreen   { 0xff90ee90 };
    const juce::Colour white        { 0xffffffff };
    const juce::Colour lightGrey    { 0xffd3d3d3 };
}

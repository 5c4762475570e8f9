#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Where the editor panel puts its children, in main-component pixels. The
    panel, the tests and scripts/measure-idle.sh all take the numbers from
    here; the script reads the boxes by name with sed, so each box stays on a
    line of its own in the form below.

    Children keep these bounds when the window is resized; only the painted
    texts follow the bottom edge.
*/
namespace EditorLayout
{
    /** A child's bounds: x, y, width, height. */
    struct Box
    {
        int x, y, width, height;

        juce::Rectangle<int> toRectangle() const noexcept  { return { x, y, width, height }; }
        juce::Point<int> centre() const noexcept           { return { x + width / 2, y + height / 2 }; }
    };

    constexpr int panelWidth = 1700;
    constexpr int panelHeight = 950;

    // clang-format off
    constexpr Box canvas              { 10, 10, 600, 600 };
    constexpr Box loadImageButton     { 20, 620, 120, 30 };
    constexpr Box rotationResetButton { 150, 620, 120, 30 };
    constexpr Box linkVisibleButton   { 280, 620, 120, 30 };
    constexpr Box loadButton          { 20, 660, 120, 30 };
    constexpr Box saveAsButton        { 150, 660, 120, 30 };
    constexpr Box saveButton          { 280, 660, 120, 30 };
    constexpr Box keepOrderButton     { 20, 700, 120, 30 };
    constexpr Box exportButton        { 150, 700, 120, 30 };
    constexpr Box dragonBonesButton   { 280, 700, 120, 30 };
    constexpr Box ikModeButton        { 20, 740, 120, 30 };
    constexpr Box ikDirButton         { 150, 740, 120, 30 };
    constexpr Box partTable           { 620, 10, 1060, 600 };

    // The status line, one line below the buttons: the last file operation's
    // words at the left (right of Restore and Discard while a recovery copy
    // is offered), the unsaved-changes indicator right-aligned at the right;
    // while file work runs, its progress bar at the right end of the words.
    constexpr Box statusLine          { 20, 780, 1660, 30 };
    constexpr Box restoreButton       { 20, 780, 120, 30 };
    constexpr Box discardButton       { 150, 780, 120, 30 };
    constexpr Box statusMessage       { 20, 780, 1100, 30 };
    constexpr Box offeredMessage      { 280, 780, 840, 30 };
    constexpr Box unsavedIndicator    { 1120, 780, 560, 30 };
    constexpr Box progressBar         { 920, 789, 190, 12 };
    // clang-format on

    /** The painted texts' boxes in a panel of that size: two help lines and
        the mouse read-out, one under the other along the bottom edge. */
    inline juce::Rectangle<int> firstHelpLine (int width, int height)   { return { 10, height - 60, width - 20, 20 }; }
    inline juce::Rectangle<int> secondHelpLine (int width, int height)  { return { 10, height - 40, width - 20, 20 }; }
    inline juce::Rectangle<int> readout (int height)                    { return { 10, height - 20, 100, 20 }; }
    inline juce::Rectangle<int> zoomReadout (int height)                { return { 115, height - 20, 80, 20 }; }
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours the editor panel and its part table paint with (ARGB). */
namespace EditorColours
{
    inline const juce::Colour panelText { 0xFFFFFFFF };         // help lines, mouse read-out, status line
    inline const juce::Colour warningText { 0xFFFFB020 };       // amber: a status that needs the user's attention

    // The IK buttons' two looks: light (white with black text) and dark.
    inline const juce::Colour buttonLight { 0xFFFFFFFF };
    inline const juce::Colour buttonDark { 0xFF000000 };

    // Table rows, in order of precedence, and the cell texts.
    inline const juce::Colour selectedRow { 0xFF00FFFF };       // cyan
    inline const juce::Colour parentRow { 0xFFFFFF00 };         // yellow
    inline const juce::Colour oddRow { 0xFFFFFFFF };            // white
    inline const juce::Colour evenRow { 0xFFD3D3D3 };           // light grey
    inline const juce::Colour cellText { 0xFF000000 };

    // The editable parameter cells.
    inline const juce::Colour parameterBackground { 0xFF555555 };
    inline const juce::Colour parameterText { 0xFFFFFFFF };
    inline const juce::Colour parameterOutline { 0xFF808080 };
}

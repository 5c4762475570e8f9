#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    One column of a table kept in view at the table's left edge while the
    table is scrolled past it (the part names, so a row can be told at any
    horizontal scroll). It shows nothing of its own: while the column's left
    edge is scrolled out of view it sits over the table's left edge, paints
    the table's own header cell and row cells of that column there, and hands
    a click on a row to the table's model as a click on that cell.

    A child of the table, added after the table's own children; the table
    calls update after every scroll, resize and content change.
*/
class FrozenNameColumn final : public juce::Component
{
public:
    FrozenNameColumn (juce::TableListBox& table, int columnId);

    /** Shows or hides the column and places it from the table's scroll and column widths. */
    void update();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    juce::TableListBox& table;
    const int columnId;
    juce::Rectangle<int> columnArea;   // in the header's coordinates

    int headerHeight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrozenNameColumn)
};

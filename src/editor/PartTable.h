#pragma once

#include "editor/CellTextCache.h"
#include "rig/Rig.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The part table: one row per part of the rig, in list order, with the 24
    columns of PartTableCells. It keeps no copy of the rig: every cell reads
    its part when it is painted or refreshed, and every edit (a flag click, a
    name click, an action choice, a typed parameter) writes straight into it.
    Nothing notifies the table of changes; whoever shows it calls
    updateContent when the rig may have changed.

    The table is its own model, privately: the framework calls the model's
    operations, and a test can reach them through getModel().
*/
class PartTable final : private juce::TableListBoxModel,
                        public juce::TableListBox
{
public:
    /** Works on the rig. A click on a part's name asks focusOnPick for the
        keyboard focus, so the keys that move the part reach whoever takes it
        (the canvas takes none itself and passes it on to the panel). */
    PartTable (Rig& rig, juce::Component& focusOnPick);
    ~PartTable() override;

private:
    Rig& rig;
    juce::Component& focusOnPick;
    CellTextCache cellTexts;   // the cell layouts, drawn as drawText would

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;

    /** A combo box choice in an action cell of the row (column 17 or 21). */
    void actionChanged (int row, int columnId, juce::ComboBox& comboBox);

    /** A parameter label of the row was typed into or closed. */
    void parameterChanged (int row, int columnId, juce::Label& label);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartTable)
};

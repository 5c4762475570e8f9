#pragma once

#include "rig/Rig.h"
#include "rig/RigHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Dragging a row of the part table by its "#" cell moves its part in the
    drawing order: the part takes the place of the row under the pointer as
    the pointer goes (the background row never moves and nothing goes above
    it), and the whole drag, from press to release, is one step of the
    history. It listens to every row of the table, so it leaves the rows'
    own clicks to them.
*/
class RowOrderDrag final : private juce::MouseListener
{
public:
    /** Listens to the table's rows; moved runs after each change of place. */
    RowOrderDrag (juce::TableListBox& table, int handleColumnId, Rig& rig, RigHistory& history,
                  std::function<void()> moved);
    ~RowOrderDrag() override;

    bool isDragging() const noexcept  { return draggedId != 0; }

private:
    juce::TableListBox& table;
    const int handleColumnId;
    Rig& rig;
    RigHistory& history;
    std::function<void()> moved;
    Rig::PartId draggedId = 0;

    /** The row under the event, as far as the rows would reach (-1 above the first). */
    int rowAt (const juce::MouseEvent& event) const;
    bool isOnHandle (const juce::MouseEvent& event) const;
    void finish();

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowOrderDrag)
};

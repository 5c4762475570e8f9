/*
 * Turns mouse events on the table's rows into moves of one part in the rig. A press on the handle
 * column stores the part's id and opens a history step, drag events move that part to the row
 * under the pointer, and the release closes the step through finish(). The stored id doubles as
 * the dragging flag, which keeps beginStep and endStep paired.
 */
#include "editor/RowOrderDrag.h"

#include <cmath>

RowOrderDrag::RowOrderDrag (juce::TableListBox& tableToWatch, int handleColumn, Rig& rigToEdit,
                            RigHistory& historyOfRig, std::function<void()> onMoved)
    : table (tableToWatch), handleColumnId (handleColumn), rig (rigToEdit), history (historyOfRig),
      moved (std::move (onMoved))
{
    table.addMouseListener (this, true);
}

RowOrderDrag::~RowOrderDrag()
{
    table.removeMouseListener (this);
    finish();
}

int RowOrderDrag::rowAt (const juce::MouseEvent& event) const
{
    auto* viewport = table.getViewport();
    const auto rowHeight = juce::jmax (1, table.getRowHeight());
    // Adding the scroll offset gives a position among all rows: with rows 20 high, scrolled by 40,
    // a pointer at 50 gives 90, so row 4.
    const auto y = event.getEventRelativeTo (viewport).position.y + (float) viewport->getViewPositionY();
    // Floor, not a plain cast: -5 / 20 must give -1, where truncation would give row 0.
    return (int) std::floor (y / (float) rowHeight);
}

bool RowOrderDrag::isOnHandle (const juce::MouseEvent& event) const
{
    // Only the rows count, never the header above them (its drags move columns).
    if (! table.getViewport()->isParentOf (event.eventComponent))
        return false;

    auto& header = table.getHeader();
    return header.getColumnIdAtX (event.getEventRelativeTo (&header).getPosition().x) == handleColumnId;
}

void RowOrderDrag::mouseDown (const juce::MouseEvent& event)
{
    // Closes a step still open from a press whose release never arrived.
    finish();

    if (! event.mods.isLeftButtonDown() || ! isOnHandle (event))
        return;

    // The background row is no handle: it never moves.
    const auto row = rowAt (event);

    if (row < 1 || ! rig.isValidIndex (row))
        return;

    draggedId = rig.getId (row);
    history.beginStep();
}

void RowOrderDrag::mouseDrag (const juce::MouseEvent& event)
{
    if (! isDragging())
        return;

    // Looked up by id each time, since every move changes the part's index.
    const auto from = rig.indexOf (draggedId);
    const auto revision = rig.getRevision();

    rig.moveToPlace (from, rowAt (event));

    if (rig.getRevision() != revision && moved != nullptr)
        moved();
}

void RowOrderDrag::mouseUp (const juce::MouseEvent& event)
{
    if (! isDragging())
        return;

    mouseDrag (event);
    finish();
}

void RowOrderDrag::finish()
{
    if (! isDragging())
        return;

    draggedId = 0;
    history.endStep();
}

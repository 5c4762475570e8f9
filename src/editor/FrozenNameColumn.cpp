#include "editor/FrozenNameColumn.h"

FrozenNameColumn::FrozenNameColumn (juce::TableListBox& tableToFollow, int idOfColumn)
    : table (tableToFollow), columnId (idOfColumn)
{
    // The panel keeps the keys, as it does for a click on the table's rows.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setVisible (false);
}

int FrozenNameColumn::headerHeight() const
{
    return table.getViewport()->getY() - table.getHeader().getY();
}

void FrozenNameColumn::update()
{
    auto& viewport = *table.getViewport();
    auto& header = table.getHeader();
    const auto index = header.getIndexOfColumnId (columnId, true);
    const auto area = index >= 0 ? header.getColumnPosition (index) : juce::Rectangle<int>();

    // Pinned only once the column's left edge has scrolled out of view; until
    // then the table shows the column where it is.
    const auto pinned = index >= 0 && area.getX() < viewport.getViewPositionX();

    if (! pinned)
    {
        setVisible (false);
        return;
    }

    const juce::Rectangle<int> bounds (viewport.getX(), header.getY(), area.getWidth(),
                                       viewport.getBottom() - header.getY() - (viewport.getHeight() - viewport.getMaximumVisibleHeight()));

    if (area != columnArea || bounds != getBounds() || ! isVisible())
    {
        columnArea = area;
        setBounds (bounds);
        setVisible (true);
        toFront (false);
        repaint();
    }
}

void FrozenNameColumn::paint (juce::Graphics& g)
{
    auto& viewport = *table.getViewport();
    const auto top = headerHeight();

    // The table's own background, header and rows, painted here at the
    // column's place (the header's colour lets the background through).
    g.fillAll (table.findColour (juce::ListBox::backgroundColourId));

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, getWidth(), top);
        g.setOrigin (-columnArea.getX(), 0);
        table.getHeader().paintEntireComponent (g, false);
    }

    if (auto* rows = viewport.getViewedComponent())
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, top, getWidth(), getHeight() - top);
        g.setOrigin (-columnArea.getX(), top - viewport.getViewPositionY());
        rows->paintEntireComponent (g, false);
    }

    // The edge the other columns scroll under.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());
}

void FrozenNameColumn::mouseUp (const juce::MouseEvent& event)
{
    const auto top = headerHeight();

    if (event.mouseWasDraggedSinceMouseDown() || event.y < top || table.getModel() == nullptr)
        return;

    const auto row = (event.y - top + table.getViewport()->getViewPositionY()) / juce::jmax (1, table.getRowHeight());

    if (row < table.getNumRows())
        table.getModel()->cellClicked (row, columnId, event);
}

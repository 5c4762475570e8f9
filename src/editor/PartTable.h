#pragma once

#include "editor/CellTextCache.h"
#include "editor/FrozenNameColumn.h"
#include "editor/PartTableCells.h"
#include "editor/RowOrderDrag.h"
#include "rig/Rig.h"
#include "rig/RigHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The part table: one row per part of the rig, in list order, with the 24
    columns of PartTableCells. It keeps no copy of the rig: every cell reads
    its part when it is painted or refreshed, and every edit (a flag click, a
    name click, an action choice, a typed parameter or placement, a parent
    chosen) writes into it through the rig, which moves its revision. A row
    dragged by its "Z" cell moves its part in the drawing order. Nothing
    notifies the table of changes; whoever shows it calls updateContent when the rig may have changed, or refresh, which also
    repaints the visible rows that now show something else and refreshes the
    cell editors only when some visible row's editors show something else. Each edit made in
    the table is one step of the rig's history.

    The table is its own model, privately: the framework calls the model's
    operations, and a test can reach them through getModel().
*/
class PartTable final : private juce::TableListBoxModel,
                        public juce::TableListBox
{
public:
    /** Works on the rig, each edit one step of its history. The keys that
        move the part belong to focusHome (the canvas, which takes no focus
        itself and passes it on to the panel): a click on a part's name asks
        it for the keyboard focus, and so does a parameter editor when it
        closes. No cell takes the focus on a click; only an open parameter
        editor holds it while the user types. */
    PartTable (Rig& rig, RigHistory& history, juce::Component& focusHome);
    ~PartTable() override;

    /** Re-reads the rig's rows and cells now and repaints the visible rows
        whose colour or painted texts differ from what they showed at the
        last refresh; when rows were added or removed, the body from the
        first such row down. The cell editors and boxes repaint themselves
        when their values change. For an edit that must show in the same
        repaint as its own view, and for the panel's tick. */
    void refresh();

    /** Called with the words for the status line when the table refuses an
        edit (a typed move of a locked part, a parent that would close a loop). */
    std::function<void (const juce::String& words)> onEditRefused;

    void resized() override;

private:
    Rig& rig;
    RigHistory& history;
    juce::Component& focusHome;
    CellTextCache cellTexts;   // the cell layouts, drawn as drawText would
    RowOrderDrag orderDrag;    // a row dragged by its "#" cell moves its part in the drawing order
    FrozenNameColumn frozenNames { *this, PartTableCells::name };

    /** What a visible row shows: nothing past the last part, else its
        background and the texts of its painted cells. */
    struct ShownRow
    {
        bool isPart = false;
        juce::Colour colour;
        std::array<juce::String, PartTableCells::numColumns> texts; // by column id - 1
        bool known = false;   // false: shown otherwise (or not yet), repainted at the next refresh

        // What the row's cell editors show, which they paint themselves:
        // the action boxes' ids and names and the six parameters.
        std::array<juce::int32, 2> actionIds {};
        std::array<juce::String, 2> actionNames;
        std::array<float, 6> parameters {};

        bool shows (const ShownRow& other) const;
        bool editorsShow (const ShownRow& other) const;
    };

    // The visible rows at the last refresh or scroll, from shownFirstRow on;
    // a paint that draws a row otherwise (content changed between refreshes)
    // marks it unknown. nextRows is reused for the comparison.
    std::vector<ShownRow> shownRows, nextRows;
    int shownFirstRow = 0;
    int shownNumRows = -1;
    juce::uint64 refreshedRevision = 0;   // the rig's revisions start at 1
    bool editorsStale = true;             // a closed editor may show what the rig no longer holds
    juce::Point<int> shownViewPosition;

    void readRow (int row, ShownRow& shown) const;
    ShownRow* shownRow (int row) noexcept;

    /** Reads what the visible rows show now and, when asked, repaints those
        that showed something else. True when a visible row's cell editors
        (or, for a row not read before, perhaps its cells) show something else. */
    bool readVisibleRows (bool repaintChanged);

    void listWasScrolled() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;

    /** A combo box choice in an action cell of the row (column 17 or 21). */
    void actionChanged (int row, int columnId, juce::ComboBox& comboBox);

    /** A parameter label of the row got a new text: the number it begins
        with (0 when none) is stored as a float, and the cell shows it in
        its format. */
    void parameterChanged (int row, int columnId, juce::Label& label);

    /** A placement label of the row got a new text: the number it begins
        with moves, turns or re-pivots the part as the matching drag on the
        canvas would, or the edit is refused and the cell shows the part again. */
    void placementChanged (int row, int columnId, juce::Label& label);

    /** Offers the part names (and none) as the row's parent; a choice links
        as the canvas's link gesture would. */
    void chooseParent (int row);
    void parentChosen (Rig::PartId child, std::optional<Rig::PartId> parent);

    void refuse (const juce::String& words);

    /** A parameter editor is closing: the keys go back to focusHome. */
    void parameterEditorClosing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartTable)
};

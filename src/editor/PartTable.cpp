#include "editor/PartTable.h"

#include "editor/EditorColours.h"
#include "editor/PartTableCells.h"
#include "rig/ActionCatalogue.h"

#include <cmath>

namespace
{
    /** An action cell's box, which gives its window the system's keyboard
        focus back when its list closes, if the list took it. JUCE focuses
        any of its windows that the mouse presses, its list windows too, so a
        click on an item moves the focus into the list; when the list goes,
        the focus falls to the desktop. The next click in the editor's window
        would bring it back only after that click was handled, and JUCE would
        then hand the keys to the component that had them before the list:
        the editor that click opened would lose them at once. */
    class ActionComboBox final : public juce::ComboBox
    {
    public:
        ActionComboBox() = default;

        void showPopup() override
        {
            auto* before = juce::Component::getCurrentlyModalComponent();
            juce::ComboBox::showPopup();
            auto* list = juce::Component::getCurrentlyModalComponent();

            if (list == nullptr || list == before)
                return;

            auto listClosed = [box = SafePointer<ActionComboBox> (this), safeList = SafePointer<juce::Component> (list)] (int)
            {
                if (box != nullptr && safeList != nullptr)
                    box->takeFocusBackFrom (*safeList);
            };

            // The list's callbacks run last attached first, so this one sees
            // the list's window before JUCE deletes it.
            juce::ModalComponentManager::getInstance()->attachCallback (list, juce::ModalCallbackFunction::create (std::move (listClosed)));
        }

    private:
        void takeFocusBackFrom (juce::Component& list)
        {
            // A list closed because another program took the focus leaves it there.
            auto* listPeer = list.getPeer();
            auto* windowPeer = getPeer();

            if (listPeer != nullptr && windowPeer != nullptr && listPeer != windowPeer && listPeer->isFocused())
                windowPeer->grabFocus();
        }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionComboBox)
    };

    std::unique_ptr<juce::ComboBox> makeActionComboBox (ActionCatalogue::Slot slot)
    {
        auto comboBox = std::make_unique<ActionComboBox>();
        comboBox->setWantsKeyboardFocus (false);

        for (const auto& item : ActionCatalogue::items (slot))
            comboBox->addItem (item.name, item.id);

        return comboBox;
    }

    ActionCatalogue::Slot slotOf (int columnId) noexcept
    {
        return columnId == PartTableCells::action ? ActionCatalogue::Slot::first
                                                  : ActionCatalogue::Slot::second;
    }

    std::unique_ptr<juce::Label> makeParameterLabel()
    {
        auto label = std::make_unique<juce::Label>();
        label->setEditable (true, false, true);
        // Only the label's editor takes the focus, while it is open; a click
        // on a row then finds nothing in it to focus and the focus passes up
        // to the panel, so the arrow keys keep moving the part and never
        // reach the list's own row selection.
        label->setWantsKeyboardFocus (false);
        label->setColour (juce::Label::backgroundColourId, EditorColours::parameterBackground);
        label->setColour (juce::Label::textColourId, EditorColours::parameterText);
        label->setColour (juce::Label::outlineColourId, EditorColours::parameterOutline);
        return label;
    }

    /** A placement cell's editor: the cell as the table paints it, until a
        click opens a text editor on it. The table paints no cell that holds
        a component, so the label paints the cell in its stead. */
    class PlacementLabel final : public juce::Label
    {
    public:
        PlacementLabel() = default;

        std::function<void (juce::Graphics&, int width, int height)> paintCell;

        /** What the cell shows now, which the editor opens on. */
        std::function<juce::String()> cellText;

        void paint (juce::Graphics& g) override
        {
            if (! isBeingEdited() && paintCell != nullptr)
                paintCell (g, getWidth(), getHeight());
        }

    protected:
        juce::TextEditor* createEditorComponent() override
        {
            // The table refreshes its editors only when their own values
            // change, not at every move of a part: the text is taken here,
            // before the editor opens on it, so an editor closed untouched
            // still stores nothing.
            if (cellText != nullptr)
                setText (cellText(), juce::dontSendNotification);

            return juce::Label::createEditorComponent();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlacementLabel)
    };

    std::unique_ptr<PlacementLabel> makePlacementLabel()
    {
        auto label = std::make_unique<PlacementLabel>();
        label->setEditable (true, false, true);
        label->setWantsKeyboardFocus (false);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
        label->setColour (juce::Label::textWhenEditingColourId, EditorColours::cellText);
        label->setColour (juce::Label::outlineWhenEditingColourId, EditorColours::parameterOutline);
        return label;
    }

    /** The flag a click in the column flips, or nullptr. */
    bool RigPart::* clickToggledFlag (int columnId) noexcept
    {
        // clang-format off
        switch (columnId)
        {
            case PartTableCells::lock:     return &RigPart::locked;
            case PartTableCells::visible:  return &RigPart::visible;
            case PartTableCells::ikAbs:    return &RigPart::ikAbs;
            default:                       return nullptr;
        }
        // clang-format on
    }
} // namespace

//==============================================================================
PartTable::PartTable (Rig& rigToShow, RigHistory& historyOfRig, juce::Component& componentToFocus)
    : rig (rigToShow), history (historyOfRig), focusHome (componentToFocus),
      orderDrag (*this, PartTableCells::zOrder, rigToShow, historyOfRig, [this] { refresh(); })
{
    // Set here rather than through the base's constructor: the model's
    // operations may only run once this object is complete.
    setModel (this);

    for (const auto& column : PartTableCells::columns())
        getHeader().addColumn (column.title, column.id, column.width,
                               PartTableCells::minimumColumnWidth, -1,
                               juce::TableHeaderComponent::defaultFlags);

    // Clicks on the rows leave the keyboard focus with the panel, so the arrow
    // keys keep moving the part picked by name.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Over the rows and the header, which were added before it.
    addChildComponent (frozenNames);
}

void PartTable::resized()
{
    juce::TableListBox::resized();
    frozenNames.update();
}

PartTable::~PartTable()
{
    // The cell editors hold handlers bound to this model; drop them first.
    setModel (nullptr);
}

void PartTable::refresh()
{
    // A canvas edit refreshes at once and the tick that then sees its
    // revision asks again: the rows already show that revision.
    if (refreshedRevision == rig.getRevision())
        return;

    refreshedRevision = rig.getRevision();

    // updateContent refreshes all 24 cells of every row JUCE holds, most of
    // the table's cost in a drag, which moves parts at every mouse move while
    // their rows' editors keep showing the same. Rows added or removed move
    // the view, so they go first and the rows are read after them; else the
    // rows are read first and the editors refreshed only when some visible
    // row's editors changed. Rows held out of view are refreshed by JUCE
    // when a scroll brings them in.
    if (getNumRows() != shownNumRows || editorsStale)
    {
        updateContent();
        readVisibleRows (true);
        editorsStale = false;
    }
    else if (readVisibleRows (true))
    {
        updateContent();
    }

    frozenNames.update();
}

void PartTable::listWasScrolled()
{
    // A scroll moves the rows, and their moved area is repainted whole with
    // what they show by then; a change of the body's size alone moves none.
    if (getViewport()->getViewPosition() != shownViewPosition)
        readVisibleRows (false);

    frozenNames.update();
}

bool PartTable::ShownRow::shows (const ShownRow& other) const
{
    return isPart == other.isPart && (! isPart || (colour == other.colour && texts == other.texts));
}

bool PartTable::ShownRow::editorsShow (const ShownRow& other) const
{
    // A NaN parameter never compares equal: its row's editors are refreshed every time.
    return isPart == other.isPart
           && (! isPart || (actionIds == other.actionIds && actionNames == other.actionNames && parameters == other.parameters));
}

void PartTable::readRow (int row, ShownRow& shown) const
{
    const auto* part = rig.getPart (row);
    shown.isPart = part != nullptr;
    shown.known = true;

    if (part == nullptr)
        return;

    shown.colour = PartTableCells::rowColour (*part, row);

    for (const auto& column : PartTableCells::columns())
        shown.texts[(size_t) (column.id - 1)] = PartTableCells::cellText (*part, row, column.id);

    shown.actionIds = { part->actionId, part->action2Id };
    shown.actionNames = { part->action, part->action2 };
    shown.parameters = { part->aMoveX, part->aMoveY, part->aRot, part->aMove2X, part->aMove2Y, part->aRot2 };
}

PartTable::ShownRow* PartTable::shownRow (int row) noexcept
{
    const auto index = row - shownFirstRow;
    return juce::isPositiveAndBelow (index, (int) shownRows.size()) ? &shownRows[(size_t) index] : nullptr;
}

bool PartTable::readVisibleRows (bool repaintChanged)
{
    // Only the rows on screen are compared: a row scrolled into view is
    // painted by the scroll.
    auto& viewport = *getViewport();
    const auto rowHeight = juce::jmax (1, getRowHeight());
    const auto viewTop = viewport.getViewPositionY();
    const auto firstRow = viewTop / rowHeight;
    const auto endRow = (viewTop + viewport.getMaximumVisibleHeight() + rowHeight - 1) / rowHeight;
    const auto numRows = getNumRows();
    const auto numRowsChanged = numRows != shownNumRows;
    const juce::Rectangle<int> viewArea (viewport.getX(), viewport.getY(), viewport.getViewWidth(), viewport.getViewHeight());

    nextRows.resize ((size_t) juce::jmax (0, endRow - firstRow));
    int firstChanged = -1;
    bool editorsChanged = false;

    for (int row = firstRow; row < endRow; ++row)
    {
        auto& next = nextRows[(size_t) (row - firstRow)];
        readRow (row, next);

        const auto* shown = shownRow (row);

        if (shown == nullptr || ! shown->editorsShow (next))
            editorsChanged = true;

        if (shown != nullptr && shown->known && shown->shows (next))
            continue;

        if (firstChanged < 0)
            firstChanged = row;

        if (repaintChanged && ! numRowsChanged)
            repaint (getRowPosition (row, true).getIntersection (viewArea));
    }

    // Rows added or removed move the ones below and the scroll bars with them,
    // and leave the body under the last row bare.
    if (repaintChanged && numRowsChanged && firstChanged >= 0)
        repaint (viewport.getBounds().withTop (juce::jmax (viewport.getY(), getRowPosition (firstChanged, true).getY())));

    std::swap (shownRows, nextRows);
    shownFirstRow = firstRow;
    shownNumRows = numRows;
    shownViewPosition = viewport.getViewPosition();
    return editorsChanged;
}

//==============================================================================
int PartTable::getNumRows()
{
    return rig.size();
}

void PartTable::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    if (const auto* part = rig.getPart (row))
    {
        const auto colour = PartTableCells::rowColour (*part, row);

        // Drawn otherwise than the last refresh saw it: the next one repaints the row whole.
        if (auto* shown = shownRow (row); shown != nullptr && (! shown->isPart || shown->colour != colour))
            shown->known = false;

        g.fillAll (colour);
    }
}

void PartTable::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (const auto* part = rig.getPart (row))
    {
        const auto text = PartTableCells::cellText (*part, row, columnId);

        if (auto* shown = shownRow (row); shown != nullptr && columnId >= 1 && columnId <= PartTableCells::numColumns
                                          && (! shown->isPart || shown->texts[(size_t) (columnId - 1)] != text))
            shown->known = false;

        g.setColour (EditorColours::cellText);
        cellTexts.draw (g, row, columnId, text,
                        juce::Rectangle<float> (2.0f, 0.0f, (float) width - 4.0f, (float) height),
                        juce::Justification::centredLeft, true);
    }
}

void PartTable::cellClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (! rig.isValidIndex (row))
        return;

    const RigHistory::ScopedStep step (history);

    if (auto flag = clickToggledFlag (columnId))
    {
        rig.editPart (row, [flag] (RigPart& part) { part.*flag = ! (part.*flag); });
        deselectAllRows();
        return;
    }

    if (columnId == PartTableCells::parent)
    {
        chooseParent (row);
        return;
    }

    // Row 0 is the background, which the table never selects; the part keeps
    // its place in the list.
    if (columnId != PartTableCells::name
        || rig.select (row, Rig::SelectionPlace::keep) < 0)
        return;

    // The canvas takes no focus itself; the request lands on the panel, so
    // the arrow keys move the part just picked.
    focusHome.grabKeyboardFocus();
    deselectAllRows();
}

juce::Component* PartTable::refreshComponentForCell (int row, int columnId, bool,
                                                         juce::Component* existing)
{
    const auto* part = rig.getPart (row);

    if (part == nullptr)
        return existing;

    if (PartTableCells::isActionColumn (columnId))
    {
        const auto slot = slotOf (columnId);
        // The table hands back the component made for this same column id, so
        // its item list is the right one and is never rebuilt.
        auto* comboBox = dynamic_cast<juce::ComboBox*> (existing);

        if (comboBox == nullptr)
        {
            delete existing;
            comboBox = makeActionComboBox (slot).release();
        }

        const bool first = slot == ActionCatalogue::Slot::first;
        comboBox->setSelectedId (first ? part->actionId : part->action2Id, juce::dontSendNotification);

        // Keeps the names in step with the ids, which is all a project file holds.
        const auto name = first ? &RigPart::action : &RigPart::action2;

        if (part->*name != comboBox->getText())
            rig.editPart (row, [name, text = comboBox->getText()] (RigPart& p) { p.*name = text; });

        comboBox->onChange = [this, row, columnId, comboBox]
        { actionChanged (row, columnId, *comboBox); };
        return comboBox;
    }

    if (PartTableCells::isParameterColumn (columnId))
    {
        auto* label = dynamic_cast<juce::Label*> (existing);

        if (label == nullptr)
        {
            delete existing;
            label = makeParameterLabel().release();
        }

        // Leave the text alone while the user is typing into it.
        if (! label->isBeingEdited())
            label->setText (PartTableCells::formatParameter (*PartTableCells::parameterField (*part, columnId)),
                            juce::dontSendNotification);

        // Only a new text is stored, once. On Return JUCE's label reports
        // the editor closing before the text change, so a handler on both
        // would store the typed number, show it in the six-digit format and
        // then store that rounded text; an editor closed untouched or with
        // Escape reports no change, so the stored value stays exact. The
        // closing only hands the keys back.
        label->onTextChange = [this, row, columnId, label]
        { parameterChanged (row, columnId, *label); };
        label->onEditorHide = [this]
        { parameterEditorClosing(); };
        return label;
    }

    if (PartTableCells::isPlacementColumn (columnId))
    {
        auto* label = dynamic_cast<PlacementLabel*> (existing);

        if (label == nullptr)
        {
            delete existing;
            label = makePlacementLabel().release();
        }

        // The editor opens on what the cell shows; closed untouched, it stores nothing.
        if (! label->isBeingEdited())
            label->setText (PartTableCells::cellText (*part, row, columnId), juce::dontSendNotification);

        label->paintCell = [this, row, columnId] (juce::Graphics& g, int width, int height)
        { paintCell (g, row, columnId, width, height, false); };
        label->cellText = [this, row, columnId, label]
        {
            const auto* shownPart = rig.getPart (row);
            return shownPart != nullptr ? PartTableCells::cellText (*shownPart, row, columnId) : label->getText();
        };
        label->onTextChange = [this, row, columnId, label]
        { placementChanged (row, columnId, *label); };
        label->onEditorHide = [this]
        { parameterEditorClosing(); };
        return label;
    }

    delete existing;
    return nullptr;
}

void PartTable::actionChanged (int row, int columnId, juce::ComboBox& comboBox)
{
    if (! rig.isValidIndex (row) || ! PartTableCells::isActionColumn (columnId))
        return;

    const auto choice = ActionCatalogue::choose (comboBox.getSelectedId(), comboBox.getText());
    const RigHistory::ScopedStep step (history);

    rig.editPart (row, [&choice, first = columnId == PartTableCells::action] (RigPart& part)
    {
        (first ? part.actionId : part.action2Id) = choice.id;
        (first ? part.action : part.action2) = choice.name;
    });

    // "RESET!!" leaves the box blank at once. Choosing it on an empty slot
    // changes nothing in the rig, so no refresh would come to clear it.
    comboBox.setSelectedId (choice.id, juce::dontSendNotification);
}

void PartTable::parameterEditorClosing()
{
    // The closing editor holds the focus, and nothing would when it is gone.
    // A window that has lost the focus to another one is left alone: asking
    // would take it back.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        focusHome.grabKeyboardFocus();

    // Its label was left alone by the refreshes while it was open: the next
    // refresh reads every cell and refreshes every editor again, whatever
    // the revision.
    refreshedRevision = 0;
    editorsStale = true;
}

void PartTable::parameterChanged (int row, int columnId, juce::Label& label)
{
    if (! rig.isValidIndex (row) || ! PartTableCells::isParameterColumn (columnId))
        return;

    // Return runs this twice (text change, then editor closed); the
    // second finds nothing new and makes no step.
    const RigHistory::ScopedStep step (history);
    const auto value = static_cast<float> (label.getText().getDoubleValue());
    rig.editPart (row, [columnId, value] (RigPart& part) { *PartTableCells::parameterField (part, columnId) = value; });
    label.setText (PartTableCells::formatParameter (value), juce::dontSendNotification);
}

void PartTable::refuse (const juce::String& words)
{
    if (onEditRefused != nullptr)
        onEditRefused (words);
}

void PartTable::placementChanged (int row, int columnId, juce::Label& label)
{
    if (! rig.isValidIndex (row) || ! PartTableCells::isPlacementColumn (columnId))
        return;

    const auto value = static_cast<float> (label.getText().getDoubleValue());
    const auto& part = rig[row];

    // Each refusal leaves the part as it was; the cell shows it again below.
    if (! std::isfinite (value))
        refuse ("Not placed: " + label.getText().trim() + " is out of range");
    else if (rig.isIkModeOn())
        refuse ("Not placed: IK mode is on");   // the solver owns the chain's pose, as on the canvas
    else if ((columnId == PartTableCells::positionX || columnId == PartTableCells::positionY) && part.locked)
        refuse ("Not moved: " + part.name + " is locked");
    else
    {
        const RigHistory::ScopedStep step (history);

        // clang-format off
        switch (columnId)
        {
            case PartTableCells::positionX: rig.moveWithDescendantsTo (row, { value, part.y }); break;
            case PartTableCells::positionY: rig.moveWithDescendantsTo (row, { part.x, value }); break;
            case PartTableCells::pivotX:    rig.setPivotOffset (row, { value, part.pivotY }); break;
            case PartTableCells::pivotY:    rig.setPivotOffset (row, { part.pivotX, value }); break;
            default:                        rig.rotateWithDescendantsTo (row, PartTableCells::radians (value)); break;
        }
        // clang-format on
    }

    label.setText (PartTableCells::cellText (rig[row], row, columnId), juce::dontSendNotification);
}

void PartTable::chooseParent (int row)
{
    // The menu stays open while ticks and keys may change the rig: its items
    // name parts by id, and the choice is read against the rig of that moment.
    juce::PopupMenu menu;
    std::vector<Rig::PartId> offered;
    const auto parentIndex = rig.findParentOf (row);

    menu.addItem (1, "(none)", true, parentIndex < 0);

    for (int index = 0; index < rig.size(); ++index)
    {
        // The canvas's link gesture never lands on the part it starts from.
        if (index == row)
            continue;

        offered.push_back (rig.getId (index));
        menu.addItem ((int) offered.size() + 1, rig[index].name, true, index == parentIndex);
    }

    auto options = juce::PopupMenu::Options().withTargetComponent (this)
                                             .withTargetScreenArea (localAreaToGlobal (getCellPosition (PartTableCells::parent, row, true)));

    menu.showMenuAsync (options, [table = SafePointer<PartTable> (this), child = rig.getId (row), offered] (int result)
    {
        if (table == nullptr || result <= 0)
            return;

        if (result == 1)
            table->parentChosen (child, std::nullopt);
        else if (juce::isPositiveAndBelow (result - 2, (int) offered.size()))
            table->parentChosen (child, offered[(size_t) (result - 2)]);
    });
}

void PartTable::parentChosen (Rig::PartId child, std::optional<Rig::PartId> parent)
{
    const auto childIndex = rig.indexOf (child);
    const auto parentIndex = parent.has_value() ? rig.indexOf (*parent) : -1;

    if (childIndex < 0 || (parent.has_value() && parentIndex < 0))
        return;

    bool refused = false;

    {
        const RigHistory::ScopedStep step (history);

        if (parentIndex < 0)
        {
            rig.clearParent (childIndex);
        }
        else
        {
            // The canvas links the part it pressed, which is then selected: the
            // new parent is marked as the selection's only when it is that.
            const auto wasMarked = rig[parentIndex].parentOfSelected;
            refused = ! rig.linkToParent (childIndex, parentIndex);

            if (! refused && ! rig[childIndex].selected && ! wasMarked)
                rig.editPart (parentIndex, [] (RigPart& p) { p.parentOfSelected = false; });
        }
    }

    if (refused)
        refuse ("Error: Circular dependency detected! Link canceled.");

    refresh();
}

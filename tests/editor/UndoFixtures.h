#pragma once

#include "EditorFixtures.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"
#include "workspace/WorkspaceFixtures.h"

namespace undotest
{
    using namespace edtest;

    /** Everything an undo must bring back, as readable lines: the text "Save"
        would write, every visible flag and the drawing order by name, the
        selection marks, each picture by the identity of its pixels, the
        current part, and the document's name, folder, the file "Save" writes
        and the image button caption. */
    inline juce::String stateOf (MainComponent& panel)
    {
        auto& rig = panel.getRig();
        juce::StringArray visible, marks, pictures;

        for (const auto& part : rig.getParts())
        {
            visible.add (part.name + (part.visible ? " shown" : " hidden"));
            marks.add (part.name + (part.selected ? " selected" : "") + (part.parentOfSelected ? " parent" : ""));
            pictures.add (part.name + " " + juce::String::toHexString ((juce::pointer_sized_int) part.image.getPixelData()));
        }

        const auto* current = rig.getCurrentPart();
        const auto& document = panel.getDocument();

        return "visible: " + visible.joinIntoString (", ")
             + "\nmarks: " + marks.joinIntoString (", ")
             + "\npictures: " + pictures.joinIntoString (", ")
             + "\ncurrent: " + (current != nullptr ? juce::String (rig.getCurrentIndex()) + " " + current->name : juce::String ("none"))
             + "\nproject: " + document.getProjectName() + " in " + document.getLastFolder().getFullPathName()
             + (document.isBackgroundPending() ? ", background pending" : "")
             + "\nsaves to: " + document.getSaveTarget().getFullPathName()
             + "\ncaption: " + button (panel, EditorLayout::loadImageButton).getButtonText()
             + "\n" + panel.getDocument().projectText();
    }

    using sessiontest::square;
    using sessiontest::squarePart;

    /** The panel's canvas and table, and ways to use them as a user does. */
    struct PanelDriver
    {
        MainComponent& panel;
        RiggingWorkspace& canvas = childOf<RiggingWorkspace> (panel);
        PartTable& table = childOf<PartTable> (panel);
        juce::TableListBoxModel& model = *table.getModel();   // what the framework calls

        void press (juce::Point<float> p, int keys = wstest::none, wstest::Button b = wstest::Button::left)
        {
            wstest::press (canvas, p, keys, b);
        }

        /** A press, drags through the points and the release at the last one. */
        void gesture (juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                      int keys = wstest::none, wstest::Button b = wstest::Button::left)
        {
            wstest::press (canvas, from, keys, b);
            auto last = from;

            for (auto p : path)
            {
                wstest::drag (canvas, p, keys, b);
                last = p;
            }

            wstest::release (canvas, last, keys, b);
        }

        void click (juce::Point<float> p, int keys = wstest::none, wstest::Button b = wstest::Button::left)
        {
            gesture (p, {}, keys, b);
        }

        void clickCell (int row, int column)
        {
            // The model ignores the event; any real one will do.
            const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &table, &table, juce::Time(), {}, juce::Time(), 1, false);
            model.cellClicked (row, column, event);
        }

        /** Chooses an item of an action cell, as the user does in its list. */
        void chooseAction (int row, int column, int itemId)
        {
            std::unique_ptr<juce::Component> cell (model.refreshComponentForCell (row, column, false, nullptr));
            auto* box = dynamic_cast<juce::ComboBox*> (cell.get());
            ASSERT_NE (box, nullptr);
            box->setSelectedId (itemId, juce::sendNotificationSync);
        }

        /** Types a number into a parameter cell and presses Return: the text
            change, then the editor closing. */
        void typeParameter (int row, int column, const juce::String& text)
        {
            std::unique_ptr<juce::Component> cell (model.refreshComponentForCell (row, column, false, nullptr));
            auto* label = dynamic_cast<juce::Label*> (cell.get());
            ASSERT_NE (label, nullptr);
            label->setText (text, juce::sendNotificationSync);
            ASSERT_TRUE (label->onEditorHide != nullptr);
            label->onEditorHide();
        }

        void key (int keyCode, int modifiers = 0)
        {
            panel.keyPressed (juce::KeyPress (keyCode, modifiers, 0));
        }

        void clickButton (EditorLayout::Box place)
        {
            auto& b = button (panel, place);
            ASSERT_TRUE (b.onClick != nullptr);
            b.onClick();
        }
    };
}

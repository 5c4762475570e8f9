#include "UndoFixtures.h"

#include "editor/StatusLine.h"
#include "rig/ActionCatalogue.h"
#include "support/LogCapture.h"

#include <cstring>
#include <random>

using namespace undotest;
using Cells = PartTableCells;

namespace
{
    /** The table as a fresh editor shows it after loading the rig: a new
        table over a copy of the parts, painted whole. */
    juce::Image freshTable (const Rig& rig)
    {
        Rig loaded;
        loaded.replaceAll (rig.getParts());
        RigHistory history (loaded);
        juce::Component focusHome;
        PartTable table (loaded, history, focusHome);
        table.setBounds (EditorLayout::partTable.toRectangle().withZeroOrigin());
        table.refresh();
        return table.createComponentSnapshot (table.getLocalBounds(), false);
    }

    /** Where two pictures of the table differ, as a row and column; empty when they do not. */
    juce::String firstDifference (const juce::Image& shown, const juce::Image& expected)
    {
        if (shown.getBounds() != expected.getBounds())
            return "the sizes differ";

        const auto shownArgb = shown.convertedToFormat (juce::Image::ARGB);
        const auto expectedArgb = expected.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData a (shownArgb, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expectedArgb, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.height; ++y)
            if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (a.width * a.pixelStride)) != 0)
                return "row " + juce::String (y / 22 - 1) + " (pixel line " + juce::String (y) + ")";

        return {};
    }

    /** What a restore of the copy would bring back, against the rig: the
        project text, the visibility of each part, the project's name and
        folder and the IK settings. */
    juce::String recoveryLines (const juce::String& projectText, const juce::Array<RigPart>& parts, const juce::String& name,
                                const juce::File& folder, bool ikModeOn, int ikDirection)
    {
        juce::StringArray visible;

        for (const auto& part : parts)
            visible.add (part.visible ? "shown" : "hidden");

        return projectText + "\nvisible: " + visible.joinIntoString (", ") + "\nproject: " + name + " in "
             + folder.getFullPathName() + "\nIK " + (ikModeOn ? "on" : "off") + ", direction " + juce::String (ikDirection);
    }

    /** Random edits of every kind through the panel's own entry points: canvas
        gestures with real mouse events, table clicks, choices and typed
        numbers, keys, buttons, imports, loads and drops, with Ctrl+Z and
        Ctrl+Y among them. It keeps the state after every step it saw
        recorded, so each undo and redo can be checked against the state it
        must reach. */
    struct RandomSession
    {
        explicit RandomSession (unsigned seed) : random (seed) {}

        std::mt19937 random;
        kmtest::ScratchFolder folder;

        // Saves go to the scratch folder; a change's recovery copy is due at once.
        MainComponent panel { LastFolderStore { [this] { return folder.get().getFullPathName(); }, {} },
                              folder.file ("state"), 0 };
        PanelDriver driver { panel };
        RigHistory& history = panel.getHistory();
        juce::Array<juce::File> projects;
        int freshPictures = 0;

        // states[k]: the state with k steps undoable; those past the current
        // count are the ones redo walks through. files[k]: what a project
        // file of that state holds, and where it goes.
        std::vector<juce::String> states, files;

        // The state the project file holds (a save, a load), or -1 for none
        // the history can reach.
        int savedAt = 0;

        int pick (int n)                 { return n <= 0 ? 0 : (int) (random() % (unsigned) n); }
        float number (float range)       { return (float) pick (2001) / 1000.0f * range - range * 0.5f; }
        juce::Point<float> anywhere()    { return { number (320.0f) + 150.0f, number (320.0f) + 150.0f }; }

        RigPart randomPart (const juce::String& name, const juce::StringArray& earlier)
        {
            auto part = squarePart (name, earlier.isEmpty() || pick (3) == 0 ? juce::String() : earlier[pick (earlier.size())],
                                    number (260.0f) + 130.0f, number (260.0f) + 130.0f, 8 + pick (40));
            part.rot = pick (3) == 0 ? number (2.0f) : 0.0f;
            part.targetY = number (60.0f);
            part.IKDir = pick (2);
            part.actionId = pick (4);
            part.aMoveX = number (20.0f);
            return part;
        }

        /** A rig of unique names (a chain named like itself would keep moving
            under IK at every paint, which no history can pin down). */
        void generate (const juce::String& prefix, int numParts, juce::Array<RigPart>& parts)
        {
            juce::StringArray names;

            for (int i = 0; i < numParts; ++i)
            {
                const auto name = prefix + juce::String (i);
                parts.add (randomPart (name, names));
                names.add (name);
            }
        }

        void setUp()
        {
            juce::Array<RigPart> parts;
            generate ("p", 4 + pick (10), parts);

            for (const auto& part : parts)
                panel.getRig().append (part);

            // Two projects to load, each in its own folder with its pictures.
            for (int k = 0; k < 2; ++k)
            {
                juce::Array<RigPart> loadable;
                generate ("load" + juce::String (k) + "_", k == 0 ? 0 : 3 + pick (6), loadable);
                const auto projectFolder = folder.file ("project" + juce::String (k));
                projectFolder.createDirectory();

                for (const auto& part : loadable)
                    writePng (projectFolder.getChildFile (part.name + ".png"), 6 + pick (20), 6 + pick (20));

                const auto file = projectFolder.getChildFile ("Rig" + juce::String (k) + ".kmx");
                file.replaceWithText (ProjectFile::buildProjectJson (loadable));
                projects.add (file);
            }

            states.push_back (stateOf (panel));
            files.push_back (fileOf());

            // What the table shows is what was painted into it: its picture
            // is kept between paints and repainted where it was told to.
            driver.table.setBufferedToImage (true);
        }

        juce::String fileOf()
        {
            const auto& document = panel.getDocument();
            return document.projectText() + "\n" + document.getProjectName() + " in "
                 + document.getLastFolder().getFullPathName() + (document.isBackgroundPending() ? ", background pending" : "");
        }

        /** Unsaved: a state since the saved one (either way) held another file. */
        bool expectedUnsaved (int steps) const
        {
            if (savedAt < 0)
                return true;

            for (auto k = juce::jmin (steps, savedAt) + 1; k <= juce::jmax (steps, savedAt); ++k)
                if (files[(size_t) k] != files[(size_t) k - 1])
                    return true;

            return false;
        }

        /** Cuts the states kept to the first count; a saved one cut goes. */
        void keepStates (int count)
        {
            states.resize ((size_t) count);
            files.resize ((size_t) count);

            if (savedAt >= count)
                savedAt = -1;
        }

        juce::File freshPicture()
        {
            return writePng (folder.file ("img" + juce::String (freshPictures++) + ".png"), 4 + pick (30), 4 + pick (30));
        }

        void randomGesture()
        {
            static const int keys[] = { wstest::none, wstest::none, wstest::ctrl, wstest::shift,
                                        wstest::ctrl | wstest::shift, wstest::alt };
            const auto k = keys[pick ((int) std::size (keys))];
            const auto b = pick (8) == 0 ? wstest::Button::right : wstest::Button::left;
            auto& rig = panel.getRig();

            // Aim at a part's pivot half of the time, so presses hit something.
            auto from = anywhere();

            if (rig.size() > 1 && pick (2) == 0)
                from = pivotOnCanvas (rig[1 + pick (rig.size() - 1)]);

            switch (pick (3))
            {
                case 0:  driver.click (from, k, b); break;
                case 1:  driver.gesture (from, { anywhere() }, k, b); break;
                default: driver.gesture (from, { anywhere(), anywhere(), anywhere() }, k, b); break;
            }
        }

        void randomTableEdit()
        {
            const auto rows = panel.getRig().size();

            if (rows == 0)
                return;

            const auto row = pick (rows);
            static const int clickColumns[] = { Cells::lock, Cells::visible, Cells::ikAbs, Cells::name, Cells::name };
            static const int numberColumns[] = { Cells::aMoveX, Cells::aMoveY, Cells::aRot, Cells::aMove2X, Cells::aMove2Y, Cells::aRot2 };

            switch (pick (3))
            {
                case 0:
                    driver.clickCell (row, clickColumns[pick ((int) std::size (clickColumns))]);
                    break;

                case 1:
                {
                    const auto slot = pick (2) == 0 ? ActionCatalogue::Slot::first : ActionCatalogue::Slot::second;
                    const auto items = ActionCatalogue::items (slot);
                    driver.chooseAction (row, slot == ActionCatalogue::Slot::first ? Cells::action : Cells::action2,
                                         items.begin()[pick (items.size())].id);
                    break;
                }

                default:
                    driver.typeParameter (row, numberColumns[pick ((int) std::size (numberColumns))],
                                          juce::String (number (200.0f), 3));
                    break;
            }
        }

        /** What an action was, for what it may do to the history. */
        enum class Kind
        {
            edit,
            nudges,   // may merge into the step before it
            undo,
            redo,
            save,
            load      // an edit whose state is the saved one
        };

        Kind randomKey()
        {
            static const int codes[] = { juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::upKey,
                                         juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::deleteKey };
            const auto code = codes[pick ((int) std::size (codes))];

            if (code == juce::KeyPress::deleteKey)
            {
                driver.key (code);
                return Kind::edit;
            }

            // The same arrow a few times in a row, as a held key repeats.
            for (int n = 1 + pick (4); --n >= 0;)
                driver.key (code);

            return Kind::nudges;
        }

        Kind randomAction()
        {
            auto kind = Kind::edit;

            switch (pick (17))
            {
                case 0: case 1: case 2: case 3: case 4:
                    randomGesture();
                    break;

                case 5: case 6: case 7:
                    randomTableEdit();
                    break;

                case 8: case 9:
                    kind = randomKey();
                    break;

                case 10:
                    driver.clickButton (pick (2) == 0 ? EditorLayout::rotationResetButton : EditorLayout::ikDirButton);
                    break;

                case 11:
                    driver.clickButton (EditorLayout::ikModeButton);
                    break;

                case 12:
                    panel.importImageFile (freshPicture());
                    break;

                case 13:
                    if (pick (3) == 0)
                    {
                        panel.completeLoad (projects[pick (projects.size())]);
                        kind = Kind::load;
                    }
                    else
                        panel.filesDropped ({ freshPicture().getFullPathName(), freshPicture().getFullPathName() }, 10, 10);
                    break;

                case 14:
                    driver.key ('z', juce::ModifierKeys::ctrlModifier);
                    kind = Kind::undo;
                    break;

                case 15:
                    driver.key ('s', juce::ModifierKeys::ctrlModifier);
                    kind = Kind::save;
                    break;

                default:
                    driver.key ('y', juce::ModifierKeys::ctrlModifier);
                    kind = Kind::redo;
                    break;
            }

            // A paint between events, as the running editor has: in IK mode
            // it solves the chain again, and the table fills in action names.
            if (pick (4) == 0)
                render (panel);

            return kind;
        }

        /** After an action: the state is the one its step count names. An
            edit records one step or none; nudges may instead merge into the
            step before (or cancel it); undo and redo walk the states kept. */
        void check (Kind kind, int stepsBefore)
        {
            ASSERT_NO_FATAL_FAILURE (checkSteps (kind, stepsBefore));

            const auto steps = history.getNumUndoSteps();
            const auto outcome = panel.getDocument().getLastOutcome();

            if (kind == Kind::load || (kind == Kind::save && outcome.has_value() && ! outcome->wasRefused()))
                savedAt = steps;

            ASSERT_NO_FATAL_FAILURE (checkViews (steps));
        }

        void checkSteps (Kind kind, int stepsBefore)
        {
            const auto steps = history.getNumUndoSteps();
            const auto now = stateOf (panel);
            const auto isEdit = kind == Kind::edit || kind == Kind::nudges || kind == Kind::load;

            if (isEdit && (steps == stepsBefore + 1 || (kind == Kind::nudges && now != states[(size_t) steps])))
            {
                ASSERT_GE (steps, stepsBefore - 1);
                ASSERT_LE (steps, stepsBefore + 1);
                ASSERT_EQ (history.getNumRedoSteps(), 0);
                keepStates (steps);
                states.push_back (now);
                files.push_back (fileOf());
                return;
            }

            if (isEdit && steps < stepsBefore)
            {
                // Nudges back to where their step began: it went.
                ASSERT_EQ (kind, Kind::nudges);
                ASSERT_EQ (steps, stepsBefore - 1);
                keepStates (steps + 1);
            }

            if ((isEdit || kind == Kind::save) && steps == stepsBefore)
            {
                ASSERT_EQ (history.getNumRedoSteps() + steps + 1, (int) states.size()) << "an action that recorded nothing dropped the redo steps";
            }

            ASSERT_EQ (now, states[(size_t) steps]) << "with " << steps << " steps undoable";
        }

        /** After the panel's tick: the table shows what a fresh editor shows
            for the rig, the status line says "Unsaved changes" exactly when
            a state since the saved one held another file, and the recovery
            copy holds the rig whenever it is unsaved (or a write of it is
            under way), and is gone otherwise. */
        void checkViews (int steps)
        {
            panel.timerCallback();

            const auto tableArea = EditorLayout::partTable.toRectangle();
            const auto difference = firstDifference (panel.createComponentSnapshot (tableArea, false), freshTable (panel.getRig()));
            ASSERT_TRUE (difference.isEmpty()) << "the table shows another rig: " << difference << "\n" << stateOf (panel);

            const auto unsaved = expectedUnsaved (steps);
            auto& document = panel.getDocument();
            ASSERT_EQ (document.hasUnsavedChanges(), unsaved) << "with " << steps << " steps undoable, saved at " << savedAt;
            ASSERT_EQ (childOf<StatusLine> (panel).getContent().indicator.startsWith ("Unsaved changes"), unsaved);

            const auto& store = document.getRecoveryStore();
            store.waitUntilIdle();

            if (! unsaved)
            {
                ASSERT_FALSE (document.isRecoveryWorkPending());
                const auto copy = store.getOwnCopy();
                ASSERT_FALSE (copy != juce::File() && copy.getChildFile ("recovery.json").existsAsFile())
                    << "a recovery copy is kept of a saved rig";
                return;
            }

            const auto& rig = panel.getRig();
            const auto wanted = recoveryLines (document.projectText(), rig.getParts(), document.getProjectName(),
                                               document.getLastFolder(), rig.isIkModeOn(), rig.getIkDirection());

            const auto kept = [&store]
            {
                PictureSources sources;
                const auto copy = RecoveryStore::readCopy (store.getOwnCopy(), sources);
                return recoveryLines (copy.projectText, copy.parts, copy.projectName, copy.projectFolder, copy.ikModeOn, copy.ikDirection);
            };

            // A change the copy does not hold yet must be waiting to be written;
            // it is written at once, as the panel's keeper would.
            if (! document.isRecoveryWorkPending())
            {
                ASSERT_EQ (kept(), wanted) << "the recovery copy holds another rig, and no write of this one is due";
                return;
            }

            ASSERT_TRUE (document.isRecoveryWriteDue());
            document.writeRecoveryCopy();
            store.waitUntilIdle();
            ASSERT_EQ (kept(), wanted);
        }
    };
}

TEST (UndoProperty, UndoingEveryEditGivesTheStartByteForByteAndRedoingGivesTheEnd)
{
    const kmtest::LogCapture quiet;

    for (unsigned seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        RandomSession session (seed);
        session.setUp();

        ASSERT_NO_FATAL_FAILURE (session.checkViews (0));

        for (int action = 0; action < 60; ++action)
        {
            const auto steps = session.history.getNumUndoSteps();
            const auto kind = session.randomAction();
            ASSERT_NO_FATAL_FAILURE (session.check (kind, steps));
        }

        // The solver owns the pose in IK mode; switching it off is the last edit.
        if (session.panel.getRig().isIkModeOn())
        {
            const auto steps = session.history.getNumUndoSteps();
            session.driver.clickButton (EditorLayout::ikModeButton);
            ASSERT_NO_FATAL_FAILURE (session.check (RandomSession::Kind::edit, steps));
        }

        while (session.history.canRedo())
            session.panel.redo();

        const auto end = stateOf (session.panel);
        EXPECT_EQ (end, session.states.back());

        while (session.panel.undo())
        {
            ASSERT_EQ (stateOf (session.panel), session.states[(size_t) session.history.getNumUndoSteps()]);
            ASSERT_NO_FATAL_FAILURE (session.checkViews (session.history.getNumUndoSteps()));
        }

        EXPECT_EQ (stateOf (session.panel), session.states.front());

        while (session.panel.redo()) {}
        EXPECT_EQ (stateOf (session.panel), end);
    }
}

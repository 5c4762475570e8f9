/*
 * Drives an editor panel with simulated clicks, drags, keys and direct calls, and judges its undo
 * history by comparing state snapshots. A table pairs a set-up with one user action, and one loop
 * demands that the action adds a single step, which one undo takes back and one redo restores. The
 * later tests cover what the table leaves out: actions that add no step, undo during a press,
 * several steps in a row, a dropped redo branch and project loads. Snapshots are taken after the
 * set-up, so its own steps do not blur the result.
 */
#include "UndoFixtures.h"

#include "support/LogCapture.h"

#include <functional>

using namespace undotest;
using Cells = PartTableCells;

namespace
{
    constexpr int none = wstest::none, ctrl = wstest::ctrl, shift = wstest::shift, alt = wstest::alt;

    // Rows of the scene.
    constexpr int torsoRow = 1, armRow = 2, handRow = 3, hatRow = 4;

    // Canvas points inside each part, and one where nothing is.
    const juce::Point<float> torsoAt { 120.0f, 120.0f }, armAt { 160.0f, 110.0f }, hatAt { 55.0f, 55.0f },
                             nothingAt { 250.0f, 250.0f };

    /** bg (a small corner), torso, arm under torso, hand under arm, a loose hat. */
    void addScene (MainComponent& panel)
    {
        // The order of this list fixes the row constants above: bg is row 0, torso 1, and so on to
        // hat at 4. The squares do not overlap, so a canvas point hits one part at most; armAt
        // (160, 110) is the middle of the 20-pixel square at (150, 100). A part that moves needs
        // its point moved too.
        addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 20),
                           squarePart ("torso", {}, 100.0f, 100.0f, 40),
                           squarePart ("arm", "torso", 150.0f, 100.0f, 20),
                           squarePart ("hand", "arm", 180.0f, 105.0f, 10),
                           squarePart ("hat", {}, 50.0f, 50.0f, 10) });
        // These edits go straight to the rig and leave no undo step; a later test relies on the
        // history still counting 0 steps after addScene.
        panel.getRig().editPart (armRow, [&] (RigPart& edited) { edited.targetX = 10.0f; });
        panel.getRig().editPart (armRow, [&] (RigPart& edited) { edited.targetY = 30.0f; });
    }

    /** A project of two parts with their pictures in a folder of its own. */
    juce::File writeProject (const juce::File& folder, const juce::String& name, std::initializer_list<RigPart> parts)
    {
        // The folder has to exist before anything is written into it. Pictures are named after
        // their parts, so two parts of one name would share a file.
        folder.createDirectory();
        juce::Array<RigPart> list;

        for (const auto& part : parts)
        {
            list.add (part);
            writePng (folder.getChildFile (part.name + ".png"), 8, 8);
        }

        const auto file = folder.getChildFile (name + ".kmx");
        file.replaceWithText (ProjectFile::buildProjectJson (list));
        return file;
    }

    // One row of the table. setUp runs before the first snapshot, so its steps are not judged; act
    // has to change the state and add exactly one step.
    struct StepCase
    {
        const char* what;
        std::function<void (PanelDriver&, const kmtest::ScratchFolder&)> setUp;
        std::function<void (PanelDriver&, const kmtest::ScratchFolder&)> act;
        // True where act ends with IK mode on, in which undo is refused; the loop then turns the
        // mode off before it tests the step.
        bool leavesIkModeOn = false;
    };

    using Folder = const kmtest::ScratchFolder&;

    void nothing (PanelDriver&, Folder) {}
    void pickArm (PanelDriver& d, Folder) { d.clickCell (armRow, Cells::name); }
    void pickArmInIkMode (PanelDriver& d, Folder f) { pickArm (d, f); d.clickButton (EditorLayout::ikModeButton); }
    // Adds a finished pull, so the row that turns IK mode off begins from a pose the solver has
    // changed. The press at (200, 200) lies outside the scene's squares, so it does not depend on
    // hitting a part.
    void pullInIkMode (PanelDriver& d, Folder f) { pickArmInIkMode (d, f); d.gesture ({ 200.0f, 200.0f }, { { 215.0f, 185.0f } }); }

    // clang-format off
    const StepCase stepCases[] =
    {
        { "canvas: drag moves with descendants", nothing, [] (PanelDriver& d, Folder) { d.gesture (torsoAt, { { 130.0f, 125.0f }, { 135.0f, 131.0f } }); } },
        { "canvas: Ctrl-drag rotates",           nothing, [] (PanelDriver& d, Folder) { d.gesture ({ 130.0f, 120.0f }, { { 125.0f, 128.0f }, { 120.0f, 130.0f } }, ctrl); } },
        { "canvas: Shift-drag moves the pivot",  nothing, [] (PanelDriver& d, Folder) { d.gesture (torsoAt, { { 125.0f, 110.0f } }, shift); } },
        { "canvas: Ctrl+Shift-drag, target",     nothing, [] (PanelDriver& d, Folder) { d.gesture (torsoAt, { { 120.0f, 160.0f } }, ctrl | shift); } },
        { "canvas: Alt-drag links",              nothing, [] (PanelDriver& d, Folder) { d.gesture (hatAt, { torsoAt }, alt); } },
        { "canvas: Alt-release on nothing",      nothing, [] (PanelDriver& d, Folder) { d.gesture (armAt, { nothingAt }, alt); } },
        { "canvas: right-click deletes",         nothing, [] (PanelDriver& d, Folder) { d.click (armAt, none, wstest::Button::right); } },
        { "canvas: a click selects, to front",   nothing, [] (PanelDriver& d, Folder) { d.click (torsoAt); } },
        { "canvas: a click on nothing",          pickArm, [] (PanelDriver& d, Folder) { d.click (nothingAt); } },
        { "arrow key",                           pickArm, [] (PanelDriver& d, Folder) { d.key (juce::KeyPress::leftKey); } },
        { "one arrow key pressed three times",   pickArm, [] (PanelDriver& d, Folder) { for (int i = 0; i < 3; ++i) d.key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier); } },
        { "Delete key",                          pickArm, [] (PanelDriver& d, Folder) { d.key (juce::KeyPress::deleteKey); } },
        { "Backspace key",                       pickArm, [] (PanelDriver& d, Folder) { d.key (juce::KeyPress::backspaceKey); } },
        { "table: Lock",                         nothing, [] (PanelDriver& d, Folder) { d.clickCell (hatRow, Cells::lock); } },
        { "table: Visible",                      nothing, [] (PanelDriver& d, Folder) { d.clickCell (torsoRow, Cells::visible); } },
        { "table: ikAbs)",                       nothing, [] (PanelDriver& d, Folder) { d.clickCell (handRow, Cells::ikAbs); } },
        { "table: a name picks the part",        nothing, [] (PanelDriver& d, Folder) { d.clickCell (handRow, Cells::name); } },
        { "table: Action",                       nothing, [] (PanelDriver& d, Folder) { d.chooseAction (armRow, Cells::action, 3); } },
        { "table: Act2",                         nothing, [] (PanelDriver& d, Folder) { d.chooseAction (armRow, Cells::action2, 2); } },
        { "table: RESET!!",
          [] (PanelDriver& d, Folder) { d.chooseAction (armRow, Cells::action, 5); },
          [] (PanelDriver& d, Folder) { d.chooseAction (armRow, Cells::action, 100); } },
        { "table: a number typed",               nothing, [] (PanelDriver& d, Folder) { d.typeParameter (armRow, Cells::aRot, "12.5"); } },
        { "Rotation Reset",
          [] (PanelDriver& d, Folder) { d.panel.getRig().editPart (torsoRow, [&] (RigPart& edited) { edited.rot = 0.5f; }); d.clickCell (torsoRow, Cells::name); },
          [] (PanelDriver& d, Folder) { d.clickButton (EditorLayout::rotationResetButton); } },
        { "Toggle IK Mode on",                   pickArm,         [] (PanelDriver& d, Folder) { d.clickButton (EditorLayout::ikModeButton); }, true },
        { "IK pull",                             pickArmInIkMode, [] (PanelDriver& d, Folder) { d.gesture ({ 200.0f, 200.0f }, { { 205.0f, 150.0f }, { 90.0f, 180.0f } }); }, true },
        { "Toggle IK Mode off",                  pullInIkMode,    [] (PanelDriver& d, Folder) { d.clickButton (EditorLayout::ikModeButton); } },
        { "Toggle IK Dir",                       pickArm,         [] (PanelDriver& d, Folder) { d.clickButton (EditorLayout::ikDirButton); } },
        { "Ctrl+J: the pivot at the joint",      pickArm,         [] (PanelDriver& d, Folder) { d.key ('j', juce::ModifierKeys::ctrlModifier); } },
        { "Ctrl+Shift+J: every pivot at 0, 0",
          [] (PanelDriver& d, Folder)
          {
              for (auto row : { armRow, handRow })
                  d.panel.getRig().editPart (row, [] (RigPart& p) { p.pivotX = p.pivotY = 0.0f; });
          },
          [] (PanelDriver& d, Folder) { d.key ('J', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); } },
        { "import: the first is the background",
          [] (PanelDriver& d, Folder) { d.panel.getRig().clear(); },
          [] (PanelDriver& d, Folder f) { d.panel.importImageFile (writePng (f.file ("sky.png"))); } },
        { "import: a later picture",
          [] (PanelDriver& d, Folder f) { d.panel.importImageFile (writePng (f.file ("first.png"))); },
          [] (PanelDriver& d, Folder f) { d.panel.importImageFile (writePng (f.file ("second.png"), 6, 3)); } },
        { "load a project from another folder",  nothing, [] (PanelDriver& d, Folder f)
          { d.panel.completeLoad (writeProject (f.file ("hero"), "Hero", { makePart ("body"), makePart ("head", "body", 4.0f, 5.0f) })); } },
        { "load an empty project",               nothing, [] (PanelDriver& d, Folder f)
          { d.panel.completeLoad (writeProject (f.file ("empty"), "Empty", {})); } },
        { "drop two pictures",                   nothing, [] (PanelDriver& d, Folder f)
          { d.panel.filesDropped ({ writePng (f.file ("a.png")).getFullPathName(), writePng (f.file ("b.png")).getFullPathName() }, 100, 100); } },
    };
    // clang-format on
}

// The step count and the snapshots check different things: the count shows that the action was not
// split into several steps, the snapshots that its one step holds the whole change.
TEST (UndoSteps, EachKindOfStepIsUndoneAndRedoneOnce)
{
    for (const auto& c : stepCases)
    {
        SCOPED_TRACE (c.what);
        const kmtest::LogCapture quiet;
        const kmtest::ScratchFolder folder;
        MainComponent panel (settingsFileStore());
        PanelDriver driver { panel };
        auto& history = panel.getHistory();
        addScene (panel);
        c.setUp (driver, folder);

        // Taken after setUp, so one undo must stop here and not run on into the set-up. For the
        // row that turns IK mode off, the set-up has made three steps (pick, mode on, pull), and
        // act has to raise the count from 3 to 4.
        const auto before = stateOf (panel);
        const auto steps = history.getNumUndoSteps();
        c.act (driver, folder);
        const auto after = stateOf (panel);
        // Without this, a row whose action did nothing would pass the state comparisons, as before
        // and after would be equal. An ASSERT leaves the whole test, so the rows after a failing
        // one do not run.
        ASSERT_NE (after, before);
        ASSERT_EQ (history.getNumUndoSteps(), steps + 1) << "one step";

        if (c.leavesIkModeOn)
        {
            // The solver owns the pose until IK mode goes off, which is a step of its own.
            EXPECT_FALSE (panel.undo());
            EXPECT_EQ (stateOf (panel), after);
            // Leaving the mode adds a second step, and the undo after it takes back just that one.
            // The checks below then start from the same state as for the other rows.
            driver.clickButton (EditorLayout::ikModeButton);
            ASSERT_TRUE (panel.undo());
        }

        EXPECT_EQ (stateOf (panel), after);
        ASSERT_TRUE (panel.undo());
        EXPECT_EQ (stateOf (panel), before);
        ASSERT_TRUE (panel.redo());
        EXPECT_EQ (stateOf (panel), after);
    }
}

TEST (UndoSteps, SettingsOfTheViewAreNoStepsAndNeitherAreSavesOrARefusedImport)
{
    const kmtest::LogCapture quiet;
    const kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    const auto revision = panel.getHistory().getRevision();

    driver.clickButton (EditorLayout::linkVisibleButton);
    panel.saveProject();
    panel.writeExportFile (folder.file ("out.json"), panel.getDocument().exportText());
    // This file was never written, and the next path is a folder, not a picture; both imports have
    // to be refused without a step.
    panel.importImageFile (folder.file ("missing.png"));
    panel.importImageFile (folder.get());
    // The same click is a step once a part is picked, as the table row that starts with pickArm
    // shows.
    driver.click (nothingAt);   // nothing was marked

    EXPECT_EQ (panel.getHistory().getNumUndoSteps(), 0);
    EXPECT_EQ (panel.getHistory().getRevision(), revision);
}

TEST (UndoSteps, AnUndoDuringAPressWaitsForTheRelease)
{
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    // Picks the hat first, so the state to return to has another part picked than the torso press
    // gives: the undo has to take back that change along with the move.
    driver.click (hatAt);
    const auto afterClick = stateOf (panel);

    driver.press (torsoAt);
    wstest::drag (driver.canvas, { 140.0f, 140.0f });
    const auto midDrag = stateOf (panel);
    EXPECT_FALSE (panel.undo());
    EXPECT_FALSE (panel.redo());
    EXPECT_EQ (stateOf (panel), midDrag);

    // Released at the last drag point, so the release itself adds no movement.
    wstest::release (driver.canvas, { 140.0f, 140.0f });
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), afterClick);
}

TEST (UndoSteps, UndoingAPullKeepsTheChainWhereItWasAtEveryStep)
{
    // Two pulls, then IK off: each undo gives the pose the panel showed then.
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    // The {} builds a temporary ScratchFolder that lasts for this call; the helper passes it on
    // but reads nothing from it. The snapshot comes after, so the pick and the mode change lie
    // below the three steps undone at the end.
    pickArmInIkMode (driver, {});
    const auto atStart = stateOf (panel);
    driver.gesture ({ 200.0f, 200.0f }, { { 205.0f, 150.0f } });
    const auto afterFirst = stateOf (panel);
    driver.gesture ({ 200.0f, 200.0f }, { { 90.0f, 180.0f } });
    const auto afterSecond = stateOf (panel);

    // A paint solves the chain again, and finds it solved.
    render (panel);
    EXPECT_EQ (stateOf (panel), afterSecond);

    // Undo is refused while IK mode is on, so the mode goes off first. That click is the newest
    // step: the first undo takes it back and must still show the second pull's pose, and the next
    // two go back over the pulls.
    driver.clickButton (EditorLayout::ikModeButton);
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), afterSecond);
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), afterFirst);
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), atStart);
}

//==============================================================================
TEST (UndoBadInput, NothingToUndoOrRedoChangesNothing)
{
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    const auto start = stateOf (panel);

    EXPECT_FALSE (panel.undo());
    EXPECT_FALSE (panel.redo());
    driver.key ('z', juce::ModifierKeys::ctrlModifier);
    driver.key ('y', juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (stateOf (panel), start);
}

TEST (UndoBadInput, ANewEditAfterAnUndoDropsTheRedoSteps)
{
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    const auto start = stateOf (panel);

    // Lock is kept, visible is undone and ikAbs takes its place, so the history ends with two
    // steps: two undos reach the start and a third is refused.
    driver.clickCell (hatRow, Cells::lock);
    driver.clickCell (torsoRow, Cells::visible);
    ASSERT_TRUE (panel.undo());
    driver.clickCell (handRow, Cells::ikAbs);
    const auto branch = stateOf (panel);

    // The undone step must be gone for good; if it were still there, redo would hide the torso
    // again on top of the new edit.
    EXPECT_FALSE (panel.redo());
    EXPECT_EQ (stateOf (panel), branch);
    EXPECT_TRUE (panel.getRig()[torsoRow].visible);

    ASSERT_TRUE (panel.undo());
    ASSERT_TRUE (panel.undo());
    EXPECT_FALSE (panel.undo());
    EXPECT_EQ (stateOf (panel), start);
}

TEST (UndoBadInput, UndoAfterALoadOfAnEmptyProjectBringsTheRigBackWhole)
{
    const kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    PanelDriver driver { panel };
    addScene (panel);
    driver.click (torsoAt);   // torso current and on top
    const auto before = stateOf (panel);
    // The click moved the torso to the front, which is the end of the rig. Its pixel data is kept
    // to compare identity: after the undo the part must use the same picture data, not an equal
    // copy.
    const auto torsoPixels = panel.getRig()[panel.getRig().size() - 1].image.getPixelData();

    const auto empty = folder.file ("Nothing.kmx");
    empty.replaceWithText ("{\"bones\": []}");
    panel.completeLoad (empty);
    ASSERT_TRUE (panel.getRig().isEmpty());
    EXPECT_FALSE (panel.getHistory().hasUnsavedChanges());   // the rig is what the file holds
    EXPECT_FALSE (panel.getHistory().canRedo());

    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
    EXPECT_EQ (panel.getDocument().getProjectName(), "MyCharacter");
    EXPECT_EQ (panel.getRig().getCurrentPart()->name, "torso");
    EXPECT_EQ (panel.getRig().getCurrentPart()->image.getPixelData(), torsoPixels);
    // The restored rig is not what the loaded file holds, so there are unsaved changes again.
    EXPECT_TRUE (panel.getHistory().hasUnsavedChanges());

    // The rig that came back is edited like any other.
    driver.gesture (torsoAt, { { 125.0f, 125.0f } });
    // The torso starts at x 100 and the drag goes from 120 to 125, so x must be 105.
    EXPECT_EQ (panel.getRig()[panel.getRig().size() - 1].x, 105.0f);
}

// The save target has to follow the history: a load changes it, while an import leaves it alone.
TEST (UndoSteps, UndoingALoadSendsSaveBackWhereItWroteBefore)
{
    const kmtest::ScratchFolder folder;
    for (auto name : { "proj", "art", "docs" })
        folder.file (name).createDirectory();

    // The lambda names docs as the starting folder. It captures folder by reference, so folder has
    // to be declared before the panel and outlive it.
    MainComponent panel (LastFolderStore { [&] { return folder.file ("docs").getFullPathName(); }, {} });
    const auto rigFile = folder.file ("proj").getChildFile ("Rig.kmx");
    rigFile.replaceWithText (ProjectFile::buildProjectJson ({ makePart ("body") }));

    panel.completeLoad (rigFile);
    panel.importImageFile (writePng (folder.file ("art").getChildFile ("hat.png")));
    EXPECT_EQ (panel.getDocument().getSaveTarget(), rigFile);

    ASSERT_TRUE (panel.undo());   // the import
    EXPECT_EQ (panel.getDocument().getSaveTarget(), rigFile);
    ASSERT_TRUE (panel.undo());   // the load: a new project again, saved into the folder it started in
    EXPECT_EQ (panel.getDocument().getSaveTarget(), folder.file ("docs").getChildFile ("MyCharacter.kmx"));
    // One redo brings back the load but not the import, which is enough to restore the target.
    ASSERT_TRUE (panel.redo());
    EXPECT_EQ (panel.getDocument().getSaveTarget(), rigFile);
}

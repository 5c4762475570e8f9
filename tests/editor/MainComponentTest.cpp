/*
 * Builds a MainComponent and checks it from outside: the place, text and order of its children,
 * what a paint draws and refreshes, what the buttons do to the rig and to their own captions, and
 * which keys it takes. childCases holds the expected layout, and its row numbers serve as child
 * indices, so the order of the rows matters. Button tests call the onClick handlers directly, key
 * tests call keyPressed, and both then read the result from the rig. The tests make their own
 * panels, so no rig carries over from one test to the next.
 */
#include "EditorFixtures.h"

using namespace edtest;

namespace
{
    struct ChildCase
    {
        const char* what;
        juce::Rectangle<int> bounds;
        // A null text makes the layout test skip the button checks for that child, which goes for
        // the status line and the toggle too.
        const char* text; // nullptr for the canvas and the table
    };

    // In adding order; the numbers are the layout's as the user sees it, written out.
    // clang-format off
    const ChildCase childCases[] =
    {
        { "workspace",           { 10, 10, 600, 600 },   nullptr },
        { "loadImageButton",     { 20, 620, 120, 30 },   "Load BackGround Image..." },
        { "rotationResetButton", { 150, 620, 120, 30 },  "Rotation Reset" },
        { "linkVisibleButton",   { 280, 620, 120, 30 },  "linkVisible: On" },
        { "loadButton",          { 20, 660, 120, 30 },   "Load..." },
        { "saveAsButton",        { 150, 660, 120, 30 },  "SaveAs..." },
        { "saveButton",          { 280, 660, 120, 30 },  "Save" },
        { "exportButton",        { 150, 700, 120, 30 },  "Export JSON..." },
        { "ikModeButton",        { 20, 740, 120, 30 },   "Toggle IK Mode" },
        { "ikDirButton",         { 150, 740, 120, 30 },  "Toggle IK Dir" },
        { "partTable",           { 620, 10, 1060, 600 }, nullptr },
        { "dragonBonesButton",   { 280, 700, 120, 30 },  "Export DragonBones..." },
        { "statusLine",          { 20, 780, 1660, 30 },  nullptr },
        { "keepOrderToggle",     { 20, 700, 120, 30 },   nullptr },   // a toggle, not a text button
    };
    // clang-format on

    void click (juce::Button& button)
    {
        // Calling an empty std::function would throw, so a missing handler is reported first. The
        // ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
    }

    void expectColours (const juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        // These are the colours of a button that is not toggled on. The captions tell the state in
        // words, the swapped black and white tell it by colour.
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), background);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), text);
    }

    /** torso (root, background row) at index 0, arm under torso at index 1. */
    void addArmUnderTorso (MainComponent& panel)
    {
        auto torso = makePart ("torso", {}, 50.0f, 40.0f);
        torso.pivotX = 10.0f;
        torso.pivotY = 10.0f;
        // Both rotations differ from 0, so a test can see which of them a reset or a restored rest
        // pose has cleared.
        torso.rot = 0.7f;
        auto arm = makePart ("arm", "torso", 60.0f, 80.0f);
        // Position plus pivot gives (65, 80) for the arm and (60, 50) for the torso. The two
        // pivots must lie apart, or the chain would have no length when IK mode is turned on.
        arm.pivotX = 5.0f;
        arm.rot = -0.3f;
        // Unlike the rig's starting direction of 1, so it shows whether a direction came from the
        // part or from the panel.
        arm.IKDir = 0;
        addParts (panel, {torso, arm});
    }
} // namespace

TEST (MainComponentLayout, ChildrenSitAtTheirBoundsWithTheirTextsInAddingOrder)
{
    MainComponent panel (settingsFileStore());
    EXPECT_EQ (panel.getWidth(), 1700);
    EXPECT_EQ (panel.getHeight(), 950);
    // Guards the indexing below and also catches a child that was added to the panel without a row
    // in childCases.
    ASSERT_EQ (panel.getNumChildComponents(), (int) std::size (childCases));

    // Indices 0, 10 and 12 are the rows of these three in childCases and have to move with them.
    EXPECT_NE (dynamic_cast<RiggingWorkspace*> (panel.getChildComponent (0)), nullptr);
    EXPECT_NE (dynamic_cast<PartTable*> (panel.getChildComponent (10)), nullptr);
    EXPECT_NE (dynamic_cast<StatusLine*> (panel.getChildComponent (12)), nullptr);

    for (int i = 0; i < (int) std::size (childCases); ++i)
    {
        const auto& c = childCases[i];
        SCOPED_TRACE (c.what);
        auto* child = panel.getChildComponent (i);
        EXPECT_EQ (child->getBounds(), c.bounds);
        EXPECT_TRUE (child->isVisible());

        if (c.text != nullptr)
        {
            auto* button = dynamic_cast<juce::TextButton*> (child);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), juce::String (c.text));
            EXPECT_TRUE (button->onClick != nullptr);
        }
    }
}

TEST (MainComponentLayout, StartsWithItsSettingsAndTimer)
{
    MainComponent panel (settingsFileStore());
    EXPECT_TRUE (panel.getDocument().isBackgroundPending());
    EXPECT_FALSE (panel.getRig().isIkModeOn());
    EXPECT_EQ (panel.getRig().getIkDirection(), 1); // counter-clockwise although the button says nothing yet
    EXPECT_EQ (panel.getDocument().getProjectName(), "MyCharacter");

    // No file dialog may be open just because the panel was built.
    for (const auto* title : { "Select background image to load...", "Select load data...", "Select save data...",
                               "Select export location..." })
        EXPECT_EQ (findDialog (title), nullptr);
    EXPECT_TRUE (panel.isTimerRunning());
    // In milliseconds, so about 15 ticks a second.
    EXPECT_EQ (panel.getTimerInterval(), 66);
}

TEST (MainComponentLayout, KeyboardFocusStaysWithThePanel)
{
    MainComponent panel (settingsFileStore());
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    // JUCE offers a key to the focused component first and then to its parents. A table or canvas
    // holding the focus could use up the arrow keys before the panel's nudge sees them.
    EXPECT_FALSE (childOf<PartTable> (panel).getWantsKeyboardFocus());
    EXPECT_FALSE (childOf<PartTable> (panel).getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (childOf<RiggingWorkspace> (panel).getWantsKeyboardFocus());
}

TEST (MainComponentLayout, ResizingKeepsTheChildrenWhereTheyAre)
{
    MainComponent panel (settingsFileStore());
    // Far smaller than the starting 1700 by 950, so several children now lie outside the panel,
    // and still none may be moved or shrunk.
    panel.setSize (800, 500);

    for (int i = 0; i < (int) std::size (childCases); ++i)
    {
        SCOPED_TRACE (childCases[i].what);
        EXPECT_EQ (panel.getChildComponent (i)->getBounds(), childCases[i].bounds);
    }
}

TEST (MainComponentLayout, TableHasTheTwentyFourColumnsWithDefaultProperties)
{
    MainComponent panel (settingsFileStore());
    auto& table = childOf<PartTable> (panel);
    auto& header = table.getHeader();
    // With false the hidden columns are counted too, so a column that was switched off by default
    // is caught by the visibility check below and not by a wrong count.
    ASSERT_EQ (header.getNumColumns (false), 24);
    EXPECT_NE (table.getModel(), nullptr); // the table is its own model

    for (int i = 0; i < 24; ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, false);
        // Column ids run from 1 to 24 while indices run from 0 to 23. Id 0 is not usable in a JUCE
        // table header.
        EXPECT_EQ (id, i + 1);
        EXPECT_TRUE (header.isColumnVisible (id));
    }

    EXPECT_EQ (header.getColumnName (4), "Name");
    EXPECT_EQ (header.getColumnWidth (17), 150);
    // Wider than the table's own 1060, so the columns do not all fit in view at once.
    EXPECT_EQ (header.getTotalWidth(), 1660);
}

TEST (MainComponentLayout, LastFolderComesFromTheSettingsFileOrDocuments)
{
    kmtest::ScratchFolder folder;
    // Written before the panel is built, because the check reads the folder right after
    // construction.
    AppSettings::writeLastFolder (folder.get());
    {
        MainComponent panel (settingsFileStore());
        EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());
    }

    // With the settings file gone there is no folder to read, and the panel falls back to the
    // user's documents.
    AppSettings::location().deleteFile();
    {
        MainComponent panel (settingsFileStore());
        EXPECT_EQ (panel.getDocument().getLastFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    }
}

//==============================================================================
TEST (MainComponentPaint, MouseReadoutIsInCanvasUnitsTruncatedTowardZero)
{
    struct Case
    {
        int x, y;
        const char* text;
    };

    // Two pixels make one canvas unit: 599 / 2 = 299.5 reads 299. Negative values show the
    // direction of the cut: -3 / 2 = -1.5 reads -1, where rounding down would give -2, and -1 / 2
    // reads 0 without a minus sign.
    const Case cases[] =
        {
            {0, 0, "X: 0 Y: 0"},
            {599, 599, "X: 299 Y: 299"},
            {601, 1201, "X: 300 Y: 600"},
            {-3, -1, "X: -1 Y: 0"},
            {-4, 7, "X: -2 Y: 3"},
        };

    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::mouseReadout ({c.x, c.y}), juce::String (c.text));
}

TEST (MainComponentPaint, MouseReadoutThroughAZoomedViewIsInCanvasUnitsWithTheZoomBesideIt)
{
    CanvasView view;
    view.zoomAbout ({}, 3);                  // four pixels per unit
    // Puts the canvas origin at pixel (-400, -402). Pixel (3, 5) is then (403 / 4, 407 / 4) =
    // (100.75, 101.75) and reads 100, 101.
    view.panBy ({ -400.0f, -402.0f });

    struct Case { int x, y; const char* text; };

    const Case cases[] =
        {
            {0, 0, "X: 100 Y: 100"},
            {3, 5, "X: 100 Y: 101"},
            {-401, -403, "X: 0 Y: 0"},           // a quarter unit left of and above the origin: toward zero
            {-404, -406, "X: -1 Y: -1"},
        };

    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::mouseReadout ({c.x, c.y}, view), juce::String (c.text)) << c.x << ", " << c.y;

    // The percentage is that of pixels per canvas unit, so four pixels give 400%. A view left at
    // its default has no zoom text.
    EXPECT_EQ (MainComponent::zoomReadout (view), "400%");
    EXPECT_EQ (MainComponent::zoomReadout ({}), "");
}

TEST (MainComponentPaint, HelpLinesAreWhiteTextAtTheBottomEdge)
{
    MainComponent panel (settingsFileStore());

    // Counts pixels that are exactly white; the blended edges of the letters do not count. Bottom
    // and right are exclusive, so neighbouring bands share no pixel.
    auto whiteInRows = [] (const juce::Image& image, int top, int bottom, int left, int right)
    {
        int count = 0;

        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (image.getPixelAt (x, y) == white)
                    ++count;

        return count;
    };

    auto image = render (panel);
    const auto background = panel.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    EXPECT_EQ (image.getPixelAt (1690, 900), background);
    // The lower limits only tell text from no text, as the exact count depends on the font.
    EXPECT_GT (whiteInRows (image, 890, 910, 10, 1690), 50); // first help line
    EXPECT_GT (whiteInRows (image, 910, 930, 10, 1690), 50); // second help line
    EXPECT_GT (whiteInRows (image, 930, 950, 10, 110), 10);  // read-out
    // Starts two pixels past the read-out's right edge at x = 110, and must be empty up to the
    // margin.
    EXPECT_EQ (whiteInRows (image, 930, 950, 112, 1690), 0); // the read-out keeps to its box
    // This band takes in the status line, which spans y = 780 to 810 and must show no white on a
    // fresh panel.
    EXPECT_EQ (whiteInRows (image, 780, 885, 10, 1690), 0);

    // The texts follow the bottom edge when the window is resized.
    panel.setSize (1700, 1050);
    // The earlier image is a finished picture and does not follow the resize, so the panel is
    // rendered again. With 100 pixels more height the first help line moves from y = 890 to 990,
    // and its old place must be blank.
    image = render (panel);
    EXPECT_EQ (whiteInRows (image, 890, 950, 10, 1690), 0);
    EXPECT_GT (whiteInRows (image, 990, 1010, 10, 1690), 50);
}

TEST (MainComponentPaint, PaintingRefreshesTheTable)
{
    MainComponent panel (settingsFileStore());
    auto part = makePart ("hat");
    // Only the number is set here; the action's text is read after the paint, where 8 has become
    // "BeatHit".
    part.actionId = 8;
    addParts (panel, {makePart ("bg"), part});

    render (panel);

    auto& table = childOf<PartTable> (panel);
    EXPECT_EQ (table.getModel()->getNumRows(), 2);
    EXPECT_EQ (panel.getRig()[1].action, "BeatHit");
    // getCellComponent takes the column id first and then the row, so these look at the second
    // part. Columns 17 and 18 hold real components, while column 4 has neither a combo box nor a
    // label.
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (table.getCellComponent (17, 1)), nullptr);
    EXPECT_NE (dynamic_cast<juce::Label*> (table.getCellComponent (18, 1)), nullptr);
    EXPECT_EQ (dynamic_cast<juce::Label*> (table.getCellComponent (4, 1)), nullptr);
    EXPECT_EQ (dynamic_cast<juce::ComboBox*> (table.getCellComponent (4, 1)), nullptr);
}

//==============================================================================
TEST (MainComponentButtons, LinkVisibleFlipsTheCanvasSettingAndCaption)
{
    MainComponent panel (settingsFileStore());
    auto& linkVisibleButton = button (panel, EditorLayout::linkVisibleButton);
    auto& canvas = childOf<RiggingWorkspace> (panel);
    click (linkVisibleButton);
    EXPECT_FALSE (canvas.isLinkVisible());
    EXPECT_EQ (linkVisibleButton.getButtonText(), "linkVisible: Off");
    click (linkVisibleButton);
    EXPECT_TRUE (canvas.isLinkVisible());
    EXPECT_EQ (linkVisibleButton.getButtonText(), "linkVisible: On");
}

TEST (MainComponentButtons, RotationResetZeroesOnlyTheCurrentPart)
{
    MainComponent panel (settingsFileStore());
    addArmUnderTorso (panel);
    auto& rig = panel.getRig();

    click (button (panel, EditorLayout::rotationResetButton)); // no current part: nothing
    EXPECT_FLOAT_EQ (rig[0].rot, 0.7f);
    EXPECT_FLOAT_EQ (rig[1].rot, -0.3f);

    rig.setCurrentPart (0);
    click (button (panel, EditorLayout::rotationResetButton));
    // Exactly 0, since the reset assigns the value and does not turn the part back step by step.
    EXPECT_EQ (rig[0].rot, 0.0f);
    EXPECT_FLOAT_EQ (rig[1].rot, -0.3f); // the child is not turned back
    // The reset leaves the position alone.
    EXPECT_EQ (rig[0].x, 50.0f);
}

TEST (MainComponentButtons, IkDirectionTogglesWithItsOwnSpelling)
{
    MainComponent panel (settingsFileStore());
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Toggle IK Dir");

    click (button (panel, EditorLayout::ikDirButton));
    // The direction starts at 1 although the caption does not say so, hence the first click gives
    // 0.
    EXPECT_EQ (panel.getRig().getIkDirection(), 0);
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:Clockwise");
    expectColours (button (panel, EditorLayout::ikDirButton), white, black);

    click (button (panel, EditorLayout::ikDirButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 1);
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:CounterClockWise");
    expectColours (button (panel, EditorLayout::ikDirButton), black, white);

    panel.getRig().setIkDirection (5); // any other value counts as counter-clockwise and flips to 0
    click (button (panel, EditorLayout::ikDirButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 0);
}

TEST (MainComponentButtons, IkDirectionIsStoredOnlyInAPartWithAParent)
{
    MainComponent panel (settingsFileStore());
    addArmUnderTorso (panel);
    auto& rig = panel.getRig();

    rig.setCurrentPart (0); // torso has no parent
    click (button (panel, EditorLayout::ikDirButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 0);
    // The panel's direction has changed, but a part without a parent keeps its own IKDir, here the
    // starting value 1.
    EXPECT_EQ (rig[0].IKDir, 1);

    rig.setCurrentPart (1); // arm hangs from torso
    click (button (panel, EditorLayout::ikDirButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 1);
    // The arm began with IKDir 0, so the 1 can only have come from the click. The second click
    // stores 0 again, which shows that both directions reach the part.
    EXPECT_EQ (rig[1].IKDir, 1);
    click (button (panel, EditorLayout::ikDirButton));
    EXPECT_EQ (rig[1].IKDir, 0);
}

TEST (MainComponentButtons, IkModeWithoutAPartFlipsAndRelabels)
{
    MainComponent panel (settingsFileStore());

    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_TRUE (panel.getRig().isIkModeOn());
    EXPECT_EQ (button (panel, EditorLayout::ikModeButton).getButtonText(), "IK Mode: ON");
    expectColours (button (panel, EditorLayout::ikModeButton), white, black);
    // The direction button's own click writes "CounterClockWise", the mode button writes
    // "CounterClockwise". The comparisons are exact, so unifying the spelling means changing both
    // sets of checks.
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:CounterClockwise"); // lower-case w here
    expectColours (button (panel, EditorLayout::ikDirButton), black, white);

    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_FALSE (panel.getRig().isIkModeOn());
    EXPECT_EQ (button (panel, EditorLayout::ikModeButton).getButtonText(), "IK Mode: OFF");
    expectColours (button (panel, EditorLayout::ikModeButton), black, white);

    // Set directly on the rig while IK mode is off. Turning the mode on has to bring the direction
    // button's caption and colours in line with it.
    panel.getRig().setIkDirection (0);
    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:Clockwise");
    expectColours (button (panel, EditorLayout::ikDirButton), white, black);
}

TEST (MainComponentButtons, IkModeOnTakesThePartsDirectionAndOffRestoresTheRestPose)
{
    MainComponent panel (settingsFileStore());
    addArmUnderTorso (panel);
    auto& rig = panel.getRig();
    // Needed before the click: turning IK mode on reads the direction and the rest position from
    // the current part.
    rig.setCurrentPart (1);

    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 0); // arm's IKDir, since its parent exists
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:Clockwise");
    // Turning IK mode on records the part's position as the rest position, and turning it off
    // brings the part back to it.
    EXPECT_EQ (rig[1].ikBaseX, 60.0f);
    EXPECT_EQ (rig[1].ikBaseY, 80.0f);
    EXPECT_GT (rig[1].L1, 0.0f);

    // Stands in for a solve by moving the arm off its rest position, so that the restore has
    // something to undo.
    rig.editPart (1, [&] (RigPart& edited) { edited.x = 99.0f; }); // as a solve would have posed it
    rig.editPart (1, [&] (RigPart& edited) { edited.y = 11.0f; });

    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_EQ (rig[1].x, 60.0f);
    EXPECT_EQ (rig[1].y, 80.0f);
    // The rest pose has both rotations at 0. They do not return to the -0.3 and 0.7 the parts had
    // before IK mode was turned on.
    EXPECT_EQ (rig[1].rot, 0.0f);
    EXPECT_EQ (rig[0].rot, 0.0f);
}

TEST (MainComponentButtons, IkModeOnAPartWithoutParentKeepsThePanelsDirection)
{
    MainComponent panel (settingsFileStore());
    auto loner = makePart ("loner", {}, 3.0f, 4.0f);
    // Differs from the panel's direction, so taking it over by mistake would show as 0 below.
    loner.IKDir = 0;
    addParts (panel, {makePart ("bg"), loner});
    panel.getRig().setCurrentPart (1);

    click (button (panel, EditorLayout::ikModeButton));
    EXPECT_EQ (panel.getRig().getIkDirection(), 1);
    // The rest position is recorded even for a part that has no parent to form a chain with.
    EXPECT_EQ (panel.getRig()[1].ikBaseX, 3.0f);
    EXPECT_EQ (button (panel, EditorLayout::ikDirButton).getButtonText(), "Dir:CounterClockwise");
}

//==============================================================================
TEST (MainComponentKeys, ArrowKeysNudgeTheCurrentPartWhateverTheModifiers)
{
    struct Case
    {
        int key;
        int modifiers;
        // The expected shift in canvas units, with y growing downward: the up key gives -1.
        float dx, dy;
    };

    const Case cases[] =
        {
            {juce::KeyPress::upKey, 0, 0.0f, -1.0f},
            {juce::KeyPress::downKey, 0, 0.0f, 1.0f},
            {juce::KeyPress::leftKey, 0, -1.0f, 0.0f},
            {juce::KeyPress::rightKey, 0, 1.0f, 0.0f},
            {juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0.0f, -1.0f},
            {juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 1.0f, 0.0f},
            {juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, -1.0f, 0.0f},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::KeyPress (c.key, c.modifiers, 0).getTextDescription());
        // A new panel for each case, so the shift is measured from (10, 20) and not from the
        // result of the case before.
        MainComponent panel (settingsFileStore());
        auto hand = makePart ("hand", "arm", 10.0f, 20.0f);
        hand.locked = true; // the nudge ignores the lock
        // The nudged part sits in the middle of a chain, with a parent above and a child below, so
        // a shift that spread in either direction would be noticed.
        addParts (panel, {makePart ("arm", {}, 5.0f, 5.0f), hand, makePart ("finger", "hand", 30.0f, 30.0f)});
        auto& rig = panel.getRig();
        rig.setCurrentPart (1);

        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (c.key, c.modifiers, 0)));
        EXPECT_EQ (rig[1].x, 10.0f + c.dx);
        EXPECT_EQ (rig[1].y, 20.0f + c.dy);
        EXPECT_EQ (rig[2].x, 30.0f); // children do not follow
        EXPECT_EQ (rig[2].y, 30.0f);
        EXPECT_EQ (rig[0].x, 5.0f);
    }
}

TEST (MainComponentKeys, ArrowKeysAreHandledEvenWithoutACurrentPart)
{
    // No part is made current here. The keys must still count as handled, and the only part must
    // stay where it is.
    MainComponent panel (settingsFileStore());
    addParts (panel, {makePart ("a", {}, 1.0f, 2.0f)});

    for (auto key : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey})
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (key)));

    EXPECT_EQ (panel.getRig()[0].x, 1.0f);
    EXPECT_EQ (panel.getRig()[0].y, 2.0f);
}

TEST (MainComponentKeys, OtherKeysArePassedOn)
{
    MainComponent panel (settingsFileStore());
    addParts (panel, {makePart ("a", {}, 1.0f, 2.0f)});
    // With a current part in place, the unchanged position below shows that these keys do not move
    // it, and not merely that there was nothing to move.
    panel.getRig().setCurrentPart (0);

    // The casts give the list one type, as 'a' alone would be a char. A false result lets JUCE
    // offer the key to the parent components.
    for (auto key : {(int) 'a', (int) juce::KeyPress::spaceKey, (int) juce::KeyPress::pageUpKey, (int) juce::KeyPress::returnKey})
        EXPECT_FALSE (panel.keyPressed (juce::KeyPress (key)));

    EXPECT_EQ (panel.getRig()[0].x, 1.0f);
    EXPECT_EQ (panel.getRig()[0].y, 2.0f);
}

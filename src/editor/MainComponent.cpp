#include "editor/MainComponent.h"

#include "editor/EditorColours.h"
#include "editor/EditorLayout.h"

namespace
{
    constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;

    const juce::String helpLine1{"L-click: Select/Move | R-click: Delete | Alt-click: Start linking | "
                                 "Ctrl-Drag: Rotate | Shift-Drag : Move pivot"};
    const juce::String helpLine2{"Ctrl+Shift-Drug: Move Target Point |                 ArrowLine: Parent----->Child"};

    void setButtonColours (juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
    }
} // namespace

//==============================================================================
MainComponent::MainComponent (LastFolderStore folderStore)
    : document (workspace.getRig(), std::move (folderStore))
{
    workspace.setBounds (EditorLayout::canvas.toRectangle());
    setSize (EditorLayout::panelWidth, EditorLayout::panelHeight);
    addAndMakeVisible (workspace);

    struct ButtonSlot
    {
        juce::TextButton& button;
        EditorLayout::Box bounds;
        const char* text;
        std::function<void()> onClick;
    };

    // clang-format off
    const ButtonSlot buttons[] =
    {
        { loadImageButton,     EditorLayout::loadImageButton,     "Load BackGround Image...", [this] { chooseImageFile(); } },
        { rotationResetButton, EditorLayout::rotationResetButton, "Rotation Reset",           [this] { rotationReset(); } },
        { linkVisibleButton,   EditorLayout::linkVisibleButton,   "linkVisible: On",          [this] { toggleLinkVisible(); } },
        { loadButton,          EditorLayout::loadButton,          "Load...",                  [this] { loadProject(); } },
        { saveAsButton,        EditorLayout::saveAsButton,        "SaveAs...",                [this] { saveProjectAs(); } },
        { saveButton,          EditorLayout::saveButton,          "Save",                     [this] { saveProject(); } },
        { exportButton,        EditorLayout::exportButton,        "Export JSON...",           [this] { exportBones(); } },
        { ikModeButton,        EditorLayout::ikModeButton,        "Toggle IK Mode",           [this] { toggleIkMode(); } },
        { ikDirButton,         EditorLayout::ikDirButton,         "Toggle IK Dir",            [this] { toggleIkDirection(); } },
    };
    // clang-format on

    for (const auto& slot : buttons)
    {
        slot.button.setBounds (slot.bounds.toRectangle());
        slot.button.setButtonText (slot.text);
        addAndMakeVisible (slot.button);
        slot.button.onClick = slot.onClick;
    }

    partTable.setBounds (EditorLayout::partTable.toRectangle());
    addAndMakeVisible (partTable);

    // Added after the table, so the children above keep their places.
    dragonBonesButton.setBounds (EditorLayout::dragonBonesButton.toRectangle());
    addAndMakeVisible (dragonBonesButton);
    dragonBonesButton.onClick = [this] { exportDragonBones(); };

    // The canvas repaints only itself after its mouse edits; the table follows
    // at once, so new rows and values show in the same repaint, not a tick later.
    workspace.onRigEdited = [this] { partTable.refresh(); };

    setWantsKeyboardFocus (true);
    startTimer (66);
}

MainComponent::~MainComponent()
{
    stopTimer();
}

//==============================================================================
void MainComponent::timerCallback()
{
    // Edits write into the rig without notifying anyone, so each tick compares
    // with what was last shown: any change to the rig (its IK settings
    // included) or to the link arrows' setting repaints everything (canvas,
    // table, read-out), a moved mouse alone only the read-out's box, and an
    // idle panel nothing.
    const auto rigChanged = shownRig.update (workspace.getRig());
    auto readout = mouseReadout (workspace.getMouseXYRelative());

    if (rigChanged || shownLinkVisible != workspace.isLinkVisible())
    {
        shownLinkVisible = workspace.isLinkVisible();
        shownReadout = std::move (readout);
        repaint();
    }
    else if (readout != shownReadout)
    {
        shownReadout = std::move (readout);
        repaint (EditorLayout::readout (getHeight()));
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setFont (juce::Font (16.0f, juce::Font::plain));
    g.setColour (EditorColours::panelText);

    const auto width = getWidth();
    const auto height = getHeight();

    g.drawText (mouseReadout (workspace.getMouseXYRelative()), EditorLayout::readout (height),
                juce::Justification::centredLeft, true);

    partTable.updateContent();

    g.drawText (helpLine1, EditorLayout::firstHelpLine (width, height), juce::Justification::centredLeft, true);
    g.drawText (helpLine2, EditorLayout::secondHelpLine (width, height), juce::Justification::centredLeft, true);
}

juce::String MainComponent::mouseReadout (juce::Point<int> workspacePixels)
{
    // Integer division truncates toward zero, also left of and above the canvas.
    return "X: " + juce::String (workspacePixels.x / 2) + " Y: " + juce::String (workspacePixels.y / 2);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    float dx = 0.0f, dy = 0.0f;

    if (code == juce::KeyPress::upKey)
        dy = -1.0f;
    else if (code == juce::KeyPress::downKey)
        dy = 1.0f;
    else if (code == juce::KeyPress::leftKey)
        dx = -1.0f;
    else if (code == juce::KeyPress::rightKey)
        dx = 1.0f;
    else
        return false;

    // Only the part itself moves: no children, no lock check, no repaint until the next tick.
    if (auto* part = workspace.getRig().getCurrentPart())
    {
        part->x += dx;
        part->y += dy;
    }

    return true;
}

//==============================================================================
void MainComponent::rotationReset()
{
    Rig::resetRotation (workspace.getRig().getCurrentPart());
}

void MainComponent::toggleLinkVisible()
{
    workspace.setLinkVisible (! workspace.isLinkVisible());
    linkVisibleButton.setButtonText (workspace.isLinkVisible() ? "linkVisible: On" : "linkVisible: Off");
}

void MainComponent::toggleIkMode()
{
    auto& rig = workspace.getRig();
    rig.setIkMode (! rig.isIkModeOn());

    if (rig.isIkModeOn())
    {
        ikModeButton.setButtonText ("IK Mode: ON");
        setButtonColours (ikModeButton, EditorColours::buttonLight, EditorColours::buttonDark);
        rig.beginIK(); // takes the part's IKDir as the direction when it has a parent
    }
    else
    {
        ikModeButton.setButtonText ("IK Mode: OFF");
        setButtonColours (ikModeButton, EditorColours::buttonDark, EditorColours::buttonLight);
        rig.endIK();
    }

    relabelIkDirButton ("Dir:CounterClockwise");
}

void MainComponent::toggleIkDirection()
{
    workspace.getRig().flipIkDirection();
    relabelIkDirButton ("Dir:CounterClockWise");
}

void MainComponent::relabelIkDirButton (const juce::String& counterClockwiseText)
{
    // The two callers spell the counter-clockwise caption differently; users know both.
    if (workspace.getRig().getIkDirection() == 0)
    {
        ikDirButton.setButtonText ("Dir:Clockwise");
        setButtonColours (ikDirButton, EditorColours::buttonLight, EditorColours::buttonDark);
    }
    else
    {
        ikDirButton.setButtonText (counterClockwiseText);
        setButtonColours (ikDirButton, EditorColours::buttonDark, EditorColours::buttonLight);
    }
}

//==============================================================================
// The dialogs are opened here and hand the chosen file to the document; a new
// dialog replaces (and closes) the one opened before.

void MainComponent::chooseImageFile()
{
    fileChooser = std::make_unique<juce::FileChooser> (document.imageDialogTitle(), document.getLastFolder(),
                                                       ProjectDocument::imageDialogFilter);
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { importImageFile (chooser.getResult()); });
}

void MainComponent::importImageFile (const juce::File& chosen)
{
    if (document.importImageFile (chosen))
    {
        workspace.repaint();
        partTable.refresh();
        relabelImageButton();
    }
}

void MainComponent::relabelImageButton()
{
    // The caption never changes back once the background is in.
    if (! document.isBackgroundPending())
        loadImageButton.setButtonText ("Load Image...");
}

//==============================================================================
void MainComponent::saveProject()
{
    document.saveProject();
}

void MainComponent::saveProjectAs()
{
    // The text is taken now: the dialog writes the rig as it was when clicked.
    const auto text = document.projectText();

    fileChooser = std::make_unique<juce::FileChooser> ("Select save data...", document.saveAsStartFile(), "*.kmx");
    fileChooser->launchAsync (saveFlags, [this, text] (const juce::FileChooser& chooser)
                              { completeSaveAs (chooser.getResult(), text); });
}

void MainComponent::completeSaveAs (const juce::File& chosen, const juce::String& text)
{
    document.completeSaveAs (chosen, text);
}

//==============================================================================
void MainComponent::loadProject()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Select load data...", document.loadStartFile(), "*.kmx");
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { completeLoad (chooser.getResult()); });
}

void MainComponent::completeLoad (const juce::File& chosen)
{
    if (document.completeLoad (chosen))
        relabelImageButton();
}

//==============================================================================
void MainComponent::exportBones()
{
    const auto text = document.exportText();

    fileChooser = std::make_unique<juce::FileChooser> ("Select export location...", document.exportStartFile(), "*.json");
    fileChooser->launchAsync (saveFlags, [this, text] (const juce::FileChooser& chooser)
                              { writeExportFile (chooser.getResult(), text); });
}

void MainComponent::writeExportFile (const juce::File& chosen, const juce::String& text)
{
    document.writeExportFile (chosen, text);
}

//==============================================================================
void MainComponent::exportDragonBones()
{
    // The parts are taken now, as the JSON export takes its text.
    const auto parts = getRig().getParts();

    fileChooser = std::make_unique<juce::FileChooser> ("Select export location...", document.dragonBonesStartFile(), "*.json");
    fileChooser->launchAsync (saveFlags, [this, parts] (const juce::FileChooser& chooser)
                              { writeDragonBonesFiles (chooser.getResult(), parts); });
}

void MainComponent::writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts)
{
    document.writeDragonBonesFiles (chosen, parts);
}

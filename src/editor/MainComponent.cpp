#include "editor/MainComponent.h"

#include "editor/EditorColours.h"
#include "editor/EditorLayout.h"
#include "editor/JointPivotCommand.h"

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

    using Operation = FileOutcome::Operation;
    using Finish = FileJob::Finish;
} // namespace

//==============================================================================
/** Lies over the canvas and the table while file work runs: a press there
    would edit the rig that the work's result is about to replace or add to,
    so it goes here instead and is refused. Draws nothing. */
class MainComponent::BusyShield final : public juce::Component
{
public:
    std::function<void()> onPress;

    void mouseDown (const juce::MouseEvent&) override
    {
        if (onPress != nullptr)
            onPress();
    }
};

//==============================================================================
MainComponent::MainComponent (LastFolderStore folderStore, const juce::File& stateFolder, int recoveryDelayMs,
                              int fileWorkPatienceMs)
    : document (std::move (folderStore), stateFolder, recoveryDelayMs),
      fileJob (fileWorkPatienceMs),
      busyShield (std::make_unique<BusyShield>())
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
        { ikModeButton,        EditorLayout::ikModeButton,        "Toggle IK Mode",           [this] { toggleIkMode (ikModeButton.takeShiftClick()); } },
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
    partTable.onEditRefused = [this] (const juce::String& words)
    {
        document.tellEdit (words, true);
        documentChanged();
    };

    statusLine.setBounds (EditorLayout::statusLine.toRectangle());
    statusLine.onRestore = [this] { restoreRecoveredWork(); };
    statusLine.onDiscard = [this] { discardRecoveredWork(); };
    addAndMakeVisible (statusLine);

    // Over the canvas and the table, a child only while a job runs in the background.
    busyShield->setBounds (EditorLayout::canvas.toRectangle().getUnion (EditorLayout::partTable.toRectangle()));
    busyShield->onPress = [this] { refuseWhileBusy(); };
    fileJob.onStatusChanged = [this] { fileJobStatusChanged(); };

    // Added last, so every child above keeps its place among the children.
    keepOrderButton.setBounds (EditorLayout::keepOrderButton.toRectangle());
    keepOrderButton.setWantsKeyboardFocus (false);
    keepOrderButton.onClick = [this] { setKeepOrder (keepOrderButton.getToggleState()); };
    addAndMakeVisible (keepOrderButton);

    // A session that ended without a clean quit left its unsaved work.
    document.lookForAbandonedWork();
    documentChanged();

    // Undo brings back the project's name and folder with the rig they went with.
    document.getHistory().addParticipant (document);

    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    VBlankGate::addListener (this);
    startTimer (66);
}

MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    VBlankGate::removeListener (this);
    stopTimer();
    document.getHistory().removeParticipant (document);
}

//==============================================================================
void MainComponent::timerCallback()
{
    // Edits write into the rig without notifying anyone; the rig's revision
    // says whether anything changed since the last tick: any change to the
    // rig (its IK settings included) or to the link arrows' setting repaints
    // the canvas and the table rows that show something new, a changed
    // read-out its box, and an idle panel nothing. The buttons and the status
    // line repaint themselves when their texts change; the background and
    // the help lines only ever change with the panel's size.
    auto& rig = document.getRig();
    const auto readout = mouseReadout (workspace.getMouseXYRelative(), workspace.getView());
    const auto zoom = zoomReadout (workspace.getView());

    const auto rigChanged = rig.getRevision() != shownRevision;

    if (rigChanged)
        documentChanged();

    if (rigChanged || shownLinkVisible != workspace.isLinkVisible())
    {
        shownRevision = rig.getRevision();
        shownLinkVisible = workspace.isLinkVisible();
        VBlankGate::wake();
        workspace.repaint();
        partTable.refresh();
        repaintReadoutIfChanged (readout, zoom);
        return;
    }

    if (repaintReadoutIfChanged (readout, zoom))
    {
        VBlankGate::wake();
        return;
    }

    // Nothing new: the windows rest, once what they have pending is painted
    // (unless a dialog or a menu is up, or a text cell is being typed into,
    // whose caret blinks). A paint can write the rig (IK), so it is looked
    // at again before the ticks stop.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0
        && dynamic_cast<const juce::TextEditor*> (focused) == nullptr)
        VBlankGate::rest();

    if (rig.getRevision() == shownRevision && ! mouseIsElsewhere())
        stopTimer();
}

bool MainComponent::repaintReadoutIfChanged (const juce::String& readout, const juce::String& zoom)
{
    const auto readoutChanged = readout != shownReadout;
    const auto zoomChanged = zoom != shownZoom;

    if (readoutChanged)
        repaint (EditorLayout::readout (getHeight()));

    if (zoomChanged)
        repaint (EditorLayout::zoomReadout (getHeight()));

    shownReadout = readout;
    shownZoom = zoom;
    return readoutChanged || zoomChanged;
}

void MainComponent::windowSystemInputArrived()
{
    keepTicking();
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // The window wants the keyboard for itself, and keys it takes never
    // reach the panel inside it. JUCE gives it the keyboard whenever the
    // window gets the system's focus with no child to give it back to: after
    // a dialog, whose own components held it last.
    if (focused != nullptr && focused != this && focused == getTopLevelComponent() && isShowing())
        grabKeyboardFocus();
}

void MainComponent::keepTicking()
{
    // Started only when stopped: restarting a running timer would put its
    // next tick off for as long as events keep coming.
    if (! isTimerRunning())
        startTimer (66);
}

bool MainComponent::mouseIsElsewhere()
{
    // Known by the mouse events of this window: over any other window, or
    // not yet seen since a dialog closed under a still mouse, it may move
    // without a word to this one.
    if (! isShowing())
        return false;

    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return ! (under == this || isParentOf (under));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setFont (juce::Font (16.0f, juce::Font::plain));
    g.setColour (EditorColours::panelText);

    const auto width = getWidth();
    const auto height = getHeight();

    g.drawText (mouseReadout (workspace.getMouseXYRelative(), workspace.getView()), EditorLayout::readout (height),
                juce::Justification::centredLeft, true);

    if (const auto zoom = zoomReadout (workspace.getView()); zoom.isNotEmpty())
        g.drawText (zoom, EditorLayout::zoomReadout (height), juce::Justification::centredLeft, true);

    partTable.updateContent();

    g.drawText (helpLine1, EditorLayout::firstHelpLine (width, height), juce::Justification::centredLeft, true);
    g.drawText (helpLine2, EditorLayout::secondHelpLine (width, height), juce::Justification::centredLeft, true);
}

juce::String MainComponent::mouseReadout (juce::Point<int> workspacePixels, const CanvasView& view)
{
    // Truncated toward zero, also left of and above the canvas origin.
    const auto canvas = view.toCanvas (workspacePixels.toFloat());
    return "X: " + juce::String ((int) canvas.x) + " Y: " + juce::String ((int) canvas.y);
}

juce::String MainComponent::zoomReadout (const CanvasView& view)
{
    return view.isDefault() ? juce::String() : view.describeZoom();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    keepTicking();

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && fileJob.isRunning())
    {
        fileJob.cancel();
        return true;
    }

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
        return handleShortcut (key);

    if (! refuseWhileBusy())
        nudgeCurrentPart (code, dx, dy);

    return true;
}

void MainComponent::nudgeCurrentPart (int keyCode, float dx, float dy)
{
    auto& rig = document.getRig();

    // Presses of one arrow key on one part in a row make one step.
    const auto mergeKey = (juce::uint64 (static_cast<juce::uint32> (keyCode)) << 32) | rig.getCurrentId();
    const RigHistory::ScopedStep step (document.getHistory(), mergeKey);

    // Only the part itself moves: no children, no lock check, no repaint until the next tick.
    rig.editPart (rig.getCurrentIndex(), [dx, dy] (RigPart& part)
    {
        part.x += dx;
        part.y += dy;
    });
}

bool MainComponent::handleShortcut (const juce::KeyPress& key)
{
    // A key typed into a text editor (a number cell) that the editor did not
    // take is still its own: Ctrl+Z there undoes typing, never the rig.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        deleteCurrentPart();
        return true;
    }

    const auto& mods = key.getModifiers();

    if (! mods.isCtrlDown() || mods.isAltDown())
        return false;

    // With Shift held, X11 reports the bracket keys as braces.
    // clang-format off
    switch (code)
    {
        case ']':  reorderCurrentPart (mods.isShiftDown() ? Rig::OrderMove::top : Rig::OrderMove::up);       return true;
        case '[':  reorderCurrentPart (mods.isShiftDown() ? Rig::OrderMove::bottom : Rig::OrderMove::down);  return true;
        case '}':  reorderCurrentPart (Rig::OrderMove::top);                                                  return true;
        case '{':  reorderCurrentPart (Rig::OrderMove::bottom);                                               return true;
        default:   break;
    }
    // clang-format on

    // Letters arrive in either case, depending on Shift.
    const auto letter = juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code));
    const auto shift = mods.isShiftDown();

    // clang-format off
    switch (letter)
    {
        case 'z':  if (shift) redo(); else undo();                  return true;
        case 'y':  if (shift) return false; redo();                 return true;
        case 's':  if (shift) saveProjectAs(); else saveProject();  return true;
        case 'o':  if (shift) return false; loadProject();          return true;
        case 'e':  if (shift) return false; exportBones();          return true;
        case 'i':  if (shift) return false; chooseImageFile();      return true;
        case 'j':  placePivotsAtJoints (shift);                     return true;
        case 'k':  if (shift) return false; toggleIkMode (true);    return true;
        case 'n':  if (shift) return false; startNewProject();      return true;
        case '0':  if (shift) return false; workspace.fitVisibleParts();  return true;
        case '1':  if (shift) return false; workspace.resetView();        return true;
        case '=':
        case '+':  workspace.zoomAboutCentre (1);                   return true;
        case '-':  if (shift) return false; workspace.zoomAboutCentre (-1); return true;
        default:   return false;
    }
    // clang-format on
}

void MainComponent::reorderCurrentPart (Rig::OrderMove move)
{
    auto& rig = document.getRig();
    const RigHistory::ScopedStep step (document.getHistory());
    rig.moveInOrder (rig.getCurrentIndex(), move);
}

void MainComponent::useKeepOrderStore (KeepOrderStore store)
{
    keepOrderStore = std::move (store);

    if (keepOrderStore.read)
    {
        const auto kept = keepOrderStore.read();
        workspace.setOrderKept (kept);
        keepOrderButton.setToggleState (kept, juce::dontSendNotification);
    }
}

void MainComponent::setKeepOrder (bool keepOrder)
{
    // A setting of the editor, not of the project: no step, nothing unsaved.
    workspace.setOrderKept (keepOrder);
    keepOrderButton.setToggleState (keepOrder, juce::dontSendNotification);

    if (keepOrderStore.write)
        keepOrderStore.write (keepOrder);
}

//==============================================================================
bool MainComponent::undo()
{
    if (refuseWhileBusy() || ! document.getHistory().undo())
        return false;

    showRestoredState();
    return true;
}

bool MainComponent::redo()
{
    if (refuseWhileBusy() || ! document.getHistory().redo())
        return false;

    showRestoredState();
    return true;
}

void MainComponent::showRestoredState()
{
    // The image button follows the document both ways: undoing the first
    // import asks for the background again. The table shows the rig in the
    // same repaint as the canvas, and the status line and the recovery copy
    // follow the state brought back; the tick repaints the rest.
    relabelImageButton();
    workspace.repaint();
    partTable.refresh();
    documentChanged();
}

void MainComponent::deleteCurrentPart()
{
    if (refuseWhileBusy())
        return;

    auto& rig = document.getRig();
    const auto index = rig.getCurrentIndex();

    // As a right press on the part would: presses do nothing in IK mode, and
    // the background is never pressed.
    if (rig.isIkModeOn() || index < 1)
        return;

    {
        const RigHistory::ScopedStep step (document.getHistory());
        rig.clearSelection();
        rig.remove (index);
    }

    workspace.repaint();
    partTable.refresh();
}

//==============================================================================
void MainComponent::rotationReset()
{
    keepTicking();

    if (refuseWhileBusy())
        return;

    const RigHistory::ScopedStep step (document.getHistory());
    auto& rig = document.getRig();
    rig.resetRotation (rig.getCurrentIndex());
}

void MainComponent::toggleLinkVisible()
{
    keepTicking();
    workspace.setLinkVisible (! workspace.isLinkVisible());
    linkVisibleButton.setButtonText (workspace.isLinkVisible() ? "linkVisible: On" : "linkVisible: Off");
}

void MainComponent::toggleIkMode (bool keepPose)
{
    keepTicking();

    if (refuseWhileBusy())
        return;

    // Switching on records the chain's set-up and the pose it snaps to,
    // switching off the rest pose it goes back to (or, keeping the pose, the
    // pose the step settled on as it began): each one step.
    const RigHistory::ScopedStep step (document.getHistory());
    auto& rig = document.getRig();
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

        if (! keepPose)
            rig.endIK();
    }

    relabelIkDirButton ("Dir:CounterClockwise");
}

void MainComponent::placePivotsAtJoints (bool everyUnsetPart)
{
    keepTicking();

    if (refuseWhileBusy())
        return;

    auto& rig = document.getRig();

    // The solver owns the chain's pose while IK mode is on, as the canvas's
    // pivot drag knows: it moves the reach point there instead.
    if (rig.isIkModeOn())
    {
        document.tellEdit ("No pivot placed: IK mode is on", true);
        documentChanged();
        return;
    }

    JointPivotCommand::Outcome outcome;

    {
        const RigHistory::ScopedStep step (document.getHistory());
        outcome = everyUnsetPart ? JointPivotCommand::placeUnsetParts (rig) : JointPivotCommand::placeCurrentPart (rig);
    }

    document.tellEdit (outcome.words, outcome.isWarning);
    workspace.repaint();
    partTable.refresh();
    documentChanged();
}

void MainComponent::startNewProject()
{
    keepTicking();

    if (refuseWhileBusy())
        return;


    if (document.getRig().isIkModeOn())
    {
        document.tellEdit ("No new project: IK mode is on", true);
        documentChanged();
        return;
    }

    document.startNewProject();
    relabelImageButton();
    workspace.repaint();
    partTable.refresh();
    documentChanged();
}

void MainComponent::toggleIkDirection()
{
    keepTicking();

    if (refuseWhileBusy())
        return;

    const RigHistory::ScopedStep step (document.getHistory());
    document.getRig().flipIkDirection();
    relabelIkDirButton ("Dir:CounterClockWise");
}

void MainComponent::relabelIkDirButton (const juce::String& counterClockwiseText)
{
    // The two callers spell the counter-clockwise caption differently; users know both.
    if (document.getRig().getIkDirection() == 0)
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
    if (refuseWhileBusy())
        return;

    fileChooser = std::make_unique<juce::FileChooser> (document.imageDialogTitle(), document.getLastFolder(),
                                                       ProjectDocument::imageDialogFilter);
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { importImageFile (chooser.getResult()); });
}

void MainComponent::importImageFile (const juce::File& chosen)
{
    if (refuseWhileBusy())
        return;

    if (chosen.getFullPathName().isEmpty())
    {
        documentChanged();
        return;
    }

    // The parts' names are taken now; the work reads and decodes beside them.
    const auto rigParts = document.getRig().getParts();

    auto job = newFileJob (Operation::import, chosen);
    job.work = [this, chosen, rigParts] (FileJob::Progress& progress) -> Finish
    {
        auto read = std::make_shared<ProjectDocument::ImportRead> (ProjectDocument::readImport (chosen, rigParts, progress));
        return [this, read] { finishImport (*read); };
    };
    runFileJob (std::move (job));
}

void MainComponent::finishImport (const ProjectDocument::ImportRead& read)
{
    // The import is one step of its own, so the status below sees it recorded.
    if (document.applyImport (read))
    {
        workspace.repaint();
        partTable.refresh();
        relabelImageButton();
    }

    documentChanged();
}

void MainComponent::relabelImageButton()
{
    // Only undo brings the background wording back.
    loadImageButton.setButtonText (document.isBackgroundPending() ? "Load BackGround Image..." : "Load Image...");
}

//==============================================================================
void MainComponent::saveProject()
{
    if (refuseWhileBusy())
        return;

    runSave (document.prepareSave());
}

void MainComponent::runSave (ProjectDocument::SaveWork saveWork)
{
    const auto work = std::make_shared<const ProjectDocument::SaveWork> (std::move (saveWork));
    auto job = newFileJob (Operation::save, work->target);
    job.work = [this, work] (FileJob::Progress& progress) -> Finish
    {
        auto written = ProjectDocument::writeSave (*work, progress);

        if (! written.has_value())
            return {};

        return [this, work, done = std::move (*written)]
        {
            document.applySave (*work, done);
            documentChanged();
        };
    };
    runFileJob (std::move (job));
}

void MainComponent::saveProjectAs()
{
    if (refuseWhileBusy())
        return;

    // The text is taken now: the dialog writes the rig as it was when clicked.
    // A rig too large for the memory left opens no dialog; the status line says why.
    const auto text = document.textForSaveAs();

    if (! text.has_value())
    {
        documentChanged();
        return;
    }

    const auto revision = document.getHistory().getRevision();

    fileChooser = std::make_unique<juce::FileChooser> ("Select save data...", document.saveAsStartFile(), "*.kmx");
    fileChooser->launchAsync (saveFlags, [this, text = *text, revision] (const juce::FileChooser& chooser)
                              { completeSaveAs (chooser.getResult(), text, revision); });
}

void MainComponent::completeSaveAs (const juce::File& chosen, const juce::String& text,
                                    std::optional<RigHistory::Revision> revisionOfText)
{
    if (! mayWriteTo (chosen))
        return;

    runSave (document.prepareSaveAs (chosen, text, revisionOfText));
}

//==============================================================================
void MainComponent::loadProject()
{
    if (refuseWhileBusy())
        return;

    fileChooser = std::make_unique<juce::FileChooser> ("Select load data...", document.loadStartFile(), "*.kmx");
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { completeLoad (chooser.getResult()); });
}

void MainComponent::completeLoad (const juce::File& chosen)
{
    if (refuseWhileBusy())
        return;

    if (chosen.getFullPathName().isEmpty())
    {
        documentChanged();
        return;
    }

    auto job = newFileJob (Operation::load, chosen);
    job.work = [this, chosen] (FileJob::Progress& progress) -> Finish
    {
        auto read = std::make_shared<ProjectDocument::LoadRead> (ProjectDocument::readLoad (chosen, progress));
        return [this, read] { finishLoad (*read); };
    };
    runFileJob (std::move (job));
}

void MainComponent::finishLoad (const ProjectDocument::LoadRead& read)
{
    // The load is one step of its own, ending in the saved state.
    if (document.applyLoad (read))
        relabelImageButton();

    documentChanged();
}

//==============================================================================
void MainComponent::exportBones()
{
    if (refuseWhileBusy())
        return;

    const auto text = document.textForExport();

    if (! text.has_value())
    {
        documentChanged();
        return;
    }

    fileChooser = std::make_unique<juce::FileChooser> ("Select export location...", document.exportStartFile(), "*.json");
    fileChooser->launchAsync (saveFlags, [this, text = *text] (const juce::FileChooser& chooser)
                              { writeExportFile (chooser.getResult(), text); });
}

void MainComponent::writeExportFile (const juce::File& chosen, const juce::String& text)
{
    keepTicking();

    if (! mayWriteTo (chosen))
        return;

    auto job = newFileJob (Operation::exportBones, chosen);
    job.work = [this, chosen, text, backups = document.getBackups()] (FileJob::Progress& progress) -> Finish
    {
        if (progress.isStopRequested())
            return {};

        return exportFinish (chosen, ProjectDocument::writeExport (backups, chosen, text));
    };
    runFileJob (std::move (job));
}

//==============================================================================
void MainComponent::documentChanged()
{
    document.noteRigChanged();
    showStatus();
    recoveryKeeper.wake();
}

void MainComponent::showStatus()
{
    // The status line repaints: the windows must be awake to paint it, and
    // the next ticks let them rest again.
    auto content = StatusLine::Content::of (document);

    // While file work runs the line follows it; a command refused meanwhile
    // turns it into the warning of why.
    if (const auto job = fileJob.getStatus())
    {
        content.message = refusalShown && ! job->cancelling ? job->getRefusal() : job->getMessage();
        content.messageIsWarning = refusalShown;
        content.progress = job->shareDone;
    }

    statusLine.show (content);
    VBlankGate::wake();
    keepTicking();
}

void MainComponent::restoreRecoveredWork()
{
    if (refuseWhileBusy())
        return;

    auto& rig = document.getRig();
    const auto ikModeBefore = rig.isIkModeOn();
    const auto ikDirectionBefore = rig.getIkDirection();

    // One step, as a load is (the document's): undo brings back the rig it
    // replaced, and the steps before it find their parts again.
    const auto restored = document.restoreRecoveredWork();

    if (restored)
    {
        // The IK buttons show the restored settings as their own clicks would.
        if (rig.isIkModeOn() != ikModeBefore)
        {
            ikModeButton.setButtonText (rig.isIkModeOn() ? "IK Mode: ON" : "IK Mode: OFF");

            if (rig.isIkModeOn())
                setButtonColours (ikModeButton, EditorColours::buttonLight, EditorColours::buttonDark);
            else
                setButtonColours (ikModeButton, EditorColours::buttonDark, EditorColours::buttonLight);
        }

        if (rig.isIkModeOn() != ikModeBefore || rig.getIkDirection() != ikDirectionBefore)
            relabelIkDirButton ("Dir:CounterClockwise");

        relabelImageButton();
        workspace.repaint();
    }

    documentChanged();
}

void MainComponent::discardRecoveredWork()
{
    document.discardRecoveredWork();
    documentChanged();
}

void MainComponent::quitting()
{
    document.quit();
}

//==============================================================================
void MainComponent::exportDragonBones()
{
    if (refuseWhileBusy())
        return;

    // The parts are taken now, as the JSON export takes its text.
    const auto parts = getRig().getParts();

    fileChooser = std::make_unique<juce::FileChooser> ("Select export location...", document.dragonBonesStartFile(), "*.json");
    fileChooser->launchAsync (saveFlags, [this, parts] (const juce::FileChooser& chooser)
                              { writeDragonBonesFiles (chooser.getResult(), parts); });
}

void MainComponent::writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts)
{
    if (! mayWriteTo (chosen))
        return;

    const auto skeleton = document.dragonBonesSkeletonFor (chosen);
    auto job = newFileJob (Operation::exportBones, skeleton);
    job.work = [this, skeleton, parts, backups = document.getBackups()] (FileJob::Progress& progress) -> Finish
    {
        auto written = ProjectDocument::writeDragonBones (backups, skeleton, parts, progress);

        if (! written.has_value())
            return {};

        return exportFinish (skeleton, std::move (*written));
    };
    runFileJob (std::move (job));
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Whether a file is a picture shows only when it is read, at the drop;
    // a drag of nothing but folders is turned away at once.
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            return true;

    return false;
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    workspace.setDropFrameShown (true);
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    workspace.setDropFrameShown (false);
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    workspace.setDropFrameShown (false);
    openFiles (files);
}

void MainComponent::openFiles (const juce::StringArray& files)
{
    keepTicking();

    if (refuseWhileBusy())
        return;

    juce::Array<juce::File> dropped;

    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path))
            dropped.add (juce::File (path));

    if (dropped.isEmpty())
        return;

    // A drop that holds a project is named after it: the load comes first.
    auto first = dropped.getFirst();

    for (const auto& file : dropped)
    {
        if (ProjectDocument::kindOfDroppedFile (file) == ProjectDocument::DroppedFile::project)
        {
            first = file;
            break;
        }
    }

    const auto operation = ProjectDocument::kindOfDroppedFile (first) == ProjectDocument::DroppedFile::project
                             ? Operation::load : Operation::import;
    const auto rigParts = document.getRig().getParts();

    auto job = newFileJob (operation, first);

    if (dropped.size() > 1)
        job.description = "Reading the dropped files";

    job.work = [this, dropped, rigParts] (FileJob::Progress& progress) -> Finish
    {
        auto read = std::make_shared<ProjectDocument::DropRead> (ProjectDocument::readDrop (dropped, rigParts, progress));

        if (progress.isStopRequested())
            return {};

        return [this, read]
        {
            ProjectDocument::DropResult result;

            {
                // As the buttons take them, all in one step; the import's own
                // guards turned away folders, pipes, empty and damaged files.
                const RigHistory::ScopedStep step (document.getHistory());
                result = document.applyDrop (*read);
            }

            if (result.loaded || result.imported)
            {
                workspace.repaint();
                partTable.refresh();
                relabelImageButton();
            }

            documentChanged();
        };
    };
    runFileJob (std::move (job));
}

//==============================================================================
FileJob::Job MainComponent::newFileJob (FileOutcome::Operation operation, const juce::File& file)
{
    const auto verb = operation == Operation::import ? "Importing "
                    : operation == Operation::load   ? "Loading "
                    : operation == Operation::save   ? "Saving "
                                                     : "Exporting ";
    FileJob::Job job;
    job.description = verb + file.getFileName();
    job.writesFiles = operation == Operation::save || operation == Operation::exportBones;
    job.cancelled = [this, operation, file] { document.noteCancelled (operation, file); documentChanged(); };
    job.outOfMemory = [this, operation, file] { document.noteOutOfMemory (operation, file); documentChanged(); };
    return job;
}

bool MainComponent::mayWriteTo (const juce::File& chosen)
{
    if (refuseWhileBusy())
        return false;

    if (! ProjectDocument::isNoFileChosen (chosen))
        return true;

    documentChanged();
    return false;
}

FileJob::Finish MainComponent::exportFinish (const juce::File& chosen, ProjectDocument::Written written)
{
    return [this, chosen, done = std::move (written)]
    {
        document.applyExport (chosen, done);
        documentChanged();
    };
}

void MainComponent::runFileJob (FileJob::Job job)
{
    refusalShown = false;
    fileJob.start (std::move (job));

    // While start() waits, the window hears nothing; a job that goes on
    // after it gets the shield, in front of everything.
    if (fileJob.isRunning())
        addAndMakeVisible (*busyShield);

    fileJobStatusChanged();
}

void MainComponent::fileJobStatusChanged()
{
    if (! fileJob.isRunning())
    {
        removeChildComponent (busyShield.get());
        refusalShown = false;
    }

    showStatus();
}

bool MainComponent::refuseWhileBusy()
{
    if (! fileJob.isRunning())
        return false;

    refusalShown = true;
    showStatus();
    return true;
}

#pragma once

#include "editor/FileJob.h"
#include "editor/PartTable.h"
#include "session/KeepOrderStore.h"
#include "session/ProjectDocument.h"
#include "editor/RecoveryKeeper.h"
#include "editor/ShiftClickButton.h"
#include "editor/StatusLine.h"
#include "editor/VBlankGate.h"
#include "workspace/RiggingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    The editor panel, the whole content of the main window: the canvas, the
    buttons and the "Keep order" toggle, two painted help lines with the mouse read-out, and the part
    table. It lays them out, turns the buttons and the arrow keys into edits
    and file work (the project document does the latter), and ticks every
    66 ms while anything happens: whatever changed since the last tick is
    repainted (the rig's revision tells): the canvas, the table's rows that
    show something new and the read-out when its text changed, never the
    rest. Every paint of the panel refreshes the table too, so each view
    follows every edit without notifications.

    A tick that finds nothing to show lets the windows rest (VBlankGate) and
    stops the timer, unless the mouse is outside the window, where its moves
    come without events and the read-out keeps following them. Any input
    from the window system, and every handler below, starts the ticks again.

    The IK mode and direction belong to the rig; the IK buttons set them there.

    Below the buttons, the status line says what each file operation did and
    whether there are unsaved changes; a recovery copy of those is kept while
    the panel runs, and a copy an earlier session left is offered there at
    start with Restore and Discard.
    Every user action is one step of the rig's history (the canvas brackets
    its own gestures, the table its own edits): Ctrl+Z undoes it, Ctrl+Shift+Z
    or Ctrl+Y redoes it. The keys act while the panel or one of its children
    other than a text editor has the keyboard focus; in a number editor they
    are the editor's own. Undo and redo do nothing while a press on the canvas
    is held or IK mode is on (the history says why).

    Files dropped on the window are imported (pictures, in the order dropped)
    or loaded (a project), all of one drop as one step.

    Every import, load, save and export runs on a worker thread (FileJob)
    over copies; a small one is done before its handler returns, a larger one
    shows its progress in the status line, Escape cancels it, and its result
    comes in as one step when it is done. While one runs, the rig's edits and
    further file commands are refused with a word in the status line (a press
    on the canvas or the table, the keys and the buttons that edit); the
    buttons that change only the view ("linkVisible") go on working.
*/
class MainComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::Timer,
                            private VBlankGate::Listener,
                            private juce::FocusChangeListener
{
public:
    /** The folder store remembers the last dialog's folder between runs; the
        backups and recovery copies go to the state folder, a change's copy
        recoveryDelayMs after it. fileWorkPatienceMs is how long file work
        may keep the window waiting before it goes on in the background with
        its progress shown: the application gives FileJob::defaultPatienceMs;
        left out, every operation is done before the call that started it
        returns. */
    explicit MainComponent (LastFolderStore folderStore, const juce::File& stateFolder = StateFolder::location(),
                            int recoveryDelayMs = RecoveryStore::defaultWriteDelayMs,
                            int fileWorkPatienceMs = FileJob::waitForEveryJob);
    ~MainComponent() override;

    //==============================================================================
    // Seams for the tests: the rig the panel edits, its history and the project behind it.
    Rig& getRig() noexcept                                { return document.getRig(); }
    RigHistory& getHistory() noexcept                     { return document.getHistory(); }
    const ProjectDocument& getDocument() const noexcept   { return document; }
    ProjectDocument& getDocument() noexcept               { return document; }

    /** True while an import, a load, a save or an export runs in the background. */
    bool isFileWorkRunning() const noexcept               { return fileJob.isRunning(); }

    //==============================================================================
    void paint (juce::Graphics& g) override;

    /** The read-out for a mouse position relative to the canvas (workspace
        pixels): canvas units through the view, toward zero. */
    static juce::String mouseReadout (juce::Point<int> workspacePixels, const CanvasView& view = {});

    /** The zoom shown beside the read-out ("400%"); empty at the default view. */
    static juce::String zoomReadout (const CanvasView& view);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override {}

    //==============================================================================
    // Button handlers.
    void rotationReset();
    void toggleLinkVisible();
    /** On: the chain of the current part is set up. Off: both bones go back
        to rest, or with keepPose (Shift+click, Ctrl+K) stay as the last
        solve posed them, and the next set-up starts from there. */
    void toggleIkMode (bool keepPose = false);
    void toggleIkDirection();

    // Key handlers.
    bool undo();
    bool redo();

    /** Delete and Backspace: the current part goes as a right press on it
        would take it (never the background, nothing in IK mode). */
    void deleteCurrentPart();

    /** Ctrl+J (the current part) and Ctrl+Shift+J (every part with a parent
        and its pivot at 0, 0): "Place pivot at joint", one step; the status
        line says where each pivot went. Nothing in IK mode. */
    void placePivotsAtJoints (bool everyUnsetPart);

    /** Ctrl+N: a new, empty project, one step (nothing in IK mode, where
        the solver owns the pose and undo waits). */
    void startNewProject();

    /** Ctrl+] / Ctrl+[ (one place up / down) and Ctrl+Shift+] / Ctrl+Shift+[
        (to the top / to just above the background): the current part moves
        in the drawing order, one step. */
    void reorderCurrentPart (Rig::OrderMove move);

    /** The "Keep order" toggle: on, a press on the canvas selects a part
        without raising it. The store's setting is shown at once and every
        flip is written to it. */
    void useKeepOrderStore (KeepOrderStore store);
    void setKeepOrder (bool keepOrder);
    bool isOrderKept() const noexcept                     { return workspace.isOrderKept(); }

    //==============================================================================
    // File dialogs. Each launcher opens its dialog and returns; its completion
    // hands the chosen file to the document, so it also runs without a dialog.

    void chooseImageFile();
    void importImageFile (const juce::File& chosen);

    void saveProject();
    void saveProjectAs();

    /** The save-as dialog's completion; the text is the rig at the revision
        given (the current one when none is). */
    void completeSaveAs (const juce::File& chosen, const juce::String& text,
                         std::optional<RigHistory::Revision> revisionOfText = {});

    void loadProject();
    void completeLoad (const juce::File& chosen);

    void exportBones();
    void writeExportFile (const juce::File& chosen, const juce::String& text);

    /** DragonBones files for game engines: the dialog asks for the skeleton
        file; the atlas and the sheet go beside it. */
    void exportDragonBones();
    void writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts);

    //==============================================================================
    // The recovery copy an earlier session left, offered in the status line.
    void restoreRecoveredWork();
    void discardRecoveredWork();

    /** The application quits: the recovery copy stays when there are unsaved
        changes and goes otherwise. Nothing asks; it is immediate. */
    void quitting();
    // Files dragged from a file manager: a frame on the canvas while they
    // hover, and on the drop the project (the first one dropped) is loaded
    // and then the pictures (layered ones too) are imported on top in the
    // order dropped. Folders, pipes and files that are neither change nothing.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Files given from outside (the command line, a second start handing
        its file over) are taken exactly as a drop of them: absolute paths
        only. */
    void openFiles (const juce::StringArray& files);

    void timerCallback() override;

private:
    class BusyShield;

    void windowSystemInputArrived() override;

    /** The window itself taking the keyboard (as it does when a dialog has
        closed, whether chosen in or cancelled) hands it on to the panel, so
        the shortcuts work without a click first. */
    void globalFocusChanged (juce::Component* focused) override;

    /** Ticks again from the next period on, unless already ticking. */
    void keepTicking();

    /** Repaints the read-out's box when its text is not the one shown; says whether it did. */
    bool repaintReadoutIfChanged (const juce::String& readout, const juce::String& zoom);

    /** Whether the mouse is where this window hears nothing of its moves. */
    bool mouseIsElsewhere();

    // The project's rig, its history, name and folder, and its file work:
    // first, so the model outlives the canvas and the table that show it.
    ProjectDocument document;

    // Children in the order they are added, the canvas first; later ones lie in front.
    RiggingWorkspace workspace { document.getRig(), document.getHistory() };

    juce::TextButton loadImageButton{"Load BackGround Image..."};
    juce::TextButton rotationResetButton{"Rotation Reset"};
    juce::TextButton linkVisibleButton{"linkVisible: On"};
    juce::TextButton loadButton{"Load..."};
    juce::TextButton saveAsButton{"SaveAs..."};
    juce::TextButton saveButton{"Save"};
    juce::TextButton exportButton{"Export JSON..."};
    ShiftClickButton ikModeButton{"Toggle IK Mode"};
    juce::TextButton ikDirButton{"Toggle IK Dir"};
    PartTable partTable{document.getRig(), document.getHistory(), workspace};
    juce::TextButton dragonBonesButton{"Export DragonBones..."};
    StatusLine statusLine;
    juce::ToggleButton keepOrderButton{"Keep order"};
    KeepOrderStore keepOrderStore;
    RecoveryKeeper recoveryKeeper{document, workspace, [this] { showStatus(); }};

    std::unique_ptr<juce::FileChooser> fileChooser; // the dialog opened last; a new one replaces it

    // Declared after everything its jobs' finishes touch, so it is gone (its
    // thread stopped) before they are.
    FileJob fileJob;
    std::unique_ptr<BusyShield> busyShield;   // over the canvas and the table while a job runs
    bool refusalShown = false;                // a command was refused while this job runs

    /** A job on the file, described for the status line ("Importing Hero.ora"),
        whose cancel or lack of memory the status line reports; a save or an
        export writes files, so a cancel comes too late once its work is done. */
    FileJob::Job newFileJob (FileOutcome::Operation operation, const juce::File& file);

    FileJob::Finish exportFinish (const juce::File& chosen, ProjectDocument::Written written);

    /** False, with the status line brought up to date, while file work runs
        or when the dialog gave no file: the completion then does nothing. */
    bool mayWriteTo (const juce::File& chosen);
    void runSave (ProjectDocument::SaveWork work);

    /** Runs the job with the shield up; a job that ends at once ends here. */
    void runFileJob (FileJob::Job job);

    /** True, and the status line says why, while file work runs: the
        handler that asks does nothing. */
    bool refuseWhileBusy();

    void fileJobStatusChanged();
    void finishImport (const ProjectDocument::ImportRead& read);
    void finishLoad (const ProjectDocument::LoadRead& read);

    void relabelIkDirButton (const juce::String& counterClockwiseText);
    void relabelImageButton();

    /** After any file operation or edit: the status line shows the document's
        state, and the recovery copy is written if one is due. */
    void documentChanged();
    void showStatus();
    bool handleShortcut (const juce::KeyPress& key);
    void nudgeCurrentPart (int keyCode, float dx, float dy);
    void showRestoredState();

    // What the timer last had repainted, so a tick repaints only what changed.
    juce::uint64 shownRevision = 0;
    std::optional<bool> shownLinkVisible;
    juce::String shownReadout, shownZoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

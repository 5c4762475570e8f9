#pragma once

#include "editor/PartTable.h"
#include "editor/ProjectDocument.h"
#include "rig/RigChangeWatch.h"
#include "workspace/RiggingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    The editor panel, the whole content of the main window: the canvas, nine
    buttons, two painted help lines with the mouse read-out, and the part
    table. It lays them out, turns the buttons and the arrow keys into edits
    and file work (the project document does the latter), and ticks every
    66 ms: whatever changed since the last tick is repainted, and every paint
    refreshes the table, so each view follows every edit without
    notifications.

    The IK mode and direction belong to the rig; the IK buttons set them there.
*/
class MainComponent final : public juce::Component,
                            public juce::Timer
{
public:
    /** The folder store remembers the last dialog's folder between runs. */
    explicit MainComponent (LastFolderStore folderStore);
    ~MainComponent() override;

    //==============================================================================
    // Seams for the tests: the rig the panel edits and the project behind it.
    Rig& getRig() noexcept                                { return workspace.getRig(); }
    const ProjectDocument& getDocument() const noexcept   { return document; }

    //==============================================================================
    void paint (juce::Graphics& g) override;

    /** The read-out for a mouse position relative to the canvas (workspace
        pixels): canvas units, halved toward zero. */
    static juce::String mouseReadout (juce::Point<int> workspacePixels);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override {}

    //==============================================================================
    // Button handlers.
    void rotationReset();
    void toggleLinkVisible();
    void toggleIkMode();
    void toggleIkDirection();

    //==============================================================================
    // File dialogs. Each launcher opens its dialog and returns; its completion
    // hands the chosen file to the document, so it also runs without a dialog.

    void chooseImageFile();
    void importImageFile (const juce::File& chosen);

    void saveProject();
    void saveProjectAs();
    void completeSaveAs (const juce::File& chosen, const juce::String& text);

    void loadProject();
    void completeLoad (const juce::File& chosen);

    void exportBones();
    void writeExportFile (const juce::File& chosen, const juce::String& text);

    /** DragonBones files for game engines: the dialog asks for the skeleton
        file; the atlas and the sheet go beside it. */
    void exportDragonBones();
    void writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts);

    void timerCallback() override;

private:
    // Children in the order they are added, the canvas first; later ones lie in front.
    RiggingWorkspace workspace;
    ProjectDocument document; // the project's name and folder, and its file work

    juce::TextButton loadImageButton{"Load BackGround Image..."};
    juce::TextButton rotationResetButton{"Rotation Reset"};
    juce::TextButton linkVisibleButton{"linkVisible: On"};
    juce::TextButton loadButton{"Load..."};
    juce::TextButton saveAsButton{"SaveAs..."};
    juce::TextButton saveButton{"Save"};
    juce::TextButton exportButton{"Export JSON..."};
    juce::TextButton ikModeButton{"Toggle IK Mode"};
    juce::TextButton ikDirButton{"Toggle IK Dir"};
    PartTable partTable{workspace.getRig(), workspace};
    juce::TextButton dragonBonesButton{"Export DragonBones..."};

    std::unique_ptr<juce::FileChooser> fileChooser; // the dialog opened last; a new one replaces it

    void relabelIkDirButton (const juce::String& counterClockwiseText);
    void relabelImageButton();

    // What the timer last had repainted, so a tick repaints only what changed.
    RigChangeWatch shownRig;
    std::optional<bool> shownLinkVisible;
    juce::String shownReadout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

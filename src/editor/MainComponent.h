#pragma once

#include "editor/CellTextCache.h"
#include "editor/ProjectDocument.h"
#include "rig/RigChangeWatch.h"
#include "workspace/RiggingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    The editor panel, the whole content of the main window: the canvas, nine
    buttons, two painted help lines with the mouse read-out, and the part
    table, whose model this is. A 66 ms timer repaints everything, and every
    paint refreshes the table, so each view follows every edit without
    notifications.

    The IK mode and direction belong to the rig; the IK buttons set them there.
*/
class MainComponent final : public juce::Component,
                            public juce::TableListBoxModel,
                            public juce::Timer
{
public:
    /** The folder store remembers the last dialog's folder between runs. */
    explicit MainComponent (LastFolderStore folderStore);
    ~MainComponent() override;

    //==============================================================================
    // Members in construction order.

    RiggingWorkspace workspace;
    ProjectDocument document; // the project's name and folder, and its file work

    juce::TextButton loadImageButton{"Load BackGround Image..."};
    std::unique_ptr<juce::FileChooser> fileChooser; // the dialog opened last
    juce::TextButton exportButton{"Export JSON..."};
    juce::TextButton rotationResetButton{"Rotation Reset"};
    juce::TextButton linkVisibleButton{"linkVisible: On"};
    juce::TableListBox partTable;
    juce::TextButton loadButton{"Load..."};
    juce::TextButton saveAsButton{"SaveAs..."};
    juce::TextButton saveButton{"Save"};
    juce::TextButton ikModeButton{"Toggle IK Mode"};
    juce::TextButton ikDirButton{"Toggle IK Dir"};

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
    // The part table's model.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;

    /** A combo box choice in an action cell of the row (column 17 or 21). */
    void actionChanged (int row, int columnId, juce::ComboBox& comboBox);

    /** A parameter label of the row was typed into or closed. */
    void parameterChanged (int row, int columnId, juce::Label& label);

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

    void timerCallback() override;

private:
    void relabelIkDirButton (const juce::String& counterClockwiseText);
    void relabelImageButton();

    // What the timer last had repainted, so a tick repaints only what changed.
    RigChangeWatch shownRig;
    std::optional<bool> shownLinkVisible;
    juce::String shownReadout;

    CellTextCache cellTexts;   // the table's cell layouts, drawn as drawText would

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

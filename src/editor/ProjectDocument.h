#pragma once

#include "editor/LastFolderStore.h"
#include "rig/Rig.h"

/**
    The project's file work behind the editor panel, with no window: the
    project's name and folder, "Save", and what the image, load, save-as and
    export dialogs do with the file chosen in them. The panel opens the
    dialogs and hands the chosen file here, so all of it also runs without a
    dialog.

    A cancelled dialog gives an empty file, which changes nothing. After every
    completed dialog the chosen file's folder becomes the last folder, where
    the next dialog starts and "Save" writes, and goes to the folder store.
*/
class ProjectDocument final
{
public:
    /** Works on the rig; reads the last folder once from the store (the
        user's Documents folder when the store has none). */
    ProjectDocument (Rig& rig, LastFolderStore folderStore);

    /** Base name of the project file, no extension; "MyCharacter" at first. */
    const juce::String& getProjectName() const noexcept     { return projectName; }

    /** Start folder of every dialog, and where "Save" writes. */
    const juce::File& getLastFolder() const noexcept        { return lastFolder; }

    /** True until a picture is imported or a project holding parts is
        loaded: until then the image dialog asks for the background. */
    bool isBackgroundPending() const noexcept               { return backgroundPending; }

    //==============================================================================
    // What each dialog shows when it opens.

    juce::String imageDialogTitle() const;
    juce::File saveAsStartFile() const;   // the project's .kmx in the last folder
    juce::File loadStartFile() const;     // "MyCharacter.kmx" in the last folder
    juce::File exportStartFile() const;   // the project's .json in the last folder
    juce::File dragonBonesStartFile() const;   // the project's _ske.json in the last folder

    /** The image dialog offers pictures and layered (OpenRaster) files. */
    static constexpr const char* imageDialogFilter = "*.png;*.ora";

    //==============================================================================
    /** Appends the chosen picture as a new part at the canvas origin, named
        after the file. Decoded by content with our own guarded decoder; what
        is not a picture changes nothing. True when a part was added. */
    bool importImageFile (const juce::File& chosen);

    /** The rig as project text; a save-as takes it when its dialog opens. */
    juce::String projectText() const;

    /** "Save": writes the rig to the project's file in the last folder. */
    void saveProject() const;

    /** Writes the text to the chosen file, which becomes the project. */
    void completeSaveAs (const juce::File& chosen, const juce::String& text);

    /** Replaces the rig with the chosen project, each part with its picture
        from beside the file. A file that does not parse changes nothing.
        True when the rig was replaced. */
    bool completeLoad (const juce::File& chosen);

    /** The export text, taken when the export dialog opens; logs
        "Exporting data...". */
    juce::String exportText() const;

    /** Writes the export text to the chosen file; the project stays as it was. */
    void writeExportFile (const juce::File& chosen, const juce::String& text);

    /** Writes the parts as DragonBones files: the skeleton to the chosen
        file, the atlas and the sheet beside it. A failure is logged and
        leaves every old file as it was. True when all three were written. */
    bool writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts);

private:
    Rig& rig;
    LastFolderStore folderStore;

    bool backgroundPending = true;
    juce::String projectName { "MyCharacter" };
    juce::File lastFolder;

    void rememberFolderOf (const juce::File& chosen);
    bool importLayeredFile (const juce::File& chosen);

    JUCE_DECLARE_NON_COPYABLE (ProjectDocument)
};

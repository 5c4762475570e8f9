#pragma once

#include "core/io/JobProgress.h"
#include "session/LastFolderStore.h"
#include "session/BackupStore.h"
#include "core/io/FileOutcome.h"
#include "formats/project/PictureSources.h"
#include "session/RecoveryStore.h"
#include "rig/Rig.h"
#include "rig/RigHistory.h"

#include <optional>
#include <vector>

/**
    The project's file work behind the editor panel, with no window: the
    project's name and folder, "Save", and what the image, load, save-as and
    export dialogs do with the file chosen in them. The panel opens the
    dialogs and hands the chosen file here, so all of it also runs without a
    dialog.

    A cancelled dialog gives an empty file, which changes nothing. After every
    completed dialog the chosen file's folder becomes the last folder, where
    the next dialog starts, and goes to the folder store; a save-as that fails
    moves neither the folder nor the name.

    Once the project has a file (it was loaded, restored from one, or written
    by "Save" or "SaveAs..."), "Save" writes that file, whatever folder later
    dialogs went to. A new project has none: "Save" writes its name in the
    last folder, and that file is the project's from then on.

    Nothing is lost without a word: every operation leaves its outcome for
    the status line, a save or export keeps the file it replaces in the
    backups, a save writes the pictures the project's folder lacks, and while
    the rig has unsaved changes a recovery copy is kept in the state folder
    and offered at the next start if the session never quit cleanly.

    The name, the folder, the project's own file and whether the background
    is still to come travel with the rig's undo history: undoing a load or the
    first import brings them back (the folder store keeps the folder of the
    last dialog all the same).
*/
class ProjectDocument final : public RigHistory::Participant
{
public:
    /** Owns the rig and its history, each of its own edits (an import, a
        load, a restore) one step of the history, which also says what is
        unsaved; the canvas and the table work on them through references.
        Reads the last folder once from the store (the user's Documents
        folder when the store has none). The backups and the recovery copy go
        to the state folder; a change waits recoveryDelayMs before its copy
        is due. */
    explicit ProjectDocument (LastFolderStore folderStore,
                              const juce::File& stateFolder = StateFolder::location(),
                              int recoveryDelayMs = RecoveryStore::defaultWriteDelayMs);

    Rig& getRig() noexcept                                  { return rig; }
    const Rig& getRig() const noexcept                      { return rig; }

    RigHistory& getHistory() noexcept                       { return history; }
    const RigHistory& getHistory() const noexcept           { return history; }

    /** Base name of the project file, no extension; "MyCharacter" at first. */
    const juce::String& getProjectName() const noexcept     { return projectName; }

    /** Start folder of every dialog. */
    const juce::File& getLastFolder() const noexcept        { return lastFolder; }

    /** The file "Save" writes: the project's own file once it has one, and
        before that its name in the last folder. */
    juce::File getSaveTarget() const;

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

    /** The image dialog offers pictures and layered (OpenRaster, PSD) files. */
    static constexpr const char* imageDialogFilter = "*.png;*.ora;*.psd";

    //==============================================================================
    /** Appends the chosen picture as a new part at the canvas origin, named
        after the file. Decoded by content with our own guarded decoder; what
        is not a picture (a folder, a pipe, an empty or damaged file) changes
        nothing. True when a part was added. */
    bool importImageFile (const juce::File& chosen);

    /** The rig as project text; a save-as takes it when its dialog opens. */
    juce::String projectText() const;

    /** The same for the save-as dialog: none when it does not fit in memory,
        and the status line says so. */
    std::optional<juce::String> textForSaveAs();

    /** "Save": writes the rig to getSaveTarget(). True when the file was written. */
    bool saveProject();

    /** Writes the text to the chosen file, which then becomes the project.
        The text is the rig at the history's revision given (the current one
        when none is), which becomes the saved one. True when the file was
        written. */
    bool completeSaveAs (const juce::File& chosen, const juce::String& text,
                         std::optional<RigHistory::Revision> revisionOfText = {});

    /** Replaces the rig with the chosen project, each part with its picture
        from beside the file. A file that does not parse, or is no ordinary
        file (a folder, a pipe), changes nothing. True when the rig was replaced. */
    bool completeLoad (const juce::File& chosen);

    /** Ctrl+N: an empty rig under the default name with no file of its own
        and the background to come, as one step (so undo brings the old rig,
        its name and file back, and it is unsaved as any edit is). The last
        folder stays where the dialogs left it. */
    void startNewProject();

    //==============================================================================
    /** What a file dropped on the window is taken for, by its extension:
        ".kmx" a project, anything else a picture for importImageFile (layered
        ".ora", ".psd" and ".psb" files included; other pictures are decoded by content, so a
        picture of any name is found). */
    enum class DroppedFile
    {
        picture,
        project
    };

    static DroppedFile kindOfDroppedFile (const juce::File& file);

    /** What a drop did to the rig. */
    struct DropResult
    {
        bool loaded = false;     // the first project in it replaced the rig
        bool imported = false;   // at least one picture came in
    };

    /** Files dropped on the window: the first project is loaded as
        completeLoad would, then the pictures are imported in the order
        dropped. The outcome names every file passed over (a folder, an
        empty or damaged picture, a text, a second project) with the reason,
        after what the drop did. */
    DropResult takeDrop (const juce::Array<juce::File>& files);

    /** The export text, taken when the export dialog opens; logs
        "Exporting data...". */
    juce::String exportText() const;

    /** The same for the export dialog: none when it does not fit in memory,
        and the status line says so. */
    std::optional<juce::String> textForExport();

    /** Writes the export text to the chosen file; the project stays as it
        was. True when the file was written. */
    bool writeExportFile (const juce::File& chosen, const juce::String& text);

    /** Writes the parts as DragonBones files named after the chosen file
        (NAME_ske.json, NAME_tex.json, NAME_tex.png, whether NAME, NAME.json
        or NAME_ske.json was typed), each replaced file kept in the backups
        first. A failure is logged and leaves every old file as it was. True
        when all three were written. */
    bool writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts);

    //==============================================================================
    // The same file work in two halves, so that the slow half can run on a
    // worker thread while the editor goes on answering: each read
    // or write half works only on what it is given (copies) and never on the
    // document or the rig, and returns early, its result to be dropped, once
    // progress.shouldStop(); its apply half runs on the message thread and
    // does the rest, as the one-call forms above (which are the two halves
    // back to back) do.

    /** A picture or a layered file read for an import, not yet in the rig. */
    struct ImportRead
    {
        juce::File file;
        std::optional<FileOutcome> outcome;   // what the import did or why not; none for no file
        juce::Array<RigPart> parts;           // the new parts, bottom first; empty when refused
        PictureSources sources;               // the PNG file of each new picture
        juce::StringArray notes;              // the layered import's notes, for the log
        bool layered = false;                 // an OpenRaster file, whose notes the outcome names
    };

    /** Reads the chosen file for a rig that holds these parts now (their
        names are taken). */
    static ImportRead readImport (const juce::File& chosen, const juce::Array<RigPart>& rigParts,
                                  JobProgress& progress);

    /** Appends what was read, one step of the history; true when a part
        was added. */
    bool applyImport (const ImportRead& read);

    /** A project file read for a load, not yet in the rig. */
    struct LoadRead
    {
        juce::File file;
        std::optional<FileOutcome> outcome;   // a refusal; none for no file or a load
        bool parsed = false;
        juce::Array<RigPart> parts;           // with their pictures
        int missingPictures = 0;
        PictureSources sources;
    };

    static LoadRead readLoad (const juce::File& chosen, JobProgress& progress);

    /** Replaces the rig with what was read, one step of the history that
        ends in the saved state; true when it did. */
    bool applyLoad (const LoadRead& read);

    /** Files dropped on the window, read for a rig that holds these parts
        now: the first project, then each picture for the rig as the files
        before it leave it (their names are taken). */
    struct DropRead
    {
        std::optional<LoadRead> project;
        juce::StringArray moreProjects;       // full paths of the projects passed over
        std::vector<ImportRead> pictures;
    };

    static DropRead readDrop (const juce::Array<juce::File>& files, const juce::Array<RigPart>& rigParts,
                              JobProgress& progress);

    /** Takes what was read as takeDrop does. */
    DropResult applyDrop (const DropRead& read);

    /** What a save writes, taken on the message thread: copies of the parts
        and of their pictures' PNG files. */
    struct SaveWork
    {
        juce::File target;
        std::optional<juce::String> text;     // a save-as's text, taken when its dialog opened; built otherwise
        juce::Array<RigPart> parts;
        PictureSources pictures;
        BackupStore backups;
        RigHistory::Revision revision;        // the history's revision the text is the rig at
    };

    /** The work of "Save", to getSaveTarget(). */
    SaveWork prepareSave() const;

    /** The work of a save-as of the text to the chosen file; the text is the
        rig at the revision given (the current one when none is). */
    SaveWork prepareSaveAs (const juce::File& chosen, const juce::String& text,
                            std::optional<RigHistory::Revision> revisionOfText = {}) const;

    /** What a save, a save-as or an export wrote. */
    struct Written
    {
        FileOutcome outcome;
        bool written = false;                 // the file (or all three) was written
    };

    /** Writes the project, keeping the old file in the backups first, then
        the pictures its folder lacks. Stops only before the project file is
        replaced: a stop leaves the old file whole and gives no outcome. */
    static std::optional<Written> writeSave (const SaveWork& work, JobProgress& progress);

    /** Takes a save's outcome: a written file becomes the project's and its
        revision the saved one; a save-as also moves the folder and the name. */
    bool applySave (const SaveWork& work, const Written& written);

    /** The export file, keeping the old one in the backups first. */
    static Written writeExport (const BackupStore& backups, const juce::File& chosen, const juce::String& text);

    /** The skeleton file of the DragonBones set named after the chosen file. */
    juce::File dragonBonesSkeletonFor (const juce::File& chosen) const;

    /** The DragonBones set of that skeleton file, written together or not
        at all; a stop before it is written gives none. */
    static std::optional<Written> writeDragonBones (const BackupStore& backups, const juce::File& skeleton,
                                                    const juce::Array<RigPart>& parts, JobProgress& progress);

    /** Takes an export's outcome; the folder follows the file, written or not. */
    bool applyExport (const juce::File& file, const Written& written);

    const BackupStore& getBackups() const noexcept          { return backups; }

    /** True for what a dialog gives when it was cancelled: no file at all. */
    static bool isNoFileChosen (const juce::File& chosen);

    /** The operation on the file was stopped, or ran out of memory, with
        nothing changed: the status line says so. */
    void noteCancelled (FileOutcome::Operation operation, const juce::File& file);
    void noteOutOfMemory (FileOutcome::Operation operation, const juce::File& file);

    /** What the last operation that was not cancelled did, in the words of
        the status line; none before the first. */
    const std::optional<FileOutcome>& getLastOutcome() const noexcept  { return lastOutcome; }

    /** An editing command's words for the status line (where pivots went);
        they stand until the next file operation says what it did. */
    void tellEdit (const juce::String& words, bool isWarning)          { lastOutcome = FileOutcome::ofEdit (words, isWarning); }

    //==============================================================================
    /** True when the history is away from the state last saved or loaded
        (a restore from a recovery copy is a step away from it). */
    bool hasUnsavedChanges() const noexcept;

    /** The rig or its history may have changed outside the document (an
        edit on the canvas, in the table, by a key or a button, an undo):
        call after every such change, so the recovery copy follows. */
    void noteRigChanged();

    //==============================================================================
    // The recovery copy, kept while there are unsaved changes. The panel's
    // timer writes it when it is due and no gesture is half-way.

    bool isRecoveryWriteDue() const                         { return recovery.isWriteDue(); }

    /** Takes the rig as it is now and hands it to the background writer. */
    void writeRecoveryCopy();

    /** True while a change waits to be written or the writer is busy. */
    bool isRecoveryWorkPending() const;

    /** "Recovery is off: ..." when the copy could not be kept. */
    FileOutcome getRecoveryStatus() const;
    bool isRecoveryOff() const;

    /** Seam for the tests: the store behind the copy. */
    const RecoveryStore& getRecoveryStore() const noexcept  { return recovery; }

    /** At start: claims the copy of a session that did not quit cleanly and
        offers it. True when there is one. */
    bool lookForAbandonedWork();

    /** The copy offered, until Restore or Discard. */
    const std::optional<RecoveryStore::Offer>& getRecoveryOffer() const noexcept  { return offer; }

    /** The status line's words for an offer. */
    static juce::String describeOffer (const RecoveryStore::Offer& offer);

    /** Restore: the rig, the project's name and folder and the IK settings
        come back from the copy, as unsaved changes. True when they did. */
    bool restoreRecoveredWork();

    /** Discard: the copy is set aside as a dated one and not offered again. */
    void discardRecoveredWork();

    /** The application quits, at once: the copy stays for the next start
        when there are unsaved changes and goes otherwise. */
    void quit();

    //==============================================================================
    juce::MemoryBlock getHistoryState() const override;
    void setHistoryState (const juce::MemoryBlock& state) override;

private:
    // First, so everything below (the recovery worker among them) is gone
    // before them, and the history, which holds the rig, before the rig.
    Rig rig;
    RigHistory history { rig };
    LastFolderStore folderStore;

    bool backgroundPending = true;
    juce::String projectName { "MyCharacter" };
    juce::File lastFolder;
    juce::File projectFile;   // none for a new project

    PictureSources pictures;
    BackupStore backups;
    RecoveryStore recovery;

    std::optional<FileOutcome> lastOutcome;
    std::optional<RecoveryStore::Offer> offer;

    bool copyKept = false;          // the store was asked to keep a copy since it last removed one
    bool recoveryChangeWaiting = false;
    bool recoveryOutOfMemory = false;

    void rememberFolderOf (const juce::File& chosen);
    RecoveryStore::Snapshot takeSnapshot() const;

    JUCE_DECLARE_NON_COPYABLE (ProjectDocument)
};

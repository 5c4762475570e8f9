#include "session/ProjectDocument.h"

#include "formats/exchange/BoneExport.h"
#include "formats/exchange/DragonBonesExport.h"
#include "formats/exchange/OpenRasterImport.h"
#include "formats/exchange/PsdImport.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectPictures.h"
#include "core/io/SafeFileWriter.h"

#include <new>

#include <sys/stat.h>

namespace
{
    using Operation = FileOutcome::Operation;
    using Reason = FileOutcome::Reason;

    /** True for an ordinary file: reading a pipe or a device could block for good. */
    bool isOrdinaryFile (const juce::File& file)
    {
        struct stat info {};
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    /** The writer's own log line for a write it refused. */
    void logFailedWrite (const juce::File& target, const SafeFileWriter::WriteResult& written)
    {
        if (written.failed())
            juce::Logger::writeToLog ("Could not write " + target.getFullPathName() + ": "
                                      + written.result.getErrorMessage() + "; the file was left as it was");
    }

    bool isCancelled (const juce::File& chosen)
    {
        return ! chosen.existsAsFile() && chosen.getFileName().isEmpty();
    }

    FileOutcome outOfMemory (Operation operation, const juce::File& file)
    {
        return FileOutcome::refused (operation, file, Reason::outOfMemory);
    }

    /** A layered import's outcome with what it did not bring as it was: the
        layers skipped, renamed or imported without their opacity or blend
        mode, as the command-line tool lists them. Which layer became the
        background is no fault; the rest need a look. The first few are
        named, the others counted (the log has every one). */
    FileOutcome withLayerNotes (FileOutcome outcome, const juce::StringArray& notes)
    {
        constexpr int named = 4;
        int shown = 0;
        int more = 0;

        for (const auto& note : notes)
        {
            const auto isBackground = note.endsWith (" is the background");

            if (shown >= named)
            {
                more += isBackground ? 0 : 1;
                continue;
            }

            outcome = outcome.withNote (note, ! isBackground);
            ++shown;
        }

        if (more > 0)
            outcome = outcome.withNote (juce::String (more) + " more in the log", true);

        return outcome;
    }
}

ProjectDocument::ProjectDocument (Rig& rigToEdit, RigHistory& historyOfRig, LastFolderStore store,
                                  const juce::File& stateFolder, int recoveryDelayMs)
    : rig (rigToEdit), history (historyOfRig), folderStore (std::move (store)), backups (stateFolder),
      recovery (stateFolder, recoveryDelayMs)
{
    const auto savedFolder = folderStore.read != nullptr ? folderStore.read() : juce::String();
    lastFolder = savedFolder.isNotEmpty() ? juce::File (savedFolder)
                                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void ProjectDocument::rememberFolderOf (const juce::File& chosen)
{
    const auto folder = chosen.getParentDirectory();
    const bool moved = folder != lastFolder;
    lastFolder = folder;

    if (folderStore.write != nullptr)
        folderStore.write (lastFolder);

    // Unsaved work's copy keeps the folder too (a new project saves there),
    // so a dialog that moves it is a change for the copy.
    if (moved)
        noteRigChanged();
}

//==============================================================================
juce::String ProjectDocument::imageDialogTitle() const
{
    return backgroundPending ? "Select background image to load..." : "Select an image to load...";
}

juce::File ProjectDocument::saveAsStartFile() const
{
    return lastFolder.getChildFile (projectName + ".kmx");
}

juce::File ProjectDocument::getSaveTarget() const
{
    // The dialogs move the last folder; the project's own file stays where it is.
    return projectFile != juce::File() ? projectFile : lastFolder.getChildFile (projectName + ".kmx");
}

juce::File ProjectDocument::loadStartFile() const
{
    return lastFolder.getChildFile ("MyCharacter.kmx");
}

juce::File ProjectDocument::exportStartFile() const
{
    return lastFolder.getChildFile (projectName + ".json");
}

//==============================================================================
// Every operation below catches an allocation failure at its edge: the rig and
// the files stay as they were, and the status line says why.

bool ProjectDocument::importImageFile (const juce::File& chosen)
{
    auto imported = false;

    {
        const RigHistory::ScopedStep step (history);
        imported = importPicture (chosen);
    }

    noteRigChanged();
    return imported;
}

bool ProjectDocument::importPicture (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return false;

    // A pipe dropped on the window would block the reader for good.
    if (! isOrdinaryFile (chosen))
    {
        lastOutcome = FileOutcome::refused (Operation::import, chosen, chosen.isDirectory() ? Reason::isAFolder : Reason::unreadable);
        return false;
    }

    try
    {
        if (OpenRasterImport::isOpenRasterFile (chosen) || PsdImport::isPsdFile (chosen))
            return importLayeredFile (chosen);

        // Decoded by content with our own guarded decoder: a damaged picture
        // must not take the unsaved rig down with it. A PNG keeps its bytes,
        // so the picture can be written out again as the very file it was.
        auto imported = pictures.importFile (chosen);
        lastOutcome = imported.outcome;

        if (! imported.image.isValid())
            return false;

        rig.addPart (chosen.getFileNameWithoutExtension(), imported.image, { 0.0f, 0.0f });
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::import, chosen);
        return false;
    }

    backgroundPending = false;
    rememberFolderOf (chosen);
    return true;
}

//==============================================================================
juce::String ProjectDocument::projectText() const
{
    return ProjectFile::buildProjectJson (rig.getParts());
}

std::optional<juce::String> ProjectDocument::textForSaveAs()
{
    try
    {
        return projectText();
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::save, saveAsStartFile());
        return {};
    }
}

bool ProjectDocument::writeProject (const juce::File& target, const juce::String& text)
{
    // An edit the panel's tick has not seen yet is still unsaved if this fails.
    noteRigChanged();

    try
    {
        // The file about to be replaced goes to the backups first, so a save
        // that then fails leaves both the old file and its backup.
        const auto kept = backups.keepPrevious (target, text);
        const auto written = SafeFileWriter::writeTextReporting (target, text);
        auto outcome = FileOutcome::ofWrite (Operation::save, target, written, rig.size());
        logFailedWrite (target, written);

        if (written.wasOk())
        {
            // A load finds pictures only beside the project: put there the
            // ones it lacks. The text is written by now, whatever happens here.
            try
            {
                outcome = ProjectPictures::writeMissing (rig.getParts(), target.getParentDirectory(), pictures).addedTo (outcome);
            }
            catch (const std::bad_alloc&)
            {
                outcome = outcome.withNote ("pictures not written: " + FileOutcome::wordsFor (Reason::outOfMemory), true);
            }
        }

        lastOutcome = kept.addedTo (outcome);
        return written.wasOk();
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::save, target);
        return false;
    }
}

bool ProjectDocument::saveProject()
{
    const auto target = getSaveTarget();
    juce::String text;

    try
    {
        text = projectText();
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::save, target);
        return false;
    }

    if (! writeProject (target, text))
        return false;

    projectFile = target;
    history.markSaved();
    noteRigChanged();
    return true;
}

bool ProjectDocument::completeSaveAs (const juce::File& chosen, const juce::String& text,
                                      std::optional<RigHistory::Revision> revisionOfText)
{
    if (isCancelled (chosen))
        return false;

    // A save-as that failed leaves the project where it was: the next "Save"
    // must not aim at a file that was never written.
    if (! writeProject (chosen, text))
        return false;

    rememberFolderOf (chosen);
    projectName = chosen.getFileNameWithoutExtension();
    projectFile = chosen;

    // The text is the rig as it was when the dialog opened; an edit made
    // while it was open is still unsaved.
    history.markSaved (revisionOfText.value_or (history.getRevision()));
    noteRigChanged();
    return true;
}

//==============================================================================
bool ProjectDocument::completeLoad (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return false;

    if (! chosen.existsAsFile() || ! isOrdinaryFile (chosen))
    {
        lastOutcome = FileOutcome::refused (Operation::load, chosen, Reason::unreadable);
        return false;
    }

    ProjectFile::LoadResult loaded;
    int missing = 0;

    try
    {
        loaded = ProjectFile::readProjectFile (chosen);

        // A file that does not parse changes nothing, not even the project
        // name: renaming would make the next "Save" write this rig over that
        // file's name.
        if (! loaded.parsed)
        {
            const auto readable = juce::FileInputStream (chosen).openedOk();
            lastOutcome = FileOutcome::refused (Operation::load, chosen, readable ? Reason::notAProjectFile : Reason::unreadable);
            return false;
        }

        missing = pictures.attachProjectPictures (loaded.parts, chosen.getParentDirectory());
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::load, chosen);
        return false;
    }

    {
        // The rig is now what the file holds: the state this step ends in is the saved one.
        const RigHistory::ScopedStep step (history);

        // "Save" writes back to the loaded file, wherever later dialogs go.
        projectName = chosen.getFileNameWithoutExtension();
        projectFile = chosen;
        rememberFolderOf (chosen);

        rig.replaceAll (loaded.parts);
        pictures.forgetAllBut (rig.getParts());

        if (! loaded.parts.isEmpty())
            backgroundPending = false;

        history.markSaved();
    }

    lastOutcome = FileOutcome::succeeded (Operation::load, chosen, loaded.parts.size()).withMissingPictures (missing);
    noteRigChanged();
    return true;
}

//==============================================================================
ProjectDocument::DroppedFile ProjectDocument::kindOfDroppedFile (const juce::File& file)
{
    return file.hasFileExtension ("kmx") ? DroppedFile::project : DroppedFile::picture;
}

ProjectDocument::DropResult ProjectDocument::takeDrop (const juce::Array<juce::File>& files)
{
    juce::File project;
    juce::Array<juce::File> pictureFiles, moreProjects;
    juce::Array<FileOutcome> passedOver;

    for (const auto& file : files)
    {
        if (kindOfDroppedFile (file) == DroppedFile::picture)
            pictureFiles.add (file);
        else if (project == juce::File())
            project = file;
        else
            moreProjects.add (file);
    }

    DropResult result;
    std::optional<FileOutcome> done;

    // Each step's own outcome says what became of its file.
    const auto take = [&] (bool succeeded)
    {
        if (! lastOutcome.has_value())
            return;

        if (succeeded)
            done = lastOutcome;
        else
            passedOver.add (*lastOutcome);
    };

    lastOutcome.reset();

    if (project != juce::File())
    {
        result.loaded = completeLoad (project);
        take (result.loaded);
    }

    for (const auto& file : moreProjects)
        passedOver.add (FileOutcome::refused (Operation::load, file, Reason::secondProject));

    for (const auto& picture : pictureFiles)
    {
        lastOutcome.reset();
        const auto imported = importImageFile (picture);
        result.imported = imported || result.imported;
        take (imported);
    }

    if (! done.has_value() && passedOver.isEmpty())
        return result;

    // What the drop did first, then every file it passed over, in the words
    // the import button would use for it.
    auto outcome = done.has_value() ? *done : passedOver.getFirst();

    for (int i = done.has_value() ? 0 : 1; i < passedOver.size(); ++i)
        outcome = outcome.withNote (passedOver.getReference (i).getMessage(), true);

    lastOutcome = outcome;
    return result;
}

//==============================================================================
juce::String ProjectDocument::exportText() const
{
    juce::Logger::writeToLog ("Exporting data...");
    return BoneExport::buildExportJson (rig.getParts());
}

std::optional<juce::String> ProjectDocument::textForExport()
{
    try
    {
        return exportText();
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::exportBones, exportStartFile());
        return {};
    }
}

bool ProjectDocument::writeExportFile (const juce::File& chosen, const juce::String& text)
{
    if (isCancelled (chosen))
        return false;

    auto written = false;

    try
    {
        const auto kept = backups.keepPrevious (chosen, text);
        const auto result = SafeFileWriter::writeTextReporting (chosen, text);
        logFailedWrite (chosen, result);
        lastOutcome = kept.addedTo (FileOutcome::ofWrite (Operation::exportBones, chosen, result));
        written = result.wasOk();
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::exportBones, chosen);
    }

    // An export is not the project: the folder follows the dialog, written or not.
    rememberFolderOf (chosen);
    return written;
}

//==============================================================================
bool ProjectDocument::hasUnsavedChanges() const noexcept
{
    return history.hasUnsavedChanges();
}

void ProjectDocument::noteRigChanged()
{
    // Half a step is no state to keep; whoever closes it notes it.
    if (history.isStepOpen())
        return;

    // The copy holds unsaved work only: back at the saved state (a save, a
    // load, or an undo to it) there is none, and a copy kept goes.
    if (hasUnsavedChanges())
    {
        recovery.noteChanged();
        recoveryChangeWaiting = true;
        copyKept = true;
    }
    else if (copyKept)
    {
        copyKept = false;
        recoveryChangeWaiting = false;
        recovery.noteSaved();
    }
}

//==============================================================================
RecoveryStore::Snapshot ProjectDocument::takeSnapshot() const
{
    auto snapshot = RecoveryStore::Snapshot::take (rig.getParts(), pictures, projectName, lastFolder,
                                                   rig.isIkModeOn(), rig.getIkDirection());
    snapshot.projectFile = projectFile;
    return snapshot;
}

void ProjectDocument::writeRecoveryCopy()
{
    recoveryChangeWaiting = false;

    if (! hasUnsavedChanges())
        return;

    try
    {
        recovery.write (takeSnapshot());
    }
    catch (const std::bad_alloc&)
    {
        // The copy written last stays; the next change tries again.
        recoveryOutOfMemory = true;
        return;
    }

    recoveryOutOfMemory = false;
}

bool ProjectDocument::isRecoveryWorkPending() const
{
    return recoveryChangeWaiting || recovery.isBusy();
}

FileOutcome ProjectDocument::getRecoveryStatus() const
{
    if (recoveryOutOfMemory)
        return outOfMemory (Operation::recovery, recovery.getStateFolder());

    return recovery.getStatus();
}

bool ProjectDocument::isRecoveryOff() const
{
    return getRecoveryStatus().wasRefused();
}

//==============================================================================
bool ProjectDocument::lookForAbandonedWork()
{
    try
    {
        offer = recovery.claimAbandonedCopy();
    }
    catch (const std::bad_alloc&)
    {
        offer.reset();
    }

    return offer.has_value();
}

juce::String ProjectDocument::describeOffer (const RecoveryStore::Offer& offered)
{
    const auto when = offered.savedAt.formatted ("%d %b %H:%M");

    if (offered.damaged)
        return "Found unsaved work from " + when + ", but " + FileOutcome::wordsFor (Reason::recoveryDamaged);

    return "Found unsaved work of " + offered.projectName + " (" + juce::String (offered.numParts)
         + (offered.numParts == 1 ? " part" : " parts") + ") from " + when;
}

bool ProjectDocument::restoreRecoveredWork()
{
    if (! offer.has_value())
        return false;

    RecoveryStore::Recovered recovered;

    try
    {
        recovered = recovery.restoreClaimed (pictures);
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::restore, {});
        return false;
    }

    lastOutcome = recovered.outcome;

    if (recovered.outcome.wasRefused())
    {
        // It stays offered, for Discard to set aside.
        offer->damaged = true;
        return false;
    }

    offer.reset();

    {
        // The work is back but still saved nowhere: a step of its own, so
        // the saved state is the one before it.
        const RigHistory::ScopedStep step (history);
        rig.replaceAll (recovered.parts);
        rig.setIkMode (recovered.ikModeOn);
        rig.setIkDirection (recovered.ikDirection);
        pictures.forgetAllBut (rig.getParts());

        projectName = recovered.projectName;
        lastFolder = recovered.projectFolder;
        projectFile = recovered.projectFile;

        if (! recovered.parts.isEmpty())
            backgroundPending = false;
    }

    // The claimed copy is this session's own now, on disk.
    copyKept = true;
    noteRigChanged();
    return true;
}

void ProjectDocument::discardRecoveredWork()
{
    if (! offer.has_value())
        return;

    recovery.discardClaimed();
    offer.reset();
}

void ProjectDocument::quit()
{
    noteRigChanged();

    try
    {
        if (hasUnsavedChanges())
            recovery.quitKeeping (takeSnapshot());
        else
            recovery.quitWithNothingUnsaved();
    }
    catch (const std::bad_alloc&)
    {
        // The last copy written in the background stays for the next start.
    }
}

//==============================================================================
bool ProjectDocument::importLayeredFile (const juce::File& chosen)
{
    const auto layers = PsdImport::isPsdFile (chosen) ? PsdImport::importFile (chosen, rig.getParts())
                                                      : OpenRasterImport::importFile (chosen, rig.getParts());

    for (const auto& note : layers.notes)
        juce::Logger::writeToLog (note);

    if (! layers.succeeded() || layers.parts.isEmpty())
    {
        juce::Logger::writeToLog ("Layers not imported: " + layers.error);
        lastOutcome = withLayerNotes (FileOutcome::refused (Operation::import, chosen, Reason::notAPicture)
                                          .withNote (layers.error, true),
                                      layers.notes);
        return false;
    }

    // Bottom layer first, so it is drawn first; into an empty rig it is the background.
    for (const auto& part : layers.parts)
        rig.append (part);

    lastOutcome = withLayerNotes (FileOutcome::succeeded (Operation::import, chosen, layers.parts.size()), layers.notes);
    backgroundPending = false;
    rememberFolderOf (chosen);
    return true;
}

juce::File ProjectDocument::dragonBonesStartFile() const
{
    return lastFolder.getChildFile (projectName + "_ske.json");
}

bool ProjectDocument::writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts)
{
    if (isCancelled (chosen))
        return false;

    auto written = false;

    // Whatever name was typed (Walk, Pose.json, Pose_ske.json), the set is
    // NAME_ske.json, NAME_tex.json and NAME_tex.png.
    const auto skeleton = DragonBonesExport::skeletonFileFor (chosen, projectName);

    try
    {
        DragonBonesExport::Files files;
        const auto built = DragonBonesExport::build (parts, DragonBonesExport::nameFor (skeleton), files);

        if (built.failed())
        {
            juce::Logger::writeToLog ("DragonBones export failed: " + built.getErrorMessage());
            lastOutcome = FileOutcome::refused (Operation::exportBones, skeleton, Reason::pictureTooLarge);
        }
        else
        {
            const auto targets = DragonBonesExport::filesOfSet (skeleton);
            const std::pair<const void*, size_t> contents[] = {
                { files.sheetPng.getData(), files.sheetPng.getSize() },
                { files.atlasJson.toRawUTF8(), files.atlasJson.getNumBytesAsUTF8() },
                { files.skeletonJson.toRawUTF8(), files.skeletonJson.getNumBytesAsUTF8() },
            };

            std::optional<BackupStore::Kept> failedBackup; // said once for the three

            for (int i = 0; i < targets.size(); ++i)
            {
                const auto kept = backups.keepPrevious (targets[i], contents[i].first, contents[i].second);

                if (kept.written.failed() && ! failedBackup.has_value())
                    failedBackup = kept;
            }

            const auto set = DragonBonesExport::writeSet (files, skeleton);
            auto outcome = FileOutcome::succeeded (Operation::exportBones, skeleton);
            written = set.result.wasOk();

            if (! written)
            {
                const auto failedFile = targets[juce::jmax (0, set.failedIndex)];
                juce::Logger::writeToLog ("DragonBones export failed: " + failedFile.getFullPathName()
                                          + ": cannot be written: " + set.result.result.getErrorMessage());
                outcome = FileOutcome::ofWrite (Operation::exportBones, failedFile, set.result);
            }

            lastOutcome = failedBackup.has_value() ? failedBackup->addedTo (outcome) : outcome;
        }
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::exportBones, skeleton);
    }

    rememberFolderOf (skeleton);
    return written;
}

//==============================================================================
juce::MemoryBlock ProjectDocument::getHistoryState() const
{
    juce::MemoryOutputStream out;
    out.writeString (projectName);
    out.writeString (lastFolder.getFullPathName());
    out.writeString (projectFile.getFullPathName());
    out.writeBool (backgroundPending);
    return out.getMemoryBlock();
}

void ProjectDocument::setHistoryState (const juce::MemoryBlock& state)
{
    juce::MemoryInputStream in (state, false);
    projectName = in.readString();
    const auto folder = in.readString();
    lastFolder = folder.isNotEmpty() ? juce::File (folder) : juce::File();
    const auto file = in.readString();
    projectFile = file.isNotEmpty() ? juce::File (file) : juce::File();
    backgroundPending = in.readBool();
}

#include "session/ProjectDocument.h"
#include "core/io/PlainFile.h"

#include "formats/exchange/BoneExport.h"
#include "formats/exchange/DragonBonesExport.h"
#include "formats/exchange/OpenRasterImport.h"
#include "formats/exchange/PsdImport.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectPictures.h"
#include "core/io/SafeFileWriter.h"

#include <new>


namespace
{
    using Operation = FileOutcome::Operation;
    using Reason = FileOutcome::Reason;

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

ProjectDocument::ProjectDocument (LastFolderStore store, const juce::File& stateFolder, int recoveryDelayMs)
    : folderStore (std::move (store)), backups (stateFolder),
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
    JobProgress unattended;
    return applyImport (readImport (chosen, rig.getParts(), unattended));
}

ProjectDocument::ImportRead ProjectDocument::readImport (const juce::File& chosen, const juce::Array<RigPart>& rigParts,
                                                         JobProgress& progress)
{
    ImportRead read;
    read.file = chosen;

    if (chosen.getFullPathName().isEmpty())
        return read;

    // A pipe dropped on the window would block the reader for good.
    if (! PlainFile::isPlainFile (chosen, PlainFile::Links::follow))
    {
        read.outcome = FileOutcome::refused (Operation::import, chosen, chosen.isDirectory() ? Reason::isAFolder : Reason::unreadable);
        return read;
    }

    try
    {
        if (OpenRasterImport::isOpenRasterFile (chosen) || PsdImport::isPsdFile (chosen))
        {
            // The import reports each layer and stops at the next once asked.
            const auto layers = PsdImport::isPsdFile (chosen) ? PsdImport::importFile (chosen, rigParts, &progress)
                                                              : OpenRasterImport::importFile (chosen, rigParts, &progress);
            read.layered = true;
            read.notes = layers.notes;

            if (layers.cancelled)
            {
                read.notes.clear();
                read.outcome = FileOutcome::refused (Operation::import, chosen, Reason::cancelled);
                return read;
            }

            if (! layers.succeeded() || layers.parts.isEmpty())
            {
                read.notes.add ("Layers not imported: " + layers.error);
                read.outcome = withLayerNotes (FileOutcome::refused (Operation::import, chosen, Reason::notAPicture)
                                                   .withNote (layers.error, true),
                                               layers.notes);
                return read;
            }

            // Bottom layer first, so it is drawn first; into an empty rig it is the background.
            read.parts = layers.parts;
            read.outcome = withLayerNotes (FileOutcome::succeeded (Operation::import, chosen, layers.parts.size()), layers.notes);
            progress.setShareDone (1.0);
            return read;
        }

        // Decoded by content with our own guarded decoder: a damaged picture
        // must not take the unsaved rig down with it. A PNG keeps its bytes,
        // so the picture can be written out again as the very file it was.
        auto imported = read.sources.importFile (chosen);
        read.outcome = imported.outcome;

        if (imported.image.isValid())
        {
            RigPart part;
            part.name = chosen.getFileNameWithoutExtension();
            part.image = imported.image;
            read.parts.add (part);
        }
    }
    catch (const std::bad_alloc&)
    {
        read.parts.clear();
        read.notes.clear();
        read.outcome = outOfMemory (Operation::import, chosen);
    }

    progress.setShareDone (1.0);
    return read;
}

bool ProjectDocument::applyImport (const ImportRead& read)
{
    for (const auto& note : read.notes)
        juce::Logger::writeToLog (note);

    if (read.outcome.has_value())
        lastOutcome = read.outcome;

    if (read.parts.isEmpty())
        return false;

    auto imported = false;

    {
        const RigHistory::ScopedStep step (history);

        try
        {
            for (const auto& part : read.parts)
            {
                rig.append (part);

                if (! read.layered)
                    pictures.remember (part.image, read.sources.pngFileOf (part.image));
            }

            imported = true;
        }
        catch (const std::bad_alloc&)
        {
            lastOutcome = outOfMemory (Operation::import, read.file);
        }

        if (imported)
        {
            backgroundPending = false;
            rememberFolderOf (read.file);
        }
    }

    noteRigChanged();
    return imported;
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

ProjectDocument::SaveWork ProjectDocument::prepareSave() const
{
    return { getSaveTarget(), std::nullopt, rig.getParts(), pictures, backups, history.getRevision() };
}

ProjectDocument::SaveWork ProjectDocument::prepareSaveAs (const juce::File& chosen, const juce::String& text,
                                                          std::optional<RigHistory::Revision> revisionOfText) const
{
    return { chosen, text, rig.getParts(), pictures, backups, revisionOfText.value_or (history.getRevision()) };
}

std::optional<ProjectDocument::Written> ProjectDocument::writeSave (const SaveWork& work, JobProgress& progress)
{
    const auto& target = work.target;
    Written done;

    try
    {
        const auto text = work.text.has_value() ? *work.text : ProjectFile::buildProjectJson (work.parts);

        if (progress.isStopRequested())
            return {};

        // The file about to be replaced goes to the backups first, so a save
        // that then fails leaves both the old file and its backup.
        const auto kept = work.backups.keepPrevious (target, text);

        // The last point to stop: from here the old file is replaced.
        if (progress.isStopRequested())
            return {};

        const auto written = SafeFileWriter::writeTextReporting (target, text);
        auto outcome = FileOutcome::ofWrite (Operation::save, target, written, work.parts.size());
        logFailedWrite (target, written);

        if (written.wasOk())
        {
            // A load finds pictures only beside the project: put there the
            // ones it lacks. The text is written by now, whatever happens here.
            try
            {
                outcome = ProjectPictures::writeMissing (work.parts, target.getParentDirectory(), work.pictures).addedTo (outcome);
            }
            catch (const std::bad_alloc&)
            {
                outcome = outcome.withNote ("pictures not written: " + FileOutcome::wordsFor (Reason::outOfMemory), true);
            }
        }

        done.outcome = kept.addedTo (outcome);
        done.written = written.wasOk();
    }
    catch (const std::bad_alloc&)
    {
        done.outcome = outOfMemory (Operation::save, target);
        done.written = false;
    }

    progress.setShareDone (1.0);
    return done;
}

bool ProjectDocument::applySave (const SaveWork& work, const Written& written)
{
    // An edit the panel's tick has not seen yet is still unsaved if this failed.
    noteRigChanged();
    lastOutcome = written.outcome;

    // A save-as that failed leaves the project where it was: the next "Save"
    // must not aim at a file that was never written.
    if (! written.written)
        return false;

    if (work.text.has_value())
    {
        rememberFolderOf (work.target);
        projectName = work.target.getFileNameWithoutExtension();
    }

    projectFile = work.target;

    // The text is the rig as it was when the work was taken (a save-as's when
    // its dialog opened); an edit made since is still unsaved.
    history.markSaved (work.revision);
    noteRigChanged();
    return true;
}

bool ProjectDocument::saveProject()
{
    JobProgress unattended;
    const auto work = prepareSave();
    return applySave (work, *writeSave (work, unattended));
}

bool ProjectDocument::completeSaveAs (const juce::File& chosen, const juce::String& text,
                                      std::optional<RigHistory::Revision> revisionOfText)
{
    if (isCancelled (chosen))
        return false;

    JobProgress unattended;
    const auto work = prepareSaveAs (chosen, text, revisionOfText);
    return applySave (work, *writeSave (work, unattended));
}

//==============================================================================
bool ProjectDocument::completeLoad (const juce::File& chosen)
{
    JobProgress unattended;
    return applyLoad (readLoad (chosen, unattended));
}

ProjectDocument::LoadRead ProjectDocument::readLoad (const juce::File& chosen, JobProgress& progress)
{
    LoadRead read;
    read.file = chosen;

    if (chosen.getFullPathName().isEmpty())
        return read;

    if (! chosen.existsAsFile() || ! PlainFile::isPlainFile (chosen, PlainFile::Links::follow))
    {
        read.outcome = FileOutcome::refused (Operation::load, chosen, Reason::unreadable);
        return read;
    }

    try
    {
        auto loaded = ProjectFile::readProjectFile (chosen);

        // A file that does not parse changes nothing, not even the project
        // name: renaming would make the next "Save" write this rig over that
        // file's name.
        if (! loaded.parsed)
        {
            const auto readable = juce::FileInputStream (chosen).openedOk();
            read.outcome = FileOutcome::refused (Operation::load, chosen, readable ? Reason::notAProjectFile : Reason::unreadable);
            return read;
        }

        // The text is a tenth of the work, the pictures the rest.
        progress.setShareDone (0.1);

        read.missingPictures = read.sources.attachProjectPictures (loaded.parts, chosen.getParentDirectory(),
                                                                   [&progress] (int done, int total)
                                                                   {
                                                                       progress.setShareDone (0.1 + 0.9 * done / total);
                                                                       return ! progress.isStopRequested();
                                                                   });
        read.parts = std::move (loaded.parts);
        read.parsed = true;
    }
    catch (const std::bad_alloc&)
    {
        read = {};
        read.file = chosen;
        read.outcome = outOfMemory (Operation::load, chosen);
    }

    progress.setShareDone (1.0);
    return read;
}

bool ProjectDocument::applyLoad (const LoadRead& read)
{
    if (! read.parsed)
    {
        if (read.outcome.has_value())
            lastOutcome = read.outcome;

        return false;
    }

    const auto& chosen = read.file;

    {
        // The rig is now what the file holds: the state this step ends in is the saved one.
        const RigHistory::ScopedStep step (history);

        // "Save" writes back to the loaded file, wherever later dialogs go.
        projectName = chosen.getFileNameWithoutExtension();
        projectFile = chosen;
        rememberFolderOf (chosen);

        rig.replaceAll (read.parts);
        pictures.forgetAllBut (rig.getParts());

        for (const auto& part : read.parts)
            pictures.remember (part.image, read.sources.pngFileOf (part.image));

        if (! read.parts.isEmpty())
            backgroundPending = false;

        history.markSaved();
    }

    lastOutcome = FileOutcome::succeeded (Operation::load, chosen, read.parts.size()).withMissingPictures (read.missingPictures);
    noteRigChanged();
    return true;
}

void ProjectDocument::startNewProject()
{
    {
        const RigHistory::ScopedStep step (history);
        projectName = "MyCharacter";
        projectFile = juce::File();
        backgroundPending = true;
        rig.replaceAll ({});
        pictures.forgetAllBut (rig.getParts());
    }

    // The words of the last load or save no longer describe what is shown.
    lastOutcome = FileOutcome::ofEdit ("New project", false);
    noteRigChanged();
}

//==============================================================================
ProjectDocument::DroppedFile ProjectDocument::kindOfDroppedFile (const juce::File& file)
{
    return file.hasFileExtension ("kmx") ? DroppedFile::project : DroppedFile::picture;
}

ProjectDocument::DropResult ProjectDocument::takeDrop (const juce::Array<juce::File>& files)
{
    JobProgress unattended;
    return applyDrop (readDrop (files, rig.getParts(), unattended));
}

ProjectDocument::DropRead ProjectDocument::readDrop (const juce::Array<juce::File>& files,
                                                     const juce::Array<RigPart>& rigParts, JobProgress& progress)
{
    juce::File project;
    juce::Array<juce::File> pictureFiles;
    DropRead read;

    for (const auto& file : files)
    {
        if (kindOfDroppedFile (file) == DroppedFile::picture)
            pictureFiles.add (file);
        else if (project == juce::File())
            project = file;
        else
            read.moreProjects.add (file.getFullPathName());
    }

    auto partsSoFar = rigParts;
    const auto steps = (double) juce::jmax (1, pictureFiles.size() + (project != juce::File() ? 1 : 0));
    auto stepsDone = 0;

    if (project != juce::File())
    {
        progress.setSlice (0.0, 1.0 / steps);
        read.project = readLoad (project, progress);

        if (read.project->parsed)
            partsSoFar = read.project->parts;

        ++stepsDone;
    }

    // As the image button imports them, layered files included; the
    // import's own guards turn away folders, pipes, empty and damaged files.
    for (const auto& picture : pictureFiles)
    {
        if (progress.isStopRequested())
            break;

        progress.setSlice (stepsDone / steps, (stepsDone + 1) / steps);
        read.pictures.push_back (readImport (picture, partsSoFar, progress));
        partsSoFar.addArray (read.pictures.back().parts);
        ++stepsDone;
    }

    return read;
}

ProjectDocument::DropResult ProjectDocument::applyDrop (const DropRead& read)
{
    juce::Array<FileOutcome> passedOver;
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

    if (read.project.has_value())
    {
        result.loaded = applyLoad (*read.project);
        take (result.loaded);
    }

    for (const auto& path : read.moreProjects)
        passedOver.add (FileOutcome::refused (Operation::load, juce::File (path), Reason::secondProject));

    for (const auto& picture : read.pictures)
    {
        lastOutcome.reset();
        const auto imported = applyImport (picture);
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

    return applyExport (chosen, writeExport (backups, chosen, text));
}

ProjectDocument::Written ProjectDocument::writeExport (const BackupStore& backups, const juce::File& chosen,
                                                       const juce::String& text)
{
    Written done;

    try
    {
        const auto kept = backups.keepPrevious (chosen, text);
        const auto result = SafeFileWriter::writeTextReporting (chosen, text);
        logFailedWrite (chosen, result);
        done.outcome = kept.addedTo (FileOutcome::ofWrite (Operation::exportBones, chosen, result));
        done.written = result.wasOk();
    }
    catch (const std::bad_alloc&)
    {
        done.outcome = outOfMemory (Operation::exportBones, chosen);
    }

    return done;
}

bool ProjectDocument::applyExport (const juce::File& file, const Written& written)
{
    lastOutcome = written.outcome;

    // An export is not the project: the folder follows the dialog, written or not.
    rememberFolderOf (file);
    return written.written;
}

//==============================================================================
bool ProjectDocument::isNoFileChosen (const juce::File& chosen)
{
    return isCancelled (chosen);
}

void ProjectDocument::noteCancelled (Operation operation, const juce::File& file)
{
    lastOutcome = FileOutcome::refused (operation, file, Reason::cancelled);
}

void ProjectDocument::noteOutOfMemory (Operation operation, const juce::File& file)
{
    lastOutcome = outOfMemory (operation, file);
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
juce::File ProjectDocument::dragonBonesStartFile() const
{
    return lastFolder.getChildFile (projectName + "_ske.json");
}

juce::File ProjectDocument::dragonBonesSkeletonFor (const juce::File& chosen) const
{
    // Whatever name was typed (Walk, Pose.json, Pose_ske.json), the set is
    // NAME_ske.json, NAME_tex.json and NAME_tex.png.
    return DragonBonesExport::skeletonFileFor (chosen, projectName);
}

bool ProjectDocument::writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts)
{
    if (isCancelled (chosen))
        return false;

    JobProgress unattended;
    const auto skeleton = dragonBonesSkeletonFor (chosen);
    return applyExport (skeleton, *writeDragonBones (backups, skeleton, parts, unattended));
}

std::optional<ProjectDocument::Written> ProjectDocument::writeDragonBones (const BackupStore& backups, const juce::File& skeleton,
                                                                           const juce::Array<RigPart>& parts,
                                                                           JobProgress& progress)
{
    Written done;

    try
    {
        DragonBonesExport::Files files;
        const auto built = DragonBonesExport::build (parts, DragonBonesExport::nameFor (skeleton), files);

        if (built.failed())
        {
            juce::Logger::writeToLog ("DragonBones export failed: " + built.getErrorMessage());
            done.outcome = FileOutcome::refused (Operation::exportBones, skeleton, Reason::pictureTooLarge);
            return done;
        }

        // Building the sheet is the work; once a file is replaced, all three are.
        if (progress.isStopRequested())
            return {};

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
        done.written = set.result.wasOk();

        if (! done.written)
        {
            const auto failedFile = targets[juce::jmax (0, set.failedIndex)];
            juce::Logger::writeToLog ("DragonBones export failed: " + failedFile.getFullPathName()
                                      + ": cannot be written: " + set.result.result.getErrorMessage());
            outcome = FileOutcome::ofWrite (Operation::exportBones, failedFile, set.result);
        }

        done.outcome = failedBackup.has_value() ? failedBackup->addedTo (outcome) : outcome;
    }
    catch (const std::bad_alloc&)
    {
        done.outcome = outOfMemory (Operation::exportBones, skeleton);
        done.written = false;
    }

    progress.setShareDone (1.0);
    return done;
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

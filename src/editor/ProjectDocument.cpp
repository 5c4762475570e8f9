#include "editor/ProjectDocument.h"

#include "files/BoneExport.h"
#include "files/DragonBonesExport.h"
#include "files/OpenRasterImport.h"
#include "files/ProjectFile.h"
#include "files/ProjectPictures.h"
#include "files/SafeFileWriter.h"
#include "rig/RigPartFields.h"

#include <cstring>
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

    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** Whether Save would write the two parts alike: every field the project
        file keeps, floats by their bits. */
    bool sameSavedFields (const RigPart& a, const RigPart& b) noexcept
    {
        using Kind = RigPartFields::Kind;

        for (const auto& field : RigPartFields::all())
        {
            if (! field.saved)
                continue;

            const auto same = field.kind == Kind::text     ? a.*field.text == b.*field.text
                            : field.kind == Kind::number   ? sameBits (a.*field.number, b.*field.number)
                            : field.kind == Kind::flag     ? a.*field.flag == b.*field.flag
                            : field.kind == Kind::picture  ? a.*field.picture == b.*field.picture
                                                           : a.*field.integer == b.*field.integer;

            if (! same)
                return false;
        }

        return true;
    }

    bool sameSavedRig (const juce::Array<RigPart>& a, const juce::Array<RigPart>& b) noexcept
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameSavedFields (a.getReference (i), b.getReference (i)))
                return false;

        return true;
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

    /** The layered import as the file work sees it: its progress and its stop.
        The import runs as one step for now, so a stop is seen before and after
        it, and its share goes from none to all. */
    OpenRasterImport::Result importLayers (const juce::File& file, const juce::Array<RigPart>& rigParts,
                                           FileJob::Progress& progress)
    {
        if (progress.shouldStop())
            return {};

        auto layers = OpenRasterImport::importFile (file, rigParts);
        progress.setShareDone (1.0);
        return layers;
    }
}

ProjectDocument::ProjectDocument (Rig& rigToEdit, LastFolderStore store, const juce::File& stateFolder)
    : rig (rigToEdit), folderStore (std::move (store)), backups (stateFolder), recovery (stateFolder)
{
    const auto savedFolder = folderStore.read != nullptr ? folderStore.read() : juce::String();
    lastFolder = savedFolder.isNotEmpty() ? juce::File (savedFolder)
                                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    savedParts = rig.getParts();
}

void ProjectDocument::rememberFolderOf (const juce::File& chosen)
{
    lastFolder = chosen.getParentDirectory();

    if (folderStore.write != nullptr)
        folderStore.write (lastFolder);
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
    FileJob::Progress unattended;
    return applyImport (readImport (chosen, rig.getParts(), unattended));
}

ProjectDocument::ImportRead ProjectDocument::readImport (const juce::File& chosen, const juce::Array<RigPart>& rigParts,
                                                         FileJob::Progress& progress)
{
    ImportRead read;
    read.file = chosen;

    if (chosen.getFullPathName().isEmpty())
        return read;

    // A pipe dropped on the window would block the reader for good.
    if (! isOrdinaryFile (chosen))
    {
        read.outcome = FileOutcome::refused (Operation::import, chosen, Reason::unreadable);
        return read;
    }

    try
    {
        if (OpenRasterImport::isOpenRasterFile (chosen))
        {
            const auto layers = importLayers (chosen, rigParts, progress);
            read.notes = layers.notes;

            if (! layers.succeeded())
                read.notes.add ("Layers not imported: " + layers.error);

            if (! layers.succeeded() || layers.parts.isEmpty())
            {
                read.outcome = FileOutcome::refused (Operation::import, chosen, Reason::notAPicture);
                return read;
            }

            // Bottom layer first, so it is drawn first; into an empty rig it is the background.
            read.parts = layers.parts;
            read.outcome = FileOutcome::succeeded (Operation::import, chosen, layers.parts.size());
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
            part.x = 0.0f;
            part.y = 0.0f;
            read.parts.add (part);
        }
    }
    catch (const std::bad_alloc&)
    {
        read.parts.clear();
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

    try
    {
        for (const auto& part : read.parts)
        {
            rig.append (part);
            pictures.remember (part.image, read.sources.pngFileOf (part.image));
        }
    }
    catch (const std::bad_alloc&)
    {
        lastOutcome = outOfMemory (Operation::import, read.file);
        noteRigChanged();
        return false;
    }

    backgroundPending = false;
    rememberFolderOf (read.file);
    noteRigChanged();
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

ProjectDocument::SaveWork ProjectDocument::prepareSave() const
{
    return { lastFolder.getChildFile (projectName + ".kmx"), std::nullopt, rig.getParts(), pictures, backups };
}

ProjectDocument::SaveWork ProjectDocument::prepareSaveAs (const juce::File& chosen, const juce::String& text) const
{
    return { chosen, text, rig.getParts(), pictures, backups };
}

std::optional<ProjectDocument::Written> ProjectDocument::writeSave (const SaveWork& work, FileJob::Progress& progress)
{
    const auto& target = work.target;
    Written done;

    try
    {
        const auto text = work.text.has_value() ? *work.text : ProjectFile::buildProjectJson (work.parts);

        if (progress.shouldStop())
            return {};

        // What the file will hold: a save-as writes the rig as it was when its
        // dialog opened, and an edit made while it was open is still unsaved.
        try
        {
            if (! work.text.has_value() || text == ProjectFile::buildProjectJson (work.parts))
                done.savedParts = work.parts;
            else
                done.savedParts = ProjectFile::parseProject (text).parts;
        }
        catch (const std::bad_alloc&)
        {
            done.savedParts.reset();
        }

        // The file about to be replaced goes to the backups first, so a save
        // that then fails leaves both the old file and its backup.
        const auto kept = work.backups.keepPrevious (target, text);

        // The last point to stop: from here the old file is replaced.
        if (progress.shouldStop())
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

    if (! done.written)
        done.savedParts.reset();

    progress.setShareDone (1.0);
    return done;
}

bool ProjectDocument::applySave (const SaveWork& work, const Written& written)
{
    // An edit the panel's tick has not seen yet is still unsaved if this failed.
    noteRigChanged();
    lastOutcome = written.outcome;

    if (! written.written)
        return false;

    // A save-as that failed leaves the project where it was: the next "Save"
    // must not aim at a file that was never written.
    if (work.text.has_value())
    {
        rememberFolderOf (work.target);
        projectName = work.target.getFileNameWithoutExtension();
    }

    if (written.savedParts.has_value())
        markSaved (*written.savedParts);

    return true;
}

bool ProjectDocument::saveProject()
{
    FileJob::Progress unattended;
    const auto work = prepareSave();
    return applySave (work, *writeSave (work, unattended));
}

bool ProjectDocument::completeSaveAs (const juce::File& chosen, const juce::String& text)
{
    if (isCancelled (chosen))
        return false;

    FileJob::Progress unattended;
    const auto work = prepareSaveAs (chosen, text);
    return applySave (work, *writeSave (work, unattended));
}

//==============================================================================
bool ProjectDocument::completeLoad (const juce::File& chosen)
{
    FileJob::Progress unattended;
    return applyLoad (readLoad (chosen, unattended));
}

ProjectDocument::LoadRead ProjectDocument::readLoad (const juce::File& chosen, FileJob::Progress& progress)
{
    LoadRead read;
    read.file = chosen;

    if (chosen.getFullPathName().isEmpty())
        return read;

    if (! chosen.existsAsFile() || ! isOrdinaryFile (chosen))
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
                                                                       return ! progress.shouldStop();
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
    projectName = chosen.getFileNameWithoutExtension();

    // Always follow the loaded file, so "Save" writes back to it and never over
    // a file of the same name in the previous folder.
    rememberFolderOf (chosen);

    rig.replaceAll (read.parts);
    pictures.forgetAllBut (rig.getParts());

    for (const auto& part : read.parts)
        pictures.remember (part.image, read.sources.pngFileOf (part.image));

    if (! read.parts.isEmpty())
        backgroundPending = false;

    lastOutcome = FileOutcome::succeeded (Operation::load, chosen, read.parts.size()).withMissingPictures (read.missingPictures);
    markSaved (rig.getParts());
    return true;
}

//==============================================================================
ProjectDocument::DroppedFile ProjectDocument::kindOfDroppedFile (const juce::File& file)
{
    return file.hasFileExtension ("kmx") ? DroppedFile::project : DroppedFile::picture;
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

bool ProjectDocument::applyExport (const juce::File& chosen, const Written& written)
{
    lastOutcome = written.outcome;

    // An export is not the project: the folder follows the dialog, written or not.
    rememberFolderOf (chosen);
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
void ProjectDocument::markSaved (const juce::Array<RigPart>& parts)
{
    savedParts = parts;
    restoredUnsaved = false;
    unsaved = false;
    noteRigChanged();

    if (! unsaved)
    {
        recoveryChangeWaiting = false;
        recovery.noteSaved();
    }
}

void ProjectDocument::noteRigChanged()
{
    // Once unsaved, the rig stays so until it is saved: only a clean rig is
    // compared, so a picked part or a switched IK mode (which Save would not
    // write) leaves it clean.
    if (! unsaved)
        unsaved = restoredUnsaved || ! sameSavedRig (rig.getParts(), savedParts);

    if (unsaved)
    {
        recovery.noteChanged();
        recoveryChangeWaiting = true;
    }
}

//==============================================================================
RecoveryStore::Snapshot ProjectDocument::takeSnapshot() const
{
    return RecoveryStore::Snapshot::take (rig.getParts(), pictures, projectName, lastFolder,
                                          rig.isIkModeOn(), rig.getIkDirection());
}

void ProjectDocument::writeRecoveryCopy()
{
    recoveryChangeWaiting = false;

    if (! unsaved)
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
    rig.replaceAll (recovered.parts);
    rig.setIkMode (recovered.ikModeOn);
    rig.setIkDirection (recovered.ikDirection);
    pictures.forgetAllBut (rig.getParts());

    projectName = recovered.projectName;
    lastFolder = recovered.projectFolder;

    if (! recovered.parts.isEmpty())
        backgroundPending = false;

    // The work is back but still saved nowhere.
    restoredUnsaved = true;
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
        if (unsaved)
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

bool ProjectDocument::writeDragonBonesFiles (const juce::File& chosen, const juce::Array<RigPart>& parts)
{
    if (isCancelled (chosen))
        return false;

    FileJob::Progress unattended;
    return applyExport (chosen, *writeDragonBones (backups, chosen, parts, unattended));
}

std::optional<ProjectDocument::Written> ProjectDocument::writeDragonBones (const BackupStore& backups, const juce::File& chosen,
                                                                           const juce::Array<RigPart>& parts,
                                                                           FileJob::Progress& progress)
{
    Written done;

    try
    {
        DragonBonesExport::Files files;
        const auto built = DragonBonesExport::build (parts, DragonBonesExport::nameFor (chosen), files);

        if (built.failed())
        {
            juce::Logger::writeToLog ("DragonBones export failed: " + built.getErrorMessage());
            done.outcome = FileOutcome::refused (Operation::exportBones, chosen, Reason::pictureTooLarge);
            return done;
        }

        // Building the sheet is the work; once a file is replaced, all three are.
        if (progress.shouldStop())
            return {};

        // The sheet and the atlas before the skeleton, so an engine watching
        // the folder never finds a new skeleton whose pictures are missing.
        struct Output { juce::File file; const void* data; size_t size; };
        const Output outputs[] = {
            { DragonBonesExport::sheetFileFor (chosen), files.sheetPng.getData(), files.sheetPng.getSize() },
            { DragonBonesExport::atlasFileFor (chosen), files.atlasJson.toRawUTF8(), files.atlasJson.getNumBytesAsUTF8() },
            { chosen, files.skeletonJson.toRawUTF8(), files.skeletonJson.getNumBytesAsUTF8() },
        };

        auto outcome = FileOutcome::succeeded (Operation::exportBones, chosen);
        std::optional<BackupStore::Kept> failedBackup; // said once for the three
        done.written = true;

        for (const auto& output : outputs)
        {
            const auto kept = backups.keepPrevious (output.file, output.data, output.size);
            const auto result = SafeFileWriter::writeBytes (output.file, output.data, output.size);

            if (kept.written.failed() && ! failedBackup.has_value())
                failedBackup = kept;

            if (result.failed())
            {
                juce::Logger::writeToLog ("DragonBones export failed: " + output.file.getFullPathName()
                                          + ": cannot be written: " + result.result.getErrorMessage());
                outcome = FileOutcome::ofWrite (Operation::exportBones, output.file, result);
                done.written = false;
                break;
            }
        }

        done.outcome = failedBackup.has_value() ? failedBackup->addedTo (outcome) : outcome;
    }
    catch (const std::bad_alloc&)
    {
        done.outcome = outOfMemory (Operation::exportBones, chosen);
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
    out.writeBool (backgroundPending);
    return out.getMemoryBlock();
}

void ProjectDocument::setHistoryState (const juce::MemoryBlock& state)
{
    juce::MemoryInputStream in (state, false);
    projectName = in.readString();
    const auto folder = in.readString();
    lastFolder = folder.isNotEmpty() ? juce::File (folder) : juce::File();
    backgroundPending = in.readBool();
}

#include "editor/ProjectDocument.h"

#include "files/BoneExport.h"
#include "files/DragonBonesExport.h"
#include "files/OpenRasterImport.h"
#include "files/PictureDecoder.h"
#include "files/ProjectFile.h"
#include "files/SafeFileWriter.h"

ProjectDocument::ProjectDocument (Rig& rigToEdit, LastFolderStore store)
    : rig (rigToEdit), folderStore (std::move (store))
{
    const auto savedFolder = folderStore.read != nullptr ? folderStore.read() : juce::String();
    lastFolder = savedFolder.isNotEmpty() ? juce::File (savedFolder)
                                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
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
bool ProjectDocument::importImageFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! chosen.existsAsFile())
        return false;

    if (OpenRasterImport::isOpenRasterFile (chosen))
        return importLayeredFile (chosen);

    // Decoded by content with our own guarded decoder: a damaged picture must
    // not take the unsaved rig down with it.
    const auto image = PictureDecoder::decodeFile (chosen);

    if (! image.isValid())
        return false;

    rig.addPart (chosen.getFileNameWithoutExtension(), image, { 0.0f, 0.0f });
    backgroundPending = false;
    rememberFolderOf (chosen);
    return true;
}

//==============================================================================
juce::String ProjectDocument::projectText() const
{
    return ProjectFile::buildProjectJson (rig.getParts());
}

void ProjectDocument::saveProject() const
{
    SafeFileWriter::writeText (lastFolder.getChildFile (projectName + ".kmx"), projectText());
}

void ProjectDocument::completeSaveAs (const juce::File& chosen, const juce::String& text)
{
    if (! chosen.existsAsFile() && chosen.getFileName().isEmpty())
        return;

    // A failed write leaves the old file intact and is logged by the writer;
    // the project still follows the chosen file, as it always has.
    SafeFileWriter::writeText (chosen, text);
    rememberFolderOf (chosen);
    projectName = chosen.getFileNameWithoutExtension();
}

//==============================================================================
bool ProjectDocument::completeLoad (const juce::File& chosen)
{
    if (! chosen.existsAsFile())
        return false;

    auto loaded = ProjectFile::readProjectFile (chosen);

    // A file that does not parse changes nothing, not even the project name:
    // renaming would make the next "Save" write this rig over that file's name.
    if (! loaded.parsed)
        return false;

    projectName = chosen.getFileNameWithoutExtension();

    // Always follow the loaded file, so "Save" writes back to it and never over
    // a file of the same name in the previous folder.
    rememberFolderOf (chosen);

    ProjectFile::attachPictures (loaded.parts, chosen.getParentDirectory());
    rig.replaceAll (loaded.parts);

    if (! loaded.parts.isEmpty())
        backgroundPending = false;

    return true;
}

//==============================================================================
juce::String ProjectDocument::exportText() const
{
    juce::Logger::writeToLog ("Exporting data...");
    return BoneExport::buildExportJson (rig.getParts());
}

void ProjectDocument::writeExportFile (const juce::File& chosen, const juce::String& text)
{
    if (! chosen.existsAsFile() && chosen.getFileName().isEmpty())
        return;

    SafeFileWriter::writeText (chosen, text);
    rememberFolderOf (chosen);
}

//==============================================================================
bool ProjectDocument::importLayeredFile (const juce::File& chosen)
{
    const auto layers = OpenRasterImport::importFile (chosen, rig.getParts());

    for (const auto& note : layers.notes)
        juce::Logger::writeToLog (note);

    if (! layers.succeeded())
    {
        juce::Logger::writeToLog ("Layers not imported: " + layers.error);
        return false;
    }

    if (layers.parts.isEmpty())
        return false;

    // Bottom layer first, so it is drawn first; into an empty rig it is the background.
    for (const auto& part : layers.parts)
        rig.append (part);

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
    if (! chosen.existsAsFile() && chosen.getFileName().isEmpty())
        return false;

    const auto written = DragonBonesExport::writeFiles (parts, chosen);

    if (written.failed())
        juce::Logger::writeToLog ("DragonBones export failed: " + written.getErrorMessage());

    rememberFolderOf (chosen);
    return written.wasOk();
}

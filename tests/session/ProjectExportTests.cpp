/*
 * Checks the export of bones as text: what is written, which folder is remembered, and what a
 * cancelled export leaves alone. Building the text and writing it are separate calls, so each is
 * tested without the other.
 */
#include "support/ProjectFixtures.h"

#include "formats/exchange/BoneExport.h"
#include "support/LogCapture.h"

using namespace sessiontest;

TEST (BoneExportDialog, WriteExportFileWritesTheTextAndMovesTheFolder)
{
    kmtest::ScratchFolder folder;
    Project project;
    const auto text = juce::String ("{\r\n  \"bones\": []\r\n}");

    project.document.writeExportFile (folder.file ("Out.json"), text);

    EXPECT_EQ (project.document.getLastFolder(), folder.get());
    // The folder must change both in the document and in the stored settings.
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_EQ (project.document.getProjectName(), "MyCharacter"); // an export is not a project

    juce::MemoryBlock bytes;
    folder.file ("Out.json").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), text); // byte for byte, CR LF kept, no BOM
}

TEST (BoneExportDialog, TheExportTextIsTheRigsBonesAndIsLogged)
{
    // Set up before the export, so that its log line is caught.
    kmtest::LogCapture log;
    Project project;
    addSampleRig (project.rig);

    EXPECT_EQ (project.document.exportText(), BoneExport::buildExportJson (project.rig.getParts()));
    EXPECT_TRUE (log.lines.contains ("Exporting data..."));
}

TEST (BoneExportDialog, ACancelledExportChangesNothing)
{
    kmtest::ScratchFolder folder;
    // Stored beforehand, so there is a known folder that a cancelled export could disturb.
    AppSettings::writeLastFolder (folder.get());
    Project project;

    // An empty File stands for a dialog closed without a choice.
    project.document.writeExportFile (juce::File(), "text");
    EXPECT_EQ (project.document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}

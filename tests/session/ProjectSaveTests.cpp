#include "EditorFixtures.h"

#include "formats/exchange/BoneExport.h"
#include "rig/RigTestHelpers.h"
#include "support/LogCapture.h"

using namespace edtest;

namespace
{
    /** bg at 0, torso at 1 and arm under torso at 2, with values worth keeping. */
    void addSampleRig (Rig& rig)
    {
        auto torso = makePart ("torso", {}, 120.0f, 80.5f);
        torso.pivotX = 10.0f;
        torso.pivotY = 4.0f;
        torso.rot = -0.5f;
        torso.locked = true;
        torso.IKDir = 0;

        auto arm = makePart ("arm", "torso", 0.1f, 12.3456789f);
        arm.L1 = 30.7f;
        arm.targetAbsX = 151.7f;
        arm.actionId = 8;
        arm.aMoveX = 1234567.0f;
        arm.action2Id = 3;
        arm.aRot2 = -2.9f;
        arm.ikAbs = true;

        addParts (rig, {makePart ("bg"), torso, arm});
    }

    void expectSameSavedValues (const RigPart& a, const RigPart& b)
    {
        EXPECT_EQ (rigtest::fieldTexts (a, true), rigtest::fieldTexts (b, true));
    }

    juce::String projectText (const Rig& rig)
    {
        return ProjectFile::buildProjectJson (rig.getParts());
    }
} // namespace

TEST (ProjectSave, SaveWritesTheProjectNameIntoTheLastFolder)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;
    addSampleRig (project.rig);

    const auto target = folder.file ("MyCharacter.kmx");
    target.replaceWithText ("an older project");
    project.document.saveProject();

    EXPECT_EQ (target.loadFileAsString(), projectText (project.rig));
    EXPECT_EQ (project.document.getProjectName(), "MyCharacter");
    EXPECT_EQ (project.document.getLastFolder(), folder.get());
}

TEST (ProjectSave, SaveAsMakesTheChosenFileTheProject)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder chosen;
    AppSettings::writeLastFolder (start.get());
    Project project;
    auto& document = project.document;
    addSampleRig (project.rig);

    const auto snapshot = document.projectText();
    EXPECT_EQ (snapshot, projectText (project.rig));
    EXPECT_EQ (document.saveAsStartFile(), start.file ("MyCharacter.kmx"));
    project.rig.editPart (1, [&] (RigPart& edited) { edited.x = 1.0f; }); // an edit while the dialog is open does not reach the file
    document.completeSaveAs (chosen.file ("Hero.kmx"), snapshot);

    EXPECT_EQ (chosen.file ("Hero.kmx").loadFileAsString(), snapshot);
    EXPECT_EQ (document.getProjectName(), "Hero");
    EXPECT_EQ (document.getLastFolder(), chosen.get());
    EXPECT_EQ (savedLastFolder(), chosen.get().getFullPathName());
    EXPECT_EQ (document.saveAsStartFile(), chosen.file ("Hero.kmx"));
    EXPECT_EQ (document.exportStartFile(), chosen.file ("Hero.json"));
    EXPECT_EQ (document.loadStartFile(), chosen.file ("MyCharacter.kmx")); // the load dialog always proposes that name

    document.saveProject(); // "Save" now writes back to Hero.kmx
    EXPECT_EQ (chosen.file ("Hero.kmx").loadFileAsString(), projectText (project.rig));
    EXPECT_FALSE (start.file ("MyCharacter.kmx").exists());

    document.completeSaveAs (chosen.file ("NoExtension"), snapshot); // no extension is added
    EXPECT_EQ (chosen.file ("NoExtension").loadFileAsString(), snapshot);
    EXPECT_EQ (document.getProjectName(), "NoExtension");
}

TEST (ProjectSave, ACancelledSaveAsChangesNothing)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;

    project.document.completeSaveAs (juce::File(), "text");
    EXPECT_EQ (project.document.getProjectName(), "MyCharacter");
    EXPECT_EQ (project.document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}

TEST (ProjectSave, AFailedSaveAsKeepsTheOldFileAndMovesNothing)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (start.get());
    const auto target = folder.file ("Kept.kmx");
    target.replaceWithText ("precious");
    target.setReadOnly (true);

    Project project;
    addSampleRig (project.rig);
    EXPECT_FALSE (project.document.completeSaveAs (target, projectText (project.rig)));

    EXPECT_EQ (target.loadFileAsString(), "precious");
    // "Save" must not aim at a file that was never written.
    EXPECT_EQ (project.document.getProjectName(), "MyCharacter");
    EXPECT_EQ (project.document.getLastFolder(), start.get());
    EXPECT_EQ (savedLastFolder(), start.get().getFullPathName());
}

TEST (ProjectSave, TheLastFolderComesFromTheStoreOrIsDocuments)
{
    kmtest::ScratchFolder folder;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    juce::Array<juce::File> written;

    const LastFolderStore remembering { [&] { return folder.get().getFullPathName(); },
                                        [&] (const juce::File& f) { written.add (f); } };
    const LastFolderStore blank { [] { return juce::String(); }, [&] (const juce::File& f) { written.add (f); } };

    EXPECT_EQ (ProjectDocument (remembering).getLastFolder(), folder.get());
    EXPECT_EQ (ProjectDocument (blank).getLastFolder(), documents);
    EXPECT_EQ (ProjectDocument (LastFolderStore()).getLastFolder(), documents); // a store of nothing
    EXPECT_TRUE (written.isEmpty()); // starting writes nothing

    // Every completed dialog writes the chosen file's folder to the store.
    ProjectDocument document (remembering);
    kmtest::ScratchFolder elsewhere;
    document.writeExportFile (elsewhere.file ("Out.json"), "{}");
    document.completeSaveAs (folder.file ("Rig.kmx"), "{}");
    EXPECT_EQ (written, juce::Array<juce::File> ({ elsewhere.get(), folder.get() }));

    ProjectDocument (LastFolderStore()).writeExportFile (elsewhere.file ("Other.json"), "{}"); // nowhere to write: no harm
    EXPECT_TRUE (elsewhere.file ("Other.json").existsAsFile());
}

//==============================================================================
TEST (ProjectLoad, SaveThenLoadGivesTheSameRigWithPicturesBesideTheFile)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder elsewhere;
    writePng (folder.file ("torso.png"), 7, 3);

    Project saver;
    addSampleRig (saver.rig);
    saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText());

    AppSettings::writeLastFolder (elsewhere.get());
    MainComponent panel (settingsFileStore());
    addParts (panel, {makePart ("old")});
    panel.getRig().setCurrentPart (0);
    panel.completeLoad (folder.file ("Rig.kmx"));

    auto& rig = panel.getRig();
    const auto& saved = saver.rig;
    ASSERT_EQ (rig.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        expectSameSavedValues (rig[i], saved[i]);
        EXPECT_TRUE (rig[i].visible);
        EXPECT_FALSE (rig[i].selected);
    }

    EXPECT_EQ (rig[1].image.getWidth(), 7);
    EXPECT_FALSE (rig[2].image.isValid()); // no arm.png: listed but not drawn
    EXPECT_EQ (rig.getCurrentIndex(), -1);
    EXPECT_EQ (rig.getLinkSourceIndex(), -1);

    const auto& document = panel.getDocument();
    EXPECT_EQ (document.getProjectName(), "Rig");
    EXPECT_EQ (document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_FALSE (document.isBackgroundPending());
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");
    EXPECT_EQ (document.imageDialogTitle(), "Select an image to load...");

    // Action names come with the load, so an export right away carries them.
    EXPECT_EQ (rig[2].action, "BeatHit");
    EXPECT_EQ (rig[2].action2, "IMoveIRotation");
    EXPECT_TRUE (BoneExport::buildExportJson (rig.getParts()).contains ("\"BeatHit\""));

    // Saving again gives the same text.
    EXPECT_EQ (projectText (panel.getRig()), projectText (saver.rig));
}

TEST (ProjectLoad, LoadingWhileIkModeIsOnKeepsIkModeWithNoPart)
{
    kmtest::ScratchFolder folder;
    Project saver;
    addSampleRig (saver.rig);
    saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText());

    MainComponent panel (settingsFileStore());
    addSampleRig (panel.getRig());
    panel.getRig().setCurrentPart (2);
    panel.toggleIkMode();
    panel.completeLoad (folder.file ("Rig.kmx"));

    EXPECT_TRUE (panel.getRig().isIkModeOn());
    EXPECT_EQ (button (panel, EditorLayout::ikModeButton).getButtonText(), "IK Mode: ON");
    EXPECT_EQ (panel.getRig().getCurrentIndex(), -1);
}

TEST (ProjectLoad, AFileThatDoesNotParseChangesNothing)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;

    struct Case
    {
        const char* fileName;
        const char* text;
    };

    const Case cases[] =
        {
            {"text.kmx", "this is not JSON"},
            {"empty.kmx", ""},
            {"array.kmx", "[ { \"bones\": [] } ]"},
            {"number.kmx", "42"},
            {"string.kmx", "\"bones\""},
            {"cut.kmx", "{ \"bones\": [ { \"name\": \"a\" }"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.file (c.fileName);
        file.replaceWithText (c.text);

        AppSettings::writeLastFolder (start.get());
        Project project;
        addParts (project.rig, {makePart ("bg"), makePart ("kept")});
        project.rig.setCurrentPart (1);
        EXPECT_FALSE (project.document.completeLoad (file));

        EXPECT_EQ (project.rig.size(), 2);
        EXPECT_EQ (project.rig[1].name, "kept");
        EXPECT_EQ (project.rig.getCurrentIndex(), 1);
        EXPECT_EQ (project.document.getProjectName(), "MyCharacter"); // so "Save" cannot write this rig under that name
        EXPECT_EQ (project.document.getLastFolder(), start.get());
        EXPECT_EQ (savedLastFolder(), start.get().getFullPathName());
        EXPECT_TRUE (project.document.isBackgroundPending());
    }
}

TEST (ProjectLoad, AFileWithoutPartsEmptiesTheRigAndStillMovesTheFolder)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;

    for (const auto* text : {"{ \"bones\": [] }", "{ \"other\": 1 }", "{ \"bones\": 3 }"})
    {
        SCOPED_TRACE (text);
        const auto file = folder.file ("Empty.kmx");
        file.replaceWithText (text);

        AppSettings::writeLastFolder (start.get());
        MainComponent panel (settingsFileStore());
        addParts (panel, {makePart ("bg")});
        panel.completeLoad (file);

        const auto& document = panel.getDocument();
        EXPECT_EQ (panel.getRig().size(), 0);
        EXPECT_EQ (document.getProjectName(), "Empty");
        // "Save" now writes back to the loaded file, never over a namesake in the old folder.
        EXPECT_EQ (document.getLastFolder(), folder.get());
        EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
        EXPECT_TRUE (document.isBackgroundPending());
        EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load BackGround Image...");
    }
}

TEST (ProjectLoad, NothingHappensWithoutAnExistingFile)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;
    addParts (project.rig, {makePart ("bg")});

    for (const auto& file : {juce::File(), folder.file ("missing.kmx"), folder.get()})
    {
        EXPECT_FALSE (project.document.completeLoad (file));
        EXPECT_EQ (project.rig.size(), 1);
        EXPECT_EQ (project.document.getProjectName(), "MyCharacter");
        EXPECT_EQ (project.document.getLastFolder(), folder.get());
    }
}

//==============================================================================
TEST (BoneExportDialog, WriteExportFileWritesTheTextAndMovesTheFolder)
{
    kmtest::ScratchFolder folder;
    Project project;
    const auto text = juce::String ("{\r\n  \"bones\": []\r\n}");

    project.document.writeExportFile (folder.file ("Out.json"), text);

    EXPECT_EQ (project.document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_EQ (project.document.getProjectName(), "MyCharacter"); // an export is not a project

    juce::MemoryBlock bytes;
    folder.file ("Out.json").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), text); // byte for byte, CR LF kept, no BOM
}

TEST (BoneExportDialog, TheExportTextIsTheRigsBonesAndIsLogged)
{
    kmtest::LogCapture log;
    Project project;
    addSampleRig (project.rig);

    EXPECT_EQ (project.document.exportText(), BoneExport::buildExportJson (project.rig.getParts()));
    EXPECT_TRUE (log.lines.contains ("Exporting data..."));
}

TEST (BoneExportDialog, ACancelledExportChangesNothing)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;

    project.document.writeExportFile (juce::File(), "text");
    EXPECT_EQ (project.document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}

//==============================================================================
// Once the project has a file, "Save" writes that file: the folders the other
// dialogs go to move where they start, never where the project is.
TEST (ProjectSave, SaveWritesTheProjectsOwnFileWhateverFolderLaterDialogsUsed)
{
    struct Case
    {
        const char* what;
        std::function<void (ProjectDocument&, const kmtest::ScratchFolder&)> elsewhere;
    };

    const Case cases[] = {
        { "an import from art/",       [] (ProjectDocument& d, const kmtest::ScratchFolder& f)
                                       { EXPECT_TRUE (d.importImageFile (writePng (f.file ("art").getChildFile ("hat.png"))));} },
        { "an export into out/",       [] (ProjectDocument& d, const kmtest::ScratchFolder& f)
                                       { EXPECT_TRUE (d.writeExportFile (f.file ("out").getChildFile ("Rig.json"), d.exportText())); } },
        { "a DragonBones export",      [] (ProjectDocument& d, const kmtest::ScratchFolder& f)
                                       { d.writeDragonBonesFiles (f.file ("out").getChildFile ("Rig_ske.json"), {}); } },
        { "a drop from art/",          [] (ProjectDocument& d, const kmtest::ScratchFolder& f)
                                       { EXPECT_TRUE (d.takeDrop ({ writePng (f.file ("art").getChildFile ("cap.png")) }).imported); } },
    };

    for (const auto& c : cases)
    {
        for (const bool savedAs : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (savedAs ? ", after SaveAs..." : ", after Load..."));
            kmtest::ScratchFolder folder;
            for (auto name : { "proj", "art", "out" })
                folder.file (name).createDirectory();

            Project project;
            auto& document = project.document;
            const auto rigFile = folder.file ("proj").getChildFile ("Rig.kmx");
            addSampleRig (project.rig);

            if (savedAs)
            {
                ASSERT_TRUE (document.completeSaveAs (rigFile, document.projectText()));
            }
            else
            {
                rigFile.replaceWithText (projectText (project.rig));
                ASSERT_TRUE (document.completeLoad (rigFile));
            }

            c.elsewhere (document, folder);
            project.rig.editPart (1, [] (RigPart& p) { p.x = 77.0f; });
            document.noteRigChanged();

            EXPECT_EQ (document.getSaveTarget(), rigFile);
            ASSERT_TRUE (document.saveProject());
            EXPECT_EQ (rigFile.loadFileAsString(), projectText (project.rig));
            EXPECT_FALSE (folder.file ("art").getChildFile ("Rig.kmx").exists());
            EXPECT_FALSE (folder.file ("out").getChildFile ("Rig.kmx").exists());
            EXPECT_EQ (document.getLastOutcome()->getMessage(), "Saved Rig.kmx in " + FileOutcome::describeFolder (rigFile.getParentDirectory()));

            // The dialogs still start where the last one was.
            EXPECT_NE (document.getLastFolder(), rigFile.getParentDirectory());
        }
    }
}

TEST (ProjectSave, ANewProjectsFirstSaveGoesToTheLastFolderAndLaterSavesFollowIt)
{
    kmtest::ScratchFolder folder;
    folder.file ("art").createDirectory();
    AppSettings::writeLastFolder (folder.get());
    Project project;
    auto& document = project.document;

    EXPECT_EQ (document.getSaveTarget(), folder.file ("MyCharacter.kmx"));
    ASSERT_TRUE (document.saveProject());

    ASSERT_TRUE (document.importImageFile (writePng (folder.file ("art").getChildFile ("hat.png"))));
    EXPECT_EQ (document.getLastFolder(), folder.file ("art"));
    ASSERT_TRUE (document.saveProject());
    EXPECT_TRUE (folder.file ("MyCharacter.kmx").loadFileAsString().contains ("\"hat\""));
    EXPECT_FALSE (folder.file ("art").getChildFile ("MyCharacter.kmx").exists());
}

TEST (ProjectNew, ANewProjectIsEmptyUnderTheDefaultNameWithNoFileAndUndoBringsTheLoadedOneBack)
{
    kmtest::ScratchFolder folder;
    Project saver;
    addSampleRig (saver.rig);
    ASSERT_TRUE (saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText()));

    Project project;
    auto& document = project.document;
    project.history.addParticipant (document);   // as the panel has it
    ASSERT_TRUE (document.completeLoad (folder.file ("Rig.kmx")));
    const auto loadedText = document.projectText();
    ASSERT_FALSE (document.hasUnsavedChanges());

    document.startNewProject();

    EXPECT_EQ (project.rig.size(), 0);
    EXPECT_EQ (document.getProjectName(), "MyCharacter");
    EXPECT_TRUE (document.isBackgroundPending());
    EXPECT_EQ (document.getSaveTarget(), folder.file ("MyCharacter.kmx"));   // the last folder stays
    EXPECT_TRUE (document.hasUnsavedChanges());
    ASSERT_TRUE (document.getLastOutcome().has_value());
    EXPECT_EQ (document.getLastOutcome()->getMessage(), "New project");

    // One step: the rig, its name and its own file come back together.
    ASSERT_TRUE (project.history.undo());
    EXPECT_EQ (document.projectText(), loadedText);
    EXPECT_EQ (document.getProjectName(), "Rig");
    EXPECT_EQ (document.getSaveTarget(), folder.file ("Rig.kmx"));
    EXPECT_FALSE (document.isBackgroundPending());
    EXPECT_FALSE (document.hasUnsavedChanges());

    ASSERT_TRUE (project.history.redo());
    EXPECT_EQ (project.rig.size(), 0);
    EXPECT_EQ (document.getSaveTarget(), folder.file ("MyCharacter.kmx"));
    project.history.removeParticipant (document);
}

TEST (ProjectNew, CtrlNInIkModeChangesNothingAndSaysWhy)
{
    MainComponent panel (settingsFileStore());
    addSampleRig (panel.getRig());
    panel.getRig().setCurrentPart (2);
    panel.toggleIkMode();
    const auto before = projectText (panel.getRig());

    panel.keyPressed (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0));

    EXPECT_EQ (projectText (panel.getRig()), before);
    ASSERT_TRUE (panel.getDocument().getLastOutcome().has_value());
    EXPECT_EQ (panel.getDocument().getLastOutcome()->getMessage(), "No new project: IK mode is on");
}

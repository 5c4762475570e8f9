/*
 * Checks where a project is written and what a save changes besides the file. The document keeps
 * two places apart: the project's own file, which a save or a load sets, and the last folder,
 * which imports, exports and drops move as well. A project without a file is saved into the last
 * folder under its name, and from then on keeps that file. A save that is cancelled or fails must
 * leave name, folder and stored setting alone.
 */
#include "support/ProjectFixtures.h"

#include <functional>

using namespace sessiontest;

TEST (ProjectSave, SaveWritesTheProjectNameIntoTheLastFolder)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;
    addSampleRig (project.rig);

    const auto target = folder.file ("MyCharacter.kmx");
    // An older file of the same name is in the way, so the test also shows that Save replaces what
    // is there.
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
    // The file now has the edit that the snapshot lacked, x = 1.0 on part 1, because saveProject
    // takes the rig's text at the time of the call.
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

    // An empty File stands for a dialog closed without a choice. The text passed along must then
    // go nowhere.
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
    // The file itself is read-only and its folder is left alone, so the refusal has to come from
    // the file. Its content, the project name and the stored folder are checked after it.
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
    // Collects the folders handed to the stores. The lambdas below hold it and folder by
    // reference, so both have to outlive the documents made from them.
    juce::Array<juce::File> written;

    const LastFolderStore remembering { [&] { return folder.get().getFullPathName(); },
                                        [&] (const juce::File& f) { written.add (f); } };
    // Reading back an empty path means that nothing was remembered, and the document then falls
    // back to the user's documents folder.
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
    // The order counts: first the export's folder, then the one of Save As, with one entry for
    // each dialog.
    EXPECT_EQ (written, juce::Array<juce::File> ({ elsewhere.get(), folder.get() }));

    ProjectDocument (LastFolderStore()).writeExportFile (elsewhere.file ("Other.json"), "{}"); // nowhere to write: no harm
    EXPECT_TRUE (elsewhere.file ("Other.json").existsAsFile());
}

//==============================================================================
// Once the project has a file, "Save" writes that file: the folders the other
// dialogs go to move where they start, never where the project is.
TEST (ProjectSave, SaveWritesTheProjectsOwnFileWhateverFolderLaterDialogsUsed)
{
    struct Case
    {
        const char* what;
        // Runs one dialog that moves the last folder away from the project's folder. It gets the
        // scratch folder, in which art and out exist already.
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
        // Both ways for a project to get its own file are tried with each dialog, since Save As
        // and Load reach that state by different calls.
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
            // After the load or Save As the file already equals the rig, and the exports do not
            // change the rig. Without this edit, a save that wrote nothing, or wrote elsewhere,
            // could still pass the comparison with rigFile.
            project.rig.editPart (1, [] (RigPart& p) { p.x = 77.0f; });
            document.noteRigChanged();

            EXPECT_EQ (document.getSaveTarget(), rigFile);
            ASSERT_TRUE (document.saveProject());
            EXPECT_EQ (rigFile.loadFileAsString(), projectText (project.rig));
            // Had the save followed the last folder, Rig.kmx would turn up in art after an import
            // or a drop, or in out after an export.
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

    // The first save has fixed the project's file in folder, so this import moves the last folder
    // to art and leaves the save target where it is.
    ASSERT_TRUE (document.importImageFile (writePng (folder.file ("art").getChildFile ("hat.png"))));
    EXPECT_EQ (document.getLastFolder(), folder.file ("art"));
    ASSERT_TRUE (document.saveProject());
    // The part made from hat.png is in the text, which proves that the second save wrote this file
    // again after the import.
    EXPECT_TRUE (folder.file ("MyCharacter.kmx").loadFileAsString().contains ("\"hat\""));
    EXPECT_FALSE (folder.file ("art").getChildFile ("MyCharacter.kmx").exists());
}

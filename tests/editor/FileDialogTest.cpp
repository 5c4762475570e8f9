/*
 * Opens the panel's real file dialogs and answers them from code. A table pairs each launching
 * method with its title, mode and file filter, and two tests walk through it. Dialogs are found by
 * title on the JUCE desktop and closed with exitModalState, where 0 stands for cancel and 1 for
 * accept. The answer reaches the panel through the message queue, so tests that expect a result
 * must pump messages before they look at the document or the disk.
 */
#include "EditorFixtures.h"

#include "formats/exchange/BoneExport.h"
#include "support/LogCapture.h"

using namespace edtest;

namespace
{
    // Searches depth first, the component itself before its children, since the browser may sit at
    // some depth inside the dialog window. Returns nullptr when a whole branch holds none, which
    // lets the caller's loop go on to the next child.
    juce::FileBrowserComponent* findBrowser (juce::Component& root)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&root))
            return browser;

        for (auto* child : root.getChildren())
            if (auto* browser = findBrowser (*child))
                return browser;

        return nullptr;
    }

    // One way of opening a dialog and what it should look like. The launch pointer fits methods of
    // the panel that take nothing and return nothing. The suitable and unsuitable names are only
    // matched against the dialog's filter, so no such files are created. A method may have more
    // than one row, as chooseImageFile has for "a.png" and "a.ora".
    struct DialogCase
    {
        const char* what;
        void (MainComponent::*launch)();
        const char* title;
        bool saveMode;
        const char* proposedName; // nullptr for the open dialogs
        const char* suitable;
        const char* unsuitable;
    };

    // clang-format off
    const DialogCase dialogCases[] =
    {
        { "image",      &MainComponent::chooseImageFile, "Select background image to load...", false, nullptr,         "a.png",  "a.kmx" },
        { "load",       &MainComponent::loadProject,     "Select load data...",                false, nullptr,         "a.kmx",  "a.png" },
        { "save as",    &MainComponent::saveProjectAs,   "Select save data...",                true,  "Hero.kmx",      "a.kmx",  "a.json" },
        { "export",     &MainComponent::exportBones,     "Select export location...",          true,  "Hero.json",     "a.json", "a.kmx" },
        { "layers",     &MainComponent::chooseImageFile, "Select background image to load...", false, nullptr,         "a.ora",  "a.json" },
        { "dragonbones", &MainComponent::exportDragonBones, "Select export location...",       true,  "Hero_ske.json", "a.json", "a.kmx" },
    };
    // clang-format on
} // namespace

TEST (FileDialogs, EachButtonOpensItsDialogInTheLastFolder)
{
    kmtest::ScratchFolder folder;
    const auto hero = folder.file ("Hero.kmx");
    hero.replaceWithText ("{ \"bones\": [] }");

    for (const auto& c : dialogCases)
    {
        SCOPED_TRACE (c.what);
        {
            // The inner scope ends the panel's life before the last check, and leaves no dialog of
            // the same title for the next row to find by mistake.
            MainComponent panel (settingsFileStore());
            panel.completeLoad (hero); // the project is Hero, in that folder, still without a background

            (panel.*c.launch)();

            auto* dialog = findDialog (c.title);
            ASSERT_NE (dialog, nullptr);
            auto* browser = findBrowser (*dialog);
            ASSERT_NE (browser, nullptr);

            EXPECT_EQ (browser->getRoot(), folder.get());
            EXPECT_EQ (browser->isSaveMode(), c.saveMode);
            EXPECT_TRUE (browser->isFileSuitable (folder.file (c.suitable)));
            EXPECT_FALSE (browser->isFileSuitable (folder.file (c.unsuitable)));

            // The open dialogs propose no name, so there is no selected file to compare.
            if (c.proposedName != nullptr)
            {
                EXPECT_EQ (browser->getSelectedFile (0), folder.file (c.proposedName));
            }
        }

        EXPECT_EQ (findDialog (c.title), nullptr); // closed with the panel
    }
}

TEST (FileDialogs, ANewDialogReplacesTheOldOne)
{
    kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    panel.loadProject();
    ASSERT_NE (findDialog ("Select load data..."), nullptr);

    panel.chooseImageFile();
    EXPECT_EQ (findDialog ("Select load data..."), nullptr);
    EXPECT_NE (findDialog ("Select background image to load..."), nullptr);

    // With a background in place the same method asks for an ordinary image, so the title it opens
    // with changes.
    panel.importImageFile (writePng (folder.file ("bg.png")));
    panel.chooseImageFile();
    EXPECT_EQ (findDialog ("Select background image to load..."), nullptr);
    EXPECT_NE (findDialog ("Select an image to load..."), nullptr);
}

TEST (FileDialogs, CancellingAnyDialogChangesNothing)
{
    kmtest::ScratchFolder folder;
    // The folder is stored before a panel exists, so each panel made in the loop starts from it.
    AppSettings::writeLastFolder (folder.get());

    for (const auto& c : dialogCases)
    {
        SCOPED_TRACE (c.what);
        MainComponent panel (settingsFileStore());
        // The part goes straight into the rig and is not imported, so the background stays pending
        // and the image dialog keeps the title given in the table.
        addParts (panel, {makePart ("bg")});
        (panel.*c.launch)();

        auto* dialog = findDialog (c.title);
        ASSERT_NE (dialog, nullptr);
        // Pumping may delete the dialog. The safe pointer then turns null, where a plain one would
        // dangle in the condition below.
        juce::Component::SafePointer<juce::Component> watch (dialog);
        dialog->exitModalState (0);
        pumpUntil ([&]
                   { return watch == nullptr || ! watch->isCurrentlyModal(); });
        // Handles up to 100 further messages, so that a completion arriving after the dialog has
        // closed still shows in the checks.
        pumpPending();

        const auto& document = panel.getDocument();
        EXPECT_EQ (panel.getRig().size(), 1);
        EXPECT_EQ (document.getProjectName(), "MyCharacter");
        EXPECT_EQ (document.getLastFolder(), folder.get());
        EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
        EXPECT_TRUE (document.isBackgroundPending());
        // The save and export rows propose names in this folder, so a cancel that wrote anyway
        // would leave a file here.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (FileDialogs, SaveAsWritesTheTextTakenWhenItWasClicked)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder elsewhere;
    const auto hero = folder.file ("Hero.kmx");
    hero.replaceWithText ("{ \"bones\": [] }");

    MainComponent panel (settingsFileStore());
    panel.completeLoad (hero); // the project is Hero, in that folder
    // Points the stored folder elsewhere after the load. The last check can then pass only if the
    // save itself stored the project's folder again.
    AppSettings::writeLastFolder (elsewhere.get());
    addParts (panel, {makePart ("bg", {}, 1.0f, 2.0f)});
    // The expected text is built before x is set to 50, so a save that read the rig when the
    // dialog closed would not match it.
    const auto expected = ProjectFile::buildProjectJson (panel.getRig().getParts());

    panel.saveProjectAs();
    panel.getRig().editPart (0, [&] (RigPart& edited) { edited.x = 50.0f; }); // edited while the dialog is open

    auto* dialog = findDialog ("Select save data...");
    ASSERT_NE (dialog, nullptr);
    // No name is set in the browser: accepting takes the proposed Hero.kmx, and the old file is
    // replaced.
    dialog->exitModalState (1);

    ASSERT_TRUE (pumpUntil ([&]
                            { return hero.loadFileAsString() == expected; }));
    EXPECT_EQ (panel.getDocument().getProjectName(), "Hero");
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}

TEST (FileDialogs, ExportLogsEvenWhenCancelled)
{
    kmtest::LogCapture log;
    MainComponent panel (settingsFileStore());
    panel.exportBones();
    // The dialog has had no answer at this point, so the line must be logged when the export is
    // launched.
    EXPECT_TRUE (log.lines.contains ("Exporting data..."));
}

TEST (FileDialogs, ChoosingAFileRunsEachCompletion)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder start;
    writePng (folder.file ("bg.png"), 5, 5);

    AppSettings::writeLastFolder (start.get());
    MainComponent panel (settingsFileStore());
    auto& rig = panel.getRig();

    // Answers the open dialog with a file in the folder. The assertions return from this lambda
    // alone; the test goes on and then fails at the pumpUntil that follows the call.
    auto choose = [&] (const juce::String& title, const juce::String& fileName)
    {
        auto* dialog = findDialog (title);
        ASSERT_NE (dialog, nullptr);
        auto* browser = findBrowser (*dialog);
        ASSERT_NE (browser, nullptr);
        // The dialog opened in the start folder. The root must move first, because the file name
        // is then taken relative to it.
        browser->setRoot (folder.get());
        browser->setFileName (fileName);
        dialog->exitModalState (1);
    };

    panel.chooseImageFile();
    choose ("Select background image to load...", "bg.png");
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.size() == 1; }));
    EXPECT_EQ (rig[0].name, "bg");
    EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");

    panel.exportBones();
    choose ("Select export location...", "Out.json");
    ASSERT_TRUE (pumpUntil ([&]
                            { return folder.file ("Out.json").existsAsFile(); }));
    EXPECT_EQ (folder.file ("Out.json").loadFileAsString(), BoneExport::buildExportJson (rig.getParts()));

    panel.saveProjectAs();
    choose ("Select save data...", "Rig.kmx");
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.getDocument().getProjectName() == "Rig"; }));

    // Emptying the rig makes the load visible: the size can only come back to 1 through the file
    // saved above.
    rig.clear();
    panel.loadProject();
    choose ("Select load data...", "Rig.kmx");
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.size() == 1; }));
    EXPECT_EQ (panel.getDocument().getProjectName(), "Rig");
    EXPECT_EQ (rig[0].image.getWidth(), 5); // bg.png beside the project
}

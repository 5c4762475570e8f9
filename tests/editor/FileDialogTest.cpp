#include "EditorFixtures.h"

#include "files/BoneExport.h"
#include "support/LogCapture.h"

// JUCE's own one-message step of the Linux message loop; this build permits
// no modal loops, so runDispatchLoopUntil is not there to pump with.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace edtest;

namespace
{
    /** JUCE's own dialog, which stands in for the native one on a display
        without a desktop's dialog helpers; the window's name is the title. */
    juce::Component* findDialog (const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == title)
                return c;

        return nullptr;
    }

    juce::FileBrowserComponent* findBrowser (juce::Component& root)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&root))
            return browser;

        for (auto* child : root.getChildren())
            if (auto* browser = findBrowser (*child))
                return browser;

        return nullptr;
    }

    /** Delivers pending messages until the condition holds or two seconds have passed. */
    template <typename Condition>
    bool pumpUntil (Condition condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        return condition();
    }

    void pumpPending()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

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
    };
    // clang-format on
} // namespace

TEST (FileDialogs, EachButtonOpensItsDialogInTheLastFolder)
{
    kmtest::ScratchFolder folder;

    for (const auto& c : dialogCases)
    {
        SCOPED_TRACE (c.what);
        MainComponent panel;
        panel.lastFolder = folder.get();
        panel.projectName = "Hero";

        (panel.*c.launch)();
        ASSERT_NE (panel.fileChooser, nullptr);

        auto* dialog = findDialog (c.title);
        ASSERT_NE (dialog, nullptr);
        auto* browser = findBrowser (*dialog);
        ASSERT_NE (browser, nullptr);

        EXPECT_EQ (browser->getRoot(), folder.get());
        EXPECT_EQ (browser->isSaveMode(), c.saveMode);
        EXPECT_TRUE (browser->isFileSuitable (folder.file (c.suitable)));
        EXPECT_FALSE (browser->isFileSuitable (folder.file (c.unsuitable)));

        if (c.proposedName != nullptr)
        {
            EXPECT_EQ (browser->getSelectedFile (0), folder.file (c.proposedName));
        }

        panel.fileChooser.reset();
        EXPECT_EQ (findDialog (c.title), nullptr);
    }
}

TEST (FileDialogs, ANewDialogReplacesTheOldOne)
{
    MainComponent panel;
    panel.loadProject();
    ASSERT_NE (findDialog ("Select load data..."), nullptr);

    panel.chooseImageFile();
    EXPECT_EQ (findDialog ("Select load data..."), nullptr);
    EXPECT_NE (findDialog ("Select background image to load..."), nullptr);

    panel.backgroundPending = false;
    panel.chooseImageFile();
    EXPECT_NE (findDialog ("Select an image to load..."), nullptr);
    panel.fileChooser.reset();
}

TEST (FileDialogs, CancellingAnyDialogChangesNothing)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());

    for (const auto& c : dialogCases)
    {
        SCOPED_TRACE (c.what);
        MainComponent panel;
        addParts (panel, {makePart ("bg")});
        (panel.*c.launch)();

        auto* dialog = findDialog (c.title);
        ASSERT_NE (dialog, nullptr);
        juce::Component::SafePointer<juce::Component> watch (dialog);
        dialog->exitModalState (0);
        pumpUntil ([&]
                   { return watch == nullptr || ! watch->isCurrentlyModal(); });
        pumpPending();

        EXPECT_EQ (panel.workspace.getRig().size(), 1);
        EXPECT_EQ (panel.projectName, "MyCharacter");
        EXPECT_EQ (panel.lastFolder, folder.get());
        EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
        EXPECT_TRUE (panel.backgroundPending);
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
        panel.fileChooser.reset();
    }
}

TEST (FileDialogs, SaveAsWritesTheTextTakenWhenItWasClicked)
{
    kmtest::ScratchFolder folder;
    MainComponent panel;
    panel.lastFolder = folder.get();
    panel.projectName = "Hero";
    addParts (panel, {makePart ("bg", {}, 1.0f, 2.0f)});
    const auto expected = ProjectFile::buildProjectJson (panel.workspace.getRig().getParts());

    panel.saveProjectAs();
    panel.workspace.getRig()[0].x = 50.0f; // edited while the dialog is open

    auto* dialog = findDialog ("Select save data...");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    ASSERT_TRUE (pumpUntil ([&]
                            { return folder.file ("Hero.kmx").existsAsFile(); }));
    EXPECT_EQ (folder.file ("Hero.kmx").loadFileAsString(), expected);
    EXPECT_EQ (panel.projectName, "Hero");
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    panel.fileChooser.reset();
}

TEST (FileDialogs, ExportLogsEvenWhenCancelled)
{
    kmtest::LogCapture log;
    MainComponent panel;
    panel.exportBones();
    EXPECT_TRUE (log.lines.contains ("Exporting data..."));
    panel.fileChooser.reset();
}

TEST (FileDialogs, ChoosingAFileRunsEachCompletion)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder start;
    writePng (folder.file ("bg.png"), 5, 5);

    MainComponent panel;
    panel.lastFolder = start.get();

    auto choose = [&] (const juce::String& title, const juce::String& fileName)
    {
        auto* dialog = findDialog (title);
        ASSERT_NE (dialog, nullptr);
        auto* browser = findBrowser (*dialog);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (folder.get());
        browser->setFileName (fileName);
        dialog->exitModalState (1);
    };

    panel.chooseImageFile();
    choose ("Select background image to load...", "bg.png");
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.workspace.getRig().size() == 1; }));
    EXPECT_EQ (panel.workspace.getRig()[0].name, "bg");
    EXPECT_EQ (panel.lastFolder, folder.get());
    EXPECT_EQ (panel.loadImageButton.getButtonText(), "Load Image...");

    panel.exportBones();
    choose ("Select export location...", "Out.json");
    ASSERT_TRUE (pumpUntil ([&]
                            { return folder.file ("Out.json").existsAsFile(); }));
    EXPECT_EQ (folder.file ("Out.json").loadFileAsString(), BoneExport::buildExportJson (panel.workspace.getRig().getParts()));

    panel.saveProjectAs();
    choose ("Select save data...", "Rig.kmx");
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.projectName == "Rig"; }));

    panel.workspace.getRig().clear();
    panel.projectName = "Other";
    panel.loadProject();
    choose ("Select load data...", "Rig.kmx");
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.projectName == "Rig"; }));
    ASSERT_EQ (panel.workspace.getRig().size(), 1);
    EXPECT_EQ (panel.workspace.getRig()[0].image.getWidth(), 5); // bg.png beside the project

    panel.fileChooser.reset();
}

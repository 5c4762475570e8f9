#include "app/KinemorphicaApplication.h"

#include "editor/MainComponent.h"
#include "session/AppSettings.h"
#include "session/FileHandOver.h"

namespace
{
    /** The settings file's LastFolder, as the editor remembers its dialogs' folder. */
    LastFolderStore settingsFileFolderStore()
    {
        return { [] { return AppSettings::readLastFolder(); },
                 [] (const juce::File& folder) { AppSettings::writeLastFolder (folder); } };
    }

    /** The files named on the command line (a desktop entry's %f), made
        absolute against the folder the editor was started in. */
    juce::StringArray filesOnCommandLine (const juce::StringArray& arguments)
    {
        juce::StringArray files;
        auto optionsEnded = false;

        for (const auto& argument : arguments)
        {
            if (! optionsEnded && argument == "--")
            {
                optionsEnded = true;
                continue;
            }

            if (argument.isEmpty() || (! optionsEnded && argument.startsWithChar ('-')))
                continue;

            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argument).getFullPathName());
        }

        return files;
    }

    /** The settings file's KeepOrder, as the editor's "Keep order" toggle. */
    KeepOrderStore settingsFileKeepOrderStore()
    {
        return { [] { return AppSettings::readKeepOrder(); },
                 [] (bool keepOrder) { AppSettings::writeKeepOrder (keepOrder); } };
    }
}

const juce::String KinemorphicaApplication::getApplicationName()    { return "Kinemorphica"; }
const juce::String KinemorphicaApplication::getApplicationVersion() { return JUCE_APPLICATION_VERSION_STRING; }
bool KinemorphicaApplication::moreThanOneInstanceAllowed()          { return true; }

void KinemorphicaApplication::initialise (const juce::String&)
{
    const auto files = filesOnCommandLine (getCommandLineParameterArray());
    const auto socket = FileHandOver::defaultSocket();

    // A second start with a file (a double click in a file manager) gives it
    // to the editor already open and ends without a window of its own.
    if (! files.isEmpty() && FileHandOver::handToRunningEditor (socket, juce::File (files[0])))
    {
        for (int i = 1; i < files.size(); ++i)
            FileHandOver::handToRunningEditor (socket, juce::File (files[i]));

        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    if (auto* panel = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        if (! files.isEmpty())
            panel->openFiles (files);

    handOver = nullptr;   // a second initialise (the tests') listens anew
    handOver = std::make_unique<FileHandOver> (socket, [this] (const juce::File& file)
    {
        juce::MessageManager::callAsync ([this, file] { openHandedFile (file); });
    });
}

void KinemorphicaApplication::openHandedFile (const juce::File& file)
{
    if (mainWindow == nullptr)
        return;

    if (auto* panel = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        panel->openFiles ({ file.getFullPathName() });

    mainWindow->toFront (true);
}

void KinemorphicaApplication::shutdown()
{
    // No file is handed to a window that is going.
    handOver = nullptr;

    // Still nothing asks: unsaved work is simply kept as the recovery copy.
    if (mainWindow != nullptr)
        if (auto* panel = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            panel->quitting();

    mainWindow = nullptr;
}

void KinemorphicaApplication::anotherInstanceStarted (const juce::String&) {}

void KinemorphicaApplication::systemRequestedQuit()
{
    quit();
}

KinemorphicaApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    auto panel = std::make_unique<MainComponent> (settingsFileFolderStore(), StateFolder::location(),
                                                  RecoveryStore::defaultWriteDelayMs, FileJob::defaultPatienceMs);
    panel->useKeepOrderStore (settingsFileKeepOrderStore());
    setContentOwned (panel.release(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void KinemorphicaApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

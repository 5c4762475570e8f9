#include "app/KinemorphicaApplication.h"

#include "editor/MainComponent.h"
#include "session/AppSettings.h"

namespace
{
    /** The settings file's LastFolder, as the editor remembers its dialogs' folder. */
    LastFolderStore settingsFileFolderStore()
    {
        return { [] { return AppSettings::readLastFolder(); },
                 [] (const juce::File& folder) { AppSettings::writeLastFolder (folder); } };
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
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void KinemorphicaApplication::shutdown()
{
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
    auto panel = std::make_unique<MainComponent> (settingsFileFolderStore());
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

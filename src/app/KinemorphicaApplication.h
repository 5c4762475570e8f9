#pragma once

#include "session/FileHandOver.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: creates the one main window and quits when it is
    closed. Files named on the command line open as a drop of them would; a
    start with a file while an editor runs hands the file to that editor and
    ends. Nothing is saved at exit and nothing asks; unsaved work stays as
    the recovery copy, offered at the next start. */
class KinemorphicaApplication final : public juce::JUCEApplication
{
public:
    KinemorphicaApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The main window; its content is the editor panel. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<FileHandOver> handOver;

    void openHandedFile (const juce::File& file);
};

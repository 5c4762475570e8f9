#pragma once

#include "Subprocess.h"
#include "VirtualDisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace kme2e
{
    /** Modifier keys held down around a press, a drag or a click. */
    enum Modifier
    {
        noKeys = 0,
        ctrl   = 1,
        shift  = 2,
        alt    = 4
    };

    enum class MouseButton
    {
        left  = 1,
        middle = 2,
        right = 3
    };

    /**
        Drives the real application binary in a real X window with xdotool, the
        way a user would. Every position is in the main component's coordinates
        (pixels from the top-left corner of the window's client area). Every
        wait polls an observable condition with a time-out; nothing is sent
        twice.

        The home folder outlives the driver, so a test can quit the application
        and start it again on the same settings.
    */
    class AppDriver final
    {
    public:
        AppDriver (const VirtualDisplay& display, const juce::File& home);
        ~AppDriver();

        /** Starts the application with the arguments given and waits for its main window. */
        bool start (int timeoutMs = 20000, const juce::StringArray& arguments = {});

        /** Runs a second start of the application with the arguments given, in
            the same home and display, to its end: its exit status, or -1 when
            it still ran after the time-out (it is then ended). */
        int runAnother (const juce::StringArray& arguments, int timeoutMs = 20000) const;

        /** Asks the main window to close, as its close button does, and waits
            for the process to end. Returns the exit status (-1 on time-out). */
        int quit (int timeoutMs = 30000);

        /** Kills the application with SIGKILL: nothing of it runs after this. */
        void kill();

        bool isRunning() const;

        const juce::String& getMainWindow() const noexcept { return mainWindow; }
        juce::Rectangle<int> getWindowBounds (const juce::String& windowId) const;

        //==============================================================================
        void moveTo (juce::Point<int> position) const;

        /** A press and a release at one place. The caller waits for what the click
            does; for a push button, clickButton() also waits for the press. */
        void click (juce::Point<int> position, MouseButton button = MouseButton::left, int modifiers = noKeys) const;

        /** Clicks a push button drawn by the framework, in the window windowId
            (the main window or a dialog; positions in that window's pixels):
            points at it, presses, and lets go only once the face shows the
            button held down, so the press is known to have landed. face is a
            point of the button's face clear of its caption. Returns false, and
            says so on the error output, when the button never looked pressed. */
        bool clickButton (const juce::String& windowId, juce::Point<int> centre, juce::Point<int> face,
                          int timeoutMs = 20000) const;

        /** Presses at from, moves through every point of path in small steps and
            releases at the last one, with the modifier keys held throughout. */
        void drag (juce::Point<int> from, const juce::Array<juce::Point<int>>& path,
                   int modifiers = noKeys, MouseButton button = MouseButton::left) const;

        /** The same, but stops before the release, with the button and keys still
            held, so a test can look at what a gesture shows while it is under way;
            release() ends it. */
        void dragAndHold (juce::Point<int> from, const juce::Array<juce::Point<int>>& path,
                          int modifiers = noKeys, MouseButton button = MouseButton::left) const;
        void release (int modifiers = noKeys, MouseButton button = MouseButton::left) const;

        /** Scroll wheel clicks at a position (positive = down). */
        void scroll (juce::Point<int> position, int clicks) const;

        void typeText (const juce::String& text) const;
        void pressKey (const juce::String& keySequence) const;   // xdotool key names, e.g. "ctrl+a"
        void holdKey (const juce::String& keyName, bool down) const;   // keydown / keyup, e.g. "space"

        //==============================================================================
        /** A picture of the main window's client area, 1700 x 950. */
        juce::Image screenshot() const;
        juce::Image screenshotOf (const juce::String& windowId) const;
        juce::Colour pixelAt (juce::Point<int> position) const;

        /** Saves a screenshot under e2e-shots/ in the working folder, for a human to look at. */
        void keepScreenshot (const juce::String& name) const;
        void keepScreenshotOf (const juce::String& windowId, const juce::String& name) const;

        //==============================================================================
        /** Polls until the condition holds or the time-out passes. While it waits,
            the running application is woken between polls (VirtualDisplay::wake),
            so input it has received is handled. */
        bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 40) const;

        bool waitForPixel (juce::Point<int> position, juce::Colour expected, int tolerance = 8, int timeoutMs = 10000) const;

        /** The id of a visible window whose name matches exactly, waiting for it. */
        juce::String waitForWindow (const juce::String& title, int timeoutMs = 10000) const;
        bool waitForWindowGone (const juce::String& windowId, int timeoutMs = 10000) const;

        /** The id of a visible window that is not among before (a popup menu), waiting for it. */
        juce::String waitForNewWindow (const juce::StringArray& before, int timeoutMs = 10000) const;
        juce::StringArray visibleWindows() const;
        juce::String windowName (const juce::String& windowId) const;

        /** Answers JUCE's own file dialog titled title: puts text into its file
            name box and presses Return. A relative name resolves against the
            folder the dialog opened in, so typing only a file name proves which
            folder that is. Returns false, saying which step failed, when the
            dialog never appeared, did not take the keyboard or did not close. */
        bool answerFileDialog (const juce::String& title, const juce::String& text, int timeoutMs = 30000) const;

        /** Cancels the dialog with its "Cancel" button. */
        bool cancelFileDialog (const juce::String& title, int timeoutMs = 30000) const;

        juce::File getLogFile() const { return home.getChildFile ("app-stderr.log"); }

        static bool colourNear (juce::Colour a, juce::Colour b, int tolerance);

    private:
        const VirtualDisplay& display;
        juce::File home;
        std::unique_ptr<Subprocess> app;
        juce::String mainWindow;
        juce::Point<int> windowOrigin;
        mutable juce::Point<int> pointer { -1, -1 };   // where the harness last put it, screen pixels

        juce::StringPairArray displayEnvironment() const;
        Subprocess::Result xdotool (const juce::StringArray& args) const;
        void input (const juce::StringArray& args) const;
        juce::Point<int> toScreen (juce::Point<int> position) const;
        juce::Point<int> originOf (const juce::String& windowId) const;
        void moveToScreen (juce::Point<int> screenPosition) const;
        juce::Image grab (const juce::String& windowId, juce::Rectangle<int> area) const;
        juce::Colour pixelOf (const juce::String& windowId, juce::Point<int> position) const;
        void holdKeys (int modifiers, bool down) const;
        bool refocusMainWindow() const;
        bool waitForDialogPainted (const juce::String& dialog, int timeoutMs) const;
        bool fileBoxHasKeyboard (const juce::String& dialog) const;

        JUCE_DECLARE_NON_COPYABLE (AppDriver)
    };
}

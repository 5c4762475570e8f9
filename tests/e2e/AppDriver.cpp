#include "AppDriver.h"

#include <sys/stat.h>

#ifndef KINEMORPHICA_APP_BINARY
 #error "The suite's CMake passes the application's path."
#endif

namespace kme2e
{
    AppDriver::AppDriver (const VirtualDisplay& d, const juce::File& h)
        : display (d), home (h)
    {
        home.getChildFile ("Documents").createDirectory();
        home.getChildFile (".config").createDirectory();
        home.getChildFile (".run").createDirectory();
        ::chmod (home.getChildFile (".run").getFullPathName().toRawUTF8(), 0700);
    }

    AppDriver::~AppDriver()
    {
        if (isRunning())
            quit (5000);

        app.reset();   // kills and reaps whatever is left
    }

    juce::StringPairArray AppDriver::displayEnvironment() const
    {
        juce::StringPairArray env;
        env.set ("DISPLAY", display.getName());
        env.set ("HOME", home.getFullPathName());
        env.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
        env.set ("XDG_STATE_HOME", home.getChildFile (".local/state").getFullPathName());
        // The editor's hand-over socket lies in the test's home too.
        env.set ("XDG_RUNTIME_DIR", home.getChildFile (".run").getFullPathName());
        return env;
    }

    Subprocess::Result AppDriver::xdotool (const juce::StringArray& args) const
    {
        juce::StringArray command { "xdotool" };
        command.addArray (args);
        return Subprocess::run (command, displayEnvironment());
    }

    void AppDriver::input (const juce::StringArray& args) const
    {
        // Each xdotool run is a connection of its own and only flushes, so the
        // server could take a later run's click before an earlier run's move.
        // A closing query is a round trip: when it answers, all went through.
        auto command = args;
        command.add ("getmouselocation");
        xdotool (command);
    }

    bool AppDriver::start (int timeoutMs, const juce::StringArray& arguments)
    {
        jassert (app == nullptr || ! app->isRunning());

        auto env = displayEnvironment();
        // No desktop session: every folder the app asks for lies under HOME.
        env.set ("XDG_DOCUMENTS_DIR", home.getChildFile ("Documents").getFullPathName());

        const auto before = visibleWindows();
        juce::StringArray command { KINEMORPHICA_APP_BINARY };
        command.addArray (arguments);
        app = std::make_unique<Subprocess> (command, env, false, getLogFile());

        if (! app->started())
            return false;

        // The framework maps a first window and replaces it while the editor is
        // still being built, before anything is painted; the window to drive is
        // the one that paints (the first paint is not black).
        mainWindow = {};
        waitUntil ([&]
        {
            if (! app->isRunning())
                return true;

            for (auto& id : visibleWindows())
            {
                if (before.contains (id) || windowName (id) != "Kinemorphica")
                    continue;

                display.wake (id);
                const auto shot = grab (id, { 5, 5, 1, 1 });

                if (shot.isValid() && shot.getPixelAt (0, 0).getARGB() != 0xff000000)
                {
                    mainWindow = id;
                    return true;
                }
            }

            return false;
        }, timeoutMs, 100);

        if (mainWindow.isEmpty())
            return false;

        // No window manager moves it later, so the origin holds for the run.
        windowOrigin = getWindowBounds (mainWindow).getPosition();
        return true;
    }

    int AppDriver::runAnother (const juce::StringArray& arguments, int timeoutMs) const
    {
        auto env = displayEnvironment();
        env.set ("XDG_DOCUMENTS_DIR", home.getChildFile ("Documents").getFullPathName());

        juce::StringArray command { KINEMORPHICA_APP_BINARY };
        command.addArray (arguments);
        Subprocess another (command, env, false, home.getChildFile ("another-stderr.log"));

        if (! another.started())
            return -1;

        return another.waitForExit (timeoutMs);
    }

    int AppDriver::quit (int timeoutMs)
    {
        if (app == nullptr)
            return -1;

        if (mainWindow.isNotEmpty() && app->isRunning())
            display.requestClose (mainWindow);

        // Asked once; the waiting wakes the application until it has ended.
        waitUntil ([&] { return ! app->isRunning(); }, timeoutMs, 50);
        const auto status = app->waitForExit (0);

        if (status < 0)
        {
            std::cerr << "the application did not end after the close request" << std::endl;
            app->stop();
        }

        mainWindow = {};
        return status;
    }

    void AppDriver::kill()
    {
        if (app != nullptr)
            app->kill();

        mainWindow = {};
    }

    bool AppDriver::isRunning() const
    {
        return app != nullptr && app->isRunning();
    }

    juce::StringArray AppDriver::visibleWindows() const
    {
        auto result = xdotool ({ "search", "--onlyvisible", "--name", "." });
        auto ids = juce::StringArray::fromLines (result.text());
        ids.removeEmptyStrings();
        return ids;
    }

    juce::String AppDriver::windowName (const juce::String& windowId) const
    {
        return xdotool ({ "getwindowname", windowId }).output.toString().trimCharactersAtEnd ("\r\n");
    }

    juce::Rectangle<int> AppDriver::getWindowBounds (const juce::String& windowId) const
    {
        // Lines look like "X=110", "Y=65", "WIDTH=1700", "HEIGHT=950".
        auto lines = juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", windowId }).text());
        auto value = [&] (const juce::String& key)
        {
            for (auto& l : lines)
                if (l.startsWith (key + "="))
                    return l.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            return 0;
        };

        return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
    }

    juce::Point<int> AppDriver::toScreen (juce::Point<int> position) const
    {
        return windowOrigin + position;
    }

    juce::Point<int> AppDriver::originOf (const juce::String& windowId) const
    {
        return windowId == mainWindow ? windowOrigin : getWindowBounds (windowId).getPosition();
    }

    //==============================================================================
    void AppDriver::holdKeys (int modifiers, bool down) const
    {
        juce::StringArray args;
        const char* verb = down ? "keydown" : "keyup";

        if (modifiers & ctrl)   args.addArray ({ verb, "Control_L" });
        if (modifiers & shift)  args.addArray ({ verb, "Shift_L" });
        if (modifiers & alt)    args.addArray ({ verb, "Alt_L" });

        if (! args.isEmpty())
            input (args);
    }

    void AppDriver::moveToScreen (juce::Point<int> screenPosition) const
    {
        input ({ "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y) });
        pointer = screenPosition;
    }

    void AppDriver::moveTo (juce::Point<int> position) const
    {
        moveToScreen (toScreen (position));
    }

    void AppDriver::click (juce::Point<int> position, MouseButton button, int modifiers) const
    {
        moveTo (position);
        holdKeys (modifiers, true);
        input ({ "click", juce::String ((int) button) });
        holdKeys (modifiers, false);
    }

    namespace
    {
        int largestChannelStep (juce::Colour a, juce::Colour b)
        {
            return juce::jmax (std::abs ((int) a.getRed()   - (int) b.getRed()),
                               std::abs ((int) a.getGreen() - (int) b.getGreen()),
                               std::abs ((int) a.getBlue()  - (int) b.getBlue()));
        }
    }

    bool AppDriver::clickButton (const juce::String& windowId, juce::Point<int> centre, juce::Point<int> face,
                                 int timeoutMs) const
    {
        // The framework's look moves a held button's face 20 % of the way to
        // white (to black on a light face): 30 levels or more. The pointer's
        // arrival moves it only 5 %, and the keyboard focus that the press takes
        // changes its saturation by a few levels.
        constexpr int pressStep = 20;

        const auto target = originOf (windowId) + centre;
        auto faceNow = [&] { return pixelOf (windowId, face); };

        if (pointer != target)
            moveToScreen (target);

        const auto before = faceNow();
        input ({ "mousedown", "1" });
        const auto pressed = waitUntil ([&] { return largestChannelStep (faceNow(), before) >= pressStep; }, timeoutMs, 30);
        input ({ "mouseup", "1" });

        if (! pressed)
            std::cerr << "the button at " << centre.toString() << " of window " << windowId
                      << " never showed itself pressed" << std::endl;

        return pressed;
    }

    void AppDriver::dragAndHold (juce::Point<int> from, const juce::Array<juce::Point<int>>& path,
                                 int modifiers, MouseButton button) const
    {
        moveTo (from);
        holdKeys (modifiers, true);
        input ({ "mousedown", juce::String ((int) button) });

        auto previous = from;
        for (auto target : path)
        {
            // Small steps, as a hand moves; each one is a drag event of its own.
            const int steps = juce::jlimit (1, 40, (int) (previous.getDistanceFrom (target) / 6.0f) + 1);
            juce::StringArray moves;

            for (int i = 1; i <= steps; ++i)
            {
                auto p = toScreen (previous + (target - previous) * i / steps);
                moves.addArray ({ "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.01" });
            }

            input (moves);
            previous = target;
            pointer = toScreen (target);
        }
    }

    void AppDriver::release (int modifiers, MouseButton button) const
    {
        // Let the last motion arrive before the release.
        input ({ "sleep", "0.05", "mouseup", juce::String ((int) button) });
        holdKeys (modifiers, false);
    }

    void AppDriver::drag (juce::Point<int> from, const juce::Array<juce::Point<int>>& path,
                          int modifiers, MouseButton button) const
    {
        dragAndHold (from, path, modifiers, button);
        release (modifiers, button);
    }

    void AppDriver::scroll (juce::Point<int> position, int clicks) const
    {
        moveTo (position);
        input ({ "click", "--repeat", juce::String (std::abs (clicks)), "--delay", "20",
                 clicks > 0 ? "5" : "4" });
    }

    void AppDriver::typeText (const juce::String& text) const
    {
        // As key names rather than "type", which would swallow the closing
        // query as more text.
        juce::StringArray keys { "key", "--delay", "15" };

        for (auto c : text)
        {
            if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            {
                keys.add (juce::String::charToString (c));
                continue;
            }

            switch (c)
            {
                case '/':  keys.add ("slash");       break;
                case '.':  keys.add ("period");      break;
                case '-':  keys.add ("minus");       break;
                case '_':  keys.add ("underscore");  break;
                case ' ':  keys.add ("space");       break;
                case ':':  keys.add ("colon");       break;
                case '~':  keys.add ("asciitilde");  break;
                case '+':  keys.add ("plus");        break;
                case ',':  keys.add ("comma");       break;
                default:
                    xdotool ({ "type", "--delay", "15", "--", text });
                    return;
            }
        }

        input (keys);
    }

    void AppDriver::pressKey (const juce::String& keySequence) const
    {
        input ({ "key", "--delay", "30", keySequence });
    }

    void AppDriver::holdKey (const juce::String& keyName, bool down) const
    {
        input ({ down ? "keydown" : "keyup", keyName });
    }

    //==============================================================================
    namespace
    {
        /** Reads the binary PPM (P6, maxval 255) that ImageMagick writes; a raw
            format, because encoding PNG costs 300 ms a shot. Our own screenshot,
            so the header is simple and trusted, but still checked. */
        juce::Image decodePpm (const juce::MemoryBlock& data)
        {
            const auto* bytes = static_cast<const juce::uint8*> (data.getData());
            const auto size = data.getSize();
            size_t pos = 0;

            auto nextToken = [&]
            {
                juce::String token;
                while (pos < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) bytes[pos]))
                    ++pos;
                while (pos < size && ! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) bytes[pos]))
                    token += (juce::juce_wchar) bytes[pos++];
                return token;
            };

            if (nextToken() != "P6")
                return {};

            const auto width = nextToken().getIntValue();
            const auto height = nextToken().getIntValue();
            const auto maxValue = nextToken().getIntValue();
            ++pos;   // the single whitespace before the samples

            if (width <= 0 || height <= 0 || maxValue != 255 || size - pos < (size_t) width * (size_t) height * 3)
                return {};

            juce::Image image (juce::Image::RGB, width, height, false);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, pos += 3)
                    pixels.setPixelColour (x, y, juce::Colour (bytes[pos], bytes[pos + 1], bytes[pos + 2]));

            return image;
        }
    }

    juce::Image AppDriver::grab (const juce::String& windowId, juce::Rectangle<int> area) const
    {
        juce::StringArray command { "import", "-window", windowId };
        if (! area.isEmpty())
            command.addArray ({ "-crop", juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                          + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) });
        command.addArray ({ "-depth", "8", "ppm:-" });

        auto shot = Subprocess::run (command, displayEnvironment());
        if (shot.exitCode != 0)
            return {};

        return decodePpm (shot.output);
    }

    juce::Image AppDriver::screenshotOf (const juce::String& windowId) const
    {
        return grab (windowId, {});
    }

    juce::Image AppDriver::screenshot() const
    {
        return screenshotOf (mainWindow);
    }

    juce::Colour AppDriver::pixelOf (const juce::String& windowId, juce::Point<int> position) const
    {
        auto shot = grab (windowId, { position.x, position.y, 1, 1 });
        if (shot.getWidth() != 1 || shot.getHeight() != 1)
            return {};

        return shot.getPixelAt (0, 0);
    }

    juce::Colour AppDriver::pixelAt (juce::Point<int> position) const
    {
        return pixelOf (mainWindow, position);
    }

    void AppDriver::keepScreenshot (const juce::String& name) const
    {
        keepScreenshotOf (mainWindow, name);
    }

    void AppDriver::keepScreenshotOf (const juce::String& windowId, const juce::String& name) const
    {
        auto shot = screenshotOf (windowId);
        if (! shot.isValid())
            return;

        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("e2e-shots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (shot, out);
    }

    //==============================================================================
    bool AppDriver::colourNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs ((int) a.getRed()   - (int) b.getRed())   <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue()  - (int) b.getBlue())  <= tolerance;
    }

    bool AppDriver::waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs) const
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            if (mainWindow.isNotEmpty() && isRunning())
                display.wake (mainWindow);

            juce::Thread::sleep (pollMs);
        }
    }

    bool AppDriver::waitForPixel (juce::Point<int> position, juce::Colour expected, int tolerance, int timeoutMs) const
    {
        return waitUntil ([&] { return colourNear (pixelAt (position), expected, tolerance); }, timeoutMs, 60);
    }

    juce::String AppDriver::waitForWindow (const juce::String& title, int timeoutMs) const
    {
        juce::String found;

        waitUntil ([&]
        {
            for (auto& id : visibleWindows())
                if (windowName (id) == title)
                {
                    found = id;
                    return true;
                }

            return false;
        }, timeoutMs, 80);

        return found;
    }

    bool AppDriver::waitForWindowGone (const juce::String& windowId, int timeoutMs) const
    {
        return waitUntil ([&] { return ! visibleWindows().contains (windowId); }, timeoutMs, 80);
    }

    juce::String AppDriver::waitForNewWindow (const juce::StringArray& before, int timeoutMs) const
    {
        juce::String found;

        waitUntil ([&]
        {
            for (auto& id : visibleWindows())
                if (! before.contains (id))
                {
                    found = id;
                    return true;
                }

            return false;
        }, timeoutMs, 50);

        return found;
    }

    bool AppDriver::waitForDialogPainted (const juce::String& dialog, int timeoutMs) const
    {
        // Mapped is not yet drawn: until its first paint the window is black and
        // a click into it lands on nothing. The file name box paints last.
        return waitUntil ([&]
        {
            const auto bounds = getWindowBounds (dialog);
            auto shot = grab (dialog, { bounds.getWidth() / 2, bounds.getHeight() - 64, 1, 1 });
            return shot.isValid() && shot.getPixelAt (0, 0).getARGB() != 0xff000000;
        }, timeoutMs, 50);
    }

    bool AppDriver::fileBoxHasKeyboard (const juce::String& dialog) const
    {
        // The file name box draws a one-pixel outline, two pixels while it holds
        // the keyboard. Read upwards from its middle: the fill, then the outline.
        constexpr int reach = 20;
        const auto bounds = getWindowBounds (dialog);
        const auto column = grab (dialog, { bounds.getWidth() / 2, bounds.getHeight() - 64 - reach, 1, reach + 1 });

        if (column.getHeight() != reach + 1)
            return false;

        const auto fill = column.getPixelAt (0, reach);
        int y = reach;

        while (y > 0 && colourNear (column.getPixelAt (0, y), fill, 2))
            --y;

        const auto outline = column.getPixelAt (0, y);
        int thickness = 0;

        for (; y >= 0 && colourNear (column.getPixelAt (0, y), outline, 2); --y)
            ++thickness;

        return thickness >= 2;
    }

    bool AppDriver::answerFileDialog (const juce::String& title, const juce::String& text, int timeoutMs) const
    {
        auto failed = [&] (const juce::String& what)
        {
            std::cerr << "the dialog \"" << title << "\" " << what << std::endl;
            return false;
        };

        const auto dialog = waitForWindow (title, timeoutMs);
        if (dialog.isEmpty())
            return failed ("never appeared");

        if (! waitForDialogPainted (dialog, timeoutMs))
            return failed ("was never painted");

        // A window manager gives a new window the keyboard; there is none here,
        // so the harness does, before anything is typed.
        xdotool ({ "windowfocus", dialog });
        if (! waitUntil ([&] { return xdotool ({ "getwindowfocus" }).text() == dialog; }, timeoutMs, 30))
            return failed ("never held the X focus");

        // One click into the file name box, just above the buttons at the bottom
        // of JUCE's browser; the box shows that it took the keyboard.
        const auto bounds = getWindowBounds (dialog);
        moveToScreen (bounds.getPosition() + juce::Point<int> (bounds.getWidth() / 2, bounds.getHeight() - 64));
        input ({ "click", "1" });

        if (! waitUntil ([&] { return fileBoxHasKeyboard (dialog); }, timeoutMs, 30))
        {
            keepScreenshotOf (dialog, "dialog-box-without-keyboard");
            return failed ("did not give its file name box the keyboard");
        }

        input ({ "key", "--delay", "30", "ctrl+a" });

        // Empty text accepts what the dialog proposes.
        if (text.isNotEmpty())
            typeText (text);
        pressKey ("Return");

        // A name with a folder in it first makes the browser go to that folder
        // and keeps only the file name; a second Return then accepts it. The
        // browser does both at once on each key, so the keys may follow each other.
        if (text.containsChar ('/'))
            pressKey ("Return");

        if (! waitForWindowGone (dialog, timeoutMs))
        {
            keepScreenshotOf (dialog, "dialog-left-open");
            return failed ("did not close after typing " + text);
        }

        return refocusMainWindow();
    }

    bool AppDriver::refocusMainWindow() const
    {
        // A window manager hands the focus back to the main window when a dialog
        // closes; there is none here, so the X focus would stay on the root.
        xdotool ({ "windowfocus", mainWindow });

        if (! waitUntil ([&] { return xdotool ({ "getwindowfocus" }).text() == mainWindow; }, 10000, 30))
        {
            std::cerr << "the main window did not get the X focus back" << std::endl;
            return false;
        }

        return true;
    }

    bool AppDriver::cancelFileDialog (const juce::String& title, int timeoutMs) const
    {
        const auto dialog = waitForWindow (title, timeoutMs);
        if (dialog.isEmpty() || ! waitForDialogPainted (dialog, timeoutMs))
        {
            std::cerr << "the dialog \"" << title << "\" never showed" << std::endl;
            return false;
        }

        // JUCE's own dialog has no Escape binding; press its "Cancel", just left
        // of the "Open"/"Save" button at the bottom right.
        const auto bounds = getWindowBounds (dialog);
        const juce::Point<int> cancel (bounds.getWidth() - 147, bounds.getHeight() - 24);

        if (! clickButton (dialog, cancel, cancel + juce::Point<int> (-28, 0), timeoutMs))
            return false;

        if (! waitForWindowGone (dialog, timeoutMs))
        {
            std::cerr << "the dialog \"" << title << "\" did not close on \"Cancel\"" << std::endl;
            return false;
        }

        return refocusMainWindow();
    }
}

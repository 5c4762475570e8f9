/*
 * Finds or starts the X server that a test's windows live on, and speaks to those windows through
 * Xlib functions looked up at run time. The constructor either adopts the display named in the
 * environment or tries numbers until an Xvfb of its own holds one; name stays empty when neither
 * works out, and that is what isReady() tests. Atom setup and client messages each open a
 * connection of their own and close it before returning, so no X connection is kept between calls.
 */
#include "VirtualDisplay.h"

#include <dlfcn.h>
#include <unistd.h>

namespace kme2e
{
    namespace
    {
        // Just enough of Xlib, loaded at run time, so the test links nothing new.
        using XDisplay = void;
        using XAtom = unsigned long;
        using XWindow = unsigned long;

        // Xlib reads this struct by offset, so the order and types of the fields must stay those
        // of its XClientMessageEvent.
        struct XClientMessage
        {
            int type;
            unsigned long serial;
            int sendEvent;
            XDisplay* display;
            XWindow window;
            XAtom messageType;
            int format;
            long data[5];
        };

        // Xlib treats the pointer as a whole XEvent, which is 24 longs; without the padding it
        // could read past the end of the smaller client message.
        union XEventStorage
        {
            XClientMessage client;
            long pad[24];
        };

        constexpr int clientMessageType = 33;

        using XErrorHandler = int (*) (XDisplay*, void*);

        int ignoreError (XDisplay*, void*) { return 0; }

        struct Xlib
        {
            void* handle = nullptr;
            XDisplay* (*openDisplay) (const char*) = nullptr;
            int (*closeDisplay) (XDisplay*) = nullptr;
            XAtom (*internAtom) (XDisplay*, const char*, int) = nullptr;
            int (*sendEvent) (XDisplay*, XWindow, int, long, XEventStorage*) = nullptr;
            int (*sync) (XDisplay*, int) = nullptr;
            XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;

            // When the library is missing, every pointer stays null and usable() is false. The
            // handle is not closed, so the pointers stay valid until the process ends.
            Xlib()
            {
                handle = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
                if (handle == nullptr)
                    return;

                openDisplay     = (decltype (openDisplay))     ::dlsym (handle, "XOpenDisplay");
                closeDisplay    = (decltype (closeDisplay))    ::dlsym (handle, "XCloseDisplay");
                internAtom      = (decltype (internAtom))      ::dlsym (handle, "XInternAtom");
                sendEvent       = (decltype (sendEvent))       ::dlsym (handle, "XSendEvent");
                sync            = (decltype (sync))            ::dlsym (handle, "XSync");
                setErrorHandler = (decltype (setErrorHandler)) ::dlsym (handle, "XSetErrorHandler");
            }

            bool usable() const
            {
                // One missing function is enough to refuse, so callers check once and then call
                // any of them without a null test.
                return openDisplay && closeDisplay && internAtom && sendEvent && sync && setErrorHandler;
            }
        };

        const Xlib& xlib()
        {
            // Loaded on the first call and shared by all displays in the process.
            static Xlib lib;
            return lib;
        }

        bool socketExists (int number)
        {
            // Either file marks the number as taken, since a server that is still starting may
            // have its lock but no socket yet.
            return juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
                || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists();
        }
    }

    VirtualDisplay::VirtualDisplay()
    {
        const auto given = juce::SystemStats::getEnvironmentVariable ("KINEMORPHICA_E2E_DISPLAY", {});

        if (given.isNotEmpty())
        {
            // server stays null on this path, so the destructor does not stop a display that was
            // already running.
            name = given;
            prepareAtoms();
            return;
        }

        // Spread the first guess by process id; a clash just moves on.
        const int first = 200 + (int) (::getpid() % 400) * 2;

        // Process id 1234 gives 1234 % 400 = 34, so first is 268 and the numbers 268 to 307 are
        // tried. Setting name ends the loop.
        for (int attempt = 0; attempt < 40 && name.isEmpty(); ++attempt)
        {
            const int number = first + attempt;

            if (socketExists (number))
                continue;

            const auto candidate = ":" + juce::String (number);
            // With -noreset the server keeps its atoms when its last client leaves; otherwise
            // those interned by prepareAtoms() would be gone once it closed its connection.
            auto xvfb = std::make_unique<Subprocess> (
                juce::StringArray { "Xvfb", candidate, "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp", "-noreset" },
                juce::StringPairArray(), false);

            // A program that cannot be started will not start under another number either, so this
            // gives up with name empty.
            if (! xvfb->started())
                return;

            // The server is ours once its socket exists and the lock file holds
            // its process id; a parallel test that won the same number makes
            // this one exit instead.
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));
            const auto lock = juce::File ("/tmp/.X" + juce::String (number) + "-lock");
            auto ours = [&]
            {
                // The lock file pads the process id with blanks and ends it with a newline, hence
                // the trim. A missing file reads as 0, which matches no child process.
                return socket.exists() && lock.loadFileAsString().trim().getIntValue() == (int) xvfb->getPid();
            };

            const auto end = juce::Time::getMillisecondCounter() + 10000;

            while (xvfb->isRunning() && ! ours() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (20);

            // The wait can end by exit, by success or by time-out, so both conditions are asked
            // again before the number is claimed.
            if (! xvfb->isRunning() || ! ours())
                continue;

            server = std::move (xvfb);
            // Must be set before prepareAtoms(), which connects to the display by this name. The
            // retries below sleep for about four seconds at most.
            name = candidate;

            // The socket appears slightly before the server accepts clients.
            for (int i = 0; i < 200 && ! prepareAtoms(); ++i)
                juce::Thread::sleep (20);
        }
    }

    VirtualDisplay::~VirtualDisplay()
    {
        server.reset();
    }

    bool VirtualDisplay::prepareAtoms() const
    {
        // JUCE only speaks WM_DELETE_WINDOW when the atoms already exist when it
        // starts, which a window manager normally ensures.
        auto& x = xlib();
        if (! x.usable())
            return false;

        // Null also means that the server does not take clients yet; the constructor's loop tries
        // again on the false this returns.
        auto* display = x.openDisplay (name.toRawUTF8());
        if (display == nullptr)
            return false;

        // The last argument is Xlib's only_if_exists; 0 makes the server create the atom instead
        // of merely looking it up.
        x.internAtom (display, "WM_PROTOCOLS", 0);
        x.internAtom (display, "WM_DELETE_WINDOW", 0);
        x.sync (display, 0);
        x.closeDisplay (display);
        return true;
    }

    bool VirtualDisplay::requestClose (const juce::String& windowId) const
    {
        return sendClientMessage (windowId, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    }

    bool VirtualDisplay::wake (const juce::String& windowId) const
    {
        return sendClientMessage (windowId, "KINEMORPHICA_TEST_WAKE", nullptr);
    }

    bool VirtualDisplay::sendClientMessage (const juce::String& windowId, const char* type, const char* argument) const
    {
        auto& x = xlib();
        if (! x.usable())
            return false;

        auto* display = x.openDisplay (name.toRawUTF8());
        if (display == nullptr)
            return false;

        XEventStorage event {};
        event.client.type = clientMessageType;
        // The id is read as decimal text, such as "4194310"; a hexadecimal "0x400006" would come
        // out as 0.
        event.client.window = (XWindow) windowId.getLargeIntValue();
        event.client.messageType = x.internAtom (display, type, 0);
        event.client.format = 32;
        event.client.data[0] = argument != nullptr ? (long) x.internAtom (display, argument, 0) : 0;
        event.client.data[1] = 0; // CurrentTime

        // Xlib's default handler ends the process on BadWindow; the window may
        // have closed a moment ago. The sync delivers any error while ours is set.
        const auto previous = x.setErrorHandler (ignoreError);
        // With an empty event mask the server delivers the event to the client that created the
        // window. A nonzero result says only that the request was put together, so a window that
        // has gone still gives true.
        const auto sent = x.sendEvent (display, event.client.window, 0, 0, &event) != 0;
        x.sync (display, 0);
        // The handler belongs to the whole process, not to this connection, so the earlier one has
        // to come back.
        x.setErrorHandler (previous);

        x.closeDisplay (display);
        return sent;
    }
}

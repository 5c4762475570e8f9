#pragma once

#include "Subprocess.h"

#include <memory>

namespace kme2e
{
    /** A private X server (Xvfb, 1920 x 1080 x 24) for one test, so tests that
        run in parallel never click into each other's windows. With the
        environment variable KINEMORPHICA_E2E_DISPLAY set (for example ":0"),
        that display is used instead and nothing is started. */
    class VirtualDisplay final
    {
    public:
        VirtualDisplay();
        ~VirtualDisplay();

        bool isReady() const noexcept                { return name.isNotEmpty(); }
        const juce::String& getName() const noexcept { return name; }

        /** Sends WM_DELETE_WINDOW to a window, as a window manager's close
            button does. There is no window manager here, so the harness does it. */
        bool requestClose (const juce::String& windowId) const;

        /** Sends a window an empty client message that means nothing to it.

            JUCE 7.0.5 reads its X connection only when new bytes arrive on the
            socket. An event that another call has already pulled into Xlib's
            queue in passing (the panel asks where the pointer is on every tick)
            waits there until the next byte comes. On a desktop the window
            manager and the moving pointer bring bytes all the time; here the
            harness does, while it waits, so a click that has arrived is handled.
            A window that is already gone is no error. */
        bool wake (const juce::String& windowId) const;

    private:
        std::unique_ptr<Subprocess> server;
        juce::String name;

        bool prepareAtoms() const;
        bool sendClientMessage (const juce::String& windowId, const char* type, const char* argument) const;

        JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
    };
}

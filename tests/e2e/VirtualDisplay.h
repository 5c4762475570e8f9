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

    private:
        std::unique_ptr<Subprocess> server;
        juce::String name;

        bool prepareAtoms() const;

        JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
    };
}

#pragma once

#include "VirtualDisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace kme2e
{
    /**
        Drags files onto a window of the virtual display the way a file manager
        does, speaking the XDND protocol (version 3) from a window of its own:
        enter, positions, and a drop, with the file list handed over as
        "text/uri-list" through the XdndSelection when the target asks for it.

        Positions are in root-window (screen) pixels. Every wait polls the
        events the target sends back, with a time-out.
    */
    class XdndSource final
    {
    public:
        explicit XdndSource (const VirtualDisplay& display);
        ~XdndSource();

        bool isReady() const noexcept;

        /** Enters the target window over the position with the files, and
            waits until the target has taken the file list and said it would
            accept a drop there. */
        bool enter (const juce::String& windowId, const juce::StringArray& paths, juce::Point<int> position,
                    int timeoutMs = 10000);

        /** Moves the hovering files; the target answers each move. */
        bool moveTo (juce::Point<int> position, int timeoutMs = 10000);

        /** Drops the files and waits until the target says it is finished. */
        bool drop (int timeoutMs = 10000);

        /** Takes the files away again without dropping them. */
        void leave();

    private:
        struct Connection;
        std::unique_ptr<Connection> x;

        bool waitFor (const std::function<bool()>& condition, int timeoutMs);
        void handlePendingEvents();
        void sendPosition (juce::Point<int> position);

        JUCE_DECLARE_NON_COPYABLE (XdndSource)
    };
}

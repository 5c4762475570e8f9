#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Lets the application's windows rest when nothing happens.

    JUCE 7.0.5 gives every Linux window a timer at the display's refresh rate
    (60 to 100 times a second) that paints whatever was asked to be repainted,
    and keeps it running for as long as the window exists: an idle editor woke
    that often for nothing. The gate holds those timers: rest() paints what is
    pending and stops them, and any input from the window system, or wake(),
    runs them again, so whatever an event asks to repaint is painted as before.

    JUCE keeps the timers to itself, so they are found as they are started:
    the link replaces JUCE's calls to Timer::startTimerHz and
    Timer::stopTimer from its own code, and its registration of the window
    system's connection with the message loop, by the functions of VBlankGate.cpp
    (GNU ld's --wrap, given by the build for every program that links the user
    interface). Message thread only.
*/
class VBlankGate final
{
public:
    /** Told on the message thread, after JUCE has handled them, of every batch
        of input from the window system (mouse, keys, exposures, focus...). */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void windowSystemInputArrived() = 0;
    };

    static void addListener (Listener* listener);
    static void removeListener (Listener* listener);

    /** Paints what the windows have pending and stops their repaint timers,
        until the next input or wake(). */
    static void rest();

    /** Runs the windows' repaint timers again; what code other than an
        input handler asks to repaint needs them. */
    static void wake();

    static bool isResting() noexcept;

    /** How many windows' repaint timers the gate holds. */
    static int getNumTimers() noexcept;

    //==============================================================================
    // For the functions that stand in for JUCE's (VBlankGate.cpp).

    /** A timer being started at that rate: true when the gate holds it back. */
    static bool holdsBackStart (juce::Timer* timer, int hertz);

    /** A timer being stopped by JUCE: it is no window's any more. */
    static void timerStopping (juce::Timer* timer);

    /** The window system's connection had input, now handled. */
    static void inputHandled();
};

#include "editor/VBlankGate.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <vector>

//==============================================================================
// JUCE's own functions, as the link's --wrap names them: __real_X is the
// original X, and JUCE's calls to X reach __wrap_X. The Itanium ABI passes
// `this` first and a std::function by reference, as these declarations do.
extern "C"
{
    void __real__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hertz);
    void __real__ZN4juce5Timer9stopTimerEv (juce::Timer* timer);
    void __real__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (int fd, std::function<void (int)> callback, short eventMask);
}

namespace
{
    // The one timer of each window that JUCE starts at the display's rate.
    constexpr const char* windowRepaintTimer = "N4juce18LinuxComponentPeer18LinuxVBlankManagerE";

    struct HeldTimer
    {
        juce::Timer* timer;
        int hertz;
    };

    struct GateState
    {
        std::vector<HeldTimer> timers;
        std::vector<VBlankGate::Listener*> listeners;
        bool resting = false;
    };

    // Outlives every window: the windows of a program are gone before the
    // statics are destroyed.
    GateState& state()
    {
        static GateState gate;
        return gate;
    }

    bool isWindowRepaintTimer (juce::Timer* timer)
    {
        return std::strcmp (typeid (*timer).name(), windowRepaintTimer) == 0;
    }
}

//==============================================================================
void VBlankGate::addListener (Listener* listener)
{
    state().listeners.push_back (listener);
}

void VBlankGate::removeListener (Listener* listener)
{
    auto& listeners = state().listeners;
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void VBlankGate::rest()
{
    auto& gate = state();

    if (gate.resting || gate.timers.empty())
        return;

    // What the timers would have painted at their next beat is painted now.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();

    for (const auto& held : gate.timers)
        __real__ZN4juce5Timer9stopTimerEv (held.timer);

    gate.resting = true;
}

void VBlankGate::wake()
{
    auto& gate = state();

    if (! gate.resting)
        return;

    gate.resting = false;

    for (const auto& held : gate.timers)
        __real__ZN4juce5Timer12startTimerHzEi (held.timer, held.hertz);
}

bool VBlankGate::isResting() noexcept
{
    return state().resting;
}

int VBlankGate::getNumTimers() noexcept
{
    return (int) state().timers.size();
}

//==============================================================================
bool VBlankGate::holdsBackStart (juce::Timer* timer, int hertz)
{
    if (! isWindowRepaintTimer (timer))
        return false;

    auto& gate = state();

    for (auto& held : gate.timers)
    {
        if (held.timer == timer)
        {
            held.hertz = hertz;
            return gate.resting;
        }
    }

    gate.timers.push_back ({ timer, hertz });
    return gate.resting;
}

void VBlankGate::timerStopping (juce::Timer* timer)
{
    // JUCE stops a window's repaint timer only as the window goes.
    auto& timers = state().timers;
    timers.erase (std::remove_if (timers.begin(), timers.end(), [timer] (const HeldTimer& held) { return held.timer == timer; }),
                  timers.end());
}

void VBlankGate::inputHandled()
{
    wake();

    // A copy: a listener may remove itself.
    const auto listeners = state().listeners;

    for (auto* listener : listeners)
        listener->windowSystemInputArrived();
}

//==============================================================================
extern "C"
{
    void __wrap__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hertz)
    {
        if (! VBlankGate::holdsBackStart (timer, hertz))
            __real__ZN4juce5Timer12startTimerHzEi (timer, hertz);
    }

    void __wrap__ZN4juce5Timer9stopTimerEv (juce::Timer* timer)
    {
        VBlankGate::timerStopping (timer);
        __real__ZN4juce5Timer9stopTimerEv (timer);
    }

    void __wrap__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (int fd, std::function<void (int)> callback, short eventMask)
    {
        // The window system's connection is the one JUCE's windowing registers.
        __real__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (fd, [handle = std::move (callback)] (int readyFd)
        {
            handle (readyFd);
            VBlankGate::inputHandled();
        }, eventMask);
    }
}

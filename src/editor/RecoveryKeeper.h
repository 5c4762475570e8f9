#pragma once

#include "session/ProjectDocument.h"
#include "workspace/RiggingWorkspace.h"

#include <juce_events/juce_events.h>

#include <functional>

/**
    Writes the document's recovery copy when it is due, on a timer of its
    own that runs only while there is something to do: from a change until
    the copy of it is written (never while a press on the canvas holds a
    gesture half-way) and the background writer is idle again. So the copy
    follows every change within about two seconds whether or not anything
    else ticks, and an idle editor wakes for nothing.
*/
class RecoveryKeeper final : private juce::Timer
{
public:
    /** statusMayHaveChanged runs on each of its ticks, for the status line. */
    RecoveryKeeper (ProjectDocument& document, const RiggingWorkspace& canvas, std::function<void()> statusMayHaveChanged);
    ~RecoveryKeeper() override;

    /** Something may need writing: starts the timer unless it runs. */
    void wake();

    bool isAwake() const noexcept  { return isTimerRunning(); }

    static constexpr int intervalMs = 200;

private:
    ProjectDocument& document;
    const RiggingWorkspace& canvas;
    std::function<void()> statusMayHaveChanged;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (RecoveryKeeper)
};

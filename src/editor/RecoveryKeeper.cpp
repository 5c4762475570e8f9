#include "editor/RecoveryKeeper.h"

RecoveryKeeper::RecoveryKeeper (ProjectDocument& doc, const RiggingWorkspace& workspace, std::function<void()> onStatus)
    : document (doc), canvas (workspace), statusMayHaveChanged (std::move (onStatus))
{
}

RecoveryKeeper::~RecoveryKeeper()
{
    stopTimer();
}

void RecoveryKeeper::wake()
{
    if (document.isRecoveryWorkPending() && ! isTimerRunning())
        startTimer (intervalMs);
}

void RecoveryKeeper::timerCallback()
{
    // Half a drag is no state to come back to: the copy waits for the release.
    if (document.isRecoveryWriteDue() && ! canvas.isGestureUnderWay())
        document.writeRecoveryCopy();

    // Looked at before the status, so the last tick shows the writer's last word.
    const auto done = ! document.isRecoveryWorkPending();

    if (statusMayHaveChanged != nullptr)
        statusMayHaveChanged();

    if (done)
        stopTimer();
}

#pragma once

#include "rig/Rig.h"
#include "rig/RigHistory.h"
#include "workspace/RiggingWorkspace.h"

/**
    A canvas over a rig and an undo history of its own, for the tests and
    benchmarks of the canvas that need no project document. In the editor
    the document owns the model; here the members are declared so the
    canvas goes first, then the history, then the rig it holds.
*/
struct CanvasWithModel final
{
    Rig rig;
    RigHistory history { rig };
    RiggingWorkspace workspace { rig, history };
};

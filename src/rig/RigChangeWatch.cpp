#include "rig/RigChangeWatch.h"

#include <cstring>

namespace
{
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
}

bool RigChangeWatch::sameFields (const RigPart& a, const RigPart& b) noexcept
{
    return a.name == b.name && a.parent == b.parent && a.image == b.image
        && sameBits (a.x, b.x) && sameBits (a.y, b.y) && sameBits (a.pivotX, b.pivotX) && sameBits (a.pivotY, b.pivotY)
        && sameBits (a.rot, b.rot)
        && a.selected == b.selected && a.parentOfSelected == b.parentOfSelected && a.locked == b.locked
        && a.visible == b.visible
        && sameBits (a.ikBaseX, b.ikBaseX) && sameBits (a.ikBaseY, b.ikBaseY) && sameBits (a.L1, b.L1)
        && sameBits (a.L2, b.L2) && sameBits (a.targetX, b.targetX) && sameBits (a.targetY, b.targetY)
        && sameBits (a.targetAbsX, b.targetAbsX) && sameBits (a.targetAbsY, b.targetAbsY)
        && a.IKDir == b.IKDir && a.ikAbs == b.ikAbs
        && a.actionId == b.actionId && a.action == b.action && sameBits (a.aMoveX, b.aMoveX)
        && sameBits (a.aMoveY, b.aMoveY) && sameBits (a.aRot, b.aRot)
        && a.action2Id == b.action2Id && a.action2 == b.action2 && sameBits (a.aMove2X, b.aMove2X)
        && sameBits (a.aMove2Y, b.aMove2Y) && sameBits (a.aRot2, b.aRot2);
}

bool RigChangeWatch::update (const Rig& rig)
{
    const auto& parts = rig.getParts();
    auto same = hasSeen && seen.size() == parts.size()
             && seenCurrent == rig.getCurrentIndex() && seenLinkSource == rig.getLinkSourceIndex()
             && sameBits (seenTarget[0], rig.getIkTarget().x) && sameBits (seenTarget[1], rig.getIkTarget().y)
             && seenIkMode == rig.isIkModeOn() && seenIkDir == rig.getIkDirection();

    for (int i = 0; same && i < parts.size(); ++i)
        same = sameFields (seen.getReference (i), parts.getReference (i));

    if (same)
        return false;

    // Assigning element by element keeps the storage once it has grown.
    seen.resize (parts.size());

    for (int i = 0; i < parts.size(); ++i)
        seen.getReference (i) = parts.getReference (i);

    seenCurrent = rig.getCurrentIndex();
    seenLinkSource = rig.getLinkSourceIndex();
    seenTarget[0] = rig.getIkTarget().x;
    seenTarget[1] = rig.getIkTarget().y;
    seenIkMode = rig.isIkModeOn();
    seenIkDir = rig.getIkDirection();
    hasSeen = true;
    return true;
}

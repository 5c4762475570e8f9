#pragma once

#include "rig/ActionCatalogue.h"
#include "rig/RigPart.h"

/**
    How the parse references fill a part from one bone's members: the same
    fields in the same order for each, so only their look-ups differ. Each
    look-up takes a member's key and gives its value, or the field's default
    when the member is missing or of another type.
*/
struct ReferenceParts final
{
    template <typename Text, typename Number, typename Integer, typename Flag>
    static void fill (RigPart& part, Text&& text, Number&& number, Integer&& integer, Flag&& flag)
    {
        part.name = text ("name");
        part.parent = text ("parent");
        part.x = number ("x");
        part.y = number ("y");
        part.pivotX = number ("pivotX");
        part.pivotY = number ("pivotY");
        part.rot = number ("rot");
        part.targetX = number ("targetX");
        part.targetY = number ("targetY");
        part.targetAbsX = number ("targetAbsX");
        part.targetAbsY = number ("targetAbsY");
        part.L1 = number ("L1");
        part.L2 = number ("L2");
        part.IKDir = text ("IKDir") == "CW" ? 0 : 1;
        part.ikAbs = flag ("ikAbs");
        part.actionId = integer ("actionId");
        part.aMoveX = number ("aMoveX");
        part.aMoveY = number ("aMoveY");
        part.aRot = number ("aRot");
        part.action2Id = integer ("action2Id");
        part.aMove2X = number ("aMove2X");
        part.aMove2Y = number ("aMove2Y");
        part.aRot2 = number ("aRot2");
        part.locked = flag ("locked");
        part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
        part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);
    }
};

/*
 * Turns a request to place pivots into a list of part indices, then runs one loop over that list
 * for both entry points. For each index the loop asks JointFinder for a joint between the part and
 * its parent, and either sets the pivot through the rig or records a reason. The two lists of
 * texts gathered on the way become the outcome's words, warning flag and count. Nothing is kept
 * between calls.
 */
#include "editor/JointPivotCommand.h"

#include "editor/PartTableCells.h"
#include "rig/JointFinder.h"
#include "rig/PartTransform.h"

namespace
{
    juce::String reasonFor (JointFinder::Problem problem, const RigPart& part)
    {
        using Problem = JointFinder::Problem;

        switch (problem)
        {
            // The finder gives one problem for two cases, so the part's own parent name tells them
            // apart: empty, or naming a part that the rig does not have.
            case Problem::noParent:                return part.parent.isEmpty() ? juce::String ("no parent")
                                                                                : "parent \"" + part.parent + "\" not found";
            case Problem::ownParent:               return "it is its own parent";
            case Problem::noPicture:               return "no picture";
            case Problem::noOpaquePixels:          return "no opaque pixels";
            case Problem::parentHasNoPicture:      return "its parent has no picture";
            case Problem::parentHasNoOpaquePixels: return "its parent has no opaque pixels";
            case Problem::notFinite:               return "a position that is not a number";
            case Problem::outOfMemory:             return "not enough memory";
            case Problem::none:                    break;
        }

        return {};
    }

    /** "hand at 3, 2 (150, 130)": image pixels, then canvas units, as the table shows pivots. */
    juce::String whereItWent (const RigPart& part)
    {
        const auto onCanvas = pivotOnCanvas (part);
        return part.name + " at " + PartTableCells::integerText (part.pivotX) + ", " + PartTableCells::integerText (part.pivotY)
             + " (" + PartTableCells::integerText (onCanvas.x) + ", " + PartTableCells::integerText (onCanvas.y) + ")";
    }
}

JointPivotCommand::Outcome JointPivotCommand::placeCurrentPart (Rig& rig)
{
    const auto index = rig.getCurrentIndex();

    if (index < 0)
        return { "No pivot placed: no part is selected", true, 0 };

    return place (rig, { index });
}

JointPivotCommand::Outcome JointPivotCommand::placeUnsetParts (Rig& rig)
{
    juce::Array<int> unset;

    // Indices are gathered before any pivot moves. The test is exact, so a pivot put at 0, 0 on
    // purpose also counts as unset.
    for (int i = 0; i < rig.size(); ++i)
        if (const auto& part = rig[i]; part.parent.isNotEmpty() && part.pivotX == 0.0f && part.pivotY == 0.0f)
            unset.add (i);

    if (unset.isEmpty())
        return { "No pivot placed: no part with a parent has its pivot at 0, 0", true, 0 };

    return place (rig, unset);
}

// Needs at least one index: an empty list would give "No pivot placed: " with no reason and no
// warning, so both callers answer that case themselves.
JointPivotCommand::Outcome JointPivotCommand::place (Rig& rig, const juce::Array<int>& indices)
{
    juce::StringArray placed, notPlaced;

    for (const auto index : indices)
    {
        const auto& part = rig[index];
        const auto found = JointFinder::find (part, rig.getPart (rig.findParentOf (index)));

        if (! found.joint.has_value())
        {
            notPlaced.add (part.name + " (" + reasonFor (found.problem, part) + ")");
            continue;
        }

        // The point a Shift-drag would end at to put the pivot on that pixel.
        const auto picturePoint = found.joint->picture;
        // With the part at 100, 50 and the joint at picture pixel 3, 2, this passes 103, 52.
        rig.setPivot (index, { part.x + picturePoint.x, part.y + picturePoint.y });
        // Reads the part again after the edit, so the text shows the new pivot.
        placed.add (whereItWent (rig[index]));
    }

    Outcome outcome;
    outcome.numPlaced = placed.size();
    // One failure among several successes is enough for a warning: two placed and one not gives
    // numPlaced 2 and isWarning true.
    outcome.isWarning = ! notPlaced.isEmpty();

    if (placed.isEmpty())
    {
        outcome.words = "No pivot placed: " + notPlaced.joinIntoString (", ");
        return outcome;
    }

    outcome.words = (placed.size() == 1 ? "Pivot placed at the joint: " : "Pivots placed at the joints: ")
                  + placed.joinIntoString (", ");

    if (! notPlaced.isEmpty())
        outcome.words << "; not placed: " << notPlaced.joinIntoString (", ");

    return outcome;
}

/*
 * Turns one rig part into what a table row shows: cell texts, row colour and the classes of column
 * that decide how a cell is edited. Nothing is stored here; apart from the fixed column list,
 * every result is worked out from the arguments. Numbers in the painted cells go through one
 * truncating conversion, and a rotation is first turned from radians to degrees. A typed rotation
 * takes the opposite path, which searches for a radian value that survives that truncation.
 */
#include "editor/PartTableCells.h"

#include "editor/EditorColours.h"

#include <cmath>
#include <limits>

// Entries follow the order of the ColumnId values, which run from 1 to 24 without gaps. A new
// column needs its id, its entry here and a higher numColumns: too many entries fail to compile,
// but a missing one leaves a zeroed entry with id 0 and a null title.
const std::array<PartTableCells::Column, PartTableCells::numColumns>& PartTableCells::columns() noexcept
{
    // clang-format off
    static const std::array<Column, numColumns> list
    { {
        { zOrder,    "Z",         30 },
        { lock,      "Lock",      50 },
        { visible,   "Visible",   30 },
        { name,      "Name",      150 },
        { parent,    "Parent",    150 },
        { positionX, "X",         50 },
        { positionY, "Y",         50 },
        { pivotX,    "PivX(Abs)", 80 },
        { pivotY,    "PivY(Abs)", 80 },
        { rotation,  "R(Deg)",    50 },
        { ikL1,      "IKL1",      50 },
        { ikL2,      "IKL2",      50 },
        { ikDir,     "IKDir",     50 },
        { ikTargetX, "IKTX(Abs)", 80 },
        { ikTargetY, "IKTY(Abs)", 80 },
        { ikAbs,     "ikAbs)",    30 },
        { action,    "Action",    150 },
        { aMoveX,    "aX",        50 },
        { aMoveY,    "aY",        50 },
        { aRot,      "aRot",      50 },
        { action2,   "Act2",      150 },
        { aMove2X,   "A2X",       50 },
        { aMove2Y,   "A2Y",       50 },
        { aRot2,     "A2Rot",     50 },
    } };
    // clang-format on

    return list;
}

juce::String PartTableCells::integerText (float value)
{
    // Every comparison with NaN is false, so without this test it would slip past both range
    // checks and reach the cast.
    if (std::isnan (value))
        return "nan";

    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    // Floats near the ends of the int range round up past it, so compare as double.
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    const auto v = static_cast<double> (value);

    if (v <= lowest)
        return juce::String (std::numeric_limits<int>::min());

    // A value of 3e9 shows 2147483647. The largest float below this limit is 2147483520, so
    // whatever passes both checks fits an int.
    if (v >= highest)
        return juce::String (std::numeric_limits<int>::max());

    // The cast drops the fraction: 3.9 gives 3 and -3.9 gives -3.
    return juce::String (static_cast<int> (value));
}

float PartTableCells::degrees (float radians) noexcept
{
    return radians * 180.0f / juce::MathConstants<float>::pi;
}

float PartTableCells::radians (float degreesTyped) noexcept
{
    // Where no float turns back into the typed number exactly, the nearest
    // one past it (away from zero) still shows it, as the column truncates.
    const auto plain = degreesTyped * juce::MathConstants<float>::pi / 180.0f;
    const auto away = degreesTyped < 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    const auto toward = -away;
    auto best = plain;
    auto bestDistance = std::numeric_limits<float>::infinity();

    auto candidate = plain;

    // Starts eight floats before the plain conversion, on the side of zero, so that the walk below
    // tries 17 candidates with the plain one in the middle.
    for (int step = 0; step < 8; ++step)
        candidate = std::nextafter (candidate, toward);

    for (int step = 0; step <= 16; ++step, candidate = std::nextafter (candidate, away))
    {
        const auto back = degrees (candidate);

        if (back == degreesTyped)
            return candidate;

        const auto distance = std::abs (back - degreesTyped);

        // Only a result larger in magnitude may stand in for an exact one. For a typed 90,
        // 90.00001 still shows 90 while 89.99999 would show 89, even if it were nearer.
        if (std::abs (back) > std::abs (degreesTyped) && distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    // Still the plain conversion if no candidate qualified, as with NaN, for which each comparison
    // fails.
    return best;
}

namespace
{
    juce::String pairText (float imagePixels, float canvasUnits)
    {
        return PartTableCells::integerText (imagePixels) + "(" + PartTableCells::integerText (canvasUnits) + ")";
    }

    juce::String flagText (bool flag, const char* text)
    {
        return flag ? juce::String (text) : juce::String ("  ");
    }
} // namespace

juce::String PartTableCells::cellText (const RigPart& part, int row, int columnId)
{
    // clang-format off
    switch (columnId)
    {
        // Rows count from zero, the shown order from one.
        case zOrder:    return juce::String (row + 1);
        case lock:      return flagText (part.locked, "Locked");
        case visible:   return flagText (part.visible, "V");
        case name:      return part.name;
        case parent:    return part.parent.isEmpty() ? juce::String ("(none)") : part.parent;
        case positionX: return integerText (part.x);
        case positionY: return integerText (part.y);
        // The sum is made before truncation, so it can differ from the sum of the shown numbers: x
        // 100.6 and pivot 12.6 show as 100 and 12(113).
        case pivotX:    return pairText (part.pivotX, part.x + part.pivotX);
        case pivotY:    return pairText (part.pivotY, part.y + part.pivotY);
        case rotation:  return integerText (degrees (part.rot));
        case ikL1:      return integerText (part.L1);
        case ikL2:      return integerText (part.L2);
        case ikDir:     return part.IKDir != 0 ? "CC" : "CW";
        case ikTargetX: return pairText (part.targetX, part.targetAbsX);
        case ikTargetY: return pairText (part.targetY, part.targetAbsY);
        case ikAbs:     return flagText (part.ikAbs, "Abs");
        default:        return {};
    }
    // clang-format on
}

// Selection wins when a part is both selected and a parent of the selection. The stripes use the
// zero-based row, so the row numbered 1 gets the even colour.
juce::Colour PartTableCells::rowColour (const RigPart& part, int row) noexcept
{
    if (part.selected)
        return EditorColours::selectedRow;

    if (part.parentOfSelected)
        return EditorColours::parentRow;

    return (row % 2) != 0 ? EditorColours::oddRow : EditorColours::evenRow;
}

bool PartTableCells::isActionColumn (int columnId) noexcept
{
    return columnId == action || columnId == action2;
}

// The ids are listed singly because action2 lies between the two groups of three. They must stay
// the same six that parameterField answers for.
bool PartTableCells::isParameterColumn (int columnId) noexcept
{
    switch (columnId)
    {
        case aMoveX:
        case aMoveY:
        case aRot:
        case aMove2X:
        case aMove2Y:
        case aRot2:
            return true;
        default:
            return false;
    }
}

// Relies on the five ids from positionX to rotation being consecutive; an id inserted between them
// would become a placement column too.
bool PartTableCells::isPlacementColumn (int columnId) noexcept
{
    return columnId >= positionX && columnId <= rotation;
}

// The pointer leads into the caller's part and is valid only as long as that part stays in place.
// The const overload casts const away to call this, so nothing here may write to the part.
float* PartTableCells::parameterField (RigPart& part, int columnId) noexcept
{
    // clang-format off
    switch (columnId)
    {
        case aMoveX:  return &part.aMoveX;
        case aMoveY:  return &part.aMoveY;
        case aRot:    return &part.aRot;
        case aMove2X: return &part.aMove2X;
        case aMove2Y: return &part.aMove2Y;
        case aRot2:   return &part.aRot2;
        default:      return nullptr;
    }
    // clang-format on
}

juce::String PartTableCells::formatParameter (float value)
{
    // Zero decimal places asks JUCE for the stream's default: general
    // notation with six significant digits.
    return juce::String (static_cast<double> (value), 0);
}

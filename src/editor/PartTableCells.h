#pragma once

#include "rig/RigPart.h"

#include <array>

/**
    What the part table shows for a part, with no component behind it: the
    columns, the text of every cell, the row colours and the number format of
    the editable parameter cells. Painting and the tests both read it here.
*/
class PartTableCells final
{
public:
    /** Column ids, in the order the columns are added. */
    enum ColumnId
    {
        zOrder = 1,
        lock,
        visible,
        name,
        parent,
        positionX,
        positionY,
        pivotX,
        pivotY,
        rotation,
        ikL1,
        ikL2,
        ikDir,
        ikTargetX,
        ikTargetY,
        ikAbs,
        action,
        aMoveX,
        aMoveY,
        aRot,
        action2,
        aMove2X,
        aMove2Y,
        aRot2
    };

    struct Column
    {
        int id;
        const char* title;
        int width; // initial width, pixels
    };

    static constexpr int numColumns = 24;
    static constexpr int minimumColumnWidth = 30;

    static const std::array<Column, numColumns>& columns() noexcept;

    /** The text painted in a cell; empty for the action and parameter columns,
        whose editors show their own text. */
    static juce::String cellText (const RigPart& part, int row, int columnId);

    /** Row background: selected, else parent of the selection, else odd/even. */
    static juce::Colour rowColour (const RigPart& part, int row) noexcept;

    /** True for the columns whose cell is a combo box (the two action slots). */
    static bool isActionColumn (int columnId) noexcept;

    /** True for the six editable number columns. */
    static bool isParameterColumn (int columnId) noexcept;

    /** True for the five placement columns (X, Y, the pivot's two and R), which
        take a typed number as the matching drag on the canvas would. */
    static bool isPlacementColumn (int columnId) noexcept;

    /** The part's field behind a parameter column, or nullptr for other columns. */
    static float* parameterField (RigPart& part, int columnId) noexcept;

    static const float* parameterField (const RigPart& part, int columnId) noexcept
    {
        return parameterField (const_cast<RigPart&> (part), columnId);   // only takes the member's address
    }

    /** A parameter as its cell shows it: general notation, at most six
        significant digits, no trailing zeros (12.3457, 1.23457e+06). */
    static juce::String formatParameter (float value);

    /** A float as the table's integer columns show it: truncated toward zero;
        values past the int range saturate, and what is not a number reads
        "nan", "inf" or "-inf" rather than an undefined conversion. */
    static juce::String integerText (float value);

    /** Radians to degrees the way the rotation column computes them, in single precision. */
    static float degrees (float radians) noexcept;

    /** Degrees to radians for a typed rotation: of the floats next to the
        plain conversion, one that degrees() turns back into the same number,
        where there is one, so the column shows what was typed. */
    static float radians (float degrees) noexcept;
};

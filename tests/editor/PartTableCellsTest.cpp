/*
 * Pins down the pure display rules of the part table: the column list, the text of a cell, the
 * background of a row and the notation of a parameter. No component or window is built; each test
 * walks a table of cases and compares what the static functions of PartTableCells return with a
 * literal. Where a part is needed, a default RigPart is made for that case alone, so the cases
 * share no state and may run in any order. A new column or format has to be entered in these
 * tables as well.
 */
#include "editor/PartTableCells.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
    using Cells = PartTableCells;

    // Repeats the column list by hand, so a change to an id, title or width has to be made on both
    // sides.
    struct ColumnCase
    {
        int id;
        const char* title;
        int width;
    };

    // clang-format off
    const ColumnCase expectedColumns[] =
    {
        { 1, "Z", 30 },          { 2, "Lock", 50 },       { 3, "Visible", 30 },    { 4, "Name", 150 },
        { 5, "Parent", 150 },    { 6, "X", 50 },          { 7, "Y", 50 },          { 8, "PivX(Abs)", 80 },
        { 9, "PivY(Abs)", 80 },  { 10, "R(Deg)", 50 },    { 11, "IKL1", 50 },      { 12, "IKL2", 50 },
        { 13, "IKDir", 50 },     { 14, "IKTX(Abs)", 80 }, { 15, "IKTY(Abs)", 80 }, { 16, "ikAbs)", 30 },
        { 17, "Action", 150 },   { 18, "aX", 50 },        { 19, "aY", 50 },        { 20, "aRot", 50 },
        { 21, "Act2", 150 },     { 22, "A2X", 50 },       { 23, "A2Y", 50 },       { 24, "A2Rot", 50 },
    };
    // clang-format on
} // namespace

TEST (PartTableCells, TheTwentyFourColumnsHaveTheirIdsTitlesAndWidthsInOrder)
{
    const auto& columns = Cells::columns();
    // The loop indexes expectedColumns by the size of the real list, so a longer list would read
    // past the array. ASSERT ends the test before that can happen.
    ASSERT_EQ (columns.size(), std::size (expectedColumns));

    int total = 0;

    for (size_t i = 0; i < columns.size(); ++i)
    {
        SCOPED_TRACE (expectedColumns[i].title);
        EXPECT_EQ (columns[i].id, expectedColumns[i].id);
        EXPECT_STREQ (columns[i].title, expectedColumns[i].title);
        EXPECT_EQ (columns[i].width, expectedColumns[i].width);
        total += columns[i].width;
    }

    // Sums the real widths as a check on the whole row. The four groups of rows in the table give
    // 260 + 330 + 230 + 240, then 300 for each of the last two, which makes 1660.
    EXPECT_EQ (total, 1660);
}

namespace
{
    struct TextCase
    {
        const char* what;
        // Changes a default part before its text is read. A plain function pointer is enough
        // because the lambdas capture nothing.
        void (*setUp) (RigPart&);
        int row;
        // Held as an int so that an id outside the column list, such as 99, can be passed too.
        int column;
        const char* expected;
    };

    // clang-format off
    const TextCase textCases[] =
    {
        { "z is the row plus one",             [] (RigPart&) {},                                  0,  Cells::zOrder,    "1" },
        { "z of a later row",                  [] (RigPart&) {},                                  41, Cells::zOrder,    "42" },
        { "unlocked shows two spaces",         [] (RigPart&) {},                                  0,  Cells::lock,      "  " },
        { "locked",                            [] (RigPart& p) { p.locked = true; },              0,  Cells::lock,      "Locked" },
        { "visible",                           [] (RigPart&) {},                                  0,  Cells::visible,   "V" },
        { "hidden shows two spaces",           [] (RigPart& p) { p.visible = false; },            0,  Cells::visible,   "  " },
        { "name",                              [] (RigPart& p) { p.name = "arm.left"; },          0,  Cells::name,      "arm.left" },
        { "root has no parent",                [] (RigPart&) {},                                  0,  Cells::parent,    "(none)" },
        { "parent name",                       [] (RigPart& p) { p.parent = "torso"; },           0,  Cells::parent,    "torso" },
        { "x truncates 120.5",                 [] (RigPart& p) { p.x = 120.5f; },                 0,  Cells::positionX, "120" },
        { "x truncates -2.9 toward zero",      [] (RigPart& p) { p.x = -2.9f; },                  0,  Cells::positionX, "-2" },
        { "y truncates 2.9",                   [] (RigPart& p) { p.y = 2.9f; },                   0,  Cells::positionY, "2" },
        { "pivot x with its canvas position",  [] (RigPart& p) { p.x = 120.5f; p.pivotX = 30.7f; }, 0, Cells::pivotX,  "30(151)" },
        { "pivot y negative",                  [] (RigPart& p) { p.y = -10.0f; p.pivotY = 2.9f; }, 0, Cells::pivotY,   "2(-7)" },
        { "rotation -0.5 rad",                 [] (RigPart& p) { p.rot = -0.5f; },                0,  Cells::rotation,  "-28" },
        { "rotation a quarter turn",           [] (RigPart& p) { p.rot = 1.5707964f; },           0,  Cells::rotation,  "90" },
        { "rotation unwrapped past a turn",    [] (RigPart& p) { p.rot = 7.0f; },                 0,  Cells::rotation,  "401" },
        { "L1",                                [] (RigPart& p) { p.L1 = 12.3456789f; },           0,  Cells::ikL1,      "12" },
        { "L2",                                [] (RigPart& p) { p.L2 = 1234567.0f; },            0,  Cells::ikL2,      "1234567" },
        { "default direction",                 [] (RigPart&) {},                                  0,  Cells::ikDir,     "CC" },
        { "clockwise",                         [] (RigPart& p) { p.IKDir = 0; },                  0,  Cells::ikDir,     "CW" },
        { "any non-zero direction",            [] (RigPart& p) { p.IKDir = 7; },                  0,  Cells::ikDir,     "CC" },
        { "target x with its canvas value",    [] (RigPart& p) { p.targetX = 30.7f; p.targetAbsX = 151.7f; }, 0, Cells::ikTargetX, "30(151)" },
        { "target y",                          [] (RigPart& p) { p.targetY = -0.5f; p.targetAbsY = 99.9f; },  0, Cells::ikTargetY, "0(99)" },
        { "not abs",                           [] (RigPart&) {},                                  0,  Cells::ikAbs,     "  " },
        { "abs",                               [] (RigPart& p) { p.ikAbs = true; },               0,  Cells::ikAbs,     "Abs" },
        { "action cell is covered",            [] (RigPart& p) { p.actionId = 1; p.action = "Shake"; }, 0, Cells::action, "" },
        { "parameter cell is covered",         [] (RigPart& p) { p.aMoveX = 5.0f; },              0,  Cells::aMoveX,    "" },
        { "second action cell is covered",     [] (RigPart& p) { p.action2 = "IMove"; },          0,  Cells::action2,   "" },
        { "unknown column",                    [] (RigPart&) {},                                  0,  99,               "" },
        { "x infinite",                        [] (RigPart& p) { p.x = std::numeric_limits<float>::infinity(); }, 0, Cells::positionX, "inf" },
        { "x not a number",                    [] (RigPart& p) { p.x = std::numeric_limits<float>::quiet_NaN(); }, 0, Cells::positionX, "nan" },
        { "x past the int range saturates",    [] (RigPart& p) { p.x = -FLT_MAX; },               0,  Cells::positionX, "-2147483648" },
    };
    // clang-format on
} // namespace

TEST (PartTableCells, EachColumnShowsItsFieldInItsFormat)
{
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.what);
        // A fresh part for each case keeps one setUp from leaking into the next.
        RigPart part;
        c.setUp (part);
        EXPECT_EQ (Cells::cellText (part, c.row, c.column), juce::String (c.expected));
    }
}

// Selection is tested first, then the parent mark, and the stripes come last. Row 1 is white when
// unmarked but yellow as a parent, and row 0 is cyan when both flags are set.
TEST (PartTableCells, RowColoursFollowTheirPrecedence)
{
    struct Case
    {
        bool selected;
        bool parentOfSelected;
        int row;
        juce::uint32 argb;
    };

    const Case cases[] =
        {
            {true, true, 0, 0xFF00FFFF}, // selected wins over everything
            {true, false, 3, 0xFF00FFFF},
            {false, true, 2, 0xFFFFFF00}, // parent of the selection over the stripes
            {false, true, 1, 0xFFFFFF00},
            {false, false, 1, 0xFFFFFFFF}, // odd rows white
            {false, false, 7, 0xFFFFFFFF},
            {false, false, 0, 0xFFD3D3D3}, // even rows light grey
            {false, false, 4, 0xFFD3D3D3},
        };

    for (const auto& c : cases)
    {
        RigPart part;
        part.selected = c.selected;
        part.parentOfSelected = c.parentOfSelected;
        // Names the row and its flags in a failure message, since several cases expect the same
        // colour.
        SCOPED_TRACE (juce::String (c.row) + (c.selected ? " selected" : "") + (c.parentOfSelected ? " parent" : ""));
        EXPECT_EQ (Cells::rowColour (part, c.row).getARGB(), c.argb);
    }
}

// Six digits are kept by rounding, so 12.3456789 becomes "12.3457". 100000 still fits in six
// digits and stays plain, while 1234567 has seven and moves to an exponent. Trailing zeros are
// dropped, as in "12.5". This is looser than the stored float, so a value must not be read back
// from its own text.
TEST (PartTableCells, ParametersShowSixSignificantDigitsInGeneralNotation)
{
    struct Case
    {
        float value;
        const char* text;
    };

    const Case cases[] =
        {
            {0.0f, "0"},
            {12.5f, "12.5"},
            {12.3456789f, "12.3457"},
            {1234567.0f, "1.23457e+06"},
            {-0.5f, "-0.5"},
            {120.5f, "120.5"},
            {30.7f, "30.7"},
            {-2.9f, "-2.9"},
            {0.0001f, "0.0001"},
            {100000.0f, "100000"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (Cells::formatParameter (c.value), juce::String (c.text));
    }
}

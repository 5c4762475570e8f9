/*
 * Checks how a rig is written to and read from the editor's JSON project file, by building RigPart
 * values, saving them with ProjectFile::buildProjectJson and comparing either the text or what
 * ProjectFile::parseProject makes of it. A load reports through LoadResult: whether the text was a
 * project object, whether it held a "bones" array, the parts, and an error text. Walking the
 * RigPartFields table lets several tests cover the fields without naming them, comparing parts as
 * lists of field texts. Further tests feed malformed, oversized and deeply nested text, read real
 * files from scratch folders, and attach pictures, which is a separate call after loading. The
 * tests share no changing state, so they can run in any order.
 */
#include "formats/exchange/BoneExport.h"
#include "core/text/JsonTextWriter.h"
#include "formats/project/ProjectFile.h"
#include "support/TestHome.h"

#include "support/PictureFixtures.h"
#include "rig/RigTestHelpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Raw string literals hold bare \n line ends while the project writer emits \r\n, so expected
    // text goes through here first. The input must not contain \r\n already, or it would come out
    // as \r\r\n.
    juce::String crlf (const char* text)
    {
        return juce::String::fromUTF8 (text).replace ("\n", "\r\n");
    }

    /** The 24 saved values of a part, floats by their bits, so -0 and NaN
        compare as what they are. */
    juce::StringArray savedValues (const RigPart& p)
    {
        return rigtest::fieldTexts (p, true);
    }

    // Goes through the field table's member pointers, so a saved float added to the table is
    // covered without a change here. Floats that are not saved, such as ikBaseX, keep their
    // values, as do ids, flags and names.
    void setEveryFloat (RigPart& p, float v)
    {
        for (const auto& field : RigPartFields::all())
            if (field.saved && field.kind == RigPartFields::Kind::number)
                p.*field.number = v;
    }

    RigPart partNamed (const juce::String& name, const juce::String& parent = {})
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        return p;
    }

    // Wraps the given text as the value of "bones" without checking it, so callers can pass a
    // malformed or over-nested array as well as a good one.
    ProjectFile::LoadResult loadBones (const juce::String& bonesJson)
    {
        return ProjectFile::parseProject ("{\"bones\": " + bonesJson + "}");
    }

    // Uses EXPECT because a gtest ASSERT can only return from a void function. After a failed load
    // it hands back a default part, so the caller's own checks still run and report.
    RigPart loadOneBone (const juce::String& boneJson)
    {
        const auto loaded = loadBones ("[" + boneJson + "]");
        EXPECT_TRUE (loaded.parsed);
        EXPECT_EQ (loaded.parts.size(), 1);
        return loaded.parts.isEmpty() ? RigPart() : loaded.parts.getFirst();
    }

    // Built during static initialisation, before the tests run, so whatever fieldTexts relies on
    // must already be usable at that point.
    const juce::StringArray defaultValues = savedValues (RigPart());
}

//==============================================================================
TEST (ProjectFileSaving, TheWorkedExampleIsWrittenByteForByte)
{
    // Left at its defaults, so the first object in the expected text also pins the default of each
    // saved field, among them an IKDir that is written as "CC".
    auto body = partNamed ("body");
    auto arm = partNamed ("arm", "body");
    arm.x = 120.0f;
    arm.y = 80.5f;
    arm.pivotX = 10.0f;
    arm.pivotY = 4.0f;
    // Zero is the one value written as "CW"; together with locked it makes the second object
    // differ from the first in more than numbers and names.
    arm.IKDir = 0;
    arm.locked = true;

    const auto expected = crlf (R"({
  "bones": [
    {
      "name": "body",
      "parent": "",
      "x": 0.0,
      "y": 0.0,
      "pivotX": 0.0,
      "pivotY": 0.0,
      "rot": 0.0,
      "targetX": 0.0,
      "targetY": 0.0,
      "targetAbsX": 0.0,
      "targetAbsY": 0.0,
      "L1": 0.0,
      "L2": 0.0,
      "IKDir": "CC",
      "ikAbs": false,
      "actionId": 0,
      "aMoveX": 0.0,
      "aMoveY": 0.0,
      "aRot": 0.0,
      "action2Id": 0,
      "aMove2X": 0.0,
      "aMove2Y": 0.0,
      "aRot2": 0.0,
      "locked": false
    },
    {
      "name": "arm",
      "parent": "body",
      "x": 120.0,
      "y": 80.5,
      "pivotX": 10.0,
      "pivotY": 4.0,
      "rot": 0.0,
      "targetX": 0.0,
      "targetY": 0.0,
      "targetAbsX": 0.0,
      "targetAbsY": 0.0,
      "L1": 0.0,
      "L2": 0.0,
      "IKDir": "CW",
      "ikAbs": false,
      "actionId": 0,
      "aMoveX": 0.0,
      "aMoveY": 0.0,
      "aRot": 0.0,
      "action2Id": 0,
      "aMove2X": 0.0,
      "aMove2Y": 0.0,
      "aRot2": 0.0,
      "locked": true
    }
  ]
})");

    // The whole text is compared, so key order, two-space indentation, the ".0" on whole floats
    // and the lack of a line end after the last brace are all part of the format. A new saved
    // field has to be added to both objects above.
    const auto text = ProjectFile::buildProjectJson ({ body, arm });
    EXPECT_EQ (std::string (text.toRawUTF8()), std::string (expected.toRawUTF8()));
}

TEST (ProjectFileSaving, AnEmptyRigIsAnObjectWithAnEmptyBonesArray)
{
    EXPECT_EQ (ProjectFile::buildProjectJson ({}), "{\r\n  \"bones\": []\r\n}");

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson ({}));
    EXPECT_TRUE (loaded.parsed);
    EXPECT_TRUE (loaded.hasBonesArray);
    EXPECT_TRUE (loaded.parts.isEmpty());
}

// Only the two words reach the file, so other values are not kept: 7 is written as "CC" and loads
// as 1. That is why the round-trip tests below stick to 0 and 1.
TEST (ProjectFileSaving, IkDirZeroIsCwAndEveryOtherValueCc)
{
    const struct
    {
        int ikDir;
        const char* expected;
    } cases[] = { { 0, "CW" }, { 1, "CC" }, { -1, "CC" }, { 7, "CC" } };

    for (const auto& c : cases)
    {
        auto p = partNamed ("a");
        p.IKDir = c.ikDir;
        EXPECT_TRUE (ProjectFile::buildProjectJson ({ p }).contains (juce::String ("\"IKDir\": \"") + c.expected + "\""))
            << "IKDir " << c.ikDir;
    }
}

TEST (ProjectFileSaving, EveryPartIsWrittenInListOrderDuplicatesAndStrangersIncluded)
{
    // Shares its name with another part, names a parent that is not in the list, and is invisible.
    // None of these may make the writer drop, merge or reorder it.
    auto hidden = partNamed ("hand", "nobody");
    hidden.visible = false;

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson ({ partNamed ("hand"), hidden, partNamed ({}) }));
    ASSERT_EQ (loaded.parts.size(), 3);
    EXPECT_EQ (loaded.parts[0].name, "hand");
    EXPECT_EQ (loaded.parts[1].parent, "nobody");
    EXPECT_EQ (loaded.parts[2].name, "");
}

// JSON has no notation for infinity or NaN, so such a value is lost on saving: the null loads as
// the field's default, here 0.
TEST (ProjectFileSaving, NonFiniteFloatsAreWrittenAsNullAndReadBackAsZero)
{
    auto p = partNamed ("odd");
    p.x = std::numeric_limits<float>::infinity();
    p.y = -std::numeric_limits<float>::infinity();
    p.rot = std::numeric_limits<float>::quiet_NaN();

    const auto text = ProjectFile::buildProjectJson ({ p });
    EXPECT_TRUE (text.contains ("\"x\": null,"));
    EXPECT_TRUE (text.contains ("\"y\": null,"));
    EXPECT_TRUE (text.contains ("\"rot\": null,"));

    const auto loaded = ProjectFile::parseProject (text);
    ASSERT_EQ (loaded.parts.size(), 1);
    EXPECT_EQ (loaded.parts[0].x, 0.0f);
    EXPECT_EQ (loaded.parts[0].rot, 0.0f);
}

//==============================================================================
TEST (ProjectFileRoundTrip, SaveThenLoadGivesTheSame24ValuesForAwkwardFloats)
{
    // Values where a short decimal form or a change of notation could lose bits: both zeros,
    // neighbours of 1, 1e-5 and 1e6, the ends of the float range, and subnormals. 16777217 is 2^24
    // + 1, which a float cannot hold, so it is stored as 16777216.
    const float awkward[] =
    {
        0.0f, -0.0f, 0.1f, -0.1f, 1.0f / 3.0f, 2.0f / 3.0f, 12.3456789f, 151.7f, 30.7f, 0.001f,
        1e-5f, 1.1e-5f, 9.9999e-6f, 1e-7f, 999999.5f, 1e6f, 1234567.0f, 16777217.0f, 1e30f, -1e30f,
        FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, std::numeric_limits<float>::denorm_min(), 3.0e-39f, -1.0e-40f,
        std::nextafter (1.0f, 2.0f), std::nextafter (1e6f, 0.0f), std::nextafter (1e-5f, 1.0f), 3.14159274f, -3.14159274f,
        123456.789f, 0.000123456789f, 8388607.5f, 65504.0f,
    };

    juce::Array<RigPart> parts;

    for (size_t i = 0; i < std::size (awkward); ++i)
    {
        auto p = partNamed ("part" + juce::String ((int) i), i > 0 ? "part0" : "");
        // Has to come before the single assignments below, since it writes rot and aRot2 as well.
        setEveryFloat (p, awkward[i]);
        // A different value in a few fields, so a swapped member shows.
        p.rot = awkward[(i + 1) % std::size (awkward)];
        // The index wraps round at the end of the table: with 36 values, part 35 takes value 0 for
        // rot and value 1 for aRot2.
        p.aRot2 = awkward[(i + 2) % std::size (awkward)];
        p.IKDir = (int) (i % 2);
        p.ikAbs = i % 3 == 0;
        p.locked = i % 5 == 0;
        // Runs from -20 for part 0 to 85 for part 35, so negative ids are covered too.
        p.actionId = (int) i * 3 - 20;
        // Ids near the top of the int range show that they do not pass through a float on the way,
        // which would turn 2147483647 into 2147483648.
        p.action2Id = std::numeric_limits<int>::max() - (int) i;
        parts.add (p);
    }

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson (parts));
    ASSERT_TRUE (loaded.parsed);
    ASSERT_EQ (loaded.parts.size(), parts.size());

    // The comparison is on field texts made from the bits, because == would accept 0 for -0 and
    // would reject a NaN that came back unchanged.
    for (int i = 0; i < parts.size(); ++i)
        EXPECT_EQ (savedValues (loaded.parts[i]), savedValues (parts[i])) << "part " << i << " holding " << awkward[i];
}

TEST (ProjectFileRoundTrip, NamesWithQuotesBackslashesControlsAndNonAsciiComeBackExactly)
{
    // Each entry strains a different part of the escaping: quotes, a backslash right before the
    // closing quote, control characters, and two-, three- and four-byte UTF-8. Bytes above 0x7f go
    // through fromUTF8 because a plain juce::String literal is expected to be ASCII.
    const juce::String names[] =
    {
        "say \"hi\"", "C:\\rig\\arm\\", "\\\"", "tab\there", "line\r\nbreak", juce::String::fromUTF8 ("\x01\x02\x1f\x7f"),
        juce::String::fromUTF8 ("h\xc3\xa9ros"), juce::String::fromUTF8 ("\xe8\x85\x95"), juce::String::fromUTF8 ("\xf0\x9f\x8e\xbb guitar"),
        "'single'", "{[brackets]}", "", " ", "/", "../x",
    };

    juce::Array<RigPart> parts;

    for (const auto& name : names)
        parts.add (partNamed (name, name + "'s parent"));

    const auto text = ProjectFile::buildProjectJson (parts);
    const auto loaded = ProjectFile::parseProject (text);
    ASSERT_EQ (loaded.parts.size(), parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        EXPECT_EQ (loaded.parts[i].name, parts[i].name);
        EXPECT_EQ (loaded.parts[i].parent, parts[i].parent);
    }

    // Non-ASCII goes out as UTF-8 itself, not as \u escapes.
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("\"h\xc3\xa9ros\"")));
}

// Opening and saving an unchanged project must not alter a byte of it. This compares text rather
// than values, so it also notices a number that keeps its value but changes its spelling.
TEST (ProjectFileRoundTrip, SaveLoadSaveGivesIdenticalText)
{
    juce::Array<RigPart> parts;

    for (int i = 0; i < 12; ++i)
    {
        // Integer division links the parts as a tree: p1 hangs from p0, p2 and p3 from p1, p4 and
        // p5 from p2.
        auto p = partNamed ("p" + juce::String (i), i > 0 ? "p" + juce::String (i / 2) : juce::String());
        setEveryFloat (p, 0.1f * (float) i - 0.35f);
        // For i = 0 this is -0.0, so the sign of zero has to survive both saves.
        p.rot = (float) i * -1.7f;
        // Climbs from 0 to 1.1e-5 and so passes 1e-5, while targetAbsX below reaches 1.1e8, giving
        // very small and very large numbers in one file.
        p.L1 = (float) i * 1e-6f;
        p.targetAbsX = (float) i * 1e7f;
        p.IKDir = i % 2;
        p.actionId = i;
        p.action2Id = i % 7;
        p.locked = i % 2 == 1;
        parts.add (p);
    }

    const auto first = ProjectFile::buildProjectJson (parts);
    const auto second = ProjectFile::buildProjectJson (ProjectFile::parseProject (first).parts);
    EXPECT_EQ (std::string (second.toRawUTF8()), std::string (first.toRawUTF8()));
}

TEST (ProjectFileRoundTrip, FieldsThatAreNotSavedComeBackWithTheirDefaults)
{
    auto p = partNamed ("arm");
    p.selected = true;
    p.parentOfSelected = true;
    p.visible = false;
    p.ikBaseX = 5.0f;
    p.ikBaseY = 6.0f;
    // The names are not saved; a load looks them up from the ids. Both ids are 0 here, which has
    // no name, so the stale text must give way to an empty string.
    p.action = "stale name";
    p.action2 = "stale name";
    p.image = juce::Image (juce::Image::ARGB, 2, 2, true);

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson ({ p })).parts[0];
    EXPECT_FALSE (loaded.selected);
    EXPECT_FALSE (loaded.parentOfSelected);
    EXPECT_TRUE (loaded.visible);
    EXPECT_EQ (loaded.ikBaseX, 0.0f);
    EXPECT_EQ (loaded.ikBaseY, 0.0f);
    EXPECT_EQ (loaded.action, "");
    EXPECT_EQ (loaded.action2, "");
    EXPECT_FALSE (loaded.image.isValid());
}

TEST (ProjectFileRoundTrip, EveryDescribedFieldIsWrittenUnderItsOwnKeyOrNotAtAll)
{
    // One field changed at a time: the text differs from a default part's in
    // that field's line alone, or nowhere for a field the file does not keep.
    const auto defaultLines = juce::StringArray::fromLines (ProjectFile::buildProjectJson ({ RigPart() }));
    int seed = 0;

    // Takes the field list from the table, so a newly described field is checked here without
    // further work. If its saved flag and the writer disagree, either no line or an unwanted line
    // changes.
    for (const auto& field : RigPartFields::all())
    {
        RigPart p;
        rigtest::changeField (p, field, seed++);
        const auto lines = juce::StringArray::fromLines (ProjectFile::buildProjectJson ({ p }));
        // The loop below pairs lines by index, which only means something while both texts have
        // the same number of lines.
        ASSERT_EQ (lines.size(), defaultLines.size()) << field.key;

        juce::StringArray changed;

        for (int i = 0; i < lines.size(); ++i)
            if (lines[i] != defaultLines[i])
                changed.add (lines[i].trim());

        if (! field.saved)
        {
            EXPECT_TRUE (changed.isEmpty()) << field.key << " is not kept, yet written: " << changed.joinIntoString (" | ");
            continue;
        }

        ASSERT_EQ (changed.size(), 1) << field.key << ": " << changed.joinIntoString (" | ");
        // The prefix includes the closing quote and the colon, so a line for "aRot2" cannot pass
        // as one for "aRot".
        EXPECT_TRUE (changed[0].startsWith ("\"" + juce::String (field.key) + "\": ")) << field.key << ": " << changed[0];
    }
}

// Adds the reading side to the test before it. A writer and a reader that swapped the same two
// keys would cancel out here, but the per-line check above would show the swap.
TEST (ProjectFileRoundTrip, EveryDescribedFieldComesBackFromTheFileOrAsItsDefault)
{
    // Every field at once, each with a value of its own, so a field read
    // into another shows too.
    RigPart p;
    int seed = 0;

    for (const auto& field : RigPartFields::all())
        rigtest::changeField (p, field, seed++);

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson ({ p }));
    ASSERT_EQ (loaded.parts.size(), 1);

    // The action ids are in neither list, so the names a load derives from
    // them are empty, as by default.
    const RigPart defaults;

    // Saved fields are compared with the part that was written, the rest with a fresh part, so a
    // value that leaks into the file or is lost from it fails under its own field.
    for (const auto& field : RigPartFields::all())
        EXPECT_EQ (rigtest::fieldText (loaded.parts[0], field), rigtest::fieldText (field.saved ? p : defaults, field));
}

//==============================================================================
TEST (ProjectFileLoading, TextThatIsNotAProjectObjectIsRefusedSoNothingChanges)
{
    // Two kinds of refusal: text that is not JSON, such as a missing bracket, a missing comma or
    // an unquoted key, and sound JSON whose root is an array, string, number, boolean or null.
    const char* refused[] =
    {
        "", "   ", "not json", "{\"bones\": [", "{\"bones\": [] ", "[]", "[{\"name\": \"a\"}]", "\"bones\"", "42",
        "true", "null", "{\"bones\": [1 2]}", "{bones: []}",
    };

    for (auto text : refused)
    {
        const auto loaded = ProjectFile::parseProject (text);
        EXPECT_FALSE (loaded.parsed) << "for " << text;
        EXPECT_TRUE (loaded.parts.isEmpty());
        EXPECT_TRUE (loaded.error.isNotEmpty());
    }
}

// Sound JSON with an object at its root counts as parsed even when there is nothing to load;
// hasBonesArray lets a caller tell that from a rig saved empty. Keys are case-sensitive, so
// "Bones" is not found, and the string "[]" is not an array.
TEST (ProjectFileLoading, AnObjectWithoutABonesArrayGivesAnEmptyRig)
{
    const struct
    {
        const char* text;
        bool hasBonesArray;
    } cases[] =
    {
        { "{}", false },
        { "{\"other\": [1, 2]}", false },
        { "{\"bones\": {}}", false },
        { "{\"bones\": 3}", false },
        { "{\"bones\": \"[]\"}", false },
        { "{\"bones\": null}", false },
        { "{\"bones\": []}", true },
        { "{\"Bones\": [{}]}", false },
    };

    for (const auto& c : cases)
    {
        const auto loaded = ProjectFile::parseProject (c.text);
        EXPECT_TRUE (loaded.parsed) << "for " << c.text;
        EXPECT_EQ (loaded.hasBonesArray, c.hasBonesArray) << "for " << c.text;
        EXPECT_TRUE (loaded.parts.isEmpty()) << "for " << c.text;
    }
}

// Such an element keeps its place in the list instead of being skipped, so later parts keep their
// index: "real" is element 6 in the text and part 6 after loading. Nested arrays are not searched
// for objects.
TEST (ProjectFileLoading, AnElementThatIsNotAnObjectIsADefaultPart)
{
    const auto loaded = loadBones ("[1, \"arm\", null, [], [[{\"name\": \"deep\"}]], true, {\"name\": \"real\"}, {}]");
    ASSERT_TRUE (loaded.parsed);
    // juce::Array returns a default-constructed element for an index out of range, so without this
    // count a dropped last element would pass as the default part expected at index 7.
    ASSERT_EQ (loaded.parts.size(), 8);

    for (int i : { 0, 1, 2, 3, 4, 5, 7 })
        EXPECT_EQ (savedValues (loaded.parts[i]), defaultValues) << "element " << i;

    EXPECT_EQ (loaded.parts[6].name, "real");
}

TEST (ProjectFileLoading, MembersAreFoundByKeyAndOthersAreIgnored)
{
    // The keys are out of order, and the x of 9 inside "extra" belongs to a nested object, so it
    // must not replace the bone's own 1.5.
    const auto part = loadOneBone (R"({"locked": true, "extra": [1, {"x": 9}], "y": 2.5, "name": "arm", "x": 1.5})");
    EXPECT_EQ (part.name, "arm");
    EXPECT_EQ (part.x, 1.5f);
    EXPECT_EQ (part.y, 2.5f);
    EXPECT_TRUE (part.locked);

    const auto outer = ProjectFile::parseProject (R"({"version": 3, "bones": [{"name": "a"}], "more": {}})");
    ASSERT_EQ (outer.parts.size(), 1);
    EXPECT_EQ (outer.parts[0].name, "a");
}

// For IKDir a null must give 1, the default, and not the 0 that a plain number conversion of null
// would give, since 0 means "CW".
TEST (ProjectFileLoading, MissingAndNullMembersGiveTheDefaults)
{
    EXPECT_EQ (savedValues (loadOneBone ("{}")), defaultValues);

    const auto nulls = loadOneBone (R"({"name": null, "parent": null, "x": null, "IKDir": null, "ikAbs": null, "actionId": null, "locked": null})");
    EXPECT_EQ (savedValues (nulls), defaultValues);
}

// The stored word is compared exactly, with no trimming or case folding. A number does not count
// either: "IKDir": 0 loads as 1, although 0 is the value held in memory for "CW".
TEST (ProjectFileLoading, IkDirIsZeroOnlyForExactlyCw)
{
    const struct
    {
        const char* member;
        int expected;
    } cases[] =
    {
        { "\"IKDir\": \"CW\"", 0 },
        { "\"IKDir\": \"CC\"", 1 },
        { "\"IKDir\": \"cw\"", 1 },
        { "\"IKDir\": \" CW\"", 1 },
        { "\"IKDir\": \"CW \"", 1 },
        { "\"IKDir\": 0", 1 },
        { "\"IKDir\": 1", 1 },
        { "\"IKDir\": false", 1 },
        { "\"IKDir\": \"\"", 1 },
        { "\"other\": 0", 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (loadOneBone (juce::String ("{") + c.member + "}").IKDir, c.expected) << "for " << c.member;
}

// Type mismatches do not reject the file; each value is converted: true becomes the text "1",
// numeric strings are parsed, junk and arrays give 0, 3.9 is cut to 3, and "yes" or any non-zero
// number such as 2 is true.
TEST (ProjectFileLoading, MembersOfTheWrongTypeFollowTheVarConversions)
{
    const auto part = loadOneBone (R"({"name": 42, "parent": true, "x": "12.5", "y": true, "pivotX": "junk",
                                       "rot": [1], "actionId": "7", "action2Id": 3.9, "ikAbs": "yes", "locked": 2})");
    EXPECT_EQ (part.name, "42");
    EXPECT_EQ (part.parent, "1");
    EXPECT_EQ (part.x, 12.5f);
    EXPECT_EQ (part.y, 1.0f);
    EXPECT_EQ (part.pivotX, 0.0f);
    EXPECT_EQ (part.rot, 0.0f);
    EXPECT_EQ (part.actionId, 7);
    EXPECT_EQ (part.action2Id, 3);
    EXPECT_TRUE (part.ikAbs);
    EXPECT_TRUE (part.locked);
}

// Converting a double outside the int range is undefined behaviour in C++, so the value has to be
// clamped before the cast. The last two cases are the limits themselves and must pass unchanged.
TEST (ProjectFileLoading, IdsOutsideTheIntRangeSaturateInsteadOfMisbehaving)
{
    EXPECT_EQ (loadOneBone (R"({"actionId": 1e30})").actionId, std::numeric_limits<int>::max());
    EXPECT_EQ (loadOneBone (R"({"actionId": -1e30})").actionId, std::numeric_limits<int>::min());
    EXPECT_EQ (loadOneBone (R"({"actionId": "nan"})").actionId, 0);
    EXPECT_EQ (loadOneBone (R"({"actionId": 2147483647})").actionId, 2147483647);
    EXPECT_EQ (loadOneBone (R"({"actionId": -2147483648})").actionId, std::numeric_limits<int>::min());
}

// FLT_MAX is about 3.40282347e38 and the point halfway to the next step is about 3.40282357e38. So
// 3.40282356e38 rounds down to FLT_MAX and 3.4028236e38 rounds up to infinity. 1e400 is already
// too large for a double.
TEST (ProjectFileLoading, NumbersBeyondTheFloatRangeBecomeInfiniteAndAreSavedAsNull)
{
    const auto part = loadOneBone (R"({"x": 1e39, "y": -1e39, "pivotX": 1e400, "pivotY": 3.4028235e38,
                                       "rot": 3.40282356e38, "L1": 3.4028236e38, "L2": 1e-50, "aRot": "inf"})");
    EXPECT_EQ (part.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.y, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.pivotX, std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.pivotY, FLT_MAX);
    EXPECT_EQ (part.rot, FLT_MAX);                                    // within half a step of FLT_MAX
    EXPECT_EQ (part.L1, std::numeric_limits<float>::infinity());      // past it
    EXPECT_EQ (part.L2, 0.0f);
    EXPECT_EQ (part.aRot, std::numeric_limits<float>::infinity());

    const auto text = ProjectFile::buildProjectJson ({ part });
    EXPECT_TRUE (text.contains ("\"x\": null,"));
    // FLT_MAX is written with the digits of its double value, sixteen of them, and these round
    // back to FLT_MAX on loading.
    EXPECT_TRUE (text.contains ("\"pivotY\": 3.402823466385289e38,"));

    // The export of such a part survives too.
    auto child = partNamed ("child", part.name);
    child.L1 = 1.0f;
    EXPECT_TRUE (BoneExport::buildExportJson ({ part, child }).contains ("null"));
}

// The two ids have separate name lists: 1 is "Shake" in the first and "IMove" in the second, while
// 100 is "RESET!!" in both. An id without an entry, such as 16 or -1, gives an empty name but is
// itself kept, so saving again does not lose it.
TEST (ProjectFileLoading, ActionNamesAreFilledInFromTheIds)
{
    const struct
    {
        int actionId, action2Id;
        const char* action;
        const char* action2;
    } cases[] =
    {
        { 0, 0, "", "" },
        { 1, 1, "Shake", "IMove" },
        { 31, 6, "RandomScale", "SpExpand" },
        { 16, 7, "", "" },
        { 100, 100, "RESET!!", "RESET!!" },
        { -1, 21, "", "" },
    };

    for (const auto& c : cases)
    {
        const auto part = loadOneBone ("{\"actionId\": " + juce::String (c.actionId) + ", \"action2Id\": " + juce::String (c.action2Id) + "}");
        EXPECT_EQ (part.action, c.action) << "id " << c.actionId;
        EXPECT_EQ (part.action2, c.action2) << "id " << c.action2Id;
        EXPECT_EQ (part.actionId, c.actionId);
        EXPECT_EQ (part.action2Id, c.action2Id);
    }
}

// The export writes names, which the project file does not hold, so it depends on the load having
// filled them in. Id 8 of the first list and id 2 of the second stand for the pair.
TEST (ProjectFileLoading, AnExportRightAfterALoadCarriesTheActionNames)
{
    auto p = partNamed ("arm");
    p.actionId = 8;
    p.action2Id = 2;

    const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson ({ p }));
    const auto exported = BoneExport::buildExportJson (loaded.parts);
    EXPECT_TRUE (exported.contains ("\"action\": \"BeatHit\","));
    EXPECT_TRUE (exported.contains ("\"action2\": \"IRotation\","));
}

//==============================================================================
TEST (ProjectFileHostileText, DeepNestingIsRefusedInsteadOfOverflowingTheStack)
{
    // Arrays and objects are nested 100000 deep in turn, and neither text is ever closed. What
    // counts is that the call returns with an error instead of recursing once per level until the
    // stack is used up.
    for (const auto& open : { juce::String ("["), juce::String ("{\"a\":") })
    {
        juce::String text ("{\"bones\": [");
        text << juce::String::repeatedString (open, 100000);
        const auto loaded = ProjectFile::parseProject (text);
        EXPECT_FALSE (loaded.parsed);
        EXPECT_TRUE (loaded.error.contains ("not valid JSON"));
    }

    const auto balanced = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    EXPECT_FALSE (ProjectFile::parseProject (balanced).parsed);
}

TEST (ProjectFileHostileText, NestingUpToTheLimitStillLoads)
{
    // The root object and "bones" are two levels; the element holds the rest.
    const int inside = 512 - 3;
    // Adds 509 levels. With the root object, the "bones" array and the element around it, the
    // deepest bracket sits at level 512, which is still accepted.
    const auto deepMember = juce::String::repeatedString ("[", inside) + juce::String::repeatedString ("]", inside);
    const auto loaded = loadBones ("[{\"name\": \"deep\", \"junk\": " + deepMember + "}]");
    ASSERT_TRUE (loaded.parsed) << loaded.error;
    ASSERT_EQ (loaded.parts.size(), 1);
    EXPECT_EQ (loaded.parts[0].name, "deep");

    // Two more brackets bring the total to 3 + 2 + 509 = 514 levels, and the whole text is
    // refused, not just this member.
    const auto tooDeep = "[[" + deepMember + "]]";
    EXPECT_FALSE (loadBones ("[{\"junk\": " + tooDeep + "}]").parsed);
}

// The exponents are too large for an int, so gathering their digits must not overflow and flip the
// sign. Leading zeros in an exponent do not count, and a space before the number is skipped.
TEST (ProjectFileHostileText, NumbersInStringsWithEnormousExponentsReadAsInfinityOrZero)
{
    const auto part = loadOneBone (R"({"x": "1e99999999999", "y": "-2.5e+0000123456789012", "rot": "3e-99999999999", "L1": " 7e1"})");
    EXPECT_EQ (part.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.y, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.rot, 0.0f);
    EXPECT_EQ (part.L1, 70.0f);
}

TEST (ProjectFileHostileText, IntegersOfAnyLengthAreReadAsTheNumberTheyAre)
{
    // JUCE's reader overflowed gathering more than 18 digits; such numbers
    // are read now: within 64 bits as integers (an id wraps as juce::var's int
    // conversion always wrapped it), beyond as the nearest double.
    EXPECT_EQ (loadOneBone (R"({"actionId": 12345678901234567890123})").actionId, std::numeric_limits<int>::max());
    EXPECT_EQ (loadOneBone (R"({"actionId": -99999999999999999999999999999})").actionId, std::numeric_limits<int>::min());
    // 4294967297 is 2^32 + 1. It fits in 64 bits, so it is read as an integer and only its low 32
    // bits are kept, giving 1, whereas the longer numbers above are read as doubles and clamp.
    EXPECT_EQ (loadOneBone (R"({"actionId": 4294967297})").actionId, 1);
    EXPECT_EQ (loadOneBone (R"({"actionId": 123456789012345678})").actionId, (int) 123456789012345678LL);
    EXPECT_EQ (loadOneBone (R"({"x": 123456789012345678901234567890})").x, 1.2345679e29f);
    // Past 64 bits the digits are gone once the number is a double, so a name written as such a
    // number comes back as the double's text, not as the original digits.
    EXPECT_EQ (loadOneBone (R"({"name": 123456789012345678901234567890})").name, "1.234567890123457e29");
}

//==============================================================================
TEST (ProjectFilePictures, NamesThatWouldLeaveTheFolderGetNoPictureFile)
{
    kmtest::ScratchFolder scratch;
    const auto folder = scratch.get();

    // Each of these contains a slash or starts with a tilde, which juce::File treats as path
    // syntax. "a/b" and "./a" are refused as well, although they would stay below the folder.
    for (auto name : { "../x", "/etc/passwd", "~user", "~", "~/x", "a/b", "./a", "x/..", "/", "a\\b/../../x" })
        EXPECT_EQ (ProjectFile::pictureFileFor (folder, name), juce::File()) << "for " << name;

    // A backslash is an ordinary character of a file name here.
    const char* inside[] = { "arm", "arm.left", "..", ".", "", " ", "a~b", "-x", "\xe8\x85\x95", "a\\b", "..\\x", "\\" };

    for (auto name : inside)
    {
        const auto file = ProjectFile::pictureFileFor (folder, juce::String::fromUTF8 (name));
        // Names such as ".." are harmless because the suffix is part of the name: ".." becomes the
        // file "...png" in the folder, not its parent.
        EXPECT_EQ (file.getParentDirectory(), folder) << "for " << name;
        EXPECT_EQ (file.getFileName(), juce::String::fromUTF8 (name) + ".png") << "for " << name;
    }
}

TEST (ProjectFilePictures, EachPartGetsThePictureNamedAfterItBesideTheProjectOnly)
{
    kmtest::ScratchFolder scratch;
    const auto project = scratch.file ("project");
    ASSERT_TRUE (project.createDirectory());

    kmtest::PictureFixtures::Png png;
    png.width = 3;
    png.height = 2;
    // Four samples for each of the 3 x 2 pixels. Width and height differ, so a mix-up of the two
    // would show in the checks below.
    png.samples.assign (3 * 2 * 4, 255);
    const auto pngBytes = kmtest::PictureFixtures::makePng (png);

    ASSERT_TRUE (project.getChildFile ("arm.png").replaceWithData (pngBytes.getData(), pngBytes.getSize()));
    ASSERT_TRUE (project.getChildFile ("broken.png").replaceWithText ("not a picture"));
    // A picture outside the folder that an escaping name would reach.
    ASSERT_TRUE (scratch.file ("outside.png").replaceWithData (pngBytes.getData(), pngBytes.getSize()));
    ASSERT_TRUE (project.getChildFile ("sub").createDirectory());
    // The files behind the refused names really exist and hold a good picture, so a part left
    // without an image was turned away for its name, not for want of a file.
    ASSERT_TRUE (project.getChildFile ("sub/inner.png").replaceWithData (pngBytes.getData(), pngBytes.getSize()));

    juce::Array<RigPart> parts { partNamed ("arm"), partNamed ("missing"), partNamed ("broken"), partNamed ("../outside"),
                                 partNamed (scratch.file ("outside").getFullPathName()), partNamed ("sub/inner"), partNamed ("arm") };
    ProjectFile::attachPictures (parts, project);

    ASSERT_TRUE (parts[0].image.isValid());
    EXPECT_EQ (parts[0].image.getWidth(), 3);
    EXPECT_EQ (parts[0].image.getHeight(), 2);
    EXPECT_TRUE (parts[6].image.isValid());

    // In order: no such file, a file that does not decode, a path out of the folder, an absolute
    // path, and a subfolder. One part without a picture does not stop the others, as part 6 comes
    // after all of these and still gets its own.
    for (int i : { 1, 2, 3, 4, 5 })
        EXPECT_FALSE (parts[i].image.isValid()) << parts[i].name;

    EXPECT_EQ (parts[3].name, "../outside"); // the name stays as it was
}

// Loading gives parts with invalid images. A caller that wants pictures passes the parts and the
// project's folder to attachPictures afterwards.
TEST (ProjectFilePictures, ReadProjectFileLeavesPicturesToTheCaller)
{
    kmtest::ScratchFolder scratch;
    const auto file = scratch.file ("rig.kmx");
    ASSERT_TRUE (file.replaceWithText (ProjectFile::buildProjectJson ({ partNamed ("arm") })));

    const auto loaded = ProjectFile::readProjectFile (file);
    ASSERT_TRUE (loaded.parsed);
    ASSERT_EQ (loaded.parts.size(), 1);
    EXPECT_FALSE (loaded.parts[0].image.isValid());
}

//==============================================================================
TEST (ProjectFileReading, FilesThatCannotBeReadAreNotParsed)
{
    kmtest::ScratchFolder scratch;

    // A path with nothing behind it, a directory, and an empty juce::File must each come back as a
    // failed result. The zero-length file below can be opened but holds no project object, so it
    // fails too.
    EXPECT_FALSE (ProjectFile::readProjectFile (scratch.file ("missing.kmx")).parsed);
    EXPECT_FALSE (ProjectFile::readProjectFile (scratch.get()).parsed);
    EXPECT_FALSE (ProjectFile::readProjectFile (juce::File()).parsed);

    const auto empty = scratch.file ("empty.kmx");
    ASSERT_TRUE (empty.create());
    EXPECT_FALSE (ProjectFile::readProjectFile (empty).parsed);
}

TEST (ProjectFileReading, AFileWithoutReadPermissionIsNotParsed)
{
    // Permission bits do not hold root back, so with mode 0 the file would still load and the
    // expectations below would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    kmtest::ScratchFolder scratch;
    const auto file = scratch.file ("secret.kmx");
    ASSERT_TRUE (file.replaceWithText (ProjectFile::buildProjectJson ({ partNamed ("arm") })));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    const auto loaded = ProjectFile::readProjectFile (file);
    EXPECT_FALSE (loaded.parsed);
    // The error's opening words tell a file that could not be opened from one whose text is not
    // valid JSON.
    EXPECT_TRUE (loaded.error.startsWith ("cannot be read"));
}

TEST (ProjectFileReading, AFileWithAByteOrderMarkReadsAsTheEditorReadsIt)
{
    kmtest::ScratchFolder scratch;
    const auto file = scratch.file ("bom.kmx");
    const auto text = ProjectFile::buildProjectJson ({ partNamed (juce::String::fromUTF8 ("h\xc3\xa9ros")) });

    // The mark is written as raw bytes in front of the UTF-8 text, and the length is given so that
    // the literal's terminating zero stays out. On reading, the mark must not count as a character
    // of the JSON, where it would stand before the opening brace.
    juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
    bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto loaded = ProjectFile::readProjectFile (file);
    ASSERT_EQ (loaded.parts.size(), 1);
    EXPECT_EQ (loaded.parts[0].name, juce::String::fromUTF8 ("h\xc3\xa9ros"));
}

// The project and export writers and the project reader against the ones
// they replace (FormerProjectText): the same bytes for every rig, the same
// parts for every text both accept, and, case by case, what JUCE's reader
// took beyond JSON and what is done with it now.

#include "FormerProjectText.h"

#include "formats/exchange/BoneExport.h"
#include "core/text/JsonTextWriter.h"
#include "formats/project/ProjectFile.h"
#include "rig/RigTestHelpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    // The awkward-number table of the save and load tests, and more.
    const float awkwardFloats[] =
    {
        0.0f, -0.0f, 0.1f, -0.1f, 1.0f / 3.0f, 2.0f / 3.0f, 12.3456789f, 151.7f, 30.7f, 0.001f,
        1e-5f, 1.1e-5f, 9.9999e-6f, 1e-7f, 999999.5f, 1e6f, 1234567.0f, 16777217.0f, 1e30f, -1e30f,
        FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, std::numeric_limits<float>::denorm_min(), 3.0e-39f, -1.0e-40f,
        std::nextafter (1.0f, 2.0f), std::nextafter (1e6f, 0.0f), std::nextafter (1e-5f, 1.0f), 3.14159274f, -3.14159274f,
        123456.789f, 0.000123456789f, 8388607.5f, 65504.0f, 120.0f, 80.5f, -120.0f, 999999.0f, 1.0e-6f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
    };

    // These go into names, parents and actions, so they exercise the writers' escaping: quotes,
    // backslashes, control characters, and UTF-8 characters of two, three and four bytes. None
    // contains a NUL, because String::fromUTF8 would end the text there.
    const char* const awkwardNames[] =
    {
        "", " ", "arm", "Arm", "say \"hi\"", "C:\\rig\\arm\\", "\\\"", "tab\there", "line\r\nbreak", "\x01\x02\x1f\x7f",
        "h\xc3\xa9ros", "\xe8\x85\x95", "\xf0\x9f\x8e\xbb guitar", "'single'", "{[brackets]}", "/", "../x", "bones",
        "Shake", "RESET!!", "\b\f", "\xe2\x80\xa8", "na\xc3\xafve/\\\"",
    };

    float randomFloat (std::mt19937& random)
    {
        // Each kind of number is drawn about a quarter of the time. The eighths run from -125 to
        // 125 and are exact in binary, so they have short decimal texts; the ldexp case spreads
        // fractions over powers of two from -100 to 99.
        switch (random() % 4)
        {
            case 0:  return awkwardFloats[random() % std::size (awkwardFloats)];
            case 1:  return (float) ((int) (random() % 2001) - 1000) / 8.0f;
            case 2:  return std::ldexp ((float) (random() % 100000) / 100000.0f, (int) (random() % 200) - 100);
            default:
            {
                // Any bit pattern, NaNs and infinities included.
                const auto bits = (juce::uint32) random();
                float f;
                // Copying the bytes is the defined way to view an integer as a float; a pointer
                // cast would break the aliasing rules.
                std::memcpy (&f, &bits, sizeof (f));
                return f;
            }
        }
    }

    juce::String randomName (std::mt19937& random)
    {
        // A third of the names come from just twelve, p0 to p11. Parents are drawn the same way,
        // so rigs contain parents that exist, parents that do not, and several parts with one
        // name.
        if (random() % 3 == 0)
            return "p" + juce::String ((int) (random() % 12));

        return juce::String::fromUTF8 (awkwardNames[random() % std::size (awkwardNames)]);
    }

    juce::Array<RigPart> randomRig (std::mt19937& random, int count)
    {
        juce::Array<RigPart> parts;

        for (int i = 0; i < count; ++i)
        {
            RigPart p;
            p.name = randomName (random);
            p.parent = random() % 4 == 0 ? juce::String() : randomName (random);

            // The field table gives each field's kind and a pointer to the member, and only the
            // pointer that fits the kind may be used. Going through the table means that a new
            // field of one of these kinds is covered without changing this function.
            for (const auto& field : RigPartFields::all())
            {
                using Kind = RigPartFields::Kind;

                if (field.kind == Kind::number)
                    p.*field.number = randomFloat (random);
                else if (field.kind == Kind::integer || field.kind == Kind::direction)
                    p.*field.integer = random() % 3 == 0 ? (int) random() : (int) (random() % 9) - 2;
                else if (field.kind == Kind::flag)
                    p.*field.flag = random() % 2 == 0;
            }

            // The actions are set by hand after the loop, with an empty text or "IMove" about half
            // the time so that plain values come up as well as awkward ones.
            p.action = random() % 2 == 0 ? juce::String() : randomName (random);
            p.action2 = random() % 2 == 0 ? juce::String ("IMove") : randomName (random);
            parts.add (p);
        }

        return parts;
    }

    /** "ours | theirs" at the first line where they differ, or nothing. */
    juce::String firstDifference (const juce::StringArray& ours, const juce::StringArray& theirs)
    {
        // A juce::StringArray gives an empty string for an index past its end, so lists of
        // different length can be walked to the longer one. The shorter list then differs at the
        // first line that is not empty in the other.
        for (int i = 0; i < std::max (ours.size(), theirs.size()); ++i)
            if (ours[i] != theirs[i])
                return "line " + juce::String (i) + ": " + ours[i] + " | " + theirs[i];

        return {};
    }

    std::string bytesOf (const juce::String& text)
    {
        // Comparing std::strings compares the bytes that would reach the file, with the length
        // taken from the UTF-8 form and no terminator included.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::StringArray partsText (const ProjectFile::LoadResult& loaded)
    {
        juce::StringArray lines;
        // The two flags are the first line, so comparing these lists also compares whether the
        // text was accepted and whether it had a bones array. Without them a refused text and an
        // empty rig would look alike.
        lines.add (juce::String ("parsed ") + (loaded.parsed ? "yes" : "no") + ", bones array " + (loaded.hasBonesArray ? "yes" : "no"));

        for (const auto& part : loaded.parts)
        {
            lines.addArray (rigtest::fieldTexts (part, true));
            lines.add ("action: " + part.action + ", action2: " + part.action2);
        }

        return lines;
    }
}

//==============================================================================
TEST (FormerWriters, ProjectAndExportTextAreTheSameBytesForEveryGeneratedRig)
{
    // The generator and its seed are fixed, so a failing round comes up again on the next run. Any
    // draw added or removed in the helpers changes all the rigs after it.
    std::mt19937 random (2024);

    // One rig of every awkward float in every field, then many random rigs.
    juce::Array<RigPart> awkward;

    for (size_t i = 0; i < std::size (awkwardFloats); ++i)
    {
        // Part i hangs from part i / 2, so part 5 has the parent part2, and only part0 has none.
        // That gives a rig with several levels and no loops.
        auto p = rigtest::makePart ("part" + juce::String ((int) i), i > 0 ? "part" + juce::String ((int) i / 2) : juce::String());

        // The field's position in the table is added to the part's index, so the floats are
        // shifted by one from field to field. Over all the parts a field meets each awkward float
        // once, and neighbouring fields never hold the same entry. The position comes from pointer
        // subtraction, which needs all() to run over the fields array itself.
        for (const auto& field : RigPartFields::all())
            if (field.kind == RigPartFields::Kind::number)
                p.*field.number = awkwardFloats[(i + (size_t) (&field - RigPartFields::fields)) % std::size (awkwardFloats)];

        // Set after the loop, this replaces whatever the table put there, so L1 is 1 in each part
        // of this rig.
        p.L1 = 1.0f;
        awkward.add (p);
    }

    EXPECT_EQ (bytesOf (ProjectFile::buildProjectJson (awkward)), bytesOf (kmtest::former::buildProjectJson (awkward)));
    EXPECT_EQ (bytesOf (BoneExport::buildExportJson (awkward)), bytesOf (kmtest::former::buildExportJson (awkward)));

    for (int round = 0; round < 600; ++round)
    {
        // The sizes run from 0 to 24 parts, and the 600 rounds use each size 24 times. Empty rigs
        // are among them, so the text for no parts is compared as well.
        const auto parts = randomRig (random, round % 25);
        ASSERT_EQ (bytesOf (ProjectFile::buildProjectJson (parts)), bytesOf (kmtest::former::buildProjectJson (parts))) << "round " << round;
        ASSERT_EQ (bytesOf (BoneExport::buildExportJson (parts)), bytesOf (kmtest::former::buildExportJson (parts))) << "round " << round;
    }
}

TEST (FormerWriters, EveryFloatIsWrittenAsBeforeAcrossItsWholeRange)
{
    // Every 4999th bit pattern of a float, both signs, NaNs and infinities
    // included: the shorter way for floats gives the library's digits.
    for (juce::uint64 bits = 0; bits <= 0xffffffffull; bits += 4999)
    {
        // The loop counter has 64 bits on purpose: a 32-bit one would wrap around before it could
        // pass 0xffffffff, and the loop would not end. The step is odd, so the low bits of the
        // pattern vary too; in all about 859000 floats are compared.
        const auto pattern = (juce::uint32) bits;
        float f;
        std::memcpy (&f, &pattern, sizeof (f));
        // Texts are compared, not numbers, so NaN can be checked like any other value and 0.0 and
        // -0.0 count as different.
        ASSERT_EQ (JsonTextWriter::formatDouble ((double) f), kmtest::former::formatDouble ((double) f)) << "bits " << pattern;
    }
}

//==============================================================================
namespace
{
    /** A value of any JSON type that both readers take the same way. Of two
        members named alike JUCE kept the earlier when both were doubles
        within 2.2e-16 of each other (0.0 then -0.0): the one pair of values
        here that would do so, -0.0 and 1e-400, is kept apart by leaving
        1e-400 out; the last member counts now (see the table below). */
    juce::String randomValue (std::mt19937& random)
    {
        // The entries are JSON text, so the ones in inner quotes are strings. They land in any
        // field, which puts words and arrays where numbers belong and numbers written as text
        // where flags belong. A new entry has to be one that both readers convert alike, or the
        // test fails on whichever round draws it.
        static const char* const values[] =
        {
            "0", "-0", "7", "-12", "2147483647", "-2147483648", "4294967297", "123456789012345678", "-987654321098",
            "1.5", "-0.0", "0.1", "1e5", "2.5E-3", "-7.25e+2", "1e300", "1e999", "-1e999", "3.4028235e38",
            "3.40282356e38", "1e39", "0.100000001490116", "12.34567928314209", "1.0e6",
            "\"12.5\"", "\"junk\"", "\"CW\"", "\"CC\"", "\"cw\"", "\" CW\"", "\"true\"", "\"yes\"", "\"TRUE \"", "\" 7\"",
            "\"nan\"", "\"inf\"", "\"-inf\"", "\"1e99999999999\"", "\"-2.5e+0000123456789012\"", "\"3e-99999999999\"",
            "\"0x10\"", "\"\"", "\"h\\u00e9ros\"", "\"a\\\"b\\\\c\\/d\\n\"", "\"\\u00ff\\u0100\"",
            "true", "false", "null", "[]", "[1, 2]", "[\"CW\"]", "[[], {}]", "{}", "{\"x\": 9}",
        };

        return values[random() % std::size (values)];
    }

    juce::String randomKey (std::mt19937& random)
    {
        // About one key in six is not taken from the field table. "Name" and "x " are near misses
        // of real keys, differing by a capital or a trailing space, and both readers have to treat
        // them alike.
        if (random() % 6 == 0)
            return juce::StringArray ({ "extra", "Name", "x ", "bones", "image", "selected", "visible", "action" })[(int) (random() % 8)];

        // The index runs from 0 to 23, so the field table must have at least 24 entries. Entries
        // after those would not be drawn here.
        return RigPartFields::fields[random() % 24].key;
    }

    juce::String randomBone (std::mt19937& random)
    {
        switch (random() % 10)
        {
            // This draw can also give an object, as "{}" and {"x": 9} are among the values; the
            // rest are entries of the bones array that are not bones at all.
            case 0:  return randomValue (random);      // not an object
            case 1:  return "{}";
            default: break;
        }

        juce::StringArray members;
        // With up to 30 members and a limited set of keys, many bones repeat a key, so the rule
        // for members named alike is tested all the time.
        const auto count = 1 + (int) (random() % 30);

        for (int i = 0; i < count; ++i)
        {
            auto key = randomKey (random);
            auto value = randomValue (random);

            // juce::var gave an object that stands for a text "Object 0x" and
            // an address; that one rule was not kept (see the table below).
            if ((key == "name" || key == "parent") && value.startsWithChar ('{'))
                value = "null";

            members.add ("\"" + key + "\"" + (random() % 2 ? ": " : " :\t") + value);
        }

        // One object in five ends with a comma before its brace, which both readers accept.
        return "{" + members.joinIntoString (random() % 2 ? ", " : ",\n  ") + (random() % 5 == 0 ? ",}" : "}");
    }
}

TEST (FormerReader, EveryGeneratedTextBothTakeGivesTheSameParts)
{
    std::mt19937 random (99);

    for (int round = 0; round < 1500; ++round)
    {
        juce::StringArray bones;

        // The number of bones, 0 to 7, is drawn once in the initialiser; in the condition it would
        // be drawn again on each pass.
        for (int i = 0, n = (int) (random() % 8); i < n; ++i)
            bones.add (randomBone (random));

        juce::String text;

        // Rounds 1 and 2 give "bones" twice, with the real array first or last, so the readers
        // must agree on which one counts even if the other is no array. Round 2 adds words after
        // the closing brace. Round 3 puts a comma after the last bone, but not into an empty
        // array, since "[,]" is not accepted by either reader.
        switch (round % 7)
        {
            case 0:  text = "{\"version\": 3, \"bones\": [" + bones.joinIntoString (", ") + "]}"; break;
            case 1:  text = "{\"bones\": [" + bones.joinIntoString (", ") + "], \"bones\": " + randomValue (random) + "}"; break;
            case 2:  text = "{\"bones\": " + randomValue (random) + ", \"bones\": [" + bones.joinIntoString (",") + "]} trailing"; break;
            case 3:  text = "{\"bones\": [" + bones.joinIntoString (", ") + (bones.isEmpty() ? "]}" : ",]}"); break;
            default: text = "{\r\n  \"bones\": [" + bones.joinIntoString (",\r\n") + "]\r\n}"; break;
        }

        const auto ours = ProjectFile::parseProject (text);
        const auto theirs = kmtest::former::parseProject (text);
        // Checked first so that the comparison cannot pass merely because both readers refused the
        // text. As the parsed flag is part of what is compared next, our reader has to accept it
        // too.
        ASSERT_TRUE (theirs.parsed) << text;
        ASSERT_EQ (firstDifference (partsText (ours), partsText (theirs)), juce::String()) << text;
    }
}

TEST (FormerReader, TextsThatAreNotProjectsAreRefusedByBoth)
{
    // Some of these are sound JSON with something other than an object at the top, such as "[]"
    // and "42". The others are broken text or extensions known from JavaScript, such as comments,
    // bare keys and hexadecimal numbers. All of them were refused by JUCE as well, which sets them
    // apart from the leniencies below.
    for (auto text : { "", "   ", "not json", "{\"bones\": [", "[]", "[{\"name\": \"a\"}]", "42", "\"bones\"", "{\"bones\": [1 2]}",
                       "{bones: []}", "{\"a\": 1 // c\n}", "{\"a\": /* c */ 1}", "{\"a\": yes}", "{\"a\": NaN}", "{\"a\": Infinity}",
                       "{'a': 1}", "{\"a\": [,1]}", "{\"a\": [1,,2]}", "{\"a\": +5}", "{\"a\": .5}", "{\"a\": 0x10}", "{\"a\": 1e}" })
    {
        EXPECT_FALSE (ProjectFile::parseProject (text).parsed) << text;
        EXPECT_FALSE (kmtest::former::parseProject (text).parsed) << text;
    }
}

//==============================================================================
// What JUCE 7's reader took that strict JSON does not, case by case.
namespace
{
    enum class Now
    {
        same,       // taken as JUCE took it
        lastCounts, // taken, with the last of two members named alike
        refused     // JUCE took it; not JSON, refused now
    };

    // One row of the table: the text put between a bone's braces and what is expected of it now.
    // The reason is printed when a text that should be refused is accepted; in the other rows it
    // only explains the choice.
    struct Leniency
    {
        const char* what;
        const char* bone;     // the members of one bone
        Now now;
        const char* why;
    };

    // clang-format off
    const Leniency leniencies[] =
    {
        { "a comma before a closing brace",   "\"name\": \"a\",",               Now::same,    "harmless, and hand-edited files have them" },
        { "a comma before a closing bracket", "\"name\": [1, 2,]",              Now::same,    "harmless" },
        { "members named alike: the last one counts", "\"name\": \"a\", \"x\": 1, \"name\": \"b\"", Now::same, "the members keep their meaning" },
        { "members named alike, doubles 2.2e-16 apart", "\"x\": 1e-400, \"x\": -0.0", Now::lastCounts, "JUCE kept the earlier; the last counts, as for any other pair" },
        { "single-quoted strings",            "\"name\": 'a\"b'",               Now::refused, "not JSON; no writer of the format makes them" },
        { "an escape JSON lacks: \\q",        "\"name\": \"\\q\"",              Now::refused, "JUCE read it as the letter, which silently changes the text" },
        { "an escape JSON lacks: \\a",        "\"name\": \"\\a\"",              Now::refused, "JUCE read it as BEL: \"C:\\arm\" lost its a" },
        { "an escaped apostrophe",            "\"name\": \"\\'\"",              Now::refused, "not JSON" },
        { "a raw tab in a string",            "\"name\": \"a\tb\"",             Now::refused, "not JSON; the writer escapes it" },
        { "a raw line break in a string",     "\"name\": \"a\nb\"",             Now::refused, "not JSON; the writer escapes it" },
        { "a leading zero",                   "\"x\": 007",                     Now::refused, "not JSON: 007 is no number" },
        { "a point without digits after it",  "\"x\": 5.",                      Now::refused, "not JSON" },
        { "a point without digits before e",  "\"x\": 1.e5",                    Now::refused, "not JSON" },
        { "a space after the minus",          "\"x\": - 5",                     Now::refused, "not JSON" },
        { "a minus before a letter",          "\"x\": -a",                      Now::refused, "JUCE read -a as -49: a number out of nowhere" },
        { "a vertical tab between tokens",    "\"x\":\v1",                      Now::refused, "not JSON whitespace" },
        { "a form feed between tokens",       "\"x\":\f1",                      Now::refused, "not JSON whitespace" },
    };
    // clang-format on
}

TEST (FormerReader, EachLeniencyOfJuceIsTakenTheSameWayOrRefused)
{
    for (const auto& c : leniencies)
    {
        SCOPED_TRACE (c.what);
        // The row is set between the braces of a single bone, so the first one becomes {"bones":
        // [{"name": "a",}]}. A row may therefore hold members only, with no braces of its own.
        const auto text = juce::String::fromUTF8 ("{\"bones\": [{") + juce::String::fromUTF8 (c.bone) + "}]}";
        const auto theirs = kmtest::former::parseProject (text);
        const auto ours = ProjectFile::parseProject (text);

        // A row that the former reader refuses is no leniency and belongs in the test above, so it
        // stops the test here.
        ASSERT_TRUE (theirs.parsed) << "JUCE 7 refused it too";

        // For lastCounts the text 1e-400 reads as 0.0 and is followed by -0.0. The two compare
        // equal with ==, so the sign bit shows which one was kept: set in ours, clear in the
        // former reader's.
        if (c.now == Now::same)
            EXPECT_EQ (firstDifference (partsText (ours), partsText (theirs)), juce::String());
        else if (c.now == Now::lastCounts)
            EXPECT_TRUE (ours.parsed && ours.parts.size() == 1 && std::signbit (ours.parts[0].x) && ! std::signbit (theirs.parts[0].x));
        else
            EXPECT_FALSE (ours.parsed) << c.why;
    }

    // After the project's closing brace JUCE read nothing more; neither do we.
    for (auto after : { " trailing words", "}", "{\"bones\": []}", "]" })
    {
        // The third ending is a whole second project with no bones. If it were read, the part
        // named "a" would be gone, so equal results show that the first object alone counts.
        const auto text = juce::String ("{\"bones\": [{\"name\": \"a\"}]}") + after;
        EXPECT_EQ (firstDifference (partsText (ProjectFile::parseProject (text)), partsText (kmtest::former::parseProject (text))), juce::String()) << after;
    }
}

TEST (FormerReader, WhatJuceRefusedOrMisreadThatIsJsonIsReadNow)
{
    struct Case
    {
        const char* what;
        const char* bone;
        // A check for each row instead of an expected value, since the rows look at different
        // fields. Some need more than ==: the y written as -0e9999999999 must be zero with its
        // sign kept, which only signbit can tell.
        std::function<bool (const RigPart&)> holds;
    };

    // clang-format off
    const Case cases[] =
    {
        { "an empty key (JUCE: \"Invalid property name\")", "\"\": 1, \"name\": \"a\"",
          [] (const RigPart& p) { return p.name == "a"; } },
        { "a NUL escape in a member not read",              "\"note\": \"a\\u0000b\", \"name\": \"a\"",
          [] (const RigPart& p) { return p.name == "a"; } },
        { "a NUL escape in a name reads as U+FFFD",         "\"name\": \"a\\u0000b\"",
          [] (const RigPart& p) { return p.name == juce::String::fromUTF8 ("a\xef\xbf\xbd" "b"); } },
        { "a surrogate pair is one character",              "\"name\": \"\\ud83d\\ude00\"",
          [] (const RigPart& p) { return p.name == juce::String::fromUTF8 ("\xf0\x9f\x98\x80"); } },
        { "a lone high surrogate is U+FFFD",                "\"name\": \"a\\ud83db\"",
          [] (const RigPart& p) { return p.name == juce::String::fromUTF8 ("a\xef\xbf\xbd" "b"); } },
        { "a lone low surrogate is U+FFFD",                 "\"name\": \"\\ude00\"",
          [] (const RigPart& p) { return p.name == juce::String::fromUTF8 ("\xef\xbf\xbd"); } },
        { "a 30-digit integer (JUCE overflowed)",           "\"x\": 123456789012345678901234567890",
          [] (const RigPart& p) { return p.x == 1.2345679e29f; } },
        { "an exponent of 10 digits (JUCE overflowed)",     "\"x\": 1e1234567890, \"y\": -0e9999999999, \"rot\": 5e-1234567890",
          [] (const RigPart& p) { return std::isinf (p.x) && p.x > 0 && p.y == 0.0f && std::signbit (p.y) && p.rot == 0.0f; } },
        { "an object where a text belongs reads as no text", "\"name\": {\"a\": 1}",
          [] (const RigPart& p) { return p.name.isEmpty(); } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto loaded = ProjectFile::parseProject (juce::String ("{\"bones\": [{") + c.bone + "}]}");
        ASSERT_TRUE (loaded.parsed) << c.what << ": " << loaded.error;
        ASSERT_EQ (loaded.parts.size(), 1) << c.what;
        EXPECT_TRUE (c.holds (loaded.parts[0])) << c.what << ", name \"" << loaded.parts[0].name << "\"";
    }
}

//==============================================================================
// Files the former reader took that the strict one refused with "Invalid
// escape character in string": bytes of the file, through its decoding.
TEST (FormerReader, FilesItTookWithControlsUndefinedBytesOrBrokenSequencesLoadNow)
{
    // U+FFFD as its three UTF-8 bytes. One of them stands for a whole broken sequence: F4 90 80 80
    // would be 0x110000, just past the last code point, and gives one replacement, not four.
    const auto fffd = std::string ("\xef\xbf\xbd");

    // The single bytes 81, 8D, 8F, 90 and 9D cannot be UTF-8, so those texts are read as
    // Windows-1252, and each byte becomes the control character of the same number: 81 is U+0081,
    // or C2 81 in UTF-8. The broken sequences are replaced without that fallback, so the good
    // letter beside one keeps its meaning.
    const struct { const char* what; std::string name; std::string readAs; } cases[] =
    {
        { "a raw control character",          "a\x01" "b",             "a\x01" "b" },
        { "raw controls 02, 1b and 1f",       "\x02\x1b\x1f",         "\x02\x1b\x1f" },
        { "a raw control in a UTF-8 name",    "h\xc3\xa9ros\x07",      "h\xc3\xa9ros\x07" },
        { "Windows-1252's undefined 81",      "a\x81" "b",             "a\xc2\x81" "b" },
        { "Windows-1252's undefined 8D",      "\x8d",                  "\xc2\x8d" },
        { "Windows-1252's undefined 8F",      "\x8f",                  "\xc2\x8f" },
        { "Windows-1252's undefined 90",      "\x90",                  "\xc2\x90" },
        { "Windows-1252's undefined 9D",      "caf\xe9\x9d",           "caf\xc3\xa9\xc2\x9d" },
        { "a sequence past U+10FFFF",         "a\xf4\x90\x80\x80" "b",  "a" + fffd + "b" },
        { "a broken sequence beside a good one", "h\xc3\xa9\xf5\x80\x80\x80", "h\xc3\xa9" + fffd },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The name is used for the parent as well, and x follows both, so the test also shows that
        // reading goes on correctly after the odd bytes.
        const auto bytes = "{\"bones\": [{\"name\": \"" + c.name + "\", \"parent\": \"" + c.name + "\", \"x\": 5}]}";

        // The former reader: the file as juce::File read it, then JUCE's parser.
        const auto theirs = kmtest::former::parseProject (juce::String::createStringFromData (bytes.data(), (int) bytes.size()));
        ASSERT_TRUE (theirs.parsed) << "the former reader refused it too";

        const auto ours = ProjectFile::parseProjectData (bytes.data(), bytes.size());
        ASSERT_TRUE (ours.parsed) << ours.error;
        ASSERT_EQ (ours.parts.size(), 1);
        EXPECT_EQ (ours.parts[0].name.toStdString(), c.readAs);
        EXPECT_EQ (ours.parts[0].parent, ours.parts[0].name);
        EXPECT_EQ (ours.parts[0].x, 5.0f);

        // What is read is saved so that it reads back the same.
        const auto saved = ProjectFile::buildProjectJson (ours.parts);
        // Control characters are the risk here: if the writer left one in a form the reader does
        // not take back, the name would change or the saved file would be refused.
        const auto again = ProjectFile::parseProject (saved);
        ASSERT_TRUE (again.parsed) << again.error;
        EXPECT_EQ (again.parts[0].name, ours.parts[0].name);
    }
}

TEST (FormerReader, WhatIsStillRefusedIsNamedForWhatItIsAtItsByte)
{
    // Positions count from 0 in the bytes given: the name's opening quote is byte 20, its a is
    // byte 21 and the tab byte 22. Kept control characters and a huge number before the fault must
    // not shift the position, which the case at byte 50 checks. For an escape the position is that
    // of the backslash.
    const struct { const char* what; std::string bytes; const char* error; } cases[] =
    {
        { "a raw tab",                 "{\"bones\": [{\"name\": \"a\tb\"}]}",   "a raw tab inside a string (at byte 22)" },
        { "a raw line feed",           "{\"bones\": [{\"name\": \"a\nb\"}]}",   "a raw line break inside a string (at byte 22)" },
        { "a raw carriage return",     "{\"bones\": [{\"name\": \"a\rb\"}]}",   "a raw line break inside a string (at byte 22)" },
        { "a tab after a kept control and a huge number",
                                       "{\"bones\": [{\"x\": 1e999, \"name\": \"\x01\x02\", \"parent\": \"a\tb\"}]}",
                                                                               "a raw tab inside a string (at byte 50)" },
        { "an escape JSON lacks",      "{\"bones\": [{\"name\": \"a\\qb\"}]}",  "Invalid escape character in string. (at byte 22)" },
        { "\\q after a kept control", "{\"bones\": [{\"name\": \"\x01\\q\"}]}", "Invalid escape character in string. (at byte 22)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto loaded = ProjectFile::parseProjectData (c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (loaded.parsed);
        // The whole message is compared, so its wording and its position are both fixed by this
        // test, and a change to either has to be made here too.
        EXPECT_EQ (loaded.error, "not valid JSON: " + juce::String (c.error));
    }
}

#include "formats/exchange/DragonBonesExport.h"
#include "formats/project/ProjectFile.h"
#include "rig/PartTransform.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

// Every rig here goes through the real DragonBones runtime (@cocos/dragonbones-js,
// pinned in package-lock.json beside this file): the exported files are loaded
// by tests/dragonbones/check-runtime.mjs, and the four corners of each picture
// where the runtime puts them are compared with where the canvas paints them.

namespace
{
    constexpr double allowedError = 1.0e-3;   // canvas units

    const juce::File runtimeFolder (KINEMORPHICA_DRAGONBONES_RUNTIME);

    juce::File checkScript()
    {
        return juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("tests/dragonbones/check-runtime.mjs");
    }

    bool runtimeIsInstalled()
    {
        return runtimeFolder.getChildFile ("node_modules/@cocos/dragonbones-js/out/dragonBones.js").existsAsFile();
    }

    bool nodeRuns()
    {
        juce::ChildProcess node;
        return node.start (juce::StringArray { "node", "--version" }) && node.waitForProcessToFinish (30000) && node.getExitCode() == 0;
    }

    std::string str (const rapidjson::Value& value)
    {
        return value.IsString() ? std::string (value.GetString(), value.GetStringLength()) : std::string ("<not a string>");
    }

    struct RuntimeResult
    {
        int exitCode = -1;
        juce::String output;
        rapidjson::Document json;
    };

    /** Loads the skeleton and the atlas beside it in the runtime. */
    RuntimeResult loadInRuntime (const juce::File& skeleton)
    {
        RuntimeResult result;
        const auto out = skeleton.getSiblingFile ("runtime-result.json");
        out.deleteFile();

        juce::ChildProcess node;

        if (! node.start (juce::StringArray { "node", checkScript().getFullPathName(),
                                              "--runtime", runtimeFolder.getFullPathName(),
                                              "--skeleton", skeleton.getFullPathName(),
                                              "--atlas", DragonBonesExport::atlasFileFor (skeleton).getFullPathName(),
                                              "--out", out.getFullPathName() }))
        {
            result.output = "node could not be started";
            return result;
        }

        result.output = node.readAllProcessOutput();

        if (! node.waitForProcessToFinish (120000))
        {
            node.kill();
            result.output << " (timed out)";
            return result;
        }

        result.exitCode = (int) node.getExitCode();
        const auto text = out.loadFileAsString();
        result.json.Parse<rapidjson::kParseFullPrecisionFlag> (text.toRawUTF8(), text.getNumBytesAsUTF8());

        if (result.json.HasParseError() || ! result.json.IsObject())
            result.json.SetObject();

        return result;
    }

    struct Comparison
    {
        double maxError = -1;          // canvas units, over every corner of every picture
        juce::StringArray problems;    // anything else that did not come through
    };

    /** Where the canvas paints a picture's corner: the part transform, as
        the workspace paints with it (single-precision matrix). */
    juce::Point<double> canvasCorner (const RigPart& part, double u, double v)
    {
        const auto t = getPartTransform (part);
        return { (double) t.mat00 * u + (double) t.mat01 * v + (double) t.mat02,
                 (double) t.mat10 * u + (double) t.mat11 * v + (double) t.mat12 };
    }

    Comparison compareWithCanvas (const juce::Array<RigPart>& parts, const RuntimeResult& loaded)
    {
        Comparison c;
        const auto& json = loaded.json;

        if (loaded.exitCode != 0 || ! json.HasMember ("slots"))
        {
            c.problems.add ("the runtime did not load the files (exit " + juce::String (loaded.exitCode) + "): " + loaded.output);
            return c;
        }

        for (const auto& warning : json["warnings"].GetArray())
            c.problems.add ("runtime warning: " + juce::String (str (warning)));

        const auto names = DragonBonesExport::uniqueNames (parts);
        std::vector<int> pictured;

        for (int i = 0; i < parts.size(); ++i)
            if (parts.getReference (i).image.isValid())
                pictured.push_back (i);

        // The runtime's slots, in the order it draws them, are the rig's
        // pictures in the rig's order.
        const auto& slots = json["slots"];

        if (slots.Size() != pictured.size())
        {
            c.problems.add ("the runtime has " + juce::String ((int) slots.Size()) + " slots for " + juce::String ((int) pictured.size()) + " pictures");
            return c;
        }

        c.maxError = 0;

        for (rapidjson::SizeType k = 0; k < slots.Size(); ++k)
        {
            const auto& slot = slots[k];
            const auto& part = parts.getReference (pictured[k]);
            const auto name = names[pictured[k]].toStdString();

            if (str (slot["name"]) != name || slot["zOrder"].GetInt() != (int) k)
                c.problems.add ("drawn " + juce::String ((int) k) + ": " + juce::String (str (slot["name"])) + ", not " + juce::String (name));

            if (str (slot["bone"]) != name)
                c.problems.add (juce::String (name) + " hangs on bone " + juce::String (str (slot["bone"])));

            const bool shown = slot["displayIndex"].GetInt() >= 0;

            if (shown != part.visible)
                c.problems.add (juce::String (name) + (part.visible ? " is hidden" : " is shown"));

            if (shown && (! slot["texture"].IsString() || str (slot["texture"]) != name))
                c.problems.add (juce::String (name) + " shows another texture");

            const auto& corners = shown ? slot["corners"] : slot["cornersWhenShown"];

            if (! corners.IsArray() || corners.Size() != 4)
            {
                c.problems.add (juce::String (name) + " has no picture in the runtime");
                continue;
            }

            const double w = part.image.getWidth(), h = part.image.getHeight();
            const juce::Point<double> local[] = { { 0, 0 }, { w, 0 }, { w, h }, { 0, h } };

            for (rapidjson::SizeType n = 0; n < 4; ++n)
            {
                const auto want = canvasCorner (part, local[n].x, local[n].y);
                const juce::Point<double> got (corners[n][0].GetDouble(), corners[n][1].GetDouble());
                c.maxError = std::max (c.maxError, want.getDistanceFrom (got));
            }
        }

        // The carried data, one action per part, on its bone.
        const auto& actions = json["actions"];

        if (actions.Size() != (rapidjson::SizeType) parts.size())
        {
            c.problems.add (juce::String ((int) actions.Size()) + " actions for " + juce::String (parts.size()) + " parts");
            return c;
        }

        for (int i = 0; i < parts.size(); ++i)
        {
            const auto& action = actions[(rapidjson::SizeType) i];
            const auto& part = parts.getReference (i);
            const auto who = "action " + juce::String (i) + " (" + names[i] + ")";

            const std::vector<int> ints { i + 1, (int) part.actionId, (int) part.action2Id, (int) part.IKDir,
                                          part.ikAbs ? 1 : 0, part.locked ? 1 : 0, part.visible ? 1 : 0 };
            const std::vector<double> floats { part.aMoveX, part.aMoveY, part.aRot, part.aMove2X, part.aMove2Y, part.aRot2,
                                               part.L1, part.L2, part.targetX, part.targetY, part.targetAbsX, part.targetAbsY };
            const std::vector<std::string> strings { part.name.toStdString(), part.parent.toStdString(),
                                                     part.action.toStdString(), part.action2.toStdString() };

            std::vector<int> gotInts;
            std::vector<double> gotFloats;
            std::vector<std::string> gotStrings;

            for (const auto& v : action["ints"].GetArray())     gotInts.push_back (v.GetInt());
            for (const auto& v : action["floats"].GetArray())   gotFloats.push_back (v.GetDouble());
            for (const auto& v : action["strings"].GetArray())  gotStrings.push_back (str (v));

            if (str (action["name"]) != DragonBonesExport::partDataActionName || ! action["bone"].IsString() || str (action["bone"]) != names[i].toStdString())
                c.problems.add (who + " is not the part's data on its bone");

            if (gotInts != ints || gotFloats != floats || gotStrings != strings)
                c.problems.add (who + " does not carry the part's values");
        }

        return c;
    }

    //==========================================================================
    /** A picture of its own size whose pixels say nothing: the runtime never
        sees pixels, only the atlas's sizes. */
    juce::Image picture (int width, int height)
    {
        return juce::Image (juce::Image::ARGB, width, height, true);
    }

    RigPart makePart (const juce::String& name, const juce::String& parent, juce::Image image, float x, float y,
                      float pivotX, float pivotY, float rot)
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        p.image = image;
        p.x = x;
        p.y = y;
        p.pivotX = pivotX;
        p.pivotY = pivotY;
        p.rot = rot;
        return p;
    }

    /** Fills every carried field with something to recognise. */
    void giveData (RigPart& p, juce::Random& random)
    {
        p.actionId = random.nextInt (20);
        p.action = p.actionId != 0 ? "Action" + juce::String (p.actionId) : juce::String();
        p.aMoveX = random.nextFloat() * 10;
        p.aMoveY = -random.nextFloat();
        p.aRot = random.nextFloat() * 360;
        p.action2Id = random.nextInt (7);
        p.action2 = p.action2Id != 0 ? "Second" + juce::String (p.action2Id) : juce::String();
        p.aMove2X = random.nextFloat();
        p.aMove2Y = 0.1f;
        p.aRot2 = -3;
        p.L1 = random.nextFloat() * 50;
        p.L2 = random.nextFloat() * 50;
        p.targetAbsX = random.nextFloat() * 300;
        p.targetAbsY = random.nextFloat() * 300;
        p.IKDir = random.nextBool() ? 1 : 0;
        p.ikAbs = random.nextBool();
        p.locked = random.nextBool();
    }

    float between (juce::Random& random, float low, float high)
    {
        return low + random.nextFloat() * (high - low);
    }

    juce::Array<RigPart> heroRig()
    {
        const auto project = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero/Hero.kmx");
        auto loaded = ProjectFile::readProjectFile (project);
        ProjectFile::attachPictures (loaded.parts, project.getParentDirectory());
        return loaded.parts;
    }

    /** The hero turned about in the editor's way: every part with its own
        rotation, for a pose far from the one drawn. */
    juce::Array<RigPart> posedHero()
    {
        auto parts = heroRig();
        juce::Random random (7);

        for (auto& p : parts)
        {
            p.rot = between (random, -13.0f, 7.0f);
            giveData (p, random);
        }

        return parts;
    }

    /** Rotations anywhere from -13 to 7 radians, parents chosen at random, the
        drawing order shuffled apart from the hierarchy. */
    juce::Array<RigPart> shuffledRotations()
    {
        juce::Random random (13);
        juce::Array<RigPart> parts;

        for (int i = 0; i < 40; ++i)
        {
            const auto parent = i > 0 && random.nextInt (4) != 0 ? "p" + juce::String (random.nextInt (i)) : juce::String();
            auto p = makePart ("p" + juce::String (i), parent, picture (1 + random.nextInt (40), 1 + random.nextInt (40)),
                               between (random, -20, 300), between (random, -20, 300),
                               between (random, 0, 30), between (random, 0, 30), between (random, -13.0f, 7.0f));
            giveData (p, random);
            parts.add (p);
        }

        for (int i = parts.size() - 1; i > 0; --i)
            parts.swap (i, random.nextInt (i + 1));

        return parts;
    }

    /** A chain 60 bones deep, each link turned a little more, drawn tip first. */
    juce::Array<RigPart> deepChain()
    {
        juce::Random random (60);
        juce::Array<RigPart> parts;
        float x = 150, y = 150, angle = 0;

        for (int i = 0; i < 60; ++i)
        {
            angle += between (random, -0.7f, 0.9f);
            x += 6 * std::cos (angle);
            y += 6 * std::sin (angle);
            parts.insert (0, makePart ("link" + juce::String (i), i > 0 ? "link" + juce::String (i - 1) : juce::String(),
                                       picture (8, 3), x - 1, y - 1.5f, 1, 1.5f, angle));
        }

        return parts;
    }

    /** Pivots far outside their pictures, and pictures of one pixel. */
    juce::Array<RigPart> outsidePivotsAndTinyPictures()
    {
        return { makePart ("base", {}, picture (1, 1), 10, 20, -40, 75.5f, 2.5f),
                 makePart ("dot", "base", picture (1, 1), 100, 5, 0.5f, 0.5f, -12.9f),
                 makePart ("far", "dot", picture (5, 9), -30, 200, 250, -120, 6.9f),
                 makePart ("edge", "far", picture (1, 40), 0, 0, 1, 40, -1.0f) };
    }

    /** Names a runtime cannot take as they are, linked by name. */
    juce::Array<RigPart> awkwardNames()
    {
        return { makePart ("", {}, picture (4, 4), 5, 5, 2, 2, 0.3f),
                 makePart ("", {}, picture (3, 3), 50, 5, 1, 1, -0.3f),
                 makePart ("arm", {}, picture (6, 20), 100, 50, 3, 2, 1.2f),
                 makePart ("arm", {}, picture (6, 20), 140, 50, 3, 2, -1.2f),
                 makePart ("hand", "arm", picture (5, 5), 102, 70, 2, 0, 2.0f),   // on the first arm
                 makePart ("root", "hand", picture (2, 2), 90, 90, 1, 1, 3.0f),
                 makePart ("constructor", "root", picture (2, 2), 60, 120, 0, 0, -2.0f),
                 makePart ("__proto__", "constructor", picture (2, 3), 20, 140, 1, 1, 4.0f),
                 makePart ("toString", "", picture (2, 2), 200, 200, 0, 0, 0),
                 makePart (juce::String::fromUTF8 ("h\xc3\xa4nd \"quoted\" \\ / \xe2\x98\xba"), "toString", picture (3, 3), 210, 190, 1, 1, -0.5f) };
    }

    /** Parent links that loop, as a hand-edited project can hold them. */
    juce::Array<RigPart> loops()
    {
        return { makePart ("self", "self", picture (10, 10), 10, 10, 5, 5, 0.7f),
                 makePart ("a", "b", picture (10, 4), 50, 50, 2, 2, 1.0f),
                 makePart ("b", "a", picture (4, 10), 80, 50, 2, 2, -2.0f),
                 makePart ("tail", "x", picture (6, 6), 120, 120, 3, 3, 5.0f),
                 makePart ("x", "y", picture (6, 6), 140, 120, 3, 3, -5.0f),
                 makePart ("y", "z", picture (6, 6), 160, 120, 3, 3, 2.2f),
                 makePart ("z", "x", picture (6, 6), 180, 120, 3, 3, -0.2f),
                 makePart ("orphan", "nobody", picture (7, 7), 200, 10, 0, 0, 3.3f) };
    }

    /** Parts without a picture inside a hierarchy, and hidden ones. */
    juce::Array<RigPart> missingAndHiddenPictures()
    {
        juce::Array<RigPart> parts { makePart ("body", {}, picture (20, 40), 100, 100, 10, 5, 0.4f),
                                     makePart ("shoulder", "body", {}, 120, 105, 0, 0, 1.1f),
                                     makePart ("arm", "shoulder", picture (6, 30), 118, 100, 3, 2, 1.1f),
                                     makePart ("ghost", "arm", {}, 0, 0, 0, 0, -9.0f),
                                     makePart ("hand", "ghost", picture (7, 8), 110, 130, 3, 0, 2.5f),
                                     makePart ("cape", "body", picture (25, 45), 95, 100, 12, 0, -0.1f) };
        parts.getReference (5).visible = false;
        parts.getReference (2).visible = false;
        return parts;
    }

    /** Ten trees of thirty parts. */
    juce::Array<RigPart> forest()
    {
        juce::Random random (300);
        juce::Array<RigPart> parts;

        for (int tree = 0; tree < 10; ++tree)
        {
            for (int i = 0; i < 30; ++i)
            {
                const auto parent = i == 0 ? juce::String() : "t" + juce::String (tree) + "_" + juce::String (random.nextInt (i));
                auto p = makePart ("t" + juce::String (tree) + "_" + juce::String (i), parent,
                                   picture (1 + random.nextInt (30), 1 + random.nextInt (30)),
                                   between (random, 0, 300), between (random, 0, 300),
                                   between (random, -10, 40), between (random, -10, 40), between (random, -13.0f, 7.0f));
                p.visible = random.nextInt (10) != 0;
                giveData (p, random);
                parts.add (p);
            }
        }

        for (int i = parts.size() - 1; i > 0; --i)
            parts.swap (i, random.nextInt (i + 1));

        return parts;
    }

    //==========================================================================
    class DragonBonesRuntime : public ::testing::Test
    {
    protected:
        kmtest::ScratchFolder scratch;

        void SetUp() override
        {
            if (runtimeIsInstalled() && nodeRuns())
                return;

            // On a developer's machine without node or the registry the check
            // is skipped; in CI it must run.
            if (juce::SystemStats::getEnvironmentVariable ("CI", {}).isNotEmpty())
                FAIL() << "the DragonBones runtime is not installed in " << runtimeFolder.getFullPathName()
                       << " (the dragonbones_runtime_install test installs it with npm ci)";

            GTEST_SKIP() << "no DragonBones runtime in " << runtimeFolder.getFullPathName();
        }

        juce::File exportRig (const juce::Array<RigPart>& parts, const juce::String& name)
        {
            const auto skeleton = scratch.file (name + "_ske.json");
            const auto written = DragonBonesExport::writeFiles (parts, skeleton);
            EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
            return skeleton;
        }

        static void expectLikeTheCanvas (const juce::String& kind, const juce::Array<RigPart>& parts, const RuntimeResult& loaded)
        {
            const auto c = compareWithCanvas (parts, loaded);
            EXPECT_TRUE (c.problems.isEmpty()) << kind << ":\n" << c.problems.joinIntoString ("\n");
            EXPECT_GE (c.maxError, 0.0) << kind;
            EXPECT_LT (c.maxError, allowedError) << kind;

            std::cout << "[ measured ] largest corner error, " << kind << " (" << parts.size() << " parts): " << c.maxError << " canvas units" << std::endl;
            ::testing::Test::RecordProperty (("maxCornerError " + kind).toStdString(), juce::String (c.maxError, 12).toStdString());
        }

        /** The skeleton's JSON, changed by the caller, written back. */
        template <typename Change>
        static void rewrite (const juce::File& skeleton, Change change)
        {
            rapidjson::Document document;
            const auto text = skeleton.loadFileAsString();
            document.Parse<rapidjson::kParseFullPrecisionFlag> (text.toRawUTF8(), text.getNumBytesAsUTF8());
            ASSERT_FALSE (document.HasParseError());
            change (document);
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer (buffer);
            document.Accept (writer);
            ASSERT_TRUE (skeleton.replaceWithText (juce::String::fromUTF8 (buffer.GetString(), (int) buffer.GetSize())));
        }
    };
}

//==============================================================================
TEST_F (DragonBonesRuntime, EveryKindOfRigLandsWhereTheCanvasPaintsIt)
{
    const struct
    {
        const char* kind;
        juce::Array<RigPart> parts;
    } rigs[] =
    {
        { "the example character", heroRig() },
        { "the example character posed", posedHero() },
        { "rotations from -13 to 7 in shuffled drawing order", shuffledRotations() },
        { "a 60-deep chain", deepChain() },
        { "pivots outside the picture and 1x1 pictures", outsidePivotsAndTinyPictures() },
        { "duplicate, empty and reserved names", awkwardNames() },
        { "parent loops", loops() },
        { "missing and hidden pictures", missingAndHiddenPictures() },
        { "a 300-part forest", forest() },
    };

    int number = 0;

    for (const auto& rig : rigs)
    {
        const auto skeleton = exportRig (rig.parts, "Rig" + juce::String (++number));
        expectLikeTheCanvas (rig.kind, rig.parts, loadInRuntime (skeleton));
    }
}

TEST_F (DragonBonesRuntime, TheCommandLineExportOfTheExampleCharacterLoads)
{
    const auto project = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero/Hero.kmx");
    juce::ChildProcess cli;
    ASSERT_TRUE (cli.start (juce::StringArray { KINEMORPHICA_CLI_BINARY, "export", "--format", "dragonbones", project.getFullPathName(),
                                                "-o", scratch.file ("Hero").getFullPathName() }));
    const auto output = cli.readAllProcessOutput();
    ASSERT_TRUE (cli.waitForProcessToFinish (60000));
    ASSERT_EQ (cli.getExitCode(), 0u) << output;

    const auto loaded = loadInRuntime (scratch.file ("Hero_ske.json"));
    expectLikeTheCanvas ("the example character from the command line", heroRig(), loaded);
    EXPECT_EQ (str (loaded.json["version"]), "5.5");
    EXPECT_EQ (str (loaded.json["armature"]), "Hero");
    EXPECT_EQ (str (loaded.json["atlas"]["imagePath"]), "Hero_tex.png");
}

TEST_F (DragonBonesRuntime, TheCheckSeesAFaultAndTheRuntimeItsRules)
{
    const auto parts = posedHero();
    const auto skeleton = exportRig (parts, "Faulty");

    // A bone a hundredth of a unit off is seen.
    rewrite (skeleton, [] (rapidjson::Document& d) { d["armature"][0]["bone"][3]["transform"]["x"].SetDouble (
                                                         d["armature"][0]["bone"][3]["transform"]["x"].GetDouble() + 0.01); });
    const auto shifted = compareWithCanvas (parts, loadInRuntime (skeleton));
    EXPECT_GT (shifted.maxError, 0.005);

    // Drawing order is the slot order.
    exportRig (parts, "Faulty");
    rewrite (skeleton, [] (rapidjson::Document& d) { d["armature"][0]["slot"][1].Swap (d["armature"][0]["slot"][2]); });
    EXPECT_TRUE (compareWithCanvas (parts, loadInRuntime (skeleton)).problems.joinIntoString ("\n").contains ("drawn 1: torso, not legs"));

    // Versions up to 5.5 load; 6.0 is refused.
    for (const auto* version : { "4.0", "4.5", "5.0", "5.5", "6.0" })
    {
        exportRig (parts, "Faulty");
        rewrite (skeleton, [version] (rapidjson::Document& d) { d["version"].SetString (rapidjson::StringRef (version)); });
        const auto loaded = loadInRuntime (skeleton);
        EXPECT_EQ (loaded.exitCode, juce::String (version) == "6.0" ? 2 : 0) << version << ": " << loaded.output;
    }
}

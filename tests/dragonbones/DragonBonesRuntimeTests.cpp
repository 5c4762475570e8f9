/*
 * Each test exports a rig to DragonBones files in a scratch folder, has a node script pose them in
 * both runtimes and judges the JSON that comes back. The rig builders return plain part arrays,
 * exportRig writes them, and loadInRuntime turns one node run into a RuntimeResult. For drawn
 * poses compareWithCanvas sets that result against getPartTransform; for moved IK targets
 * runtimePose is set against editorPose, which runs the editor's own solver. The steps share files
 * in the scratch folder, so a skeleton has to be written before it is loaded, and each load
 * replaces the result of the one before. The last two tests spoil exported files on purpose, to
 * show that the comparisons notice.
 */
#include "formats/exchange/DragonBonesExport.h"
#include "formats/project/ProjectFile.h"
#include "rig/PartTransform.h"
#include "rig/Rig.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

// Every rig here goes through two real DragonBones runtimes (@cocos/dragonbones-js,
// and DragonBonesJS 5.7 with its PixiJS 4 adapter as @eva/plugin-renderer-dragonbone
// bundles them, both pinned in package-lock.json beside this file): the exported
// files are loaded by tests/dragonbones/check-runtime.mjs, and the four corners of
// each picture where the runtime puts them are compared with where the canvas
// paints them. IK chains are then posed in the runtimes by moving their targets.

namespace
{
    // Room for single-precision rounding along a chain of bones, yet ten times smaller than the
    // 0.01 shift that TheCheckSeesAFaultAndTheRuntimeItsRules puts into a bone.
    constexpr double allowedError = 1.0e-3;   // canvas units

    const juce::File runtimeFolder (KINEMORPHICA_DRAGONBONES_RUNTIME);

    juce::File checkScript()
    {
        return juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("tests/dragonbones/check-runtime.mjs");
    }

    /** The runtimes, by the name check-runtime.mjs knows them by. */
    constexpr const char* engines[] = { "cocos", "pixi" };

    // Looks for one file from each runtime, because the tests loop over both engines and one
    // missing package would fail half of every loop.
    bool runtimeIsInstalled()
    {
        return runtimeFolder.getChildFile ("node_modules/@cocos/dragonbones-js/out/dragonBones.js").existsAsFile()
            && runtimeFolder.getChildFile ("node_modules/@eva/plugin-renderer-dragonbone/dist/plugin-renderer-dragonbone.cjs.js").existsAsFile();
    }

    // The wait comes before the exit code is read, since a process that is still running has none
    // to give. The chain stops at the first step that fails.
    bool nodeRuns()
    {
        juce::ChildProcess node;
        return node.start (juce::StringArray { "node", "--version" }) && node.waitForProcessToFinish (30000) && node.getExitCode() == 0;
    }

    // A value that is not a string becomes a marker text, so a null from the runtime shows up as a
    // mismatch in a message instead of tripping rapidjson's type assertion. The length is passed
    // on, so a NUL inside a name does not cut it short.
    std::string str (const rapidjson::Value& value)
    {
        return value.IsString() ? std::string (value.GetString(), value.GetStringLength()) : std::string ("<not a string>");
    }

    // What one node run gave. The JSON document can be moved but not copied, so neither can this
    // struct.
    struct RuntimeResult
    {
        // Stays -1 when the moves could not be written, node did not start or it timed out. In
        // those cases json is still null rather than an object, so callers have to look at the
        // exit code before they ask for a member.
        int exitCode = -1;
        juce::String output;
        rapidjson::Document json;
    };

    /** A bone of the skeleton put at a point, in armature (canvas) units. */
    struct Move
    {
        juce::String bone;
        juce::Point<double> point;
    };

    /** Loads the skeleton and the atlas beside it in one of the runtimes,
        then makes the moves, each from the loaded pose. */
    RuntimeResult loadInRuntime (const juce::File& skeleton, const char* engine, const std::vector<Move>& moves = {})
    {
        RuntimeResult result;
        const auto out = skeleton.getSiblingFile ("runtime-result.json");
        const auto movesFile = skeleton.getSiblingFile ("runtime-moves.json");
        // Both engines write to the same result path. Without this, a run that failed before
        // writing would be judged by the result of the run before it.
        out.deleteFile();

        juce::String movesJson ("[");

        // The text is one character long, the bracket, until the first move is added, so the comma
        // goes in from the second move on. With no moves the file holds an empty array. Bone names
        // pass through JSON::toString because they may contain quotes or backslashes.
        for (const auto& move : moves)
            movesJson << (movesJson.length() > 1 ? "," : "") << "{\"bone\":" << juce::JSON::toString (move.bone)
                      << ",\"x\":" << juce::String (move.point.x, 17) << ",\"y\":" << juce::String (move.point.y, 17) << "}";

        movesJson << "]";

        if (! movesFile.replaceWithText (movesJson))
        {
            result.output = "the moves could not be written";
            return result;
        }

        juce::ChildProcess node;

        if (! node.start (juce::StringArray { "node", checkScript().getFullPathName(),
                                              "--engine", engine,
                                              "--runtime", runtimeFolder.getFullPathName(),
                                              "--skeleton", skeleton.getFullPathName(),
                                              "--atlas", DragonBonesExport::atlasFileFor (skeleton).getFullPathName(),
                                              "--moves", movesFile.getFullPathName(),
                                              "--out", out.getFullPathName() }))
        {
            result.output = "node could not be started";
            return result;
        }

        // The output is drained before the wait, so a script that prints a lot cannot block on a
        // full pipe.
        result.output = node.readAllProcessOutput();

        if (! node.waitForProcessToFinish (120000))
        {
            node.kill();
            result.output << " (timed out)";
            return result;
        }

        result.exitCode = (int) node.getExitCode();
        const auto text = out.loadFileAsString();
        // Full precision matters because compareWithCanvas compares the carried floats for exact
        // equality; rapidjson's faster default may be off in the last digit.
        result.json.Parse<rapidjson::kParseFullPrecisionFlag> (text.toRawUTF8(), text.getNumBytesAsUTF8());

        // A result that is absent or broken becomes an empty object, so that HasMember may be
        // called on it and compareWithCanvas reports a failed load.
        if (result.json.HasParseError() || ! result.json.IsObject())
            result.json.SetObject();

        return result;
    }

    // The outcome of one comparison. A maxError of -1 means no corner was ever measured, which
    // must not be taken for a perfect match; expectLikeTheCanvas therefore also asks for at least
    // 0.
    struct Comparison
    {
        double maxError = -1;          // canvas units, over every corner of every picture
        juce::StringArray problems;    // anything else that did not come through
    };

    /** Where the canvas paints a picture's corner: the part transform, as
        the workspace paints with it (single-precision matrix). */
    juce::Point<double> canvasCorner (const RigPart& part, double u, double v)
    {
        // The matrix entries are single precision, as in painting, but the sums are done in double
        // so that this check adds no rounding of its own. The transform is taken from the one part
        // alone, so the expected corner does not depend on how parent links are resolved.
        const auto t = getPartTransform (part);
        return { (double) t.mat00 * u + (double) t.mat01 * v + (double) t.mat02,
                 (double) t.mat10 * u + (double) t.mat11 * v + (double) t.mat12 };
    }

    // Checks in turn that the files loaded, that the slots match the pictures, that the corners
    // agree and that the carried data arrived. Problems are collected rather than asserted, so one
    // run lists them together and a test can also expect a certain problem. It returns early where
    // a count is wrong, because the indexing after it relies on equal counts.
    Comparison compareWithCanvas (const juce::Array<RigPart>& parts, const RuntimeResult& loaded)
    {
        Comparison c;
        const auto& json = loaded.json;

        // The exit code is tested first: after a run that did not finish, json is null and
        // HasMember would assert.
        if (loaded.exitCode != 0 || ! json.HasMember ("slots"))
        {
            c.problems.add ("the runtime did not load the files (exit " + juce::String (loaded.exitCode) + "): " + loaded.output);
            return c;
        }

        for (const auto& warning : json["warnings"].GetArray())
            c.problems.add ("runtime warning: " + juce::String (str (warning)));

        // The export may have to rename parts, so slots, bones and textures are looked up by the
        // names it gives, not by part.name.
        const auto names = DragonBonesExport::uniqueNames (parts);
        std::vector<int> pictured;

        // Slot k belongs to part pictured[k], not to part k. In missingAndHiddenPictures parts 1
        // and 3 have no image, so pictured is { 0, 2, 4, 5 } and slot 1 is the arm, part 2.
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

        // From here on a comparison really takes place, so the "never measured" -1 gives way to 0.
        c.maxError = 0;

        for (rapidjson::SizeType k = 0; k < slots.Size(); ++k)
        {
            const auto& slot = slots[k];
            const auto& part = parts.getReference (pictured[k]);
            const auto name = names[pictured[k]].toStdString();

            // Both the position in the list and the reported zOrder must equal k, so a runtime
            // that lists slots in one order and draws them in another is noticed.
            if (str (slot["name"]) != name || slot["zOrder"].GetInt() != (int) k)
                c.problems.add ("drawn " + juce::String ((int) k) + ": " + juce::String (str (slot["name"])) + ", not " + juce::String (name));

            if (str (slot["bone"]) != name)
                c.problems.add (juce::String (name) + " hangs on bone " + juce::String (str (slot["bone"])));

            // A negative display index means the slot shows nothing, which is how a hidden part
            // should arrive.
            const bool shown = slot["displayIndex"].GetInt() >= 0;

            if (shown != part.visible)
                c.problems.add (juce::String (name) + (part.visible ? " is hidden" : " is shown"));

            if (shown && (! slot["texture"].IsString() || str (slot["texture"]) != name))
                c.problems.add (juce::String (name) + " shows another texture");

            // A hidden picture has no corners on show, so the script gives those it would have.
            // This way a wrongly placed hidden part is found too.
            const auto& corners = shown ? slot["corners"] : slot["cornersWhenShown"];

            if (! corners.IsArray() || corners.Size() != 4)
            {
                c.problems.add (juce::String (name) + " has no picture in the runtime");
                continue;
            }

            // The picture's own corners, clockwise from the top left. The runtime's four must come
            // in the same order, since they are compared index by index; another order would read
            // as a large error.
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

        // Parts without a picture carry data as well, so this counts all parts, unlike the slot
        // check above.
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

            // The order of these three lists is part of the format: they are compared as whole
            // vectors, so a field added to the export must be added here at the same place. The
            // first int is the part's position counted from one, so part 0 carries 1.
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

            // The floats are compared without tolerance. Widening a float to double is exact, so
            // any difference means that the value was changed on its way through the JSON.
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
        // The pixels are cleared so the content is the same each time. What counts is that the
        // image is valid, since that is what makes compareWithCanvas expect a slot for the part.
        return juce::Image (juce::Image::ARGB, width, height, true);
    }

    // The unrotated picture has its top left at x, y, so its pivot lies at x + pivotX, y + pivotY.
    // An empty image gives a part without a picture, and the parent is a name, resolved only
    // later. Fields not set here keep RigPart's defaults.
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
        // An id of 0 goes with an empty action name, so the empty string is carried through the
        // export as well as filled ones. The position, the rotation and visible are left alone, so
        // adding data does not change the pose.
        p.actionId = random.nextInt (20);
        p.action = p.actionId != 0 ? "Action" + juce::String (p.actionId) : juce::String();
        p.aMoveX = random.nextFloat() * 10;
        p.aMoveY = -random.nextFloat();
        p.aRot = random.nextFloat() * 360;
        p.action2Id = random.nextInt (7);
        p.action2 = p.action2Id != 0 ? "Second" + juce::String (p.action2Id) : juce::String();
        p.aMove2X = random.nextFloat();
        // 0.1 has no exact binary form, so it arrives unchanged only if enough digits are written
        // and read back.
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
        // The pictures have to be attached as a second step: compareWithCanvas takes a part with
        // no valid image as one that gets no slot.
        ProjectFile::attachPictures (loaded.parts, project.getParentDirectory());
        return loaded.parts;
    }

    /** The hero turned about in the editor's way: every part with its own
        rotation, for a pose far from the one drawn. */
    juce::Array<RigPart> posedHero()
    {
        auto parts = heroRig();
        // A fixed seed, here and in the other builders, gives the same rig each time the program
        // runs, so a failure can be repeated. The draws come from one sequence; adding one in the
        // middle changes everything after it.
        juce::Random random (7);

        for (auto& p : parts)
        {
            // From -13 to 7 radians is about two turns back and one forward, so angles beyond a
            // full turn are covered in both directions.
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
            // About three parts in four get a parent, drawn from the parts before it, so no loop
            // can arise. The test for i > 0 comes first because nextInt needs a positive limit.
            const auto parent = i > 0 && random.nextInt (4) != 0 ? "p" + juce::String (random.nextInt (i)) : juce::String();
            auto p = makePart ("p" + juce::String (i), parent, picture (1 + random.nextInt (40), 1 + random.nextInt (40)),
                               between (random, -20, 300), between (random, -20, 300),
                               between (random, 0, 30), between (random, 0, 30), between (random, -13.0f, 7.0f));
            giveData (p, random);
            parts.add (p);
        }

        // Shuffles from the back, swapping each place with one at or before it. Links are names,
        // not indices, so moving the parts leaves the hierarchy intact while children may now come
        // before their parents.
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
            // Inserting at the front puts link59 at index 0 and its parent link58 at index 1, so
            // the export meets each child before its parent. Subtracting the pivot (1, 1.5) from
            // x, y puts the pivot itself on the chain's path, 6 units from the one before.
            parts.insert (0, makePart ("link" + juce::String (i), i > 0 ? "link" + juce::String (i - 1) : juce::String(),
                                       picture (8, 3), x - 1, y - 1.5f, 1, 1.5f, angle));
        }

        return parts;
    }

    /** Pivots far outside their pictures, and pictures of one pixel. */
    juce::Array<RigPart> outsidePivotsAndTinyPictures()
    {
        // Far pivots magnify errors in the angle. The pivot of "far" is about 277 units from its
        // picture, so an angle off by 0.00001 radians moves the corners by nearly 0.003, three
        // times the allowed error.
        return { makePart ("base", {}, picture (1, 1), 10, 20, -40, 75.5f, 2.5f),
                 makePart ("dot", "base", picture (1, 1), 100, 5, 0.5f, 0.5f, -12.9f),
                 makePart ("far", "dot", picture (5, 9), -30, 200, 250, -120, 6.9f),
                 makePart ("edge", "far", picture (1, 40), 0, 0, 1, 40, -1.0f) };
    }

    /** Names a runtime cannot take as they are, linked by name. */
    juce::Array<RigPart> awkwardNames()
    {
        // "constructor", "__proto__" and "toString" exist on ordinary JavaScript objects, so a
        // runtime that keeps bones in such an object under their names could find something else
        // there. Two empty names and two equal ones need telling apart, and the last name needs
        // escaping in JSON.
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
        // A loop of one, a loop of two, and a loop of three with "tail" hanging on it from
        // outside; "orphan" names a parent that is not there. Wherever the export breaks a loop,
        // the pictures must stay where their own x, y and rot put them.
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
        // Index 5 is the cape and 2 the arm. The hand hangs below the hidden arm, through the
        // ghost, and stays visible, so this also checks that hiding a part does not hide what
        // hangs on it.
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
                // The parent is drawn from earlier parts of the same tree, so there are ten
                // separate roots and no loops. The tree number in the name keeps the links apart
                // once the trees are shuffled together.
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
    // IK: arms set up as the editor sets them up, and the editor's own solve.

    /** A body with an arm and a hand hanging straight down from it, the hand
        prepared for IK by the editor (its IK mode switched on and off again),
        so the chain is at rest. */
    juce::Array<RigPart> armAtRest (int ikDir, bool ikAbs, float bodyRotation, const juce::String& prefix = {})
    {
        Rig rig;
        // With the pivots added, the arm turns about (150, 80) and the hand about (150, 126), and
        // the target point lies at (150, 162). That makes a straight chain of 46 and 36 units with
        // a full reach of 82. The body's rotation does not move these points.
        rig.append (makePart (prefix + "body", {}, picture (30, 60), 130, 40, 15, 10, bodyRotation));
        rig.append (makePart (prefix + "arm", prefix + "body", picture (10, 50), 145, 77, 5, 3, 0));
        auto hand = makePart (prefix + "hand", prefix + "arm", picture (8, 40), 146, 124, 4, 2, 0);
        hand.targetX = 4;
        hand.targetY = 38;     // 36 below the pivot
        hand.IKDir = ikDir;
        hand.ikAbs = ikAbs;
        rig.append (hand);

        // The hand must have been appended third for this index to be right. Beginning and ending
        // IK makes the editor fill in the chain's data, which the export needs to write a
        // constraint; targetOf would otherwise come back empty.
        rig.setCurrentPart (2);
        rig.setIkMode (true);
        rig.beginIK();
        rig.setIkMode (false);
        rig.endIK();
        return rig.getParts();
    }

    struct ChainPose
    {
        juce::Point<double> root, elbow, tip;
    };

    /** Where the editor's solver puts the chain whose tip is the part at
        tipIndex when it reaches for the point: IK mode switched on, the reach
        point moved there, one paint. */
    ChainPose editorPose (const juce::Array<RigPart>& parts, int tipIndex, juce::Point<double> point)
    {
        Rig rig;
        // The solve runs on a Rig of its own, so the caller's parts stay as they were exported and
        // each point is reached from that same pose, as with the moves in the runtimes.
        rig.replaceAll (parts);
        rig.setCurrentPart (tipIndex);
        rig.setIkMode (true);
        rig.beginIK();
        rig.setIkTarget (point.toFloat());
        rig.settleIK();

        const auto& tip = rig[tipIndex];
        // The tip part must have a parent, whose pivot is the root. The tip part's own pivot is
        // the elbow, and its absolute target is the end of the chain.
        const auto& upper = rig[rig.findParentOf (tipIndex)];
        return { pivotOnCanvas (upper).toDouble(), pivotOnCanvas (tip).toDouble(), { tip.targetAbsX, tip.targetAbsY } };
    }

    /** The same arm posed by the editor toward a point and left there. */
    juce::Array<RigPart> armPosedByTheEditor (int ikDir, juce::Point<float> point)
    {
        Rig rig;
        rig.replaceAll (armAtRest (ikDir, false, 0.3f));
        rig.setCurrentPart (2);
        // Unlike in armAtRest, IK is not ended here: the parts are taken while the chain still
        // reaches for the point, so they hold the bent pose.
        rig.setIkMode (true);
        rig.beginIK();
        rig.setIkTarget (point);
        rig.settleIK();
        return rig.getParts();
    }

    /** Arms in every state a chain is saved in: at rest, posed by the editor
        either way, straight but turned as a whole (float rounding leaves it
        bent by a hair to either side), and bent by hand against its IKDir. */
    juce::Array<RigPart> armsInEveryState()
    {
        juce::Array<RigPart> parts;
        parts.addArray (armAtRest (1, false, 0.0f, "rest "));
        parts.addArray (armAtRest (0, true, -0.4f, "rest abs "));

        // These arms come with plain names, and parents are found by name, so both copies need a
        // prefix before they share one array. An empty parent must stay empty, or the body would
        // name a parent that does not exist.
        for (auto dir : { 0, 1 })
        {
            const auto prefix = "posed" + juce::String (dir) + " ";
            auto posed = armPosedByTheEditor (dir, { 180, 140 });

            for (auto& p : posed)
            {
                p.name = prefix + p.name;

                if (p.parent.isNotEmpty())
                    p.parent = prefix + p.parent;
            }

            parts.addArray (posed);
        }

        for (auto turn : { 0.7f, -2.1f, 3.0f })
        {
            Rig rig;
            rig.replaceAll (armAtRest (1, false, 0.0f, "turned" + juce::String (turn) + " "));
            // Part 1 is the arm, so the arm and the hand turn together about the arm's pivot and
            // the body stays put.
            rig.rotateWithDescendants (1, turn, pivotOnCanvas (rig[1]));
            parts.addArray (rig.getParts());
        }

        auto against = armAtRest (0, false, 0.0f, "against ");
        // The rotations are set on the parts directly, not through a Rig, so the chain data from
        // armAtRest is not brought up to date and no longer fits the pose that is drawn.
        against.getReference (2).rot = 0.8f;   // turned clockwise would bend it counter-clockwise
        against.getReference (1).rot = -0.3f;
        parts.addArray (against);
        return parts;
    }

    /** Straight arms of many lengths turned whole to many angles: the
        target point lies at the chain's full reach, give or take rounding. */
    juce::Array<RigPart> straightArmsTurned()
    {
        juce::Random random (41);
        juce::Array<RigPart> parts;

        for (int i = 0; i < 120; ++i)
        {
            const auto prefix = "s" + juce::String (i) + " ";
            Rig rig;
            rig.append (makePart (prefix + "arm", {}, picture (4, 30), 140, 80, 2, 1, 0));
            // The arm's pivot is at (142, 81), the hand's is upper below it, and the target point
            // another lower below that. With 40 and 25 the elbow is at (142, 121), the tip at
            // (142, 146) and the reach is 65.
            const auto upper = between (random, 0.5f, 120.0f), lower = between (random, 0.5f, 120.0f);
            auto hand = makePart (prefix + "hand", prefix + "arm", picture (4, 30), 140, 81 + upper, 2, 0, 0);
            hand.targetX = 2;
            hand.targetY = lower;
            hand.IKDir = random.nextInt (2);
            rig.append (hand);
            rig.setCurrentPart (1);
            rig.setIkMode (true);
            rig.beginIK();
            rig.setIkMode (false);
            rig.endIK();
            // The arm has no parent, so turning it with its descendants turns the whole chain and
            // keeps it straight up to rounding. Pairs as unequal as 0.5 and 120 are possible, and
            // there rounding weighs differently on the two bones.
            rig.rotateWithDescendants (0, between (random, -7.0f, 7.0f), pivotOnCanvas (rig[0]));
            parts.addArray (rig.getParts());
        }

        return parts;
    }

    // A cross product whose sign tells on which side of the line from root to point the elbow
    // lies. With the root at (0, 0) and the point at (0, 10), an elbow at (3, 5) gives -30 and one
    // at (-3, 5) gives 30. Two poses bend the same way when the product of their values is
    // positive; a straight chain gives 0 and counts as neither.
    double side (juce::Point<double> root, juce::Point<double> elbow, juce::Point<double> point)
    {
        return (point.x - root.x) * (elbow.y - root.y) - (point.y - root.y) * (elbow.x - root.x);
    }

    /** The chain where the runtime put it after one of the moves. */
    std::optional<ChainPose> runtimePose (const rapidjson::Value& move, const juce::String& upper, const juce::String& tip)
    {
        const rapidjson::Value* upperBone = nullptr;
        const rapidjson::Value* tipBone = nullptr;

        if (! move.HasMember ("bones"))
            return std::nullopt;

        for (const auto& bone : move["bones"].GetArray())
        {
            if (str (bone["name"]) == upper.toStdString())  upperBone = &bone;
            if (str (bone["name"]) == tip.toStdString())    tipBone = &bone;
        }

        if (upperBone == nullptr || tipBone == nullptr)
            return std::nullopt;

        const auto& u = (*upperBone)["global"];
        const auto& t = (*tipBone)["global"];
        // The end of the tip bone is its origin moved by its length along its own x axis, whose
        // direction is (a, b). With a length of 36, a = 0 and b = 1 the tip is 36 below the elbow.
        // The length is the runtime's, so a changed length in the skeleton shows up here.
        const auto length = (*tipBone)["length"].GetDouble();
        return ChainPose { { u["tx"].GetDouble(), u["ty"].GetDouble() },
                           { t["tx"].GetDouble(), t["ty"].GetDouble() },
                           { t["tx"].GetDouble() + t["a"].GetDouble() * length, t["ty"].GetDouble() + t["b"].GetDouble() * length } };
    }

    /** The target bone the export gave the chain whose tip is the bone. */
    juce::String targetOf (const juce::File& skeleton, const juce::String& tipBone)
    {
        rapidjson::Document document;
        const auto text = skeleton.loadFileAsString();
        document.Parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto& armature = document["armature"][0];

        // The ik list may be left out when no chain was exported. An empty result then means "no
        // constraint", which the caller has to test before using it as a bone name.
        if (armature.HasMember ("ik"))
            for (const auto& ik : armature["ik"].GetArray())
                if (str (ik["bone"]) == tipBone.toStdString())
                    return str (ik["target"]);

        return {};
    }

    //==========================================================================
    class DragonBonesRuntime : public ::testing::Test
    {
    protected:
        // GoogleTest makes a new fixture object for each test, so exports with the same name in
        // different tests do not meet.
        kmtest::ScratchFolder scratch;

        void SetUp() override
        {
            // A failure or a skip raised in SetUp keeps the test body from running, so the bodies
            // may take both runtimes and node for granted. FAIL also returns, so in CI the skip
            // below is not reached.
            if (runtimeIsInstalled() && nodeRuns())
                return;

            // On a developer's machine without node or the registry the check
            // is skipped; in CI it must run.
            if (juce::SystemStats::getEnvironmentVariable ("CI", {}).isNotEmpty())
                FAIL() << "the DragonBones runtime is not installed in " << runtimeFolder.getFullPathName()
                       << " (the dragonbones_runtime_install test installs it with npm ci)";

            GTEST_SKIP() << "no DragonBones runtime in " << runtimeFolder.getFullPathName();
        }

        // Writes the skeleton and, beside it, the atlas that loadInRuntime looks for. Calling it
        // again with the same name puts back a skeleton that rewrite has changed. It uses EXPECT
        // because the ASSERT macros return without a value and do not compile in a function that
        // returns one.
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
            // Catches the -1 of a comparison that ended early; it would pass the upper limit
            // below.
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
            // Full precision keeps the numbers the caller does not touch as they were; otherwise
            // the rewriting itself could move bones. The ASSERTs here leave only this function,
            // not the test that called it.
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
        { "IK chains at rest, posed, turned and bent against their direction", armsInEveryState() },
        { "straight IK chains turned to 120 angles", straightArmsTurned() },
    };

    int number = 0;

    for (const auto& rig : rigs)
    {
        // Each rig is exported once and that one export is loaded by both engines, so a difference
        // between the engines cannot come from the files.
        const auto skeleton = exportRig (rig.parts, "Rig" + juce::String (++number));

        for (const auto* engine : engines)
            expectLikeTheCanvas (juce::String (rig.kind) + " in " + engine, rig.parts, loadInRuntime (skeleton, engine));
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
    // The command's own output goes into the message, and the test stops here because there would
    // be no files worth loading.
    ASSERT_EQ (cli.getExitCode(), 0u) << output;

    for (const auto* engine : engines)
    {
        const auto loaded = loadInRuntime (scratch.file ("Hero_ske.json"), engine);
        // The expected parts are read from the same project inside the test, so this compares the
        // command's export with the canvas, not with another export.
        expectLikeTheCanvas ("the example character from the command line in " + juce::String (engine), heroRig(), loaded);
        EXPECT_EQ (str (loaded.json["engine"]), engine);
        EXPECT_EQ (str (loaded.json["version"]), "5.5");
        EXPECT_EQ (str (loaded.json["armature"]), "Hero");
        EXPECT_EQ (str (loaded.json["atlas"]["imagePath"]), "Hero_tex.png");
    }
}

TEST_F (DragonBonesRuntime, MovingAnIkTargetPosesTheChainAsTheEditorDoes)
{
    // atRest: the editor's solve is the chain's own geometry there, so the
    // runtime must put the elbow where the editor does, not only on its side.
    const struct
    {
        const char* kind;
        juce::Array<RigPart> parts;
        bool atRest;
    } rigs[] =
    {
        { "an arm bending counter-clockwise", armAtRest (1, false, 0.0f), true },
        { "an arm bending clockwise", armAtRest (0, false, 0.0f), true },
        { "an arm on a turned body, its target on the body", armAtRest (1, false, 2.2f), true },
        { "an arm on a turned body, its target in canvas units", armAtRest (0, true, -1.3f), true },
        { "the example character's hand", heroRig(), true },
        { "an arm left posed by the editor", armPosedByTheEditor (0, { 120, 150 }), false },
    };

    // For the arms built here the root is at (150, 80), so points between 10 (46 - 36) and 82 (46
    // + 36) units away can be reached. (150, 160) is 80 away, almost stretched, and (151, 100)
    // about 20, sharply folded.
    const juce::Point<double> reachable[] = { { 150, 160 }, { 185, 130 }, { 110, 110 }, { 151, 100 }, { 170, 70 } };

    for (const auto& rig : rigs)
    {
        const auto skeleton = exportRig (rig.parts, "Arm");
        // The chain's tip must be the last part of each rig listed above. Part names also serve as
        // bone names below, so these rigs need names that the export keeps unchanged.
        const auto tipIndex = rig.parts.size() - 1;
        const auto& tipPart = rig.parts.getReference (tipIndex);
        const auto target = targetOf (skeleton, tipPart.name);
        ASSERT_TRUE (target.isNotEmpty()) << rig.kind << ": no IK constraint";

        // The root, and a point 3 reaches away from it along the ray the
        // chain stretches along.
        const auto root = editorPose (rig.parts, tipIndex, {}).root;
        // (0.6, 0.8) has length 1, so the factor in front is the distance. For the arm with a
        // reach of 82 that is 246 units, which puts the point at (297.6, 276.8).
        const juce::Point<double> far { root.x + 3 * (tipPart.L1 + tipPart.L2) * 0.6, root.y + 3 * (tipPart.L1 + tipPart.L2) * 0.8 };

        std::vector<Move> moves;

        for (auto point : reachable)
            moves.push_back ({ target, point });

        moves.push_back ({ target, far });

        for (const auto* engine : engines)
        {
            const auto who = juce::String (rig.kind) + " in " + engine;
            // One node run makes all six moves, each from the loaded pose, so a fault in one does
            // not carry over into the next.
            const auto loaded = loadInRuntime (skeleton, engine, moves);
            ASSERT_EQ (loaded.exitCode, 0) << who << ": " << loaded.output;
            // The loop below indexes the result by the moves that were sent, so a shorter list has
            // to end the test here.
            ASSERT_EQ (loaded.json["moves"].Size(), moves.size()) << who;
            EXPECT_EQ (loaded.json["warnings"].Size(), 0u) << who;

            for (size_t m = 0; m < moves.size(); ++m)
            {
                const auto point = moves[m].point;
                const auto where = who + " reaching for " + point.toString();
                const auto got = runtimePose (loaded.json["moves"][(rapidjson::SizeType) m], tipPart.parent, tipPart.name);
                ASSERT_TRUE (got.has_value()) << where;
                const auto want = editorPose (rig.parts, tipIndex, point);

                EXPECT_LT (got->root.getDistanceFrom (want.root), allowedError) << where << ": the root moved";

                // Exact comparison is fine, because the last move holds a copy of this very point.
                if (point != far)
                {
                    EXPECT_LT (got->tip.getDistanceFrom (point), allowedError) << where;
                    // Two bends reach the same point, one the mirror image of the other, so a
                    // correct tip does not prove the pose. A positive product means that both
                    // elbows lie on the same side.
                    EXPECT_GT (side (want.root, want.elbow, point) * side (got->root, got->elbow, point), 0.0)
                        << where << ": bent to the other side than the editor bends it";

                    if (rig.atRest)
                    {
                        EXPECT_LT (got->elbow.getDistanceFrom (want.elbow), allowedError) << where << ": elbow " << got->elbow.toString()
                                                                                           << ", the editor's " << want.elbow.toString();
                    }

                    continue;
                }

                // Out of reach: stretched straight toward the point, the tip at
                // the full length, where the editor stops 0.1 short on the same ray.
                const auto direction = (point - got->root) / point.getDistanceFrom (got->root);
                // The direction has length 1, so the cross product is the distance of p from the
                // line through the root and the point. It says nothing about how far along p lies,
                // hence the separate check of the tip's distance from the root.
                const auto offRay = [&] (juce::Point<double> p) { return std::abs ((p - got->root).x * direction.y - (p - got->root).y * direction.x); };
                const auto length = rig.parts.getReference (tipIndex).L1 + rig.parts.getReference (tipIndex).L2;

                EXPECT_LT (offRay (got->elbow), allowedError) << where;
                EXPECT_LT (offRay (got->tip), allowedError) << where;
                EXPECT_NEAR (got->tip.getDistanceFrom (got->root), length, allowedError) << where;

                if (rig.atRest)
                {
                    // Confirms the editor's side of the comparison: with a reach of 82 its tip
                    // stands 81.9 from the root, so the 0.1 between the two poses is expected and
                    // not an error of the export.
                    EXPECT_LT (offRay (want.tip), allowedError) << where << ": the editor's tip";
                    EXPECT_NEAR (want.tip.getDistanceFrom (want.root), length - 0.1, allowedError) << where << ": the editor's tip";
                }
            }
        }
    }
}

TEST_F (DragonBonesRuntime, TheCheckSeesAFaultAndTheRuntimeItsRules)
{
    const auto parts = posedHero();
    const auto skeleton = exportRig (parts, "Faulty");

    for (const auto* engine : engines)
    {
        // A bone a hundredth of a unit off is seen.
        exportRig (parts, "Faulty");
        // A rotation keeps lengths, so a shift of 0.01 in the parent's frame moves the pictures on
        // this bone by 0.01 on the canvas too. Half of that is asked for, which leaves room for
        // rounding.
        rewrite (skeleton, [] (rapidjson::Document& d) { d["armature"][0]["bone"][3]["transform"]["x"].SetDouble (
                                                             d["armature"][0]["bone"][3]["transform"]["x"].GetDouble() + 0.01); });
        const auto shifted = compareWithCanvas (parts, loadInRuntime (skeleton, engine));
        EXPECT_GT (shifted.maxError, 0.005) << engine;

        // Drawing order is the slot order.
        exportRig (parts, "Faulty");
        // Exported again first, so that the shifted bone is gone and the order is the only fault.
        // In the hero, slot 1 is the legs and slot 2 the torso; after the swap the torso is drawn
        // where the legs are expected.
        rewrite (skeleton, [] (rapidjson::Document& d) { d["armature"][0]["slot"][1].Swap (d["armature"][0]["slot"][2]); });
        EXPECT_TRUE (compareWithCanvas (parts, loadInRuntime (skeleton, engine)).problems.joinIntoString ("\n").contains ("drawn 1: torso, not legs")) << engine;

        // Versions up to 5.5 load; 6.0 is refused.
        for (const auto* version : { "4.0", "4.5", "5.0", "5.5", "6.0" })
        {
            exportRig (parts, "Faulty");
            // StringRef stores the pointer and does not copy the text. That works because the
            // versions are string literals, which outlive the document.
            rewrite (skeleton, [version] (rapidjson::Document& d) { d["version"].SetString (rapidjson::StringRef (version)); });
            const auto loaded = loadInRuntime (skeleton, engine);
            // An exit code of exactly 2 is the script's refusal, so a crash or a timeout, which
            // give other codes, does not pass for one.
            EXPECT_EQ (loaded.exitCode, juce::String (version) == "6.0" ? 2 : 0) << engine << " " << version << ": " << loaded.output;
        }
    }
}

TEST_F (DragonBonesRuntime, TheIkCheckSeesAChainBentTheWrongWayOrAimedOff)
{
    // The same arm, its constraint spoilt in the file two ways: the other
    // bend, and a tip bone a unit longer than the part's target point.
    const auto parts = armAtRest (1, false, 0.0f);
    const auto skeleton = exportRig (parts, "Arm");
    const auto target = targetOf (skeleton, "hand");
    const juce::Point<double> point { 185, 130 };
    // Index 2 is the hand. The editor's pose comes from the parts, not from the files, so it stays
    // the right answer while the skeleton is being spoilt.
    const auto want = editorPose (parts, 2, point);

    for (const auto* engine : engines)
    {
        exportRig (parts, "Arm");
        rewrite (skeleton, [] (rapidjson::Document& d) { d["armature"][0]["ik"][0]["bendPositive"].SetBool (false); });
        // The result lives only until the end of this statement. That is long enough, because
        // ChainPose holds plain numbers and nothing that points into the JSON.
        const auto flipped = runtimePose (loadInRuntime (skeleton, engine, { { target, point } }).json["moves"][0], "arm", "hand");
        ASSERT_TRUE (flipped.has_value()) << engine;
        // The wrong bend still reaches the point, so the distance of the tip finds nothing. Only
        // the side of the elbow, tested next, gives the fault away.
        EXPECT_LT (flipped->tip.getDistanceFrom (point), allowedError) << engine;
        EXPECT_LT (side (want.root, want.elbow, point) * side (flipped->root, flipped->elbow, point), 0.0) << engine;

        exportRig (parts, "Arm");
        // The export above has restored the bend, so the length is the only fault now. The hand's
        // bone goes from 36 to 37 units.
        rewrite (skeleton, [] (rapidjson::Document& d)
        {
            for (auto& bone : d["armature"][0]["bone"].GetArray())
                if (str (bone["name"]) == "hand")
                    bone["length"].SetDouble (bone["length"].GetDouble() + 1);
        });
        const auto longer = runtimePose (loadInRuntime (skeleton, engine, { { target, point } }).json["moves"][0], "arm", "hand");
        ASSERT_TRUE (longer.has_value()) << engine;
        // The elbow is checked because the runtime still brings the end of the longer bone onto
        // the point. That point is about 61 from the root, and with 37 in place of 36 the elbow
        // moves by about 1 unit, ten times the limit asked for here.
        EXPECT_GT (longer->elbow.getDistanceFrom (want.elbow), 0.1) << engine;
    }
}

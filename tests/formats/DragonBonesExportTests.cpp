/*
 * Exercises the DragonBones exporter and the texture packer beneath it by building small rigs in
 * memory, exporting them, and reading the results back with independent parsers. Most tests go
 * through one helper that builds the file set, parses both JSON texts and hands back a struct
 * whose accessors point into them; pixel checks decode the sheet separately. The bone checks rest
 * on one invariant, that a parent is listed before its children, which lets a single forward pass
 * rebuild global positions. Tests that write to disk do so inside a scratch folder and compare or
 * count what is left there.
 */
#include "formats/exchange/DragonBonesExport.h"
#include "pictures/PictureDecoder.h"
#include "formats/project/ProjectFile.h"
#include "pictures/TextureSheet.h"
#include "support/TestHome.h"

#include "support/PictureFixtures.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <spng.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace
{
    // Parses with full precision, because later checks compare doubles exactly. The length is
    // passed in bytes, not characters, since the text goes in as UTF-8. A parse error is recorded
    // without stopping the test, so the document comes back either way and the first member
    // lookups on it may then fail too.
    rapidjson::Document parseJson (const juce::String& text)
    {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag> (text.toRawUTF8(), text.getNumBytesAsUTF8());
        EXPECT_FALSE (document.HasParseError()) << "offset " << document.GetErrorOffset();
        return document;
    }

    // Turns a JSON string into a std::string by its stored length, so an embedded zero character
    // would not cut it short. Any other JSON type yields a marker text, which makes a comparison
    // fail readably instead of tripping RapidJSON's own assertion in GetString.
    std::string str (const rapidjson::Value& value)
    {
        return value.IsString() ? std::string (value.GetString(), value.GetStringLength()) : std::string ("<not a string>");
    }

    // Sets only the name, parent and picture; everything else keeps RigPart's defaults. With no
    // image given the part carries an invalid juce::Image, which is how the tests describe a part
    // without a picture.
    RigPart part (const juce::String& name, const juce::String& parent = {}, juce::Image image = {})
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        p.image = image;
        return p;
    }

    juce::Image solid (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Loads the example project from the source tree, so the tests using it depend on that file's
    // contents. Reading the project and attaching the pictures are two steps, the second resolving
    // against the project's folder; without it the sizes and pixels checked later would be
    // missing.
    juce::Array<RigPart> heroRig()
    {
        const auto project = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero/Hero.kmx");
        auto loaded = ProjectFile::readProjectFile (project);
        EXPECT_TRUE (loaded.parsed);
        ProjectFile::attachPictures (loaded.parts, project.getParentDirectory());
        return loaded.parts;
    }

    // One export with its two JSON texts already parsed. The accessors return references into the
    // skeleton document, so they are valid only as long as this object lives. They index without
    // checking, and RapidJSON asserts on a missing member, so optional members such as "ik" need a
    // HasMember test first.
    struct Exported
    {
        DragonBonesExport::Files files;
        rapidjson::Document skeleton, atlas;

        const rapidjson::Value& armature() const   { return skeleton["armature"][0]; }
        const rapidjson::Value& bones() const      { return armature()["bone"]; }
        const rapidjson::Value& slots() const      { return armature()["slot"]; }
        const rapidjson::Value& skinSlots() const  { return armature()["skin"][0]["slot"]; }
        const rapidjson::Value& actions() const    { return armature()["actions"]; }

        /** Each bone's parent name, by bone name. */
        std::map<std::string, std::string> parents() const
        {
            std::map<std::string, std::string> result;

            // A bone without a parent maps to an empty string, which keeps it apart from one that
            // hangs from "root". Two bones of the same name would collapse into one entry, so
            // comparing this map's size with the expected bone count also reveals duplicates.
            for (const auto& bone : bones().GetArray())
                result[str (bone["name"])] = bone.HasMember ("parent") ? str (bone["parent"]) : std::string();

            return result;
        }
    };

    // Builds and parses in one go, and expects the build to succeed. Tests of refused rigs must
    // call DragonBonesExport::build themselves, as the 16384 test does.
    Exported exportRig (const juce::Array<RigPart>& parts, const juce::String& name = "Rig")
    {
        Exported e;
        const auto built = DragonBonesExport::build (parts, name, e.files);
        EXPECT_TRUE (built.wasOk()) << built.getErrorMessage();
        e.skeleton = parseJson (e.files.skeletonJson);
        e.atlas = parseJson (e.files.atlasJson);
        return e;
    }

    /** Every bone's parent is listed before it, the made-up root first. */
    void expectParentsFirst (const Exported& e)
    {
        std::set<std::string> listed;
        const auto& bones = e.bones();
        // An ASSERT leaves only this helper, not the test that called it. It guards the access to
        // bones[0] below.
        ASSERT_GE (bones.Size(), 1u);
        EXPECT_EQ (str (bones[0]["name"]), DragonBonesExport::rootBoneName);
        EXPECT_FALSE (bones[0].HasMember ("parent"));

        for (const auto& bone : bones.GetArray())
        {
            const auto name = str (bone["name"]);

            if (bone.HasMember ("parent"))
            {
                // The lookup comes before the bone's own name is inserted, so a bone that names
                // itself as parent fails here just like one listed too early.
                EXPECT_EQ (listed.count (str (bone["parent"])), 1u) << name << " is listed before its parent";
            }

            // insert reports false in its second member when the name was already in the set, so
            // the one call both records the bone and catches a duplicate.
            EXPECT_TRUE (listed.insert (name).second) << name << " twice";
            EXPECT_FALSE (name.empty());
        }
    }

    // Tightly packed rows of four bytes per pixel, in the order red, green, blue, alpha. In an
    // image 4 wide, pixel (2, 1) starts at byte 4 * (1 * 4 + 2) = 24. There is no bounds check, so
    // callers must know the size first.
    struct StraightImage
    {
        int width = 0, height = 0;
        std::vector<juce::uint8> rgba;
        const juce::uint8* at (int x, int y) const { return rgba.data() + 4 * ((size_t) y * (size_t) width + (size_t) x); }
    };

    /** The sheet's own, straight RGBA samples, as an engine loads them. */
    StraightImage decodeStraight (const juce::MemoryBlock& png)
    {
        // Decodes with libspng directly, because a juce::Image would hold the pixels premultiplied
        // and hide the very difference these tests look for.
        StraightImage image;
        auto* ctx = spng_ctx_new (0);
        // The context reads from this buffer while decoding and does not own it, so the memory
        // block has to stay alive until the context is freed.
        spng_set_png_buffer (ctx, png.getData(), png.getSize());
        spng_ihdr header {};
        size_t size = 0;

        // If the header or the size cannot be read, the image stays 0 by 0 with no samples.
        // Comparing its size with the atlas is therefore also the check that decoding worked.
        if (spng_get_ihdr (ctx, &header) == 0 && spng_decoded_image_size (ctx, SPNG_FMT_RGBA8, &size) == 0)
        {
            image.width = (int) header.width;
            image.height = (int) header.height;
            image.rgba.resize (size);

            // A failed decode may have filled part of the buffer, so the whole image is reset
            // rather than returned half done.
            if (spng_decode_image (ctx, image.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0)
                image = {};
        }

        spng_ctx_free (ctx);
        return image;
    }
}

//==============================================================================
TEST (DragonBonesExport, TheHerosSkeletonAtlasAndSheet)
{
    const auto rig = heroRig();
    // Fatal, because the loops below index the slots, skin slots and textures by rig position and
    // the expected counts follow from six parts.
    ASSERT_EQ (rig.size(), 6);
    const auto e = exportRig (rig, "Hero");

    EXPECT_EQ (str (e.skeleton["version"]), "5.5");
    EXPECT_EQ (str (e.skeleton["name"]), "Hero");
    EXPECT_EQ (str (e.armature()["name"]), "Hero");
    expectParentsFirst (e);

    // The hero's own hierarchy comes through: legs, head and arm on the torso.
    const auto parents = e.parents();
    EXPECT_EQ (parents.at ("background"), "root");
    EXPECT_EQ (parents.at ("torso"), "root");
    EXPECT_EQ (parents.at ("legs"), "torso");
    EXPECT_EQ (parents.at ("hand"), "arm");
    // Six parts, the made-up root and the hand's IK target make eight.
    EXPECT_EQ (e.bones().Size(), 8u);

    // The hand's IK set-up: its target hangs from the arm's parent, at the
    // hand's target point, a hair beyond the straight chain's full reach.
    ASSERT_TRUE (e.armature().HasMember ("ik"));
    ASSERT_EQ (e.armature()["ik"].Size(), 1u);
    const auto& ik = e.armature()["ik"][0];
    EXPECT_EQ (str (ik["bone"]), "hand");
    EXPECT_EQ (str (ik["target"]), "hand_ik");
    EXPECT_TRUE (ik["bendPositive"].GetBool());
    EXPECT_EQ (ik["chain"].GetInt(), 1);
    EXPECT_EQ (parents.at ("hand_ik"), "torso");

    // Slots in rig order, each on its own bone, each with one display whose
    // centre sits at (w/2 - pivotX, h/2 - pivotY) and whose pivot stays the
    // default.
    ASSERT_EQ (e.slots().Size(), 6u);
    ASSERT_EQ (e.skinSlots().Size(), 6u);
    EXPECT_EQ (str (e.armature()["skin"][0]["name"]), "default");

    for (int i = 0; i < rig.size(); ++i)
    {
        const auto& p = rig.getReference (i);
        const auto name = p.name.toStdString();
        EXPECT_EQ (str (e.slots()[(rapidjson::SizeType) i]["name"]), name);
        EXPECT_EQ (str (e.slots()[(rapidjson::SizeType) i]["parent"]), name);
        EXPECT_FALSE (e.slots()[(rapidjson::SizeType) i].HasMember ("displayIndex"));

        const auto& skinSlot = e.skinSlots()[(rapidjson::SizeType) i];
        EXPECT_EQ (str (skinSlot["name"]), name);
        ASSERT_EQ (skinSlot["display"].Size(), 1u);
        const auto& display = skinSlot["display"][0];
        EXPECT_EQ (str (display["name"]), name);
        EXPECT_FALSE (display.HasMember ("pivot"));

        // The hand's bone points down at its target point: its picture is
        // turned back a quarter.
        const auto tip = name == "hand";
        // Offset from the pivot to the picture's centre, in the part's own axes. For the hand
        // these axes are turned back by 90 degrees, which takes (x, y) to (y, -x): a centre 18
        // below the pivot, (0, 18), becomes (18, 0), which lies along the bone.
        const auto centreX = p.image.getWidth() / 2.0 - p.pivotX, centreY = p.image.getHeight() / 2.0 - p.pivotY;
        EXPECT_DOUBLE_EQ (display["transform"]["x"].GetDouble(), tip ? centreY : centreX) << name;
        EXPECT_DOUBLE_EQ (display["transform"]["y"].GetDouble(), tip ? -centreX : centreY) << name;
        // The rotation is written only where there is one, so for the other parts skX has to be
        // absent, not zero.
        EXPECT_EQ (display["transform"].HasMember ("skX"), tip) << name;
    }

    // The atlas names the sheet and holds every picture at its own size,
    // apart from each other by the padding.
    EXPECT_EQ (str (e.atlas["name"]), "Hero");
    EXPECT_EQ (str (e.atlas["imagePath"]), "Hero_tex.png");
    const auto& textures = e.atlas["SubTexture"];
    ASSERT_EQ (textures.Size(), 6u);

    const auto sheet = decodeStraight (e.files.sheetPng);
    // The size written in the atlas must match the real PNG. This also stops the test when
    // decoding failed, before any pixel is addressed.
    ASSERT_EQ (sheet.width, e.atlas["width"].GetInt());
    ASSERT_EQ (sheet.height, e.atlas["height"].GetInt());
    std::vector<juce::Rectangle<int>> regions;

    for (int i = 0; i < rig.size(); ++i)
    {
        const auto& texture = textures[(rapidjson::SizeType) i];
        const auto& picture = rig.getReference (i).image;
        EXPECT_EQ (str (texture["name"]), rig.getReference (i).name.toStdString());
        const juce::Rectangle<int> region (texture["x"].GetInt(), texture["y"].GetInt(), texture["width"].GetInt(), texture["height"].GetInt());
        EXPECT_EQ (region.getWidth(), picture.getWidth());
        EXPECT_EQ (region.getHeight(), picture.getHeight());
        EXPECT_TRUE (juce::Rectangle<int> (sheet.width, sheet.height).contains (region));

        // Growing one region by padding - 1 on every side makes it overlap any neighbour that is
        // closer than that many pixels. Each region is compared with those stored before it, which
        // covers every pair once.
        for (const auto& other : regions)
            EXPECT_FALSE (region.expanded (TextureSheet::padding - 1).intersects (other)) << "regions touch";

        regions.push_back (region);

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto want = picture.getPixelAt (x, y);   // the hero's pictures are opaque or clear
                const auto* got = sheet.at (region.getX() + x, region.getY() + y);
                ASSERT_EQ (got[3], want.getAlpha());

                // Colour is compared only where the picture is opaque. A clear premultiplied pixel
                // has lost its colour, so alpha is all that can be checked there.
                if (want.getAlpha() == 255)
                {
                    ASSERT_EQ (got[0], want.getRed());
                    ASSERT_EQ (got[1], want.getGreen());
                    ASSERT_EQ (got[2], want.getBlue());
                }
            }
    }

    // Between the pictures the sheet is clear.
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            if (std::none_of (regions.begin(), regions.end(), [&] (auto r) { return r.contains (x, y); }))
            {
                ASSERT_EQ (sheet.at (x, y)[3], 0) << x << ", " << y;
            }
}

// Follows one row of four pixels from a PNG through the decoder and the exporter and back to
// straight samples, at alphas 255, 200, 128 and 60.
TEST (DragonBonesExport, TheSheetHoldsStraightColoursNotPremultipliedOnes)
{
    // A picture as the editor holds it: decoded from a PNG with translucent
    // pixels into JUCE's premultiplied ARGB.
    kmtest::PictureFixtures::Png png;
    png.width = 4;
    png.height = 1;
    png.samples = { 200, 100, 50, 255,   200, 100, 50, 200,   200, 100, 50, 128,   255, 255, 255, 60 };
    const auto file = kmtest::PictureFixtures::makePng (png);
    const auto picture = PictureDecoder::decode (file.getData(), file.getSize());
    ASSERT_TRUE (picture.isValid());

    const auto e = exportRig ({ part ("glass", {}, picture) });
    const auto sheet = decodeStraight (e.files.sheetPng);
    const auto& texture = e.atlas["SubTexture"][0];

    for (int x = 0; x < 4; ++x)
    {
        const auto* got = sheet.at (texture["x"].GetInt() + x, texture["y"].GetInt());
        // The source is a single row, so pixel x starts at sample 4 * x, and in the sheet only the
        // texture's top row is read.
        const auto* want = &png.samples[(size_t) x * 4];
        const auto alpha = want[3];
        EXPECT_EQ (got[3], alpha);

        // Premultiplying in the decoder rounds; undoing it can be off by what
        // one step of the premultiplied value is worth at that alpha.
        const auto tolerance = (int) std::ceil (255.0 / alpha);

        // The tolerance grows as alpha falls: 1 at alpha 255, 2 at 200 and at 128, and 5 at 60,
        // where 255 / 60 = 4.25 is rounded up.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (got[c], want[c], tolerance) << "pixel " << x << " channel " << c << " at alpha " << (int) alpha;

        if (alpha < 255)
        {
            // Red tells the two forms apart. At alpha 128 a red of 200 would be stored
            // premultiplied as 200 * 128 / 255 = 100, so anything up to 102 fails, while the
            // straight value lies near 200.
            EXPECT_GT (got[0], (want[0] * alpha) / 255 + 2) << "pixel " << x << " must not stay premultiplied";
        }
    }
}

//==============================================================================
TEST (DragonBonesExport, NamesAreMadeUniqueAndNonEmptyAndTheOriginalsCarried)
{
    const auto picture = solid (2, 2, juce::Colours::red);
    // The list mixes empty names, duplicates, the root bone's own name, names that JavaScript
    // objects inherit, and names that already look like the exporter's numbered ones. The last two
    // kinds matter because they come after the parts they could clash with.
    const juce::String names[] = { "", "", "arm", "arm", "root", "constructor", "__proto__", "toString", "arm_2", "hasOwnProperty", "part_2" };
    juce::Array<RigPart> rig;

    for (const auto& name : names)
        rig.add (part (name, {}, picture));

    const auto unique = DragonBonesExport::uniqueNames (rig);
    // Names present anywhere in the rig are kept free before numbers are handed out. "arm_2"
    // belongs to a later part, so the second "arm" becomes "arm_3"; likewise "part_2" is taken, so
    // the two empty names get "part_3" and "part_4". The first holder of an ordinary name keeps it
    // unchanged.
    const juce::StringArray expected { "part_3", "part_4", "arm", "arm_3", "root_2", "constructor_2", "__proto___2", "toString_2", "arm_2",
                                       "hasOwnProperty_2", "part_2" };
    EXPECT_EQ (unique, expected);

    const auto e = exportRig (rig);
    expectParentsFirst (e);
    std::set<std::string> slots, displays, textures;

    for (int i = 0; i < rig.size(); ++i)
    {
        // One index serves all the arrays only because every part here has a picture; a part
        // without one gets no slot and no texture, and the positions would drift apart.
        const auto index = (rapidjson::SizeType) i;
        slots.insert (str (e.slots()[index]["name"]));
        displays.insert (str (e.skinSlots()[index]["display"][0]["name"]));
        textures.insert (str (e.atlas["SubTexture"][index]["name"]));
        EXPECT_EQ (str (e.actions()[index]["bone"]), unique[i].toStdString());
        EXPECT_EQ (str (e.actions()[index]["strings"][0]), names[i].toStdString()) << "the original name goes with the data";
    }

    // The names were collected into sets, so a set as large as the rig proves that none of them
    // was repeated.
    EXPECT_EQ (slots.size(), (size_t) rig.size());
    EXPECT_EQ (displays.size(), (size_t) rig.size());
    EXPECT_EQ (textures.size(), (size_t) rig.size());
    EXPECT_EQ (slots.count (""), 0u);
}

TEST (DragonBonesExport, LoopsSelfParentsAndUnknownParentsHangFromTheRoot)
{
    // linksCut counts the parent links that the export has to replace with the root. A loop needs
    // exactly one cut, however long it is, and a tail that leads into a loop needs none of its
    // own.
    const struct
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> parts;   // name, parent
        int linksCut;
    } cases[] =
    {
        { "a self-parent", { { "a", "a" } }, 1 },
        { "two in a loop", { { "a", "b" }, { "b", "a" } }, 1 },
        { "three in a loop with a tail", { { "d", "c" }, { "a", "b" }, { "b", "c" }, { "c", "a" } }, 1 },
        { "two loops", { { "a", "b" }, { "b", "a" }, { "x", "y" }, { "y", "z" }, { "z", "x" } }, 2 },
        { "an unknown parent", { { "a", "nobody" }, { "b", "a" } }, 1 },
        { "a child before its parent", { { "hand", "arm" }, { "arm", "body" }, { "body", "" } }, 0 },
    };

    for (const auto& c : cases)
    {
        juce::Array<RigPart> rig;

        for (const auto& [name, parent] : c.parts)
            rig.add (part (name, parent));

        const auto e = exportRig (rig);
        expectParentsFirst (e);
        const auto parents = e.parents();
        // One entry for each part plus the root. Because the map merges equal names, this also
        // shows that no bone was dropped or doubled.
        ASSERT_EQ (parents.size(), rig.size() + 1u) << c.what;

        int cut = 0;

        for (const auto& [name, parent] : c.parts)
        {
            const auto exported = parents.at (name);

            // Which link of a loop is cut is left open; the test asks only that a changed parent
            // is the root and that the number of changes is right.
            if (exported != parent)
            {
                EXPECT_EQ (exported, "root") << c.what << ": " << name << " may only lose its link to the root";
                ++cut;
            }
        }

        // An empty parent string is a root in Kinemorphica too: no cut.
        for (const auto& [name, parent] : c.parts)
            if (juce::String (parent).isEmpty())
                --cut;

        // A part with an empty parent was counted above, since "root" differs from "", and was
        // then taken off again. For hand, arm, body the count goes to 1 at the body and back to 0.
        EXPECT_EQ (cut, c.linksCut) << c.what;
    }
}

TEST (DragonBonesExport, HiddenPartsShowNothingAndPartsWithoutPictureGetOnlyABone)
{
    auto hidden = part ("hidden", {}, solid (3, 3, juce::Colours::blue));
    hidden.visible = false;
    // "ghost" has no picture but is the parent of "top", so its bone must survive for the
    // hierarchy to hold.
    const juce::Array<RigPart> rig { part ("bottom", {}, solid (2, 2, juce::Colours::red)), part ("ghost"), hidden,
                                     part ("top", "ghost", solid (1, 1, juce::Colours::green)) };

    const auto e = exportRig (rig);
    expectParentsFirst (e);
    EXPECT_EQ (e.bones().Size(), 5u);
    EXPECT_EQ (e.parents().at ("top"), "ghost");

    // Slots follow rig order but skip the part without a picture: "top" is rig index 3 and slot
    // index 2. The hidden part keeps its slot and its texture, and only its displayIndex of -1
    // keeps it from being shown.
    ASSERT_EQ (e.slots().Size(), 3u);
    EXPECT_EQ (str (e.slots()[0]["name"]), "bottom");
    EXPECT_EQ (str (e.slots()[1]["name"]), "hidden");
    EXPECT_EQ (e.slots()[1]["displayIndex"].GetInt(), -1);
    EXPECT_EQ (str (e.slots()[2]["name"]), "top");
    EXPECT_EQ (e.atlas["SubTexture"].Size(), 3u);
    EXPECT_EQ (e.skinSlots().Size(), 3u);
    EXPECT_EQ (e.actions().Size(), 4u) << "every part carries its data, with a picture or without";
}

// Checks three cases of bone placement: a part on the root, a child in its parent's turned frame,
// and an angle of many turns. A bone sits at its part's pivot, which is the position plus the
// pivot offset.
TEST (DragonBonesExport, BonesArePlacedByTheFormulasAndAnglesWrapped)
{
    auto parent = part ("parent", {}, solid (10, 10, juce::Colours::red));
    parent.x = 30;
    parent.y = 40;
    parent.pivotX = 2;
    parent.pivotY = 3;
    parent.rot = 3.0f;

    auto child = part ("child", "parent", solid (4, 8, juce::Colours::blue));
    child.x = 50;
    child.y = 20;
    child.pivotX = -6;     // pivots outside the picture are fine
    child.pivotY = 12;
    child.rot = -3.0f;

    auto spun = part ("spun", {}, solid (1, 1, juce::Colours::green));
    spun.rot = 1000.0f;    // Kinemorphica never normalises

    const auto e = exportRig ({ parent, child, spun });
    const auto& bones = e.bones();

    // Returns a reference into the export's document, so it has to return something or leave;
    // throwing makes a missing bone fail the test instead of handing back a dangling value.
    const auto transformOf = [&] (const char* name) -> const rapidjson::Value&
    {
        for (const auto& bone : bones.GetArray())
            if (str (bone["name"]) == name)
                return bone["transform"];

        throw std::runtime_error ("no bone");
    };

    const auto& p = transformOf ("parent");
    // On the root the local position is the pivot itself: 30 + 2 = 32 and 40 + 3 = 43.
    EXPECT_DOUBLE_EQ (p["x"].GetDouble(), 32.0);
    EXPECT_DOUBLE_EQ (p["y"].GetDouble(), 43.0);
    EXPECT_NEAR (p["skX"].GetDouble(), juce::radiansToDegrees (3.0), 1.0e-9);
    // Both angles must be identical, since DragonBones treats a difference between skX and skY as
    // skew.
    EXPECT_EQ (p["skX"].GetDouble(), p["skY"].GetDouble());

    // R(-3) applied to (44 - 32, 32 - 43); -6 rad wraps to 0.283 rad.
    const auto& c = transformOf ("child");
    // The child's pivot is at (50 - 6, 20 + 12) = (44, 32) and the parent's at (32, 43), which
    // leaves (12, -11) before the parent's rotation is undone.
    const double dx = 12, dy = -11;
    EXPECT_NEAR (c["x"].GetDouble(), std::cos (3.0) * dx + std::sin (3.0) * dy, 1.0e-9);
    EXPECT_NEAR (c["y"].GetDouble(), -std::sin (3.0) * dx + std::cos (3.0) * dy, 1.0e-9);
    EXPECT_NEAR (c["skX"].GetDouble(), juce::radiansToDegrees (-6.0 + juce::MathConstants<double>::twoPi), 1.0e-9);

    const auto& s = transformOf ("spun");
    EXPECT_GE (s["skX"].GetDouble(), -180.0);
    EXPECT_LE (s["skX"].GetDouble(), 180.0);
    // The remainder compares the angles up to whole turns, while the two checks above fix the
    // range. 1000 radians are about 57295.78 degrees; less 159 turns, 57240, that leaves about
    // 55.78.
    EXPECT_NEAR (std::remainder (s["skX"].GetDouble() - juce::radiansToDegrees ((double) 1000.0f), 360.0), 0.0, 1.0e-6);
}

TEST (DragonBonesExport, TheArmaturesActionsCarryWhatDragonBonesHasNoPlaceFor)
{
    // Nearly every field gets a value of its own, so that a swapped pair shows up in the lists
    // below. Those lists have no keys: a reader finds each value by its position, which makes the
    // order part of the format.
    auto p = part ("hand", "arm", solid (2, 2, juce::Colours::red));
    p.actionId = 8;
    p.action = "BeatHit";
    p.aMoveX = 1.5f;
    p.aMoveY = -2.25f;
    p.aRot = 12.5f;
    p.action2Id = 3;
    p.action2 = "IMoveIRotation";
    p.aMove2X = 0.1f;
    p.aMove2Y = 7;
    p.aRot2 = -1;
    p.L1 = 46;
    p.L2 = 38;
    p.targetX = 8;
    p.targetY = 41;
    p.targetAbsX = 157;
    p.targetAbsY = 174;
    p.IKDir = 0;
    p.ikAbs = true;
    p.locked = true;
    p.visible = false;
    p.x = std::numeric_limits<float>::quiet_NaN();

    const auto e = exportRig ({ part ("arm"), p });
    ASSERT_EQ (e.actions().Size(), 2u);
    const auto& action = e.actions()[1];
    EXPECT_EQ (str (action["name"]), DragonBonesExport::partDataActionName);
    EXPECT_EQ (str (action["bone"]), "hand");

    std::vector<int> ints;

    for (const auto& v : action["ints"].GetArray())
        ints.push_back (v.GetInt());

    // The 8 and the 3 are the two action ids set above. The order must stay as it is, or readers
    // would assign the values to the wrong fields.
    EXPECT_EQ (ints, (std::vector<int> { 2, 8, 3, 0, 1, 1, 0 }));

    std::vector<double> floats;

    for (const auto& v : action["floats"].GetArray())
        floats.push_back (v.GetDouble());

    // The order is the first action's move and rotation, the second action's, L1 and L2, then the
    // target point and its absolute form. 0.1f is widened from float because that is the number
    // exported; the double 0.1 is a different value and the exact comparison would fail.
    EXPECT_EQ (floats, (std::vector<double> { 1.5, -2.25, 12.5, (double) 0.1f, 7, -1, 46, 38, 8, 41, 157, 174 }));

    std::vector<std::string> strings;

    for (const auto& v : action["strings"].GetArray())
        strings.push_back (str (v));

    // Name, parent, first action, second action. These are the rig's own texts, not the unique
    // bone names.
    EXPECT_EQ (strings, (std::vector<std::string> { "hand", "arm", "BeatHit", "IMoveIRotation" }));

    // JSON has no NaN: a number a runtime would turn into NaN goes out as 0.
    EXPECT_FALSE (e.files.skeletonJson.contains ("NaN"));
    // Some JSON writers replace a NaN with null, which is no number either, so this form is ruled
    // out too.
    EXPECT_FALSE (e.files.skeletonJson.contains ("null"));
}

//==============================================================================
TEST (DragonBonesExport, PicturesThatDoNotFitOneSheetOf16384AreRefused)
{
    using Sizes = std::vector<juce::Point<int>>;
    // The limits are probed from both sides. Two pictures 8191 high use 16382 rows and leave two
    // for the gap, while two of 8192 use all 16384 and leave none. Four of 4094 in a row take
    // 16376 and leave 8 pixels for gaps, so sixteen fit as four by four and a seventeenth has no
    // place.
    const struct
    {
        const char* what;
        Sizes sizes;
        bool fits;
    } cases[] =
    {
        { "nothing", {}, true },
        { "one as big as a sheet", { { 16384, 16384 } }, true },
        { "one as big as a sheet and one more pixel", { { 16384, 16384 }, { 1, 1 } }, false },
        { "a side too long", { { 16385, 1 } }, false },
        { "two halves with padding", { { 16384, 8191 }, { 16384, 8191 } }, true },
        { "two halves without room for padding", { { 16384, 8192 }, { 16384, 8192 } }, false },
        { "sixteen quarters", Sizes (16, { 4094, 4094 }), true },
        { "seventeen quarters", Sizes (17, { 4094, 4094 }), false },
        { "a thousand small ones", Sizes (1000, { 30, 50 }), true },
    };

    for (const auto& c : cases)
    {
        TextureSheet::Layout layout;
        const auto packed = TextureSheet::pack (c.sizes, layout);
        EXPECT_EQ (packed.wasOk(), c.fits) << c.what << ": " << packed.getErrorMessage();

        if (! c.fits)
        {
            // The message has to name the limit. The layout of a refused set is not looked at.
            EXPECT_TRUE (packed.getErrorMessage().contains ("16384")) << c.what;
            continue;
        }

        // Positions come back in the order of the sizes given, whatever order the packer placed
        // them in, so index i means the same picture in both.
        ASSERT_EQ (layout.positions.size(), c.sizes.size());
        EXPECT_LE (layout.width, TextureSheet::maximumSide);
        EXPECT_LE (layout.height, TextureSheet::maximumSide);

        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            const juce::Rectangle<int> region (layout.positions[i].x, layout.positions[i].y, c.sizes[i].x, c.sizes[i].y);
            EXPECT_TRUE (juce::Rectangle<int> (layout.width, layout.height).contains (region)) << c.what;

            // Checking all pairs grows with the square of the count: 120 pairs for sixteen
            // pictures, but 499500 for a thousand. Sets above 20 are therefore checked only
            // against the sheet's bounds.
            for (size_t k = 0; k < i && c.sizes.size() <= 20; ++k)
                EXPECT_FALSE (region.expanded (TextureSheet::padding - 1)
                                  .intersects (juce::Rectangle<int> (layout.positions[k].x, layout.positions[k].y, c.sizes[k].x, c.sizes[k].y))) << c.what;
        }
    }

    // Through the export: nothing is built, nothing is written.
    kmtest::ScratchFolder scratch;
    // One pixel wider than the limit and only one high, which is enough to be refused without a
    // large allocation.
    const juce::Array<RigPart> rig { part ("banner", {}, juce::Image (juce::Image::ARGB, 16385, 1, true)) };
    DragonBonesExport::Files files;
    const auto built = DragonBonesExport::build (rig, "Wide", files);
    EXPECT_TRUE (built.failed());
    EXPECT_TRUE (built.getErrorMessage().contains ("cannot go into one texture sheet")) << built.getErrorMessage();
    // A failed build must leave the output empty, so that a caller cannot write half a set by
    // mistake.
    EXPECT_TRUE (files.skeletonJson.isEmpty() && files.sheetPng.isEmpty());

    EXPECT_TRUE (DragonBonesExport::writeFiles (rig, scratch.file ("Wide_ske.json")).failed());
    // The search includes folders as well as files, so anything left behind by the refused export
    // would be counted.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (DragonBonesExport, TheThreeFilesAreNamedAfterTheSkeleton)
{
    // The path need not exist; these functions work on the name alone.
    const juce::File folder ("/some/folder");
    EXPECT_EQ (DragonBonesExport::nameFor (folder.getChildFile ("Hero_ske.json")), "Hero");
    EXPECT_EQ (DragonBonesExport::nameFor (folder.getChildFile ("Hero.json")), "Hero");
    EXPECT_EQ (DragonBonesExport::nameFor (folder.getChildFile ("Hero")), "Hero");
    EXPECT_EQ (DragonBonesExport::atlasFileFor (folder.getChildFile ("Hero_ske.json")), folder.getChildFile ("Hero_tex.json"));
    EXPECT_EQ (DragonBonesExport::sheetFileFor (folder.getChildFile ("Hero.json")), folder.getChildFile ("Hero_tex.png"));

    kmtest::ScratchFolder scratch;
    const auto skeleton = scratch.file ("Hero_ske.json");
    // The rig is written here and built again below from a fresh load. Comparing the two works
    // only because the export is deterministic: the same rig has to give the same text and the
    // same PNG bytes each time.
    ASSERT_TRUE (DragonBonesExport::writeFiles (heroRig(), skeleton).wasOk());

    DragonBonesExport::Files files;
    ASSERT_TRUE (DragonBonesExport::build (heroRig(), "Hero", files).wasOk());
    EXPECT_EQ (skeleton.loadFileAsString(), files.skeletonJson);
    EXPECT_EQ (scratch.file ("Hero_tex.json").loadFileAsString(), files.atlasJson);

    juce::MemoryBlock sheet;
    ASSERT_TRUE (scratch.file ("Hero_tex.png").loadFileAsData (sheet));
    EXPECT_TRUE (sheet == files.sheetPng);
    // Exactly the set and nothing else, so a temporary file that was not removed would fail here.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

    // A file name that is only the suffix still names the armature.
    const auto e = exportRig ({}, "");
    // The fallback applies to the names inside the JSON only. The image path keeps the empty name,
    // so it still matches the sheet's file name beside it. The export also has to succeed for a
    // rig with no parts.
    EXPECT_EQ (str (e.skeleton["name"]), "Armature");
    EXPECT_EQ (str (e.atlas["imagePath"]), "_tex.png");
}

TEST (DragonBonesExport, WhateverNameIsGivenTheSetIsNameSkeNameTexAndNameTexPng)
{
    kmtest::ScratchFolder scratch;
    const auto assets = scratch.file ("assets");
    // The folder has to exist before the cases run, because an existing folder is taken as the
    // place to write into, whereas a name that does not exist is taken as the file's name.
    ASSERT_TRUE (assets.createDirectory());

    // Only a .json ending is dropped, in upper or lower case, and an existing "_ske" is not
    // doubled. ".2" in "v1.2" is not such an ending and stays in the name.
    const struct { juce::File given; juce::File skeleton; } cases[] =
    {
        { scratch.file ("Walk"),            scratch.file ("Walk_ske.json") },
        { scratch.file ("Pose.json"),       scratch.file ("Pose_ske.json") },
        { scratch.file ("Pose.JSON"),       scratch.file ("Pose_ske.json") },
        { scratch.file ("Pose_ske.json"),   scratch.file ("Pose_ske.json") },
        { scratch.file ("Pose_ske"),        scratch.file ("Pose_ske.json") },
        { scratch.file ("v1.2"),            scratch.file ("v1.2_ske.json") },
        { assets,                           assets.getChildFile ("Hero_ske.json") },   // an existing folder: inside it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given.getFileName().toStdString());
        // "Hero" is used only when the given file is a folder; in the other cases the name comes
        // from the file.
        const auto skeleton = DragonBonesExport::skeletonFileFor (c.given, "Hero");
        EXPECT_EQ (skeleton, c.skeleton);

        const auto set = DragonBonesExport::filesOfSet (skeleton);
        const auto name = DragonBonesExport::nameFor (skeleton);
        // Arrays compare in order, so this fixes the sequence as well: sheet, atlas, and the
        // skeleton last.
        EXPECT_EQ (set, (juce::Array<juce::File> { skeleton.getSiblingFile (name + "_tex.png"),
                                                   skeleton.getSiblingFile (name + "_tex.json"), skeleton }));
    }
}

// Runs one three-part chain through many small changes and checks which of them yield an IK
// constraint. Where one is expected, the bones' global places are rebuilt from the exported JSON
// and compared with the rig's geometry.
TEST (DragonBonesExport, EachIkSetUpTheRuntimeCanPoseBecomesAConstraint)
{
    // A body, an arm on it and a hand on the arm, hanging straight down at
    // rest: the arm's pivot at (150, 80), the hand's 46 below, its target
    // point 36 below that.
    const auto chain = []
    {
        // The body is turned by 0.5 rad so that its frame differs from the canvas. The IK target
        // usually hangs from it, and a position written without undoing that turn would land in
        // the wrong place.
        auto body = part ("body", {}, solid (30, 60, juce::Colours::grey));
        body.x = 130, body.y = 40, body.pivotX = 15, body.pivotY = 10, body.rot = 0.5f;
        auto arm = part ("arm", "body", solid (10, 50, juce::Colours::red));
        arm.x = 145, arm.y = 77, arm.pivotX = 5, arm.pivotY = 3;
        auto hand = part ("hand", "arm", solid (8, 40, juce::Colours::blue));
        hand.x = 146, hand.y = 124, hand.pivotX = 4, hand.pivotY = 2;
        // The target point is in the hand's picture units: (146 + 4, 124 + 38) = (150, 162). L1
        // and L2 equal the distances between the pivots and on to that point, 46 and 36.
        hand.targetX = 4, hand.targetY = 38, hand.L1 = 46, hand.L2 = 36;
        return juce::Array<RigPart> { body, arm, hand };
    };

    const juce::Point<double> tipAtRest { 150, 162 };
    // Turns the resting offset (0, 36) about the hand's pivot at (150, 126). With y pointing down,
    // a rotation of -0.5 moves the tip to about (167.26, 157.59).
    const auto bentTip = [] (float rot) { return juce::Point<double> (150 + 36 * std::sin (-rot), 126 + 36 * std::cos (rot)); };

    // Each change edits a fresh chain by index: 0 is the body, 1 the arm, 2 the hand. When
    // constraint is false the fields after it are not read. In the case with the target beside the
    // pivot the expected length is 20 although L2 stays 36, so the length comes from the target
    // point and not from L2.
    const struct
    {
        const char* setUp;
        std::function<void (juce::Array<RigPart>&)> change;
        bool constraint;
        bool bendPositive;
        const char* targetParent;
        juce::Point<double> target;
        double length;
    } cases[] =
    {
        { "straight, counter-clockwise", [] (auto&) {}, true, true, "body", tipAtRest, 36 },
        { "straight, clockwise", [] (auto& p) { p.getReference (2).IKDir = 0; }, true, false, "body", tipAtRest, 36 },
        { "straight, any IKDir but 1 is clockwise", [] (auto& p) { p.getReference (2).IKDir = 7; }, true, false, "body", tipAtRest, 36 },
        { "target in canvas units", [] (auto& p) { p.getReference (2).ikAbs = true; }, true, true, "root", tipAtRest, 36 },
        { "the upper bone on the root", [] (auto& p) { p.getReference (1).parent = {}; }, true, true, "root", tipAtRest, 36 },
        { "bent clockwise, IKDir clockwise",
          [] (auto& p) { p.getReference (2).rot = -0.5f; p.getReference (2).IKDir = 0; }, true, false, "body", bentTip (-0.5f), 36 },
        { "bent counter-clockwise, IKDir counter-clockwise", [] (auto& p) { p.getReference (2).rot = 0.5f; }, true, true, "body", bentTip (0.5f), 36 },
        { "target point beside the pivot",
          [] (auto& p) { p.getReference (2).targetX = 24; p.getReference (2).targetY = 2; p.getReference (2).rot = juce::MathConstants<float>::halfPi; },
          true, true, "body", { 150, 146 }, 20 },
        { "bent against IKDir", [] (auto& p) { p.getReference (2).rot = -0.5f; }, false, false, "", {}, 0 },
        { "folded back on itself", [] (auto& p) { p.getReference (2).rot = juce::MathConstants<float>::pi; }, false, false, "", {}, 0 },
        { "no parent", [] (auto& p) { p.getReference (2).parent = {}; }, false, false, "", {}, 0 },
        { "a parent that is no part", [] (auto& p) { p.getReference (2).parent = "nobody"; }, false, false, "", {}, 0 },
        { "its own parent", [] (auto& p) { p.getReference (2).parent = "hand"; }, false, false, "", {}, 0 },
        { "L1 never set", [] (auto& p) { p.getReference (2).L1 = 0; }, false, false, "", {}, 0 },
        { "L2 never set", [] (auto& p) { p.getReference (2).L2 = 0; }, false, false, "", {}, 0 },
        { "L1 not a number", [] (auto& p) { p.getReference (2).L1 = std::numeric_limits<float>::quiet_NaN(); }, false, false, "", {}, 0 },
        { "target point on the pivot", [] (auto& p) { p.getReference (2).targetY = 2; }, false, false, "", {}, 0 },
        { "pivot on the parent's", [] (auto& p) { p.getReference (2).y = 78; }, false, false, "", {}, 0 },
    };

    for (const auto& c : cases)
    {
        // Built anew for every case, since the changes are made in place and would otherwise pile
        // up.
        auto parts = chain();
        c.change (parts);
        const auto e = exportRig (parts);
        const auto parents = e.parents();

        if (! c.constraint)
        {
            EXPECT_FALSE (e.armature().HasMember ("ik")) << c.setUp;
            // The root and the three parts: a set-up without a constraint must not leave a target
            // bone behind either.
            EXPECT_EQ (e.bones().Size(), 4u) << c.setUp;
            continue;
        }

        ASSERT_TRUE (e.armature().HasMember ("ik")) << c.setUp;
        ASSERT_EQ (e.armature()["ik"].Size(), 1u) << c.setUp;
        const auto& ik = e.armature()["ik"][0];
        EXPECT_EQ (str (ik["name"]), "hand_ik") << c.setUp;
        EXPECT_EQ (str (ik["bone"]), "hand") << c.setUp;
        EXPECT_EQ (str (ik["target"]), "hand_ik") << c.setUp;
        EXPECT_EQ (ik["chain"].GetInt(), 1) << c.setUp;
        EXPECT_EQ (ik["weight"].GetDouble(), 1.0) << c.setUp;
        EXPECT_EQ (ik["bendPositive"].GetBool(), c.bendPositive) << c.setUp;
        // The target's parent is the arm's parent, so that turning the arm does not carry the
        // target along. It is the root when the arm has no parent or when the target is in canvas
        // units.
        EXPECT_EQ (parents.at ("hand_ik"), c.targetParent) << c.setUp;

        // The bones' global places, composed from the file as a runtime does.
        std::map<std::string, std::pair<juce::Point<double>, double>> global { { "root", { {}, 0.0 } } };
        // Stays negative if the hand is never found, so the length check below fails instead of
        // passing by chance.
        double length = -1;

        for (const auto& bone : e.bones().GetArray())
        {
            // Only the root has no parent, and its place at the origin with no turn is already in
            // the map.
            if (! bone.HasMember ("parent"))
                continue;

            // at() finds the parent only because parents are listed first; otherwise it throws.
            // The references stay valid while the next entry is added, as std::map does not move
            // its elements.
            const auto& [origin, turn] = global.at (str (bone["parent"]));
            const auto& t = bone["transform"];
            const auto x = t["x"].GetDouble(), y = t["y"].GetDouble();
            // The local offset is turned by the parent's angle and added to the parent's origin,
            // and the angles add up. Using skX alone is enough because the exported bones have no
            // skew.
            global[str (bone["name"])] = { { origin.x + std::cos (turn) * x - std::sin (turn) * y, origin.y + std::sin (turn) * x + std::cos (turn) * y },
                                           turn + juce::degreesToRadians (t["skX"].GetDouble()) };

            if (str (bone["name"]) == "hand")
                length = bone["length"].GetDouble();
        }

        EXPECT_NEAR (length, c.length, 1.0e-4) << c.setUp;
        EXPECT_LT (global.at ("hand_ik").first.getDistanceFrom (c.target), 1.0e-4) << c.setUp << ": " << global.at ("hand_ik").first.toString();

        // The tip bone's end is the target point.
        const auto& [elbow, turn] = global.at ("hand");
        // A DragonBones bone extends along its own x axis. For the straight chain the hand must
        // therefore point down at 90 degrees even though the part's rotation is 0, and the end
        // lies at (150, 126 + 36).
        const juce::Point<double> end { elbow.x + std::cos (turn) * length, elbow.y + std::sin (turn) * length };
        EXPECT_LT (end.getDistanceFrom (c.target), 1.0e-4) << c.setUp << ": " << end.toString();
    }
}

// The target's usual name, and the first numbered one, belong to parts here, so the made-up bone
// has to move on to the next free number instead of renaming a part. None of the parts has a
// picture, which shows that a constraint does not depend on one.
TEST (DragonBonesExport, AnIkTargetTakesNoNameABoneHolds)
{
    auto arm = part ("arm");
    arm.pivotY = 0;
    auto hand = part ("hand", "arm");
    hand.y = 40, hand.targetY = 30, hand.L1 = 40, hand.L2 = 30;
    const auto e = exportRig ({ arm, hand, part ("hand_ik"), part ("hand_ik_2", "hand_ik") });

    ASSERT_TRUE (e.armature().HasMember ("ik"));
    EXPECT_EQ (str (e.armature()["ik"][0]["target"]), "hand_ik_3");
    expectParentsFirst (e);
    // The root, four parts and the one target bone.
    EXPECT_EQ (e.bones().Size(), 6u);
}

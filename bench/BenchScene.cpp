/*
 * Generates the rigs that the benchmarks measure, either random scenes or plain parent chains.
 * Random scenes come from a generator seeded by part count and are kept per size and rotation, so
 * callers share one copy until releaseShared() drops them. The drag rig is a changed copy of such
 * a shared scene, and loadInto() hands any scene over to a Rig.
 */
#include "BenchScene.h"

#include "rig/PartTransform.h"

#include <map>
#include <memory>

namespace
{
    juce::Image makePicture (juce::Random& random)
    {
        const auto side = (float) BenchScene::pictureSide;
        juce::Image image (juce::Image::ARGB, BenchScene::pictureSide, BenchScene::pictureSide, true,
                           juce::SoftwareImageType());

        const auto colour = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                          (juce::uint8) random.nextInt (256), (juce::uint8) 255);

        // Opaque body, a half-transparent rim and a hole: pictures are never
        // fully opaque rectangles, so hit tests and blending both matter.
        {
            juce::Graphics g (image);
            g.setColour (colour.withAlpha (0.5f));
            g.fillEllipse (2.0f, 2.0f, side - 4.0f, side - 4.0f);
            g.setColour (colour);
            g.fillEllipse (8.0f, 8.0f, side - 16.0f, side - 16.0f);
        }

        // Cleared after both ellipses, which would otherwise cover it. The hole is centred: (128 -
        // 24) / 2 = 52.
        image.clear ({ 52, 52, 24, 24 });
        return image;
    }

    const char* const actionNames[] = { "", "Shake", "BeatHit", "ViolinistSway", "Bounce" };
}

// The order of the random draws fixes the scene, so adding, removing or moving a draw changes
// everything generated after it. Pictures take draws too, so a scene made without them differs in
// more than its images from the one of the same size made with them.
BenchScene BenchScene::make (int numParts, bool withPictures, bool rotated)
{
    constexpr int distinctPictures = 1000;
    juce::Random random (0x5eed + numParts);
    BenchScene scene;
    scene.parts.ensureStorageAllocated (numParts);

    auto nextFloat = [&random] (float low, float high) { return low + random.nextFloat() * (high - low); };

    for (int i = 0; i < numParts; ++i)
    {
        RigPart part;
        part.name = i == 0 ? juce::String ("background") : "part" + juce::String (i);

        // Most parts hang under an earlier one; a few stay roots.
        if (i > 0 && random.nextInt (10) < 8)
            part.parent = scene.parts.getReference (random.nextInt (i)).name;

        if (withPictures)
            part.image = i < distinctPictures ? makePicture (random)
                                              : scene.parts.getReference (i % distinctPictures).image;

        part.x = nextFloat (-64.0f, 236.0f);
        part.y = nextFloat (-64.0f, 236.0f);
        part.pivotX = nextFloat (0.0f, (float) pictureSide);
        part.pivotY = nextFloat (0.0f, (float) pictureSide);
        part.rot = i == 0 ? 0.0f : nextFloat (-juce::MathConstants<float>::pi, juce::MathConstants<float>::pi);

        // Zeroed only after the angle was drawn, so the rotated and unrotated scenes of a size
        // agree in everything but rot.
        if (! rotated)
            part.rot = 0.0f;
        part.locked = random.nextInt (8) == 0;
        part.L1 = random.nextBool() ? nextFloat (10.0f, 80.0f) : 0.0f;
        // The second length is set only along with the first, so a part has both or neither.
        part.L2 = part.L1 > 0.0f ? nextFloat (10.0f, 80.0f) : 0.0f;
        part.targetX = nextFloat (0.0f, (float) pictureSide);
        part.targetY = nextFloat (0.0f, (float) pictureSide);
        part.targetAbsX = nextFloat (0.0f, 300.0f);
        part.targetAbsY = nextFloat (0.0f, 300.0f);
        part.IKDir = random.nextInt (2);
        part.ikAbs = random.nextBool();
        part.actionId = random.nextInt (5);
        part.action = actionNames[part.actionId];
        part.aMoveX = nextFloat (-20.0f, 20.0f);
        part.aMoveY = nextFloat (-20.0f, 20.0f);
        part.aRot = nextFloat (-3.0f, 3.0f);
        part.action2Id = random.nextInt (5);
        part.action2 = actionNames[part.action2Id];
        part.aMove2X = nextFloat (-20.0f, 20.0f);
        part.aMove2Y = nextFloat (-20.0f, 20.0f);
        part.aRot2 = nextFloat (-3.0f, 3.0f);
        scene.parts.add (part);
    }

    // A scene of one part or none selects nothing and leaves currentIndex at -1.
    if (numParts > 1)
    {
        scene.currentIndex = numParts - 1;
        auto& current = scene.parts.getReference (scene.currentIndex);
        current.selected = true;

        for (auto& part : scene.parts)
        {
            // When the current part is a root its parent is empty and matches no name, so no part
            // is flagged.
            if (part.name == current.parent)
            {
                part.parentOfSelected = true;
                break;
            }
        }
    }

    return scene;
}

namespace
{
    std::map<std::pair<int, bool>, std::unique_ptr<BenchScene>>& sharedScenes()
    {
        static std::map<std::pair<int, bool>, std::unique_ptr<BenchScene>> scenes;
        return scenes;
    }
}

// The reference stays valid while other sizes are added, but not past releaseShared().
const BenchScene& BenchScene::shared (int numParts, bool rotated)
{
    auto& slot = sharedScenes()[{ numParts, rotated }];

    if (slot == nullptr)
        slot = std::make_unique<BenchScene> (make (numParts, true, rotated));

    return *slot;
}

BenchScene BenchScene::withChildrenUnderTop (int numParts, int numChildren)
{
    // A copy, so the changes below leave the shared scene as it was. It needs at least one part,
    // as the last one is taken by reference.
    auto scene = shared (numParts);
    const auto topIndex = scene.parts.size() - 1;
    auto& top = scene.parts.getReference (topIndex);

    // The part transform only adds the position, so the grip's place with
    // the part at the origin says where to put it.
    top.x = top.y = 0.0f;
    auto grip = juce::Point<float> (gripPixelX, gripPixelY);
    getPartTransform (top).transformPoint (grip.x, grip.y);
    // If the transform left the grip pixel at (40, 64), the part would be placed at (150 - 40, 150
    // - 64) = (110, 86).
    top.x = gripCanvasX - grip.x;
    top.y = gripCanvasY - grip.y;
    top.locked = false;

    // With 100 parts and 20 children this relinks parts 79 to 98. Starting no lower than 1 keeps
    // the background out, however many children are asked for.
    for (int i = juce::jmax (1, topIndex - numChildren); i < topIndex; ++i)
        scene.parts.getReference (i).parent = top.name;

    return scene;
}

BenchScene BenchScene::chain (int numParts)
{
    BenchScene scene;
    scene.parts.ensureStorageAllocated (numParts);

    for (int i = 0; i < numParts; ++i)
    {
        RigPart part;
        part.name = "link" + juce::String (i);

        if (i > 0)
            part.parent = "link" + juce::String (i - 1);

        // Lays the links out in rows of 280, one unit apart: link 0 is at (10, 10), link 279 at
        // (289, 10) and link 280 at (10, 11).
        part.x = 10.0f + (float) (i % 280);
        part.y = 10.0f + (float) ((i / 280) % 280);
        part.pivotX = 4.0f;
        part.pivotY = 4.0f;
        scene.parts.add (part);
    }

    // The root is the current part here, unlike in make(), where it is the last one. An empty
    // chain has none.
    scene.currentIndex = numParts > 0 ? 0 : -1;
    return scene;
}

void BenchScene::releaseShared()
{
    sharedScenes().clear();
}

void BenchScene::loadInto (Rig& rig) const
{
    // The parts go in first because currentIndex refers to their positions.
    rig.replaceAll (parts);
    rig.setCurrentPart (currentIndex);
}

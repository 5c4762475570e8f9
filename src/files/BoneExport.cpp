#include "files/BoneExport.h"

#include "files/AllocationGuard.h"

#include "files/JsonTextWriter.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"

namespace
{
    /** The first part named like the parent string, or -1; an empty parent
        string is a root, as everywhere else in the rig, even when some part
        has an empty name. */
    int parentIndexOf (const PartNameIndex& names, const juce::String& parentName) noexcept
    {
        return parentName.isEmpty() ? -1 : names.find (parentName);
    }

    /** The export members' names, made once: an Identifier made from text
        is looked up in JUCE's global string pool under a lock, which was the
        largest single cost of the export. */
    struct ExportKeys
    {
        const juce::Identifier name { "name" };
        const juce::Identifier parent { "parent" };
        const juce::Identifier x { "x" };
        const juce::Identifier y { "y" };
        const juce::Identifier pivotX { "pivotX" };
        const juce::Identifier pivotY { "pivotY" };
        const juce::Identifier rotation { "rotation" };
        const juce::Identifier absPosX { "absPosX" };
        const juce::Identifier absPosY { "absPosY" };
        const juce::Identifier z { "z" };
        const juce::Identifier L1 { "L1" };
        const juce::Identifier L2 { "L2" };
        const juce::Identifier IKDir { "IKDir" };
        const juce::Identifier ikAbs { "ikAbs" };
        const juce::Identifier targetX { "targetX" };
        const juce::Identifier targetY { "targetY" };
        const juce::Identifier action { "action" };
        const juce::Identifier aMoveX { "aMoveX" };
        const juce::Identifier aMoveY { "aMoveY" };
        const juce::Identifier aRot { "aRot" };
        const juce::Identifier action2 { "action2" };
        const juce::Identifier aMove2X { "aMove2X" };
        const juce::Identifier aMove2Y { "aMove2Y" };
        const juce::Identifier aRot2 { "aRot2" };
        const juce::Identifier bones { "bones" };
    };

    const ExportKeys& exportKeys()
    {
        static const ExportKeys keys;
        return keys;
    }
}

juce::String BoneExport::buildExportJson (const juce::Array<RigPart>& parts)
{
    // The parent is the first part of a name, over the whole list; one index
    // keeps that linear for big rigs.
    const auto& k = exportKeys();
    PartNameIndex names;
    names.rebuild (parts);

    // The tree below is made of JUCE containers, which crash rather than
    // throw when memory runs out: what it will take is tried first.
    juce::Array<juce::var> bones;
    AllocationGuard::require (AllocationGuard::bytesPerBoneObject * parts.size());
    AllocationGuard::reserve (bones, parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        auto* bone = new juce::DynamicObject();
        bones.add (juce::var (bone));

        bone->setProperty (k.name, part.name);
        bone->setProperty (k.parent, part.parent);

        const auto parentIndex = parentIndexOf (names, part.parent);
        const RigPart* grandparent = nullptr;

        if (parentIndex >= 0)
        {
            const auto& parent = parts.getReference (parentIndex);

            // The pivot as a point of the parent's picture, image pixels.
            const auto pivotInParent = canvasToPartPixels (parent, pivotOnCanvas (part));
            bone->setProperty (k.x, JsonTextWriter::widened (pivotInParent.x));
            bone->setProperty (k.y, JsonTextWriter::widened (pivotInParent.y));
            bone->setProperty (k.pivotX, JsonTextWriter::widened (part.pivotX));
            bone->setProperty (k.pivotY, JsonTextWriter::widened (part.pivotY));

            // Radians, single precision and not wrapped: -3 under 3 gives 6.
            const float rotation = part.rot - parent.rot;
            bone->setProperty (k.rotation, JsonTextWriter::widened (rotation));

            const auto grandparentIndex = parentIndexOf (names, parent.parent);

            if (grandparentIndex >= 0)
                grandparent = &parts.getReference (grandparentIndex);
        }
        else
        {
            for (auto* key : { &k.x, &k.y, &k.pivotX, &k.pivotY, &k.rotation })
                bone->setProperty (*key, 0);
        }

        bone->setProperty (k.absPosX, JsonTextWriter::widened (part.x));
        bone->setProperty (k.absPosY, JsonTextWriter::widened (part.y));
        bone->setProperty (k.z, i + 1);
        bone->setProperty (k.L1, JsonTextWriter::widened (part.L1));
        bone->setProperty (k.L2, JsonTextWriter::widened (part.L2));
        bone->setProperty (k.IKDir, part.IKDir != 0 ? "CC" : "CW");
        bone->setProperty (k.ikAbs, part.ikAbs);

        if (part.L1 > 0.0f && grandparent != nullptr)
        {
            // The chain hangs from the grandparent: the tip goes out either in
            // canvas units or in the grandparent's image pixels.
            const juce::Point<float> tip { part.targetAbsX, part.targetAbsY };
            const auto target = part.ikAbs ? tip : canvasToPartPixels (*grandparent, tip);
            bone->setProperty (k.targetX, JsonTextWriter::widened (target.x));
            bone->setProperty (k.targetY, JsonTextWriter::widened (target.y));
        }

        bone->setProperty (k.action, part.action);
        bone->setProperty (k.aMoveX, JsonTextWriter::widened (part.aMoveX));
        bone->setProperty (k.aMoveY, JsonTextWriter::widened (part.aMoveY));
        bone->setProperty (k.aRot, JsonTextWriter::widened (part.aRot));
        bone->setProperty (k.action2, part.action2);
        bone->setProperty (k.aMove2X, JsonTextWriter::widened (part.aMove2X));
        bone->setProperty (k.aMove2Y, JsonTextWriter::widened (part.aMove2Y));
        bone->setProperty (k.aRot2, JsonTextWriter::widened (part.aRot2));
    }

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (k.bones, std::move (bones));

    return JsonTextWriter::toString (rootVar);
}

#include "files/BoneExport.h"

#include "files/JsonTextWriter.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"

namespace
{
    juce::var widened (float value)
    {
        return juce::var (static_cast<double> (value));
    }

    /** The first part named like the parent string, or -1; an empty parent
        string is a root, as everywhere else in the rig, even when some part
        has an empty name. */
    int parentIndexOf (const PartNameIndex& names, const juce::String& parentName) noexcept
    {
        return parentName.isEmpty() ? -1 : names.find (parentName);
    }
}

juce::String BoneExport::buildExportJson (const juce::Array<RigPart>& parts)
{
    // The parent is the first part of a name, over the whole list; one index
    // keeps that linear for big rigs.
    PartNameIndex names;
    names.rebuild (parts);

    juce::Array<juce::var> bones;
    bones.ensureStorageAllocated (parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        auto* bone = new juce::DynamicObject();
        bones.add (juce::var (bone));

        bone->setProperty ("name", part.name);
        bone->setProperty ("parent", part.parent);

        const auto parentIndex = parentIndexOf (names, part.parent);
        const RigPart* grandparent = nullptr;

        if (parentIndex >= 0)
        {
            const auto& parent = parts.getReference (parentIndex);

            // The pivot as a point of the parent's picture, image pixels.
            const auto pivotInParent = canvasToPartPixels (parent, pivotOnCanvas (part));
            bone->setProperty ("x", widened (pivotInParent.x));
            bone->setProperty ("y", widened (pivotInParent.y));
            bone->setProperty ("pivotX", widened (part.pivotX));
            bone->setProperty ("pivotY", widened (part.pivotY));

            // Radians, single precision and not wrapped: -3 under 3 gives 6.
            const float rotation = part.rot - parent.rot;
            bone->setProperty ("rotation", widened (rotation));

            const auto grandparentIndex = parentIndexOf (names, parent.parent);

            if (grandparentIndex >= 0)
                grandparent = &parts.getReference (grandparentIndex);
        }
        else
        {
            for (auto key : { "x", "y", "pivotX", "pivotY", "rotation" })
                bone->setProperty (key, 0);
        }

        bone->setProperty ("absPosX", widened (part.x));
        bone->setProperty ("absPosY", widened (part.y));
        bone->setProperty ("z", i + 1);
        bone->setProperty ("L1", widened (part.L1));
        bone->setProperty ("L2", widened (part.L2));
        bone->setProperty ("IKDir", part.IKDir != 0 ? "CC" : "CW");
        bone->setProperty ("ikAbs", part.ikAbs);

        if (part.L1 > 0.0f && grandparent != nullptr)
        {
            // The chain hangs from the grandparent: the tip goes out either in
            // canvas units or in the grandparent's image pixels.
            const juce::Point<float> tip { part.targetAbsX, part.targetAbsY };
            const auto target = part.ikAbs ? tip : canvasToPartPixels (*grandparent, tip);
            bone->setProperty ("targetX", widened (target.x));
            bone->setProperty ("targetY", widened (target.y));
        }

        bone->setProperty ("action", part.action);
        bone->setProperty ("aMoveX", widened (part.aMoveX));
        bone->setProperty ("aMoveY", widened (part.aMoveY));
        bone->setProperty ("aRot", widened (part.aRot));
        bone->setProperty ("action2", part.action2);
        bone->setProperty ("aMove2X", widened (part.aMove2X));
        bone->setProperty ("aMove2Y", widened (part.aMove2Y));
        bone->setProperty ("aRot2", widened (part.aRot2));
    }

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("bones", std::move (bones));

    return JsonTextWriter::toString (rootVar);
}

#include "formats/exchange/BoneExport.h"

#include "core/text/JsonTextWriter.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"

namespace
{
    /** The first part named like the parent string, or -1; an empty parent
        string is a root, as everywhere else in the rig, even when some part
        has an empty name. */
    int parentIndexOf (const PartNameIndex& names, const juce::String& parentName)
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

    size_t expected = 0;

    for (const auto& part : parts)
        expected += 640 + part.name.getNumBytesAsUTF8() + part.parent.getNumBytesAsUTF8()
                  + part.action.getNumBytesAsUTF8() + part.action2.getNumBytesAsUTF8();

    // Straight from the parts into the text, in the export's member order.
    JsonTextWriter out (expected);

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        out.beginBone();

        out.key ("name");
        out.text (part.name);
        out.key ("parent");
        out.text (part.parent);

        const auto parentIndex = parentIndexOf (names, part.parent);
        const RigPart* grandparent = nullptr;

        if (parentIndex >= 0)
        {
            const auto& parent = parts.getReference (parentIndex);

            // The pivot as a point of the parent's picture, image pixels.
            const auto pivotInParent = canvasToPartPixels (parent, pivotOnCanvas (part));
            out.key ("x");
            out.number (pivotInParent.x);
            out.key ("y");
            out.number (pivotInParent.y);
            out.key ("pivotX");
            out.number (part.pivotX);
            out.key ("pivotY");
            out.number (part.pivotY);

            // Radians, single precision and not wrapped: -3 under 3 gives 6.
            const float rotation = part.rot - parent.rot;
            out.key ("rotation");
            out.number (rotation);

            const auto grandparentIndex = parentIndexOf (names, parent.parent);

            if (grandparentIndex >= 0)
                grandparent = &parts.getReference (grandparentIndex);
        }
        else
        {
            // A root: integer zeros, not the part's own values.
            out.key ("x");
            out.integer (0);
            out.key ("y");
            out.integer (0);
            out.key ("pivotX");
            out.integer (0);
            out.key ("pivotY");
            out.integer (0);
            out.key ("rotation");
            out.integer (0);
        }

        out.key ("absPosX");
        out.number (part.x);
        out.key ("absPosY");
        out.number (part.y);
        out.key ("z");
        out.integer (i + 1);
        out.key ("L1");
        out.number (part.L1);
        out.key ("L2");
        out.number (part.L2);
        out.key ("IKDir");
        out.text (part.IKDir != 0 ? "CC" : "CW");
        out.key ("ikAbs");
        out.flag (part.ikAbs);

        if (part.L1 > 0.0f && grandparent != nullptr)
        {
            // The chain hangs from the grandparent: the tip goes out either in
            // canvas units or in the grandparent's image pixels.
            const juce::Point<float> tip { part.targetAbsX, part.targetAbsY };
            const auto target = part.ikAbs ? tip : canvasToPartPixels (*grandparent, tip);
            out.key ("targetX");
            out.number (target.x);
            out.key ("targetY");
            out.number (target.y);
        }

        out.key ("action");
        out.text (part.action);
        out.key ("aMoveX");
        out.number (part.aMoveX);
        out.key ("aMoveY");
        out.number (part.aMoveY);
        out.key ("aRot");
        out.number (part.aRot);
        out.key ("action2");
        out.text (part.action2);
        out.key ("aMove2X");
        out.number (part.aMove2X);
        out.key ("aMove2Y");
        out.number (part.aMove2Y);
        out.key ("aRot2");
        out.number (part.aRot2);

        out.endBone();
    }

    return out.finish();
}

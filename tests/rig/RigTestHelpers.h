#pragma once

#include "rig/Rig.h"

#include <array>
#include <cmath>
#include <cstring>

namespace rigtest
{
    /** A part with a name, a parent name and a placement (canvas units). */
    inline RigPart makePart (const juce::String& name, const juce::String& parent = {},
                             float x = 0.0f, float y = 0.0f, float pivotX = 0.0f, float pivotY = 0.0f)
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        p.x = x;
        p.y = y;
        p.pivotX = pivotX;
        p.pivotY = pivotY;
        return p;
    }

    /** Every float field of a part, in declaration order. */
    inline std::array<float, 19> floatsOf (const RigPart& p)
    {
        return { p.x, p.y, p.pivotX, p.pivotY, p.rot,
                 p.ikBaseX, p.ikBaseY, p.L1, p.L2, p.targetX, p.targetY, p.targetAbsX, p.targetAbsY,
                 p.aMoveX, p.aMoveY, p.aRot, p.aMove2X, p.aMove2Y, p.aRot2 };
    }

    inline bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** True when every float of both parts has the same bit pattern. */
    inline bool sameFloatBits (const RigPart& a, const RigPart& b)
    {
        const auto fa = floatsOf (a);
        const auto fb = floatsOf (b);

        for (size_t i = 0; i < fa.size(); ++i)
            if (! sameBits (fa[i], fb[i]))
                return false;

        return true;
    }

    /** A rig holding copies of the parts, in order. */
    inline Rig makeRig (std::initializer_list<RigPart> parts)
    {
        Rig rig;

        for (const auto& p : parts)
            rig.append (p);

        return rig;
    }

    /** The names of the rig's parts in index order, for readable failures. */
    inline juce::StringArray namesOf (const Rig& rig)
    {
        juce::StringArray names;

        for (const auto& p : rig.getParts())
            names.add (p.name);

        return names;
    }

    /** A picture of w x h pixels, opaque white except the listed transparent pixels. */
    inline juce::Image makePicture (int w, int h, std::initializer_list<juce::Point<int>> transparent = {})
    {
        juce::Image image (juce::Image::ARGB, w, h, true);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colours::white);

        for (auto p : transparent)
            image.setPixelAt (p.x, p.y, juce::Colours::transparentBlack);

        return image;
    }
}

#pragma once

#include "rig/Rig.h"
#include "rig/RigPartFields.h"

#include <cmath>
#include <cstring>
#include <vector>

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

    /** Every float field of a part, in the order the field description lists them. */
    inline std::vector<float> floatsOf (const RigPart& p)
    {
        std::vector<float> floats;

        for (const auto& field : RigPartFields::all())
            if (field.kind == RigPartFields::Kind::number)
                floats.push_back (p.*field.number);

        return floats;
    }

    inline bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** One field of a part as readable text, "key: value": floats by their
        bits, so -0 and NaN compare as what they are, and pictures by the
        identity of their pixels. Two parts hold the same value in a field
        exactly when these texts are equal. */
    inline juce::String fieldText (const RigPart& p, const RigPartFields::Field& field)
    {
        using Kind = RigPartFields::Kind;
        juce::String value;

        switch (field.kind)
        {
            case Kind::text:
                value = "\"" + p.*field.text + "\"";
                break;

            case Kind::number:
            {
                const auto f = p.*field.number;
                juce::uint32 bits;
                std::memcpy (&bits, &f, sizeof (bits));
                value = juce::String (f) + " (bits " + juce::String::toHexString ((juce::int64) bits) + ")";
                break;
            }

            case Kind::integer:
            case Kind::direction:
                value = juce::String (p.*field.integer);
                break;

            case Kind::flag:
                value = p.*field.flag ? "true" : "false";
                break;

            case Kind::picture:
                value = "picture " + juce::String::toHexString ((juce::pointer_sized_int) (p.*field.picture).getPixelData());
                break;
        }

        return juce::String (field.key) + ": " + value;
    }

    /** Every field of the description that the project file keeps, or every one, as fieldText. */
    inline juce::StringArray fieldTexts (const RigPart& p, bool savedOnly)
    {
        juce::StringArray texts;

        for (const auto& field : RigPartFields::all())
            if (field.saved || ! savedOnly)
                texts.add (fieldText (p, field));

        return texts;
    }

    /** Changes one field to a value unlike the one it holds and unlike what
        any other seed gives the same field: a new text, number or integer (an
        action id in neither list), the other direction, the flag flipped, a
        new picture. Giving every field its own seed leaves no two numbers
        alike, so a swapped field shows. */
    inline void changeField (RigPart& p, const RigPartFields::Field& field, int seed)
    {
        using Kind = RigPartFields::Kind;

        switch (field.kind)
        {
            case Kind::text:      p.*field.text += " " + juce::String (field.key) + " " + juce::String (seed); break;
            case Kind::number:    p.*field.number += 1.0f + (float) seed / 3.0f; break;
            case Kind::integer:   p.*field.integer += 1001 + seed; break;
            case Kind::direction: p.*field.integer = p.*field.integer == 0 ? 1 : 0; break;
            case Kind::flag:      p.*field.flag = ! (p.*field.flag); break;
            case Kind::picture:   p.*field.picture = juce::Image (juce::Image::ARGB, 1 + seed, 1, true); break;
        }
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

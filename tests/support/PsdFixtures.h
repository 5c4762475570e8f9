#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace kmtest
{
    /** Writes small PSD files byte by byte, with the choices real programs
        make (PackBits or raw channels, 8 or 16 bits, dividers, Unicode names,
        Krita's negative layer count, GIMP's section without a global mask)
        and the lies a hostile file tells. */
    class PsdFixtures final
    {
    public:
        struct Layer
        {
            int top = 0, left = 0, bottom = 0, right = 0;
            std::string name = "layer";                 // the Pascal name
            std::u16string unicodeName;                  // "luni" when not empty
            bool trailingNul = false;                    // in "luni", as Krita writes it
            bool hidden = false;
            int opacity = 255;
            std::string blend = "norm";
            int section = 0;                             // "lsct": 1 or 2 a group, 3 its divider
            bool packBits = true;
            bool withMask = false;                       // a channel -2 and a mask rectangle

            /** Samples per channel id (0 red, 1 green, 2 blue, -1 alpha),
                width x height each, of the document's depth (16-bit samples
                big-endian in two bytes). A missing id is written as zeros. */
            std::map<int, std::vector<juce::uint8>> channels;

            /** PackBits rows written as they are for a channel id, in place
                of packing its samples; and a lie added to the first row's
                length. */
            std::map<int, std::vector<std::vector<juce::uint8>>> packedRows;
            int firstRowLengthLie = 0;
        };

        struct Document
        {
            int version = 1;
            int width = 16, height = 16;
            int depth = 8;
            int mode = 3;
            bool negativeCount = false;
            bool gimpSection = false;                    // no global-mask length after the layers
            std::vector<Layer> layers;                   // bottom first
        };

        /** A layer of one 8-bit colour over its bounds. */
        static Layer solid (const std::string& name, int left, int top, int width, int height,
                            juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha = 255);

        static Layer groupStart (const std::string& name, bool hidden = false);
        static Layer groupEnd();

        static juce::MemoryBlock make (const Document& document);

        /** PackBits of one row, as programs pack it. */
        static std::vector<juce::uint8> packBits (const std::vector<juce::uint8>& row);
    };
}

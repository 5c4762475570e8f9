#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace kmtest
{
    /** Builds zip archives byte by byte, so a test can make well-formed
        OpenRaster files and then every lie a hostile archive tells: sizes,
        checksums, methods, flags and names that do not match the data. */
    class ZipFixtures final
    {
    public:
        struct Entry
        {
            std::string name;
            juce::MemoryBlock data;
            bool deflate = true;

            // Lies, written in place of the true values when set.
            std::optional<juce::uint32> declaredSize, declaredCompressedSize, crc;
            std::optional<juce::uint16> method, flags;
        };

        /** Local headers and data, the central directory, the end record. */
        static juce::MemoryBlock makeZip (const std::vector<Entry>& entries, const std::string& comment = {});

        /** Raw deflate, as a zip entry holds it. */
        static juce::MemoryBlock deflate (const juce::MemoryBlock& data);

        static Entry entry (const std::string& name, const juce::MemoryBlock& data, bool deflate = true);
        static Entry entry (const std::string& name, const std::string& text, bool deflate = true);

        /** An OpenRaster file: the stored mimetype first, stack.xml, then the
            layers' files. */
        static juce::MemoryBlock makeOra (const std::string& stackXml,
                                          const std::vector<std::pair<std::string, juce::MemoryBlock>>& files);
    };
}

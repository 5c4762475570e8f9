#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/**
    A small, strict reader for the XML that other programs' files hold (an
    OpenRaster stack), in place of juce::XmlDocument, which recurses once per
    nesting level and expands DOCTYPE entities without limit.

    It reads elements, attributes, comments, processing instructions, CDATA
    and text; references are the five named ones and decimal or hexadecimal
    character references. Anything else is refused with the line it is on: a
    DOCTYPE, any other entity, text that is not UTF-8, a tag that does not
    close, nesting deeper or elements more than the limits allow. It works
    without recursion, so no input can exhaust the stack. Text is checked and
    dropped, unless the limits ask for it to be kept (a settings value may
    hold markup).
*/
class StrictXmlReader final
{
public:
    struct Element
    {
        juce::String name;          // empty for a piece of text
        juce::String text;          // a piece of text's characters, references resolved
        std::vector<std::pair<juce::String, juce::String>> attributes;
        std::vector<Element> children;

        bool isText() const noexcept { return name.isEmpty(); }
        bool hasAttribute (const juce::String& attributeName) const noexcept;
        juce::String getAttribute (const juce::String& attributeName, const juce::String& fallback = {}) const;
    };

    struct Limits
    {
        int maximumDepth = 64;
        int maximumElements = 100000;

        /** Keeps each run of text (and each CDATA section) that holds more
            than white space as a child of its own, as juce::XmlDocument
            does; pieces of text count as elements. */
        bool keepText = false;
    };

    /** Reads the document in the bytes into its root element. */
    static juce::Result parse (const void* data, size_t size, const Limits& limits, Element& root);

    /** The comparisons of attribute names the calling thread has made since
        it started, in reading (each attribute checked against a name given
        twice, along an element's list or in an ordered set) and in lookups.
        The tests read it to see that the work grows with the attributes,
        however they are named and spread over elements. */
    static juce::uint64 attributeNamesComparedOnThisThread() noexcept;
};

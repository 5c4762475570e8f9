#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/**
    A drawing list composited over a base colour into two kept layers, so that
    a paint draws again only what changed since the last one, and while the
    same elements keep changing (a drag) only those.

    The top layer holds the whole list, drawn in order as a full paint draws
    it. The lower layer holds the list up to some element: at first all but
    the topmost, later up to where the changes began when they began at the
    same element two paints running, or where moving it is cheaper than what
    it saves. Each paint compares the list with the last one: an element is
    unchanged when an element of the same id and the same key bits was there
    before, in the same order relative to the other unchanged ones. Every
    other element, old or new, is inside its footprint, and only the union of
    those footprints is drawn again in each layer, from the layer below up.

    Drawing an area again is drawing it as a full paint would: its pixels are
    reset to the layer below (or the base) and every element above that layer
    which reaches the area is drawn into it, in order. So every pixel equals a
    full paint's, as long as each element draws the same pixels inside an area
    whether the area is all of the layer or not; an element for which that
    holds only over whole rows (JUCE's own fills) says so, and the areas it is
    drawn into are widened to whole rows.
*/
class CompositeLayers final
{
public:
    /** Everything about an element that decides its pixels, compared bitwise. */
    using Key = std::array<juce::uint32, 8>;

    struct Element
    {
        juce::uint32 id = 0;             // the same element from paint to paint, unique within a list
        Key key {};
        juce::Image holds;               // keeps a picture named in the key alive, so its identity is not reused
        juce::Rectangle<int> footprint;  // layer pixels it can touch
        bool hasFootprint = true;        // false: it may touch any pixel
        bool drawsNothing = false;
        bool wholeRows = false;          // drawn exactly only into areas of whole rows
        juce::AffineTransform transform; // for the painter
        int source = -1;                 // the caller's index of what it draws
    };

    struct Painter
    {
        virtual ~Painter() = default;

        /** Draws the element into the layer, touching no pixel outside area
            (whole rows when the element asked for them). */
        virtual void paintElement (juce::Image& layer, const juce::Image::BitmapData& pixels,
                                   const Element& element, juce::Rectangle<int> area) = 0;

        /** True when paintElement() may run on several threads at once for
            areas in different rows of the same layer: a large redrawn area is
            then drawn in horizontal bands on several cores. */
        virtual bool paintsInBands() const noexcept  { return false; }

        /** Before the top layer's changed elements are drawn, on one thread:
            each of them in turn, so the painter can ready what it keeps. */
        virtual void prepareElement (const Element&) {}

        /** After the last prepareElement() of a paint, before any drawing. */
        virtual void elementsPrepared() {}

        /** After a paint that drew changed elements. */
        virtual void paintFinished() {}
    };

    CompositeLayers() = default;

    /** Starts this paint's list, for layers of that size over that base
        (opaque, or transparent black). */
    void begin (juce::Rectangle<int> layerBounds, juce::Colour base);

    /** Appends an element. Returns true when the last paint had an element of
        the same id and key at this position: its footprint, flags and
        transform are then carried over, and only source needs setting. */
    bool add (juce::uint32 id, const Key& key, const juce::Image& holds = {});

    /** The element last added, to complete. */
    Element& last() noexcept                 { return next.back(); }

    int size() const noexcept                { return (int) next.size(); }

    /** Brings the layers up to this paint's list and returns the top one. */
    const juce::Image& update (Painter& painter);

    /** Forgets the layers and the list. */
    void reset();

    /** The bounds of the top layer's pixels that the last update() drew
        again: all of it when it drew the layer anew, nothing when the list
        had not changed. */
    juce::Rectangle<int> lastRedrawnArea() const noexcept  { return redrawn; }

    /** How many elements the lower layer holds (a look for tests). */
    int lowerLayerEnd() const noexcept       { return baseEnd; }

private:
    juce::Rectangle<int> bounds;
    juce::Colour base;
    juce::uint32 baseNative = 0;

    std::vector<Element> shown;   // the list the top layer holds
    std::vector<Element> next;    // this paint's list
    juce::Image top, lower;
    int baseEnd = 0;              // elements [0, baseEnd) are in the lower layer
    juce::Rectangle<int> redrawn;
    int lastFirstChange = -1;

    // Matching scratch, kept between paints.
    std::vector<int> partnerOfNew, partnerOfOld, candidates, previousInRun, runTails;
    std::vector<std::pair<juce::uint32, int>> oldIds;

    static bool sameElement (const Element& a, const Element& b) noexcept;
    void match();
    int firstChange() const noexcept;

    void addArea (juce::RectangleList<int>& areas, const Element& e) const;
    juce::int64 drawingCost (int from, int to, const juce::RectangleList<int>& areas) const;
    void widenToRowsIfNeeded (juce::RectangleList<int>& areas, int from, int to) const;

    void rebuild (Painter& painter);
    void updateLower (int newEnd, int change, Painter& painter);
    void drawElements (juce::Image& layer, int from, int to, const juce::RectangleList<int>& areas, Painter& painter);
    void drawElementsIn (juce::Image& layer, const juce::Image::BitmapData& pixels, int from, int to,
                         const juce::RectangleList<int>& areas, Painter& painter) const;
    void resetAreas (juce::Image& layer, const juce::Image* below, const juce::RectangleList<int>& areas);
    void ensureLower();

    JUCE_DECLARE_NON_COPYABLE (CompositeLayers)
};

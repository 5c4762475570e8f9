#pragma once

#include "rig/RigPart.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

/**
    What one paint of the canvas draws, in drawing order and canvas units.

    The canvas lists its items once per paint and hands the list to the
    renderer that serves the target: LayeredCanvasRenderer where the target
    maps workspace pixels one to one, PlainCanvasRenderer (JUCE drawing each
    item) everywhere else. Both draw the same list, so what the canvas shows
    is decided in one place.

    Items point into the rig's parts, so a list is good only until the rig
    next changes; the canvas clears and fills it again at every paint,
    keeping its storage.

    The list holds only geometry the renderer can take: an add whose points
    are not finite, or lie far beyond the canvas (a hostile file), adds
    nothing. A picture is the exception, as working out where it goes costs
    and the layered renderer does that only for parts that changed: a
    renderer places it with placePicture().
*/
class CanvasDrawList final
{
public:
    enum class Kind
    {
        picture,   // part's picture under its transform
        frame,     // a one-unit frame inside part's unrotated rectangle
        marker,    // a pivot marker at from: a ring and a cross
        arrow,     // a link arrow from from to to, head at to
        line,      // a one-unit line from from to to
        ring,      // a one-unit ring around from, size across
        outline    // a rectangle from corner from to corner to, stroked size wide inside it
    };

    struct Item
    {
        Kind kind = Kind::picture;
        const RigPart* part = nullptr;   // picture: the part drawn; frame: the part framed
        juce::uint32 id = 0;             // picture, arrow: the (child) part's id; frame: the id of the part it follows
        int slot = 0;                    // frame: which of the frames that follow that part
        juce::Colour colour;             // every kind but picture
        juce::Point<float> from, to;
        float size = 0.0f;
    };

    CanvasDrawList() = default;

    /** Empties the list for a paint over that (opaque) background colour. */
    void clear (juce::Colour background);

    juce::Colour getBackground() const noexcept   { return backgroundColour; }

    /** The part's picture; id is its identity in the rig, stable while the
        parts are reordered. */
    void addPicture (const RigPart& part, juce::uint32 id)
    {
        auto& item = items.emplace_back();
        item.part = &part;
        item.id = id;
    }

    /** A frame around framed; afterId and slot name it among the frames that
        follow the picture of the part with that id. */
    void addFrame (const RigPart& framed, juce::uint32 afterId, int slot, juce::Colour colour);

    void addMarker (juce::Point<float> pivot, juce::Colour colour);

    /** A link arrow from the parent's pivot to the child's; childId is the
        child's identity in the rig. */
    void addArrow (juce::uint32 childId, juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
    {
        if (isDrawable (from) && isDrawable (to))
            append (Kind::arrow, colour, from, to).id = childId;
    }

    void addLine (juce::Point<float> from, juce::Point<float> to, juce::Colour colour);
    void addRing (juce::Point<float> centre, float diameter, juce::Colour colour);
    void addOutline (juce::Rectangle<float> area, float width, juce::Colour colour);

    const std::vector<Item>& getItems() const noexcept   { return items; }

    /** Whether the renderer can take the number or point: finite and within
        a million canvas units. The renderer turns coordinates into fixed-point
        ints, where a NaN, an infinity or a number far beyond the canvas has no
        defined result and smears stray pixels over the canvas; a million is
        far off-screen and still safe. */
    static bool isDrawable (float v) noexcept               { return std::isfinite (v) && std::abs (v) <= 1.0e6f; }
    static bool isDrawable (juce::Point<float> p) noexcept  { return isDrawable (p.x) && isDrawable (p.y); }

    /** Where a picture item goes, in canvas units; false when it draws
        nothing (hidden, no picture, or a transform the renderer cannot take). */
    static bool placePicture (const RigPart& part, juce::AffineTransform& transform);

private:
    std::vector<Item> items;
    juce::Colour backgroundColour;

    Item& append (Kind kind, juce::Colour colour, juce::Point<float> from, juce::Point<float> to = {}, float size = 0.0f)
    {
        auto& item = items.emplace_back();
        item.kind = kind;
        item.colour = colour;
        item.from = from;
        item.to = to;
        item.size = size;
        return item;
    }

    JUCE_DECLARE_NON_COPYABLE (CanvasDrawList)
};

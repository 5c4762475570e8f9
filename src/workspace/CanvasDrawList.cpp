/*
 * Fills the list of items one paint draws and keeps out coordinates beyond the drawable range.
 * Each add function here tests its points first and appends nothing when one fails. Pictures skip
 * that test when they are added, so placePicture() makes it later, on the finished transform.
 */
#include "workspace/CanvasDrawList.h"

#include "rig/PartTransform.h"

#include <cmath>

namespace
{
    // Only the translation terms must lie within a million; the other four need just be finite.
    bool isDrawable (const juce::AffineTransform& t) noexcept
    {
        return std::isfinite (t.mat00) && std::isfinite (t.mat01) && CanvasDrawList::isDrawable (t.mat02)
            && std::isfinite (t.mat10) && std::isfinite (t.mat11) && CanvasDrawList::isDrawable (t.mat12);
    }
}

bool CanvasDrawList::placePicture (const RigPart& part, juce::AffineTransform& transform)
{
    if (! part.visible || ! part.image.isValid())
        return false;

    transform = getPartTransform (part);
    // The leading :: is needed because the class's own isDrawable() overloads, which take no
    // transform, would hide this one.
    return ::isDrawable (transform);
}

void CanvasDrawList::clear (juce::Colour background)
{
    jassert (background.isOpaque());
    items.clear();
    backgroundColour = background;
}

void CanvasDrawList::addFrame (const RigPart& framed, juce::uint32 afterId, int slot, juce::Colour colour)
{
    // Unrotated at (x, y): only its corner can be out of reach.
    if (! isDrawable (juce::Point<float> (framed.x, framed.y)))
        return;

    // The reference is good only until the next append, which may move the items, so the fields
    // are filled in at once.
    auto& item = append (Kind::frame, colour, {});
    item.part = &framed;
    item.id = afterId;
    item.slot = slot;
}

void CanvasDrawList::addMarker (juce::Point<float> pivot, juce::Colour colour)
{
    if (isDrawable (pivot))
        append (Kind::marker, colour, pivot);
}

void CanvasDrawList::addLine (juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
{
    if (isDrawable (from) && isDrawable (to))
        append (Kind::line, colour, from, to);
}

void CanvasDrawList::addRing (juce::Point<float> centre, float diameter, juce::Colour colour)
{
    if (isDrawable (centre))
        append (Kind::ring, colour, centre, {}, diameter);
}

void CanvasDrawList::addOutline (juce::Rectangle<float> area, float width, juce::Colour colour)
{
    if (isDrawable (area.getTopLeft()) && isDrawable (area.getBottomRight()))
        append (Kind::outline, colour, area.getTopLeft(), area.getBottomRight(), width);
}

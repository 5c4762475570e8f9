#include "workspace/CompositeLayers.h"

#include "workspace/BandWorkers.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Past this many rectangles an area list becomes its bounds: a little
    // more is drawn, and adding to it stays cheap.
    constexpr int maxAreaRectangles = 12;
    constexpr int minBandRows = 32;                 // a band shorter than this costs more to hand out than it saves

    // Elements' pixels drawn (their footprints within the area) a band should
    // have at least: waking a worker costs CPU, and a few milliseconds of
    // drawing on one core still leaves the frame in time.
    constexpr juce::int64 minBandWork = 4 * 1024 * 1024;

    juce::int64 areaOf (juce::Rectangle<int> r) noexcept
    {
        return (juce::int64) r.getWidth() * (juce::int64) r.getHeight();
    }

    // Full-width strip of r's rows, cut to bounds: with bounds 100x50 at the origin, r at y 40
    // with height 20 gives x 0, y 40, 100x10.
    juce::Rectangle<int> rowsOf (juce::Rectangle<int> r, juce::Rectangle<int> bounds) noexcept
    {
        return bounds.withY (r.getY()).withHeight (r.getHeight()).getIntersection (bounds);
    }
}

void CompositeLayers::begin (juce::Rectangle<int> layerBounds, juce::Colour newBase)
{
    if (layerBounds != bounds || newBase != base)
    {
        // Every kept pixel depends on the size and base colour. Dropping the top image makes the
        // next update() rebuild.
        reset();
        bounds = layerBounds;
        base = newBase;
        baseNative = newBase.getPixelARGB().getNativeARGB();
    }

    next.clear();
}

bool CompositeLayers::add (juce::uint32 id, const Key& key, const juce::Image& holds)
{
    const auto position = next.size();
    auto& e = next.emplace_back();
    e.id = id;
    e.key = key;
    e.holds = holds;

    // Only the same position counts here. An element that merely moved in the list returns false
    // and needs its footprint and flags set again, though match() may still find it unchanged.
    if (position < shown.size() && sameElement (shown[position], e))
    {
        const auto& old = shown[position];
        e.footprint = old.footprint;
        e.hasFootprint = old.hasFootprint;
        e.drawsNothing = old.drawsNothing;
        e.wholeRows = old.wholeRows;
        e.transform = old.transform;
        return true;
    }

    return false;
}

void CompositeLayers::reset()
{
    top = {};
    lower = {};
    shown.clear();
    baseEnd = 0;
    redrawn = {};
    // No real change index is -1, so the first change after a reset cannot pass for a repeated
    // one.
    lastFirstChange = -1;
}

bool CompositeLayers::sameElement (const Element& a, const Element& b) noexcept
{
    return a.id == b.id && a.key == b.key;
}

//==============================================================================
void CompositeLayers::match()
{
    const auto n = next.size();
    const auto m = shown.size();
    // A partner of -1 means changed, added or removed; otherwise the two arrays point at each
    // other's indices.
    partnerOfNew.assign (n, -1);
    partnerOfOld.assign (m, -1);

    auto sameOrder = n == m;

    for (size_t i = 0; sameOrder && i < n; ++i)
        sameOrder = next[i].id == shown[i].id;

    if (sameOrder)
    {
        for (size_t i = 0; i < n; ++i)
            if (next[i].key == shown[i].key)
                partnerOfNew[i] = partnerOfOld[i] = (int) i;

        return;
    }

    // Reordered, added or removed: the unchanged elements are the longest
    // run, in the new order, of same elements whose old places increase.
    oldIds.clear();

    for (size_t i = 0; i < m; ++i)
        oldIds.emplace_back (shown[i].id, (int) i);

    std::sort (oldIds.begin(), oldIds.end());
    candidates.assign (n, -1);

    for (size_t j = 0; j < n; ++j)
    {
        // Old indices start at 0, so searching for (id, -1) lands on the first entry with that id.
        const auto found = std::lower_bound (oldIds.begin(), oldIds.end(), std::make_pair (next[j].id, -1));

        if (found != oldIds.end() && found->first == next[j].id && sameElement (shown[(size_t) found->second], next[j]))
            candidates[j] = found->second;
    }

    // runTails[k] is the new index ending a run of k + 1 elements with the lowest old place found
    // so far, so the tails' old places increase and can be searched by halves. Old A B C D against
    // new D A B C gives candidates 3, 0, 1, 2 and tails 1, 2, 3: A, B and C are kept and only D
    // counts as changed.
    runTails.clear();
    previousInRun.assign (n, -1);

    for (size_t j = 0; j < n; ++j)
    {
        const auto c = candidates[j];

        if (c < 0)
            continue;

        const auto pos = std::lower_bound (runTails.begin(), runTails.end(), c,
                                           [this] (int tail, int value) { return candidates[(size_t) tail] < value; });
        previousInRun[j] = pos == runTails.begin() ? -1 : *(pos - 1);

        if (pos == runTails.end())
            runTails.push_back ((int) j);
        else
            *pos = (int) j;
    }

    for (auto j = runTails.empty() ? -1 : runTails.back(); j >= 0; j = previousInRun[(size_t) j])
    {
        partnerOfNew[(size_t) j] = candidates[(size_t) j];
        partnerOfOld[(size_t) candidates[(size_t) j]] = j;
    }
}

int CompositeLayers::firstChange() const noexcept
{
    // Below the returned index both lists are identical, position by position. If the new list
    // only lost its tail, say 5 elements down to 3, the result is 3, which equals next.size().
    const auto common = std::min (next.size(), shown.size());

    for (size_t j = 0; j < common; ++j)
        if (partnerOfNew[j] != (int) j)
            return (int) j;

    return next.size() == shown.size() ? -1 : (int) common;
}

//==============================================================================
void CompositeLayers::addArea (juce::RectangleList<int>& areas, const Element& e) const
{
    if (e.drawsNothing)
        return;

    if (! e.hasFootprint)
    {
        areas.clear();
        areas.add (bounds);
        return;
    }

    const auto r = e.footprint.getIntersection (bounds);

    if (r.isEmpty())
        return;

    // The list keeps its rectangles from overlapping, so no pixel gets a translucent element
    // blended twice.
    areas.add (r);

    if (areas.getNumRectangles() > maxAreaRectangles)
    {
        const auto all = areas.getBounds();
        areas.clear();
        areas.add (all);
    }
}

// Estimates work as pixels covered, summed over elements: a 20x30 footprint wholly inside the
// areas adds 600.
juce::int64 CompositeLayers::drawingCost (int from, int to, const juce::RectangleList<int>& areas) const
{
    juce::int64 cost = 0;

    for (auto j = from; j < to; ++j)
    {
        const auto& e = next[(size_t) j];

        if (e.drawsNothing)
            continue;

        for (const auto& r : areas)
            cost += areaOf (e.hasFootprint ? r.getIntersection (e.footprint) : r);
    }

    return cost;
}

void CompositeLayers::widenToRowsIfNeeded (juce::RectangleList<int>& areas, int from, int to) const
{
    if (areas.isEmpty())
        return;

    // Testing against the overall bounds is cautious: an element lying in a gap between the areas
    // can also cause widening.
    const auto reach = areas.getBounds();
    auto needed = false;

    for (auto j = from; j < to && ! needed; ++j)
    {
        const auto& e = next[(size_t) j];
        needed = e.wholeRows && ! e.drawsNothing && (! e.hasFootprint || e.footprint.intersects (reach));
    }

    if (! needed)
        return;

    juce::RectangleList<int> rows;

    for (const auto& r : areas)
        rows.add (rowsOf (r, bounds));

    areas.swapWith (rows);
}

//==============================================================================
void CompositeLayers::ensureLower()
{
    // The new image's pixels are not cleared, so callers must fill all of it before it is read.
    if (! lower.isValid() || lower.getBounds() != bounds)
        lower = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), false, juce::SoftwareImageType());
}

// Overwrites rather than blends, which erases what was drawn there before. The areas must lie
// inside the layer, as addArea() and rowsOf() ensure by clipping to bounds.
void CompositeLayers::resetAreas (juce::Image& layer, const juce::Image* below, const juce::RectangleList<int>& areas)
{
    const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);

    if (below != nullptr)
    {
        const juce::Image::BitmapData from (*below, juce::Image::BitmapData::readOnly);

        for (const auto& r : areas)
            for (auto y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (pixels.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y),
                             (size_t) r.getWidth() * sizeof (juce::uint32));
    }
    else
    {
        for (const auto& r : areas)
        {
            for (auto y = r.getY(); y < r.getBottom(); ++y)
            {
                auto* row = reinterpret_cast<juce::uint32*> (pixels.getPixelPointer (r.getX(), y));
                std::fill (row, row + r.getWidth(), baseNative);
            }
        }
    }
}

void CompositeLayers::drawElements (juce::Image& layer, int from, int to, const juce::RectangleList<int>& areas,
                                    Painter& painter)
{
    if (areas.isEmpty() || from >= to)
        return;

    const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
    const auto reach = areas.getBounds();

    // A large area goes in horizontal bands, one a core: each band draws the
    // elements in order into its own rows only, so the pixels are those of
    // drawing the whole area (an element exact only over whole rows still
    // gets whole rows). Little work is not worth waking the workers for.
    auto& workers = BandWorkers::shared();
    const auto bandRows = juce::jmax (minBandRows, reach.getHeight() / juce::jmax (1, workers.getMaxBands()));
    const auto work = painter.paintsInBands() ? drawingCost (from, to, areas) : 0;
    const auto bandsForWork = workers.isCapped() ? (work > 0 ? 64 : 0) : (int) juce::jmin ((juce::int64) 64, work / minBandWork);
    const auto numBands = juce::jlimit (1, workers.getMaxBands(), juce::jmin (reach.getHeight() / bandRows, bandsForWork));

    if (numBands <= 1)
    {
        drawElementsIn (layer, pixels, from, to, areas, painter);
        return;
    }

    const std::function<void (int)> drawBand = [&] (int band)
    {
        const auto top = reach.getY() + (int) ((juce::int64) reach.getHeight() * band / numBands);
        const auto bottom = reach.getY() + (int) ((juce::int64) reach.getHeight() * (band + 1) / numBands);
        auto bandAreas = areas;
        bandAreas.clipTo (juce::Rectangle<int> (bounds.getX(), top, bounds.getWidth(), bottom - top));
        drawElementsIn (layer, pixels, from, to, bandAreas, painter);
    };

    workers.run (numBands, drawBand);
}

void CompositeLayers::drawElementsIn (juce::Image& layer, const juce::Image::BitmapData& pixels, int from, int to,
                                      const juce::RectangleList<int>& areas, Painter& painter) const
{
    if (areas.isEmpty())
        return;

    const auto reach = areas.getBounds();

    for (auto j = from; j < to; ++j)
    {
        const auto& e = next[(size_t) j];

        if (e.drawsNothing || (e.hasFootprint && ! e.footprint.intersects (reach)))
            continue;

        const auto touched = ! e.hasFootprint ? bounds : e.wholeRows ? rowsOf (e.footprint, bounds) : e.footprint;

        for (const auto& r : areas)
        {
            const auto area = r.getIntersection (touched);

            if (! area.isEmpty())
                painter.paintElement (layer, pixels, e, area);
        }
    }
}

//==============================================================================
void CompositeLayers::rebuild (Painter& painter)
{
    top = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), false, juce::SoftwareImageType());
    const juce::RectangleList<int> all (bounds);
    resetAreas (top, nullptr, all);

    // The lower layer starts as all but the topmost element: the one a press
    // has just brought up, and the one a drag then moves.
    const auto n = size();
    baseEnd = n > 1 ? n - 1 : 0;
    // Drawing the lower part into the top and copying it before the rest goes on saves drawing
    // those elements twice.
    drawElements (top, 0, baseEnd, all, painter);

    if (baseEnd > 0)
    {
        ensureLower();
        resetAreas (lower, &top, all);
    }

    drawElements (top, baseEnd, n, all, painter);
    lastFirstChange = -1;
    redrawn = bounds;
}

void CompositeLayers::updateLower (int newEnd, int change, Painter& painter)
{
    const auto oldEnd = baseEnd;
    baseEnd = newEnd;

    // The lower image may keep stale pixels here; nothing reads it while baseEnd is 0.
    if (newEnd == 0)
        return;

    if (oldEnd <= change && newEnd >= oldEnd)
    {
        // Nothing the lower layer holds has changed: it only grows.
        if (newEnd == oldEnd)
            return;

        // Either draw the new elements over it, or take the top layer (which
        // still holds the old list) everywhere the elements above the new end
        // never reached, and draw only inside their reach.
        const juce::RectangleList<int> all (bounds);
        juce::RectangleList<int> above;

        // Outside these old footprints the top layer shows exactly the elements below newEnd,
        // since the lists agree up to there.
        for (auto i = (size_t) newEnd; i < shown.size(); ++i)
            addArea (above, shown[i]);

        widenToRowsIfNeeded (above, oldEnd, newEnd);

        // Copying or filling a pixel is weighed as a quarter of drawing one.
        const auto copyCost = areaOf (bounds) / 4;
        const auto freshCost = oldEnd == 0 ? copyCost : 0;
        const auto extendCost = freshCost + drawingCost (oldEnd, newEnd, all);
        const auto takeCost = copyCost + drawingCost (oldEnd, newEnd, above);

        ensureLower();

        if (extendCost <= takeCost)
        {
            // With nothing held so far, the lower image is new or left from an earlier list, so it
            // needs the base first.
            if (oldEnd == 0)
                resetAreas (lower, nullptr, all);

            drawElements (lower, oldEnd, newEnd, all, painter);
        }
        else
        {
            if (oldEnd == 0)
                resetAreas (lower, nullptr, above);

            drawElements (lower, oldEnd, newEnd, above, painter);

            juce::RectangleList<int> rest (bounds);
            rest.subtract (above);
            // Needs the top layer's old pixels, so it must run before update() resets any of them.
            resetAreas (lower, &top, rest);
        }

        return;
    }

    // Changes inside the lower layer, or it moves down: draw it again where
    // its old and new lists differ.
    juce::RectangleList<int> areas;

    // An unchanged element that crosses the boundary counts too: with oldEnd 4 and newEnd 2,
    // elements 2 and 3 must be erased from the lower layer.
    for (auto i = 0; i < oldEnd; ++i)
        if (! (partnerOfOld[(size_t) i] >= 0 && partnerOfOld[(size_t) i] < newEnd))
            addArea (areas, shown[(size_t) i]);

    for (auto j = 0; j < newEnd; ++j)
        if (! (partnerOfNew[(size_t) j] >= 0 && partnerOfNew[(size_t) j] < oldEnd))
            addArea (areas, next[(size_t) j]);

    widenToRowsIfNeeded (areas, 0, newEnd);
    resetAreas (lower, nullptr, areas);
    drawElements (lower, 0, newEnd, areas, painter);
}

const juce::Image& CompositeLayers::update (Painter& painter)
{
    if (! top.isValid())
    {
        rebuild (painter);
        shown.swap (next);
        return top;
    }

    match();
    const auto change = firstChange();

    if (change < 0)
    {
        redrawn = {};
        shown.swap (next);
        return top;
    }

    // The top layer is drawn again wherever a changed element was or is.
    const auto n = size();
    juce::RectangleList<int> dirty;

    for (size_t i = 0; i < shown.size(); ++i)
        if (partnerOfOld[i] < 0)
            addArea (dirty, shown[i]);

    for (size_t j = 0; j < next.size(); ++j)
        if (partnerOfNew[j] < 0)
            addArea (dirty, next[j]);

    // The lower layer follows the changes: up to where they begin when that
    // repeats (a drag) or costs less than it saves now, down only when it repeats.
    auto newEnd = std::min (baseEnd, n);

    if (change > baseEnd)
    {
        juce::RectangleList<int> above;

        for (auto i = (size_t) change; i < shown.size(); ++i)
            addArea (above, shown[i]);

        const auto moveCost = areaOf (bounds) / 4 + drawingCost (baseEnd, change, above);

        if (change == lastFirstChange || moveCost <= drawingCost (baseEnd, change, dirty))
            newEnd = change;
    }
    else if (change < baseEnd && change == lastFirstChange)
    {
        newEnd = change;
    }

    updateLower (newEnd, change, painter);

    widenToRowsIfNeeded (dirty, baseEnd, n);
    resetAreas (top, baseEnd > 0 ? &lower : nullptr, dirty);

    for (auto j = (size_t) baseEnd; j < next.size(); ++j)
        if (partnerOfNew[j] < 0 && ! next[j].drawsNothing)
            painter.prepareElement (next[j]);

    painter.elementsPrepared();
    drawElements (top, baseEnd, n, dirty, painter);
    painter.paintFinished();
    redrawn = dirty.getBounds();

    lastFirstChange = change;
    shown.swap (next);
    return top;
}

#include "workspace/ArrowLayerCache.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // Rows per band of the occupied columns: more bands clip closer to the
    // arrows, fewer make a shorter clip list.
    constexpr int bandRows = 8;

    // What drawing one more piece costs, in pixels blended.
    constexpr juce::int64 pieceCost = 1500;

    juce::int64 areaOf (juce::Rectangle<int> r) noexcept
    {
        return (juce::int64) r.getWidth() * (juce::int64) r.getHeight();
    }

    /** Index of the first pixel in [from, to) that is not clear, or to. */
    int firstOccupied (const juce::uint32* row, int from, int to) noexcept
    {
        auto x = from;

       #if defined (__SSE2__)
        const auto zero = _mm_setzero_si128();

        for (; x + 16 <= to; x += 16)
        {
            const auto* p = reinterpret_cast<const __m128i*> (row + x);
            const auto any = _mm_or_si128 (_mm_or_si128 (_mm_loadu_si128 (p), _mm_loadu_si128 (p + 1)),
                                           _mm_or_si128 (_mm_loadu_si128 (p + 2), _mm_loadu_si128 (p + 3)));

            if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (any, zero)) != 0xffff)
                break;
        }
       #endif

        while (x < to && row[x] == 0)
            ++x;

        return x;
    }

    /** One past the last pixel in [from, to) that is not clear, or from. */
    int lastOccupiedEnd (const juce::uint32* row, int from, int to) noexcept
    {
        auto x = to;

       #if defined (__SSE2__)
        const auto zero = _mm_setzero_si128();

        for (; x - 16 >= from; x -= 16)
        {
            const auto* p = reinterpret_cast<const __m128i*> (row + x - 16);
            const auto any = _mm_or_si128 (_mm_or_si128 (_mm_loadu_si128 (p), _mm_loadu_si128 (p + 1)),
                                           _mm_or_si128 (_mm_loadu_si128 (p + 2), _mm_loadu_si128 (p + 3)));

            if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (any, zero)) != 0xffff)
                break;
        }
       #endif

        while (x > from && row[x - 1] == 0)
            --x;

        return x;
    }

    juce::uint32 bitsOf (float v) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }
}

void ArrowLayerCache::begin() noexcept
{
    collected.clear();
}

void ArrowLayerCache::add (juce::uint32 id, juce::Point<float> from, juce::Point<float> to)
{
    collected.push_back ({ id, { from, to } });
}

void ArrowLayerCache::draw (juce::Graphics& g, juce::Rectangle<int> workspaceSize, float viewScale,
                            juce::Colour colour, float lineThickness, float headWidth, float headLength)
{
    // Any change of shape or colour changes every arrow.
    if (viewScale != scale || colour != fillColour || lineThickness != thickness || headWidth != width
        || headLength != length)
        layers.reset();

    scale = viewScale;
    fillColour = colour;
    thickness = lineThickness;
    width = headWidth;
    length = headLength;

    layers.begin (workspaceSize, juce::Colours::transparentBlack);

    // The head is the widest part of an arrow: its reach past the line's ends
    // and sides is within half the head's width, plus the pixel margin.
    const auto reach = juce::jmax (headWidth, lineThickness) * viewScale;

    for (size_t i = 0; i < collected.size(); ++i)
    {
        const auto& arrow = collected[i];
        const CompositeLayers::Key key { bitsOf (arrow.line.getStartX()), bitsOf (arrow.line.getStartY()),
                                         bitsOf (arrow.line.getEndX()), bitsOf (arrow.line.getEndY()) };

        const auto reused = layers.add (arrow.id, key);
        auto& e = layers.last();
        e.source = (int) i;

        if (reused)
            continue;

        // JUCE fills the arrow; its fills are exact within whole rows only.
        e.wholeRows = true;
        const auto ends = juce::Rectangle<float> (arrow.line.getStart(), arrow.line.getEnd()) * viewScale;
        e.footprint = ends.expanded (reach).getSmallestIntegerContainer().expanded (2);
        e.drawsNothing = ! e.footprint.intersects (workspaceSize);
    }

    // No arrows: a clear layer would change no pixel.
    if (collected.empty())
        return;

    const auto& layer = layers.update (*this);
    graphics.reset();
    graphicsTarget = nullptr;

    findOccupiedColumns (layer, layers.lastRedrawnArea());

    // Back to workspace pixels, where with a one-to-one target each piece is
    // a plain blit, drawn opaque whatever colour g holds. Clear pixels would
    // change nothing: only the occupied pieces go.
    if (occupied.empty())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / viewScale));
    g.setOpacity (1.0f);

    for (const auto& r : occupied)
        g.drawImage (layer, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                     r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void ArrowLayerCache::findOccupiedColumns (const juce::Image& layer, juce::Rectangle<int> redrawn)
{
    const auto width = layer.getWidth(), height = layer.getHeight();
    const auto bands = (height + bandRows - 1) / bandRows;

    if ((int) bandColumns.size() != bands)
    {
        bandColumns.assign ((size_t) bands, {});
        redrawn = layer.getBounds();
    }

    redrawn = redrawn.getIntersection (layer.getBounds());

    if (! redrawn.isEmpty())
    {
        // Only the redrawn rows can have changed; their bands are looked at whole.
        const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readOnly);

        for (auto band = redrawn.getY() / bandRows; band * bandRows < redrawn.getBottom(); ++band)
        {
            auto left = width, right = 0;

            for (auto y = band * bandRows; y < juce::jmin (height, (band + 1) * bandRows); ++y)
            {
                const auto* row = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y));

                // Once the band holds columns, only those outside them can widen it.
                if (right <= left)
                {
                    left = firstOccupied (row, 0, width);
                    right = left < width ? lastOccupiedEnd (row, left, width) : 0;
                }
                else
                {
                    left = firstOccupied (row, 0, left);
                    right = lastOccupiedEnd (row, right, width);
                }
            }

            bandColumns[(size_t) band] = left < right ? juce::Range<int> (left, right) : juce::Range<int>();
        }
    }

    // Neighbouring bands go as one piece while that blends fewer pixels
    // than a piece of its own costs.
    occupied.clear();

    for (auto band = 0; band < bands; ++band)
    {
        const auto columns = bandColumns[(size_t) band];

        if (columns.isEmpty())
            continue;

        const juce::Rectangle<int> piece (columns.getStart(), band * bandRows, columns.getLength(),
                                          juce::jmin (bandRows, height - band * bandRows));

        if (! occupied.empty() && occupied.back().getBottom() == piece.getY())
        {
            const auto joined = occupied.back().getUnion (piece);

            if (areaOf (joined) <= areaOf (occupied.back()) + areaOf (piece) + pieceCost)
            {
                occupied.back() = joined;
                continue;
            }
        }

        occupied.push_back (piece);
    }
}

void ArrowLayerCache::paintElement (juce::Image& layer, const juce::Image::BitmapData&,
                                    const CompositeLayers::Element& element, juce::Rectangle<int> area)
{
    const auto& arrow = collected[(size_t) element.source];

    // One Graphics per layer for the whole update; each arrow is drawn in a
    // saved state, as if on a Graphics of its own.
    if (graphicsTarget != layer.getPixelData())
    {
        graphics = std::make_unique<juce::Graphics> (layer);
        graphicsTarget = layer.getPixelData();
    }

    auto& lg = *graphics;
    const juce::Graphics::ScopedSaveState saved (lg);
    lg.reduceClipRegion (area);
    lg.addTransform (juce::AffineTransform::scale (scale));
    lg.setColour (fillColour);

    path.clear();
    path.setUsingNonZeroWinding (true);
    path.addArrow (arrow.line, thickness, width, length);
    lg.fillPath (path);
}

#include "workspace/PictureFill.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    using juce::uint32;

    juce::PixelARGB& pixelAt (uint32* p) noexcept  { return *reinterpret_cast<juce::PixelARGB*> (p); }

    const juce::PixelARGB& pixelOf (const uint32& p) noexcept
    {
        return *reinterpret_cast<const juce::PixelARGB*> (&p);
    }

    /** The renderer's fixed-point stepping across one span (its Bresenham
        interpolator), with a jump ahead for spans that start left of the area. */
    struct Stepper
    {
        int n = 0;
        int numSteps = 1, step = 0, modulo = 0, remainder = 0;

        void set (int n1, int n2, int steps) noexcept
        {
            numSteps = steps;
            step = (n2 - n1) / numSteps;
            remainder = modulo = (n2 - n1) % numSteps;
            n = n1;

            if (modulo <= 0)
            {
                modulo += numSteps;
                remainder += numSteps;
                --step;
            }

            modulo -= numSteps;
        }

        void next() noexcept
        {
            modulo += remainder;
            n += step;

            if (modulo > 0)
            {
                modulo -= numSteps;
                ++n;
            }
        }

        /** Where k calls of next() lead: modulo stays in (-numSteps, 0], so
            the carries are the whole numSteps that k remainders push past 0. */
        void skip (int k) noexcept
        {
            const auto total = (int64_t) modulo + (int64_t) k * remainder;
            const auto carries = total > 0 ? (total + numSteps - 1) / numSteps : 0;
            n = (int) ((int64_t) n + (int64_t) k * step + carries);
            modulo = (int) (total - carries * numSteps);
        }
    };

    /** The renderer's start of a span of numPixels target pixels at (x, y):
        both ends mapped into the picture, in 1/256 picture pixels. */
    void startSpan (const juce::AffineTransform& inverse, int x, int y, int numPixels,
                    Stepper& sx, Stepper& sy) noexcept
    {
        auto x1 = (float) x, y1 = (float) y;
        auto x2 = x1 + (float) numPixels, y2 = y1;
        inverse.transformPoints (x1, y1, x2, y2);
        sx.set ((int) (x1 * 256.0f), (int) (x2 * 256.0f), numPixels);
        sy.set ((int) (y1 * 256.0f), (int) (y2 * 256.0f), numPixels);
    }

    //==============================================================================
    // PixelARGB::blend: each channel becomes s + ((d * (256 - source alpha)) >> 8),
    // clamped to 255; with an extra alpha the source's channels are scaled by
    // (extraAlpha * c) >> 8 first. A source of zero leaves the target as it is
    // and an opaque one (without extra alpha) replaces it, exactly.
    inline void blendOne (uint32* d, uint32 s) noexcept
    {
        if (s != 0)
            pixelAt (d).blend (pixelOf (s));
    }

    inline void blendOne (uint32* d, uint32 s, uint32 extraAlpha) noexcept
    {
        if (s != 0)
            pixelAt (d).blend (pixelOf (s), extraAlpha);
    }

   #if defined (__SSE2__)
    inline __m128i blendedWith (__m128i dst, __m128i sLo, __m128i sHi) noexcept
    {
        const auto zero = _mm_setzero_si128();
        const auto full = _mm_set1_epi16 (256);
        const auto aLo = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sLo, 0xff), 0xff));
        const auto aHi = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sHi, 0xff), 0xff));
        const auto dLo = _mm_add_epi16 (sLo, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (dst, zero), aLo), 8));
        const auto dHi = _mm_add_epi16 (sHi, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (dst, zero), aHi), 8));
        return _mm_packus_epi16 (dLo, dHi);
    }

    /** Four pixels at once. */
    inline void blendFour (uint32* d, __m128i src) noexcept
    {
        const auto zero = _mm_setzero_si128();

        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (src, zero)) == 0xffff)
            return;

        const auto alphaMask = _mm_set1_epi32 ((int) 0xff000000u);

        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (src, alphaMask), alphaMask)) == 0xffff)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (d), src);
            return;
        }

        const auto dst = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d),
                          blendedWith (dst, _mm_unpacklo_epi8 (src, zero), _mm_unpackhi_epi8 (src, zero)));
    }

    inline void blendFour (uint32* d, __m128i src, __m128i extra) noexcept
    {
        const auto zero = _mm_setzero_si128();

        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (src, zero)) == 0xffff)
            return;

        const auto dst = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d));
        const auto sLo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (src, zero), extra), 8);
        const auto sHi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (src, zero), extra), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d), blendedWith (dst, sLo, sHi));
    }
   #endif

    /** Pixels [from, to) of a span whose picture columns are in cols, from
        one picture row. Where the columns go up by one every two pixels (a
        picture drawn twice its size) four pixels take two picture pixels,
        each twice; everywhere else the columns are looked up one by one. */
    void blendColumns (uint32* d, const uint32* row, const int* cols, int from, int to,
                       int pairsStart, int pairsEnd, bool partial, uint32 level) noexcept
    {
        auto one = [&] (int i)
        {
            if (partial)
                blendOne (d + i, row[cols[i]], level);
            else
                blendOne (d + i, row[cols[i]]);
        };

        auto i = from;

       #if defined (__SSE2__)
        // Groups of four inside both the pairs and [from, to).
        const auto firstGroup = juce::jmax (pairsStart, pairsStart + ((from - pairsStart + 3) / 4) * 4);
        const auto lastGroup = pairsStart + ((juce::jmin (to, pairsEnd) - pairsStart) / 4) * 4;

        if (lastGroup > firstGroup)
        {
            for (; i < firstGroup; ++i)
                one (i);

            const auto extra = _mm_set1_epi16 ((short) level);

            for (; i < lastGroup; i += 4)
            {
                const auto* s = row + cols[i];
                uint64_t two;
                std::memcpy (&two, s, sizeof (two));

                if (two == 0)
                    continue;

                const auto pair = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (s));
                const auto four = _mm_unpacklo_epi32 (pair, pair);

                if (partial)
                    blendFour (d + i, four, extra);
                else
                    blendFour (d + i, four);
            }
        }
       #else
        juce::ignoreUnused (pairsStart, pairsEnd);
       #endif

        for (; i < to; ++i)
            one (i);
    }

    /** What JUCE's EdgeTable holds and hands out for an upright rectangle (no
        rotation, no mirroring), worked out row by row without building it.

        The renderer's path runs from the bottom-left corner up, right along
        the top, down the right side and back; the sides are its only edges
        that are not level. Each side puts one point per row at its x (in
        1/256 pixels, rounded, kept inside the image), with the row's share of
        the rounded span from top to bottom; the levels become 255 for a whole
        row, and clipping by the image's rectangle keeps both points. Each row
        is then handed out as EdgeTable::iterate does for two points. */
    template <typename Filler>
    void iterateUpright (Filler& filler, const juce::AffineTransform& t, int width, int height,
                         juce::Rectangle<int> targetBounds, juce::Rectangle<int> area)
    {
        auto leftX = 0.0f, bottomY = (float) height;
        auto topX = 0.0f, topY = 0.0f;
        auto rightX = (float) width, rightTopY = 0.0f;
        auto rightBottomX = (float) width, rightBottomY = (float) height;
        t.transformPoint (leftX, bottomY);
        t.transformPoint (topX, topY);
        t.transformPoint (rightX, rightTopY);
        t.transformPoint (rightBottomX, rightBottomY);

        const auto limit = 256 * targetBounds.getRight();
        const auto edgeX = [limit] (float x)
        {
            const double start = 256.0f * x;
            return juce::jlimit (0, limit - 1, juce::roundToInt (start));
        };

        // The left side runs from the bottom-left corner up to the top-left
        // one, the right side from the top-right corner down: the same rows.
        const auto xa = edgeX (leftX);
        const auto xb = edgeX (rightX);
        const auto y1 = juce::jmax (0, juce::roundToInt (topY * 256.0f));
        const auto y2 = juce::jmin (256 * targetBounds.getBottom(), juce::roundToInt (bottomY * 256.0f));

        juce::ignoreUnused (rightTopY, rightBottomX, rightBottomY);

        if (xa >= xb || y1 >= y2)
            return;

        const auto firstRow = juce::jmax (y1 >> 8, area.getY());
        const auto endRow = juce::jmin ((y2 + 255) >> 8, area.getBottom());

        for (auto row = firstRow; row < endRow; ++row)
        {
            const auto share = juce::jmin (y2, 256 * (row + 1)) - juce::jmax (y1, 256 * row);

            if (share <= 0)
                continue;

            const auto level = share >= 256 ? 255 : share;
            filler.setEdgeTableYPos (row);

            auto x = xa;
            auto accumulated = 0;
            const auto endOfRun = xb / 256;

            if (endOfRun == x / 256)
            {
                accumulated += (xb - x) * level;
            }
            else
            {
                accumulated = ((0x100 - (x & 0xff)) * level) / 256;
                x /= 256;

                if (accumulated >= 255)
                    filler.handleEdgeTablePixelFull (x);
                else if (accumulated > 0)
                    filler.handleEdgeTablePixel (x, accumulated);

                const auto run = endOfRun - ++x;

                if (run > 0)
                    filler.handleEdgeTableLine (x, run, level);

                accumulated = (xb & 0xff) * level;
            }

            accumulated /= 256;

            if (accumulated >= 255)
                filler.handleEdgeTablePixelFull (xb / 256);
            else if (accumulated > 0)
                filler.handleEdgeTablePixel (xb / 256, accumulated);
        }
    }

    // Beyond this, target pixels would map to picture coordinates whose
    // 1/256 fixed-point form does not fit an int.
    constexpr float coordinateLimit = 4.0e6f;
}

//==============================================================================
/** The callback JUCE's EdgeTable::iterate drives: the renderer's
    TransformedImageFill, restricted to the columns of the area. */
template <bool unrotated>
struct PictureFill::SpanFiller
{
    PictureFill& owner;
    const juce::Image::BitmapData& target;
    const juce::Image::BitmapData& picture;
    const juce::AffineTransform& inverse;
    const int extraAlpha;   // the colour's alpha + 1, as the renderer keeps it
    const int left, right;  // columns written
    const int maxX = picture.width - 1;
    const int maxY = picture.height - 1;

    uint32* line = nullptr;
    int y = 0;
    const uint32* pictureRow = nullptr;   // unrotated: the picture row this target row shows

    const uint32* sample (int loResX, int loResY) const noexcept
    {
        return reinterpret_cast<const uint32*> (picture.getPixelPointer (juce::jlimit (0, maxX, loResX),
                                                                         juce::jlimit (0, maxY, loResY)));
    }

    void setEdgeTableYPos (int newY) noexcept
    {
        y = newY;
        line = reinterpret_cast<uint32*> (target.getLinePointer (newY));

        if (unrotated)
        {
            // Without rotation the row mapped to does not depend on the column.
            Stepper sx, sy;
            startSpan (inverse, 0, newY, 1, sx, sy);
            pictureRow = reinterpret_cast<const uint32*> (picture.getLinePointer (juce::jlimit (0, maxY, sy.n >> 8)));
        }
    }

    void blendPixel (int x, uint32 alpha) noexcept
    {
        auto px = (float) x, py = (float) y;
        inverse.transformPoint (px, py);
        pixelAt (line + x).blend (pixelOf (*sample ((int) (px * 256.0f) >> 8, (int) (py * 256.0f) >> 8)), alpha);
    }

    void handleEdgeTablePixel (int x, int alphaLevel) noexcept
    {
        if (x >= left && x < right)
            blendPixel (x, (uint32) (alphaLevel * extraAlpha) >> 8);
    }

    void handleEdgeTablePixelFull (int x) noexcept
    {
        if (x >= left && x < right)
            blendPixel (x, (uint32) extraAlpha);
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
    {
        const auto from = juce::jmax (x, left);
        const auto to = juce::jmin (x + width, right);

        if (from >= to)
            return;

        const auto level = (alphaLevel * extraAlpha) >> 8;

        if (unrotated)
        {
            const auto* cols = owner.columnsOf (inverse, x, y, width, maxX);
            blendColumns (line + x, pictureRow, cols, from - x, to - x, owner.pairsStart, owner.pairsEnd,
                          level < 0xfe, (uint32) level);
        }
        else
        {
            Stepper sx, sy;
            startSpan (inverse, x, y, width, sx, sy);

            if (from > x)
            {
                sx.skip (from - x);
                sy.skip (from - x);
            }

            auto* d = line + from;
            const auto count = to - from;

            // The stepping moves each coordinate one way only, so where both
            // ends of the span map inside the picture every pixel between does,
            // and the clamping of each sample is left out.
            auto lastX = sx, lastY = sy;
            lastX.skip (count - 1);
            lastY.skip (count - 1);
            const auto inside = [] (int a, int b, int max) { return a >= 0 && b >= 0 && a <= max && b <= max; };
            const auto unclamped = picture.pixelStride == 4 && picture.lineStride % 4 == 0
                                   && inside (sx.n >> 8, lastX.n >> 8, maxX) && inside (sy.n >> 8, lastY.n >> 8, maxY);
            const auto* base = reinterpret_cast<const uint32*> (picture.data);
            const auto stride = picture.lineStride / (int) sizeof (uint32);

            auto next = [&]
            {
                const auto p = unclamped ? base[(sy.n >> 8) * stride + (sx.n >> 8)]
                                         : *sample (sx.n >> 8, sy.n >> 8);
                sx.next();
                sy.next();
                return p;
            };

            const auto partial = level < 0xfe;
            int i = 0;

           #if defined (__SSE2__)
            const auto extra = _mm_set1_epi16 ((short) level);

            for (; i + 4 <= count; i += 4)
            {
                const auto p0 = next(), p1 = next(), p2 = next(), p3 = next();
                const auto four = _mm_set_epi32 ((int) p3, (int) p2, (int) p1, (int) p0);

                if (partial)
                    blendFour (d + i, four, extra);
                else
                    blendFour (d + i, four);
            }
           #endif

            for (; i < count; ++i)
            {
                if (partial)
                    blendOne (d + i, next(), (uint32) level);
                else
                    blendOne (d + i, next());
            }
        }
    }

    void handleEdgeTableLineFull (int x, int width) noexcept
    {
        handleEdgeTableLine (x, width, 255);
    }
};

//==============================================================================
const int* PictureFill::columnsOf (const juce::AffineTransform& inverse, int x, int y, int width, int maxX)
{
    // Without rotation a span's columns depend only on where it starts and
    // how long it is, and most rows of a picture share one span.
    if (x != columnsX || width != columnsWidth)
    {
        columns.resize ((size_t) width);
        Stepper sx, sy;
        startSpan (inverse, x, y, width, sx, sy);

        for (int i = 0; i < width; ++i)
        {
            columns[(size_t) i] = juce::jlimit (0, maxX, sx.n >> 8);
            sx.next();
        }

        // The longest stretch, from the first or second pixel, where each
        // picture column is shown by two pixels in a row.
        pairsStart = pairsEnd = 0;

        for (int start = 0; start < 2 && start < width; ++start)
        {
            auto end = start;

            while (end + 1 < width && columns[(size_t) end] == columns[(size_t) end + 1]
                   && (end == start || columns[(size_t) end] == columns[(size_t) end - 1] + 1))
                end += 2;

            if (end - start > pairsEnd - pairsStart)
            {
                pairsStart = start;
                pairsEnd = end;
            }
        }

        columnsX = x;
        columnsWidth = width;
    }

    return columns.data();
}

bool PictureFill::canFill (const juce::Image& picture, const juce::AffineTransform& t,
                           juce::Rectangle<int> targetBounds) noexcept
{
    if (! picture.isValid() || picture.getFormat() != juce::Image::ARGB || targetBounds.isEmpty())
        return false;

    for (const auto v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
        if (! std::isfinite (v))
            return false;

    // The renderer blits an image whose transform is a translation.
    const auto nearlyTranslation = std::abs (t.mat01) < 0.002f && std::abs (t.mat10) < 0.002f
                                && std::abs (t.mat00 - 1.0f) < 0.002f && std::abs (t.mat11 - 1.0f) < 0.002f;

    if (nearlyTranslation || t.isSingularity())
        return false;

    // The picture's corners and the target's, each through the transform
    // that maps it, must stay where 1/256 fixed point fits an int.
    const auto outline = juce::Rectangle<float> ((float) picture.getWidth(), (float) picture.getHeight()).transformedBy (t);

    for (const auto v : { outline.getX(), outline.getY(), outline.getRight(), outline.getBottom() })
        if (! (std::abs (v) < coordinateLimit))
            return false;

    const auto inverse = t.inverted();
    const auto corners = targetBounds.toFloat().withSize ((float) targetBounds.getWidth() + 1.0f,
                                                         (float) targetBounds.getHeight() + 1.0f);

    for (const auto p : { corners.getTopLeft(), corners.getTopRight(), corners.getBottomLeft(), corners.getBottomRight() })
    {
        const auto q = p.transformedBy (inverse);

        if (! (std::abs (q.x) < coordinateLimit && std::abs (q.y) < coordinateLimit))
            return false;
    }

    return true;
}

juce::AffineTransform PictureFill::onScaledImage (const juce::AffineTransform& partTransform, float viewScale) noexcept
{
    // The renderer keeps the added scale translated by the origin (0, 0) and
    // puts it after the image's own transform.
    return partTransform.followedBy (juce::AffineTransform::scale (viewScale).translated (0.0f, 0.0f));
}

juce::AffineTransform PictureFill::onFreshGraphics (const juce::AffineTransform& added) noexcept
{
    // As the renderer's addTransform decides between an offset and a transform.
    if (added.isOnlyTranslation())
    {
        const auto tx = (int) (added.getTranslationX() * 256.0f);
        const auto ty = (int) (added.getTranslationY() * 256.0f);

        if (((tx | ty) & 0xf8) == 0)
            return juce::AffineTransform::translation ((float) (tx >> 8), (float) (ty >> 8));
    }

    return added.translated (0.0f, 0.0f);
}

juce::AffineTransform PictureFill::onViewedImage (const juce::AffineTransform& partTransform,
                                                  const juce::AffineTransform& view) noexcept
{
    // A pixel offset is added to the image's transform, a transform put after
    // it; followedBy a whole-pixel translation adds the same numbers.
    const auto held = onFreshGraphics (view);
    return held.isOnlyTranslation() ? partTransform.translated (held.getTranslationX(), held.getTranslationY())
                                    : partTransform.followedBy (held);
}

//==============================================================================
namespace
{
    /** The callback JUCE's EdgeTable::iterate drives: the renderer's
        TransformedImageFill at a resampling quality above low, restricted to
        the columns of the area. Each span is stepped from half a pixel in,
        less half a picture pixel, and each sample is the renderer's weighted
        average of the four picture pixels around it (two along an edge, one
        beyond a corner), in its integer arithmetic. */
    struct SmoothSpanFiller
    {
        const juce::Image::BitmapData& target;
        const juce::Image::BitmapData& picture;
        const juce::AffineTransform& inverse;
        const int extraAlpha;   // the colour's alpha + 1, as the renderer keeps it
        const int left, right;  // columns written
        const int maxX = picture.width - 1;
        const int maxY = picture.height - 1;

        uint32* line = nullptr;
        int y = 0;

        const juce::uint8* at (int px, int py) const noexcept   { return picture.getPixelPointer (px, py); }

        /** Each byte the weighted sum of the bytes at src and src + step, as render2PixelAverageX/Y. */
        static uint32 averageTwo (const juce::uint8* src, int step, uint32 sub) noexcept
        {
            juce::uint8 out[4];

            for (int i = 0; i < 4; ++i)
                out[i] = (juce::uint8) ((128u + (256u - sub) * src[i] + sub * src[step + i]) >> 8);

            uint32 p;
            std::memcpy (&p, out, sizeof (p));
            return p;
        }

        /** As render4PixelAverage: the pixel, the one right of it, below right, and below. */
        uint32 averageFour (const juce::uint8* src, uint32 subX, uint32 subY) const noexcept
        {
            const auto* right = src + picture.pixelStride;
            const auto* below = src + picture.lineStride;
            const auto* belowRight = right + picture.lineStride;
            juce::uint8 out[4];

            for (int i = 0; i < 4; ++i)
                out[i] = (juce::uint8) ((256u * 128u + (256u - subX) * (256u - subY) * src[i] + subX * (256u - subY) * right[i]
                                         + subX * subY * belowRight[i] + (256u - subX) * subY * below[i]) >> 16);

            uint32 p;
            std::memcpy (&p, out, sizeof (p));
            return p;
        }

        uint32 sample (int hiResX, int hiResY) const noexcept
        {
            const auto x = hiResX >> 8, y = hiResY >> 8;
            const auto subX = (uint32) (hiResX & 255), subY = (uint32) (hiResY & 255);

            if (juce::isPositiveAndBelow (x, maxX))
            {
                if (juce::isPositiveAndBelow (y, maxY))
                    return averageFour (at (x, y), subX, subY);

                return averageTwo (at (x, y < 0 ? 0 : maxY), picture.pixelStride, subX);
            }

            if (juce::isPositiveAndBelow (y, maxY))
                return averageTwo (at (x < 0 ? 0 : maxX, y), picture.lineStride, subY);

            uint32 p;
            std::memcpy (&p, at (juce::jlimit (0, maxX, x), juce::jlimit (0, maxY, y)), sizeof (p));
            return p;
        }

        void startSmoothSpan (int x, int numPixels, Stepper& sx, Stepper& sy) const noexcept
        {
            auto x1 = (float) x + 0.5f, y1 = (float) y + 0.5f;
            auto x2 = x1 + (float) numPixels, y2 = y1;
            inverse.transformPoints (x1, y1, x2, y2);
            sx.set ((int) (x1 * 256.0f), (int) (x2 * 256.0f), numPixels);
            sy.set ((int) (y1 * 256.0f), (int) (y2 * 256.0f), numPixels);
            sx.n -= 128;
            sy.n -= 128;
        }

        void setEdgeTableYPos (int newY) noexcept
        {
            y = newY;
            line = reinterpret_cast<uint32*> (target.getLinePointer (newY));
        }

        void blendPixel (int x, uint32 alpha) noexcept
        {
            Stepper sx, sy;
            startSmoothSpan (x, 1, sx, sy);
            blendOne (line + x, sample (sx.n, sy.n), alpha);
        }

        void handleEdgeTablePixel (int x, int alphaLevel) noexcept
        {
            if (x >= left && x < right)
                blendPixel (x, (uint32) (alphaLevel * extraAlpha) >> 8);
        }

        void handleEdgeTablePixelFull (int x) noexcept
        {
            if (x >= left && x < right)
                blendPixel (x, (uint32) extraAlpha);
        }

        void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
        {
            const auto from = juce::jmax (x, left);
            const auto to = juce::jmin (x + width, right);

            if (from >= to)
                return;

            const auto level = (alphaLevel * extraAlpha) >> 8;
            Stepper sx, sy;
            startSmoothSpan (x, width, sx, sy);

            if (from > x)
            {
                sx.skip (from - x);
                sy.skip (from - x);
            }

            for (auto i = from; i < to; ++i)
            {
                const auto p = sample (sx.n, sy.n);
                sx.next();
                sy.next();

                if (level < 0xfe)
                    blendOne (line + i, p, (uint32) level);
                else
                    blendOne (line + i, p);
            }
        }

        void handleEdgeTableLineFull (int x, int width) noexcept
        {
            handleEdgeTableLine (x, width, 255);
        }
    };
}

void PictureFill::fill (const juce::Image::BitmapData& target, const juce::Image& picture,
                        const juce::AffineTransform& transform, juce::Rectangle<int> area, juce::uint8 opacity)
{
    fillAt (target, picture, transform, area, opacity, false);
}

void PictureFill::fillSmooth (const juce::Image::BitmapData& target, const juce::Image& picture,
                              const juce::AffineTransform& transform, juce::Rectangle<int> area, juce::uint8 opacity)
{
    fillAt (target, picture, transform, area, opacity, true);
}

void PictureFill::fillAt (const juce::Image::BitmapData& target, const juce::Image& picture,
                          const juce::AffineTransform& transform, juce::Rectangle<int> area, juce::uint8 opacity,
                          bool smooth)
{
    jassert (target.pixelFormat == juce::Image::ARGB && target.pixelStride == 4);

    const auto targetBounds = juce::Rectangle<int> (target.width, target.height);
    area = area.getIntersection (targetBounds);

    if (opacity == 0 || area.isEmpty())
        return;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    const auto inverse = transform.inverted();
    columnsWidth = -1;

    // The outline does not depend on the quality; the samples do.
    SmoothSpanFiller smoothFiller { target, pixels, inverse, opacity + 1, area.getX(), area.getRight() };

    if (transform.mat01 == 0.0f && transform.mat10 == 0.0f && transform.mat00 > 0.0f && transform.mat11 > 0.0f)
    {
        SpanFiller<true> filler { *this, target, pixels, inverse, opacity + 1, area.getX(), area.getRight() };

        if (smooth)
            iterateUpright (smoothFiller, transform, picture.getWidth(), picture.getHeight(), targetBounds, area);
        else
            iterateUpright (filler, transform, picture.getWidth(), picture.getHeight(), targetBounds, area);

        return;
    }

    // The outline as the renderer builds it: the picture's rectangle through
    // the transform, clipped by the image's rectangle. The rows outside the
    // area are left out; every row kept is built exactly as in the whole
    // table, since the table steps each row from its own top.
    const auto outlineBounds = juce::Rectangle<float> ((float) picture.getWidth(), (float) picture.getHeight())
                                   .transformedBy (transform)
                                   .getSmallestIntegerContainer()
                                   .expanded (1);
    const auto rows = targetBounds.getIntersection (outlineBounds).getVerticalRange()
                          .getIntersectionWith (area.getVerticalRange());

    if (rows.isEmpty())
        return;

    const auto table = outlineOf (picture, transform, targetBounds, rows);

    if (smooth)
    {
        table.iterate (smoothFiller);
    }
    else if (inverse.mat01 == 0.0f && inverse.mat10 == 0.0f)
    {
        SpanFiller<true> filler { *this, target, pixels, inverse, opacity + 1, area.getX(), area.getRight() };
        table.iterate (filler);
    }
    else
    {
        SpanFiller<false> filler { *this, target, pixels, inverse, opacity + 1, area.getX(), area.getRight() };
        table.iterate (filler);
    }
}

void PictureFill::blendRow (juce::uint32* target, const juce::uint32* source, int count) noexcept
{
    auto i = 0;

   #if defined (__SSE2__)
    for (; i + 4 <= count; i += 4)
        blendFour (target + i, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i)));
   #endif

    for (; i < count; ++i)
        blendOne (target + i, source[i]);
}

juce::EdgeTable PictureFill::outlineOf (const juce::Image& picture, const juce::AffineTransform& transform,
                                        juce::Rectangle<int> targetBounds, juce::Range<int> rows)
{
    juce::Path outline;
    outline.addRectangle (picture.getBounds());

    juce::EdgeTable table (targetBounds.withY (rows.getStart()).withHeight (rows.getLength()));
    table.clipToEdgeTable (juce::EdgeTable (table.getMaximumBounds(), outline, transform));
    return table;
}

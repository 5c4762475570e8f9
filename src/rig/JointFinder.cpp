#include "rig/JointFinder.h"
#include "rig/PartTransform.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
    using Problem = JointFinder::Problem;

    /** One part's picture as it lies on the canvas: its alpha under any canvas point. */
    class PlacedPicture final
    {
    public:
        explicit PlacedPicture (const RigPart& part)
            : pixels (part.image, juce::Image::BitmapData::readOnly),
              toCanvas (getPartTransform (part)),
              toPicture (toCanvas.inverted())
        {
        }

        bool isFinite() const noexcept
        {
            for (const auto* m : { &toCanvas, &toPicture })
                for (auto v : { m->mat00, m->mat01, m->mat02, m->mat10, m->mat11, m->mat12 })
                    if (! std::isfinite (v))
                        return false;

            return true;
        }

        /** The box of the opaque pixels in image pixels; empty when there are none. */
        juce::Rectangle<int> findOpaqueBounds() const noexcept
        {
            int left = pixels.width, right = -1, top = -1, bottom = -1;

            for (int y = 0; y < pixels.height; ++y)
            {
                int first = -1, last = -1;

                for (int x = 0; x < pixels.width; ++x)
                {
                    if (alphaOfPixel (x, y) != 0)
                    {
                        if (first < 0)
                            first = x;
                        last = x;
                    }
                }

                if (first >= 0)
                {
                    left = juce::jmin (left, first);
                    right = juce::jmax (right, last);
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }

            return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
        }

        /** The canvas box an image-pixel box covers. */
        juce::Rectangle<double> onCanvas (juce::Rectangle<int> box) const noexcept
        {
            return box.toDouble().transformedBy (toCanvas);
        }

        /** Alpha (0 to 255) of the pixel under the canvas point; 0 off the picture. */
        int alphaAt (double cx, double cy) const noexcept
        {
            const auto px = toPicture.mat00 * cx + toPicture.mat01 * cy + toPicture.mat02;
            const auto py = toPicture.mat10 * cx + toPicture.mat11 * cy + toPicture.mat12;

            // Compared before the cast: a point far off the picture is no int.
            if (! (px >= 0.0 && py >= 0.0 && px < pixels.width && py < pixels.height))
                return 0;

            return alphaOfPixel (static_cast<int> (px), static_cast<int> (py));
        }

        /** The canvas point in image pixels, to 1/1024 of a pixel: a turned
            transform's rounding (4.9999995 for 5) is no part of a joint found
            to within a pixel, and would show as 4 where pivots are cut to
            whole pixels. */
        juce::Point<float> toPicturePixels (juce::Point<double> canvasPoint) const noexcept
        {
            auto onGrid = [] (double v) { return static_cast<float> (std::round (v * 1024.0) / 1024.0); };
            return { onGrid (toPicture.mat00 * canvasPoint.x + toPicture.mat01 * canvasPoint.y + toPicture.mat02),
                     onGrid (toPicture.mat10 * canvasPoint.x + toPicture.mat11 * canvasPoint.y + toPicture.mat12) };
        }

    private:
        juce::Image::BitmapData pixels;
        juce::AffineTransform toCanvas, toPicture;

        int alphaOfPixel (int x, int y) const noexcept
        {
            const auto* pixel = pixels.getPixelPointer (x, y);

            switch (pixels.pixelFormat)
            {
                case juce::Image::ARGB:          return reinterpret_cast<const juce::PixelARGB*> (pixel)->getAlpha();
                case juce::Image::SingleChannel: return *pixel;
                case juce::Image::RGB:
                case juce::Image::UnknownFormat:
                default:                         return 255;
            }
        }
    };

    /** Canvas points at the centres of square cells over a box, at most
        maxSamples of them: one canvas unit apart, or further on a large box. */
    struct SampleGrid
    {
        double left = 0.0, top = 0.0, step = 1.0;
        int columns = 0, rows = 0;

        explicit SampleGrid (juce::Rectangle<double> box)
        {
            // Whole canvas units at the edges, so upright pictures at whole
            // positions are read one pixel per cell, at the pixels' centres.
            left = std::floor (box.getX());
            top = std::floor (box.getY());
            const auto width = juce::jmax (1.0, std::ceil (box.getRight()) - left);
            const auto height = juce::jmax (1.0, std::ceil (box.getBottom()) - top);
            const auto limit = static_cast<double> (JointFinder::maxSamples);

            step = juce::jmax (1.0, std::sqrt (width * height / limit), juce::jmax (width, height) / limit);

            for (;;)
            {
                const auto c = std::ceil (width / step), r = std::ceil (height / step);

                if (c * r <= limit)
                {
                    columns = static_cast<int> (c);
                    rows = static_cast<int> (r);
                    return;
                }

                step *= 1.25;
            }
        }

        size_t size() const noexcept                 { return static_cast<size_t> (columns) * static_cast<size_t> (rows); }
        double x (int column) const noexcept          { return left + (column + 0.5) * step; }
        double y (int row) const noexcept             { return top + (row + 0.5) * step; }
    };

    /** The alpha-weighted centre of the points where both pictures are
        opaque, over the box; none when there are no such points. */
    std::optional<juce::Point<double>> overlapCentre (const PlacedPicture& part, const PlacedPicture& parent,
                                                      juce::Rectangle<double> box)
    {
        const SampleGrid grid (box);
        double sum = 0.0, sumX = 0.0, sumY = 0.0;

        for (int row = 0; row < grid.rows; ++row)
        {
            const auto cy = grid.y (row);

            for (int column = 0; column < grid.columns; ++column)
            {
                const auto cx = grid.x (column);
                const auto a = part.alphaAt (cx, cy);

                if (a == 0)
                    continue;

                if (const auto b = parent.alphaAt (cx, cy); b != 0)
                {
                    const auto weight = static_cast<double> (a * b);
                    sum += weight;
                    sumX += weight * cx;
                    sumY += weight * cy;
                }
            }
        }

        if (sum <= 0.0)
            return std::nullopt;

        return juce::Point<double> (sumX / sum, sumY / sum);
    }

    /** Squared distance from each cell to the nearest cell where f is 0 (f
        holds 0 there and a large number elsewhere), one row or column at a
        time: the lower envelope of the parabolas rooted at those cells
        (Felzenszwalb and Huttenlocher's exact distance transform). */
    void distanceTransform (double* f, int n, int stride, std::vector<double>& d, std::vector<int>& v, std::vector<double>& z)
    {
        auto at = [f, stride] (int i) -> double& { return f[static_cast<size_t> (i) * static_cast<size_t> (stride)]; };
        constexpr auto infinity = std::numeric_limits<double>::infinity();

        auto rootOf = [&at] (int p) { return at (p) + static_cast<double> (p) * p; };
        auto meeting = [&rootOf] (int q, int p) { return (rootOf (q) - rootOf (p)) / (2.0 * (q - p)); };

        int k = 0;
        v[0] = 0;
        z[0] = -infinity;
        z[1] = infinity;

        for (int q = 1; q < n; ++q)
        {
            // z[0] is minus infinity, so the walk back ends at the first parabola.
            auto s = meeting (q, v[static_cast<size_t> (k)]);

            while (s <= z[static_cast<size_t> (k)])
            {
                --k;
                s = meeting (q, v[static_cast<size_t> (k)]);
            }

            ++k;
            v[static_cast<size_t> (k)] = q;
            z[static_cast<size_t> (k)] = s;
            z[static_cast<size_t> (k + 1)] = infinity;
        }

        k = 0;

        for (int q = 0; q < n; ++q)
        {
            while (z[static_cast<size_t> (k + 1)] < q)
                ++k;

            const auto p = v[static_cast<size_t> (k)];
            d[static_cast<size_t> (q)] = static_cast<double> (q - p) * (q - p) + at (p);
        }

        for (int q = 0; q < n; ++q)
            at (q) = d[static_cast<size_t> (q)];
    }

    /** The point of the part's opaque outline nearest to the parent's opaque
        pixels, sampled over the box that holds both; the middle one of the
        points that lie within half a cell of the nearest distance. */
    std::optional<juce::Point<double>> nearestOutlinePoint (const PlacedPicture& part, const PlacedPicture& parent,
                                                            juce::Rectangle<double> box)
    {
        const SampleGrid grid (box);
        const auto cells = grid.size();
        constexpr double far = 1.0e30;   // finite, so the envelope's arithmetic stays in numbers

        std::vector<unsigned char> inPart (cells);
        std::vector<double> distance (cells);
        bool anyParent = false;

        for (int row = 0; row < grid.rows; ++row)
        {
            for (int column = 0; column < grid.columns; ++column)
            {
                const auto cell = static_cast<size_t> (row) * static_cast<size_t> (grid.columns) + static_cast<size_t> (column);
                const auto cx = grid.x (column), cy = grid.y (row);
                inPart[cell] = part.alphaAt (cx, cy) != 0 ? 1 : 0;
                const auto parentHere = parent.alphaAt (cx, cy) != 0;
                distance[cell] = parentHere ? 0.0 : far;
                anyParent = anyParent || parentHere;
            }
        }

        if (! anyParent)
            return std::nullopt;

        {
            const auto longest = static_cast<size_t> (juce::jmax (grid.columns, grid.rows));
            std::vector<double> d (longest), z (longest + 1);
            std::vector<int> v (longest);

            for (int column = 0; column < grid.columns; ++column)
                distanceTransform (distance.data() + column, grid.rows, grid.columns, d, v, z);

            for (int row = 0; row < grid.rows; ++row)
                distanceTransform (distance.data() + static_cast<size_t> (row) * static_cast<size_t> (grid.columns), grid.columns, 1, d, v, z);
        }

        // The outline: opaque cells of the part with a 4-neighbour that is not
        // (or none, at the grid's edge).
        auto isOutline = [&] (int column, int row)
        {
            const auto cell = static_cast<size_t> (row) * static_cast<size_t> (grid.columns) + static_cast<size_t> (column);

            if (inPart[cell] == 0)
                return false;

            return column == 0 || row == 0 || column == grid.columns - 1 || row == grid.rows - 1
                || inPart[cell - 1] == 0 || inPart[cell + 1] == 0
                || inPart[cell - static_cast<size_t> (grid.columns)] == 0 || inPart[cell + static_cast<size_t> (grid.columns)] == 0;
        };

        auto forEachOutlineCell = [&] (auto&& visit)
        {
            for (int row = 0; row < grid.rows; ++row)
                for (int column = 0; column < grid.columns; ++column)
                    if (isOutline (column, row))
                        visit (column, row, distance[static_cast<size_t> (row) * static_cast<size_t> (grid.columns) + static_cast<size_t> (column)]);
        };

        auto nearest = far;
        forEachOutlineCell ([&] (int, int, double d2) { nearest = juce::jmin (nearest, d2); });

        if (nearest >= far)
            return std::nullopt;

        // Cell units, squared: everything within half a cell of the nearest.
        const auto within = juce::square (std::sqrt (nearest) + 0.5);
        double count = 0.0, sumColumn = 0.0, sumRow = 0.0;

        forEachOutlineCell ([&] (int column, int row, double d2)
        {
            if (d2 <= within)
            {
                count += 1.0;
                sumColumn += column;
                sumRow += row;
            }
        });

        // Of those, the one nearest their middle, so the point is on the outline.
        const auto middleColumn = sumColumn / count, middleRow = sumRow / count;
        auto best = std::numeric_limits<double>::infinity();
        juce::Point<int> chosen;

        forEachOutlineCell ([&] (int column, int row, double d2)
        {
            if (d2 <= within)
            {
                const auto offMiddle = juce::square (column - middleColumn) + juce::square (row - middleRow);

                if (offMiddle < best)
                {
                    best = offMiddle;
                    chosen = { column, row };
                }
            }
        });

        return juce::Point<double> (grid.x (chosen.x), grid.y (chosen.y));
    }
}

JointFinder::Result JointFinder::find (const RigPart& part, const RigPart* parent)
{
    auto failed = [] (Problem problem) { return Result { std::nullopt, problem }; };

    if (parent == nullptr)
        return failed (Problem::noParent);

    if (parent == &part)
        return failed (Problem::ownParent);

    if (! part.image.isValid())
        return failed (Problem::noPicture);

    if (! parent->image.isValid())
        return failed (Problem::parentHasNoPicture);

    try
    {
        const PlacedPicture placedPart (part), placedParent (*parent);

        if (! placedPart.isFinite() || ! placedParent.isFinite())
            return failed (Problem::notFinite);

        const auto partBounds = placedPart.findOpaqueBounds();

        if (partBounds.isEmpty())
            return failed (Problem::noOpaquePixels);

        const auto parentBounds = placedParent.findOpaqueBounds();

        if (parentBounds.isEmpty())
            return failed (Problem::parentHasNoOpaquePixels);

        const auto partBox = placedPart.onCanvas (partBounds);
        const auto parentBox = placedParent.onCanvas (parentBounds);

        // Finite transforms of finite boxes can still overflow to infinity.
        for (const auto& box : { partBox, parentBox })
            if (! (std::isfinite (box.getX()) && std::isfinite (box.getY()) && std::isfinite (box.getRight()) && std::isfinite (box.getBottom())))
                return failed (Problem::notFinite);

        auto found = [&placedPart] (juce::Point<double> point, bool fromOverlap)
        {
            return Result { Joint { point.toFloat(), placedPart.toPicturePixels (point), fromOverlap }, Problem::none };
        };

        if (const auto overlap = partBox.getIntersection (parentBox); ! overlap.isEmpty())
            if (const auto centre = overlapCentre (placedPart, placedParent, overlap))
                return found (*centre, true);

        if (const auto nearest = nearestOutlinePoint (placedPart, placedParent, partBox.getUnion (parentBox)))
            return found (*nearest, false);

        // Both pictures were opaque somewhere, but a grid coarsened for their
        // size fell between the opaque pixels of one: the nearest corner of
        // the part's opaque box stands in.
        const auto towards = parentBox.getCentre();
        return found ({ juce::jlimit (partBox.getX(), partBox.getRight(), towards.x),
                        juce::jlimit (partBox.getY(), partBox.getBottom(), towards.y) }, false);
    }
    catch (const std::bad_alloc&)
    {
        return failed (Problem::outOfMemory);
    }
}

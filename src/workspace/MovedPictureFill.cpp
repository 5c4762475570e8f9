#include "workspace/MovedPictureFill.h"

#include "workspace/BandWorkers.h"

#include <cmath>
#include <cstring>

std::atomic<int> MovedPictureFill::resampled { 0 };
std::atomic<int> MovedPictureFill::reused { 0 };

namespace
{
    // Kept pixels past this are not kept: a drag of hundreds of large parts
    // keeps what fits and fills the rest.
    constexpr size_t keptBudget = (size_t) 128 << 20;

    bool sameBits (const juce::AffineTransform& a, const juce::AffineTransform& b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (a)) == 0;
    }

    bool sameButTranslation (const juce::AffineTransform& a, const juce::AffineTransform& b) noexcept
    {
        return a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat10 == b.mat10 && a.mat11 == b.mat11;
    }

    size_t bytesOf (juce::Rectangle<int> r) noexcept
    {
        return (size_t) r.getWidth() * (size_t) r.getHeight() * sizeof (juce::uint32);
    }
}

//==============================================================================
/** The callback JUCE's EdgeTable::iterate drives, writing down, relative to
    an origin, every value PictureFill's rotated fill takes from the table
    and the transform: where each span and edge pixel is, its level, and the
    1/256 picture coordinates a span is stepped between (its picture pixel,
    for an edge pixel). The coordinates come from the same float expressions
    as PictureFill's, so that they round alike; a change to how PictureFill
    steps or samples must be made here too (the tests compare the pixels). */
struct MovedPictureFill::Recorder
{
    Decisions& out;
    const juce::AffineTransform inverse;
    const juce::Point<int> origin;
    const int firstRow;       // layer row of out's first row
    const int maxX, maxY;
    int row = -1;
    int y = 0;

    void closeRowsTo (int last) noexcept
    {
        for (; row < last; ++row)
            out.rowStarts[(size_t) row + 1] = (int) out.values.size();
    }

    void setEdgeTableYPos (int newY) noexcept
    {
        closeRowsTo (newY - firstRow);
        y = newY;
    }

    void touch (int x, int width) noexcept
    {
        auto& c = out.columns[(size_t) row];
        const juce::Range<int> r (x - origin.x, x - origin.x + width);
        c = c.isEmpty() ? r : c.getUnionWith (r);
    }

    void pixel (int kind, int x) noexcept
    {
        auto px = (float) x, py = (float) y;
        inverse.transformPoint (px, py);
        out.values.insert (out.values.end(), { kind, x - origin.x, juce::jlimit (0, maxX, (int) (px * 256.0f) >> 8),
                                               juce::jlimit (0, maxY, (int) (py * 256.0f) >> 8) });
        touch (x, 1);
    }

    void handleEdgeTablePixel (int x, int alphaLevel) noexcept   { pixel (alphaLevel, x); }
    void handleEdgeTablePixelFull (int x) noexcept               { pixel (-1, x); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
    {
        auto x1 = (float) x, y1 = (float) y;
        auto x2 = x1 + (float) width, y2 = y1;
        inverse.transformPoints (x1, y1, x2, y2);
        out.values.insert (out.values.end(), { -2 - alphaLevel, x - origin.x, width, (int) (x1 * 256.0f),
                                               (int) (x2 * 256.0f), (int) (y1 * 256.0f), (int) (y2 * 256.0f) });
        touch (x, width);
    }

    void handleEdgeTableLineFull (int x, int width) noexcept     { handleEdgeTableLine (x, width, 255); }
};

bool MovedPictureFill::Decisions::sameRow (int r, const Decisions& other, int otherRow) const noexcept
{
    const auto length = rowStarts[(size_t) r + 1] - rowStarts[(size_t) r];

    if (otherRow < 0 || otherRow >= other.numRows())
        return length == 0;

    return length == other.rowStarts[(size_t) otherRow + 1] - other.rowStarts[(size_t) otherRow]
        && std::equal (values.begin() + rowStarts[(size_t) r], values.begin() + rowStarts[(size_t) r + 1],
                       other.values.begin() + other.rowStarts[(size_t) otherRow]);
}

//==============================================================================
bool MovedPictureFill::canKeep (const juce::Image& picture, const juce::AffineTransform& t,
                                juce::Rectangle<int> bounds) noexcept
{
    // Upright pictures and those whose inverse has no rotation go through
    // PictureFill's other paths, which are cheap already.
    if (! PictureFill::canFill (picture, t, bounds) || (t.mat01 == 0.0f && t.mat10 == 0.0f))
        return false;

    const auto inverse = t.inverted();
    return ! (inverse.mat01 == 0.0f && inverse.mat10 == 0.0f);
}

void MovedPictureFill::decide (const juce::Image& picture, const juce::AffineTransform& t, juce::Rectangle<int> bounds,
                               juce::Rectangle<int> footprint, juce::Point<int> origin, Decisions& out)
{
    const auto rows = bounds.getIntersection (footprint).getVerticalRange();
    out.top = rows.getStart() - origin.y;
    out.values.clear();
    out.columns.assign ((size_t) rows.getLength(), {});
    out.rowStarts.assign ((size_t) rows.getLength() + 1, 0);

    if (rows.isEmpty())
        return;

    Recorder recorder { out, t.inverted(), origin, rows.getStart(), picture.getWidth() - 1, picture.getHeight() - 1 };
    PictureFill::outlineOf (picture, t, bounds, rows).iterate (recorder);
    recorder.closeRowsTo (rows.getLength());
}

void MovedPictureFill::forget (Kept& k)
{
    keptBytes -= k.hasPixels ? bytesOf (k.pixelsArea) : 0;
    k.hasPixels = false;
    k.pixels = {};
    k.planned = false;
}

void MovedPictureFill::keepPixels (Kept& k, juce::Rectangle<int> bounds)
{
    // Filled into a layer of the real size, so that the outline is clipped
    // as the real fill clips it, then taken out. Jobs run at once on several
    // threads: each has its own scratch.
    thread_local juce::Image scratchLayer;
    thread_local PictureFill keepFill;

    if (! scratchLayer.isValid() || scratchLayer.getBounds() != bounds)
        scratchLayer = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());

    const auto area = k.pixelsArea;
    {
        const juce::Image::BitmapData layer (scratchLayer, juce::Image::BitmapData::readWrite);
        keepFill.fill (layer, *k.picture, k.kept, area);
        takeRuns (k, layer);

        for (auto row = area.getY(); row < area.getBottom(); ++row)
            std::memset (layer.getPixelPointer (area.getX(), row), 0, bytesOf (area.withHeight (1)));
    }

    decide (*k.picture, k.kept, bounds, k.footprint, {}, k.keptDecisions);

    k.planned = true;
    k.offset = {};
    k.planTop = k.keptDecisions.top;
    k.rowFromKept.assign ((size_t) k.keptDecisions.numRows(), true);
}

void MovedPictureFill::compare (Kept& k, juce::Rectangle<int> bounds)
{
    auto& now = k.now;
    decide (*k.picture, k.last, bounds, k.footprint, k.offset, now);
    k.rowFromKept.resize ((size_t) now.numRows());
    auto matching = 0;

    for (auto r = 0; r < now.numRows(); ++r)
    {
        const bool same = now.sameRow (r, k.keptDecisions, now.top + r - k.keptDecisions.top);
        k.rowFromKept[(size_t) r] = same;
        matching += same ? 1 : 0;
    }

    if (matching == 0)
    {
        ++resampled;
        return;
    }

    k.planned = true;
    k.planTop = now.top + k.offset.y;
    ++reused;
}

void MovedPictureFill::takeRuns (Kept& k, const juce::Image::BitmapData& layer)
{
    // Copying an opaque pixel is blending it; a clear one blends to nothing.
    // Short stretches of either are blended with their neighbours, which
    // costs less than starting a run. Only the runs' pixels are kept, one
    // after the other: half the memory a drag reads, for a turned picture.
    constexpr int shortest = 8;
    const auto width = k.pixelsArea.getWidth();
    k.runs.clear();
    k.pixels.clear();
    k.runStarts.assign (1, 0);

    for (auto y = k.pixelsArea.getY(); y < k.pixelsArea.getBottom(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*> (layer.getPixelPointer (k.pixelsArea.getX(), y));
        auto blendFrom = -1;

        auto addRun = [&] (int start, int end, bool opaque)
        {
            k.runs.push_back ({ start, end - start, opaque, k.pixels.size() });
            k.pixels.insert (k.pixels.end(), row + start, row + end);
        };

        auto endBlend = [&] (int end)
        {
            if (blendFrom >= 0)
                addRun (blendFrom, end, false);

            blendFrom = -1;
        };

        for (auto x = 0; x < width;)
        {
            const auto kind = row[x] == 0 ? 0 : (row[x] >> 24) == 0xff ? 1 : 2;
            auto end = x + 1;

            while (end < width && (row[end] == 0 ? 0 : (row[end] >> 24) == 0xff ? 1 : 2) == kind)
                ++end;

            if (kind != 2 && end - x >= shortest)
            {
                endBlend (x);

                if (kind == 1)
                    addRun (x, end, true);
            }
            else if (blendFrom < 0)
            {
                blendFrom = x;
            }

            x = end;
        }

        endBlend (width);
        k.runStarts.push_back ((int) k.runs.size());
    }
}

//==============================================================================
void MovedPictureFill::prepare (juce::uint32 id, const juce::Image& picture, const juce::AffineTransform& t,
                                juce::Rectangle<int> footprint, juce::Rectangle<int> bounds)
{
    auto& k = kept[id];
    k.paint = paintCount;
    k.planned = false;
    k.job = Kept::Job::none;
    const auto* data = picture.getPixelData();
    const auto samePicture = data == k.pictureData;
    const auto movedOnly = k.hasLast && samePicture && sameButTranslation (k.last, t);
    k.last = t;
    k.hasLast = true;
    k.pictureData = data;
    k.picture = &picture;
    k.footprint = footprint;

    if (! canKeep (picture, t, bounds) || ! movedOnly)
    {
        forget (k);
        ++resampled;
        return;
    }

    if (! k.hasPixels || ! sameButTranslation (k.kept, t))
    {
        // Moving by a translation from here on, as a drag does: keep it.
        forget (k);
        ++resampled;
        const auto area = footprint.getIntersection (bounds);

        if (area.isEmpty() || keptBytes + bytesOf (area) > keptBudget)
            return;

        keptBytes += bytesOf (area);
        k.hasPixels = true;
        k.pixelsArea = area;
        k.kept = t;
        k.job = Kept::Job::keep;
        jobs.push_back (&k);
        return;
    }

    const auto shift = juce::Point<float> (t.mat02 - k.kept.mat02, t.mat12 - k.kept.mat12);
    k.offset = { juce::roundToInt (shift.x), juce::roundToInt (shift.y) };

    // Off whole pixels nearly every span steps from other coordinates: not
    // worth comparing.
    if (std::abs (shift.x - (float) k.offset.x) > 0.01f || std::abs (shift.y - (float) k.offset.y) > 0.01f)
    {
        ++resampled;
        return;
    }

    k.job = Kept::Job::compare;
    jobs.push_back (&k);
}

void MovedPictureFill::runPrepared (juce::Rectangle<int> bounds)
{
    // A job takes a few tens of microseconds: only many are worth the cores.
    constexpr int jobsPerBand = 32;
    auto& workers = BandWorkers::shared();
    const auto numBands = juce::jlimit (1, workers.getMaxBands(), (int) jobs.size() / jobsPerBand);

    workers.run (jobs.empty() ? 0 : numBands, [this, bounds, numBands] (int band)
    {
        for (auto i = (size_t) band; i < jobs.size(); i += (size_t) numBands)
        {
            auto& k = *jobs[i];

            if (k.job == Kept::Job::keep)
                keepPixels (k, bounds);
            else
                compare (k, bounds);

            k.job = Kept::Job::none;
        }
    });

    jobs.clear();
}

void MovedPictureFill::fill (juce::uint32 id, const juce::Image::BitmapData& target, const juce::Image& picture,
                             const juce::AffineTransform& t, juce::Rectangle<int> area) const
{
    // Bands run at once on several threads: each has its own scratch.
    thread_local PictureFill pictureFill;
    const auto found = kept.find (id);

    if (found == kept.end() || ! found->second.planned || ! sameBits (found->second.last, t))
    {
        pictureFill.fill (target, picture, t, area);
        return;
    }

    const auto& k = found->second;
    area = area.getIntersection ({ target.width, target.height });
    const auto plannedRows = juce::Range<int> (k.planTop, k.planTop + (int) k.rowFromKept.size());
    const auto rows = area.getVerticalRange().getIntersectionWith (plannedRows);
    auto freshFrom = rows.getStart();

    auto fillFresh = [&] (int end)
    {
        if (end > freshFrom)
            pictureFill.fill (target, picture, t, area.withTop (freshFrom).withBottom (end));
    };

    for (auto y = rows.getStart(); y < rows.getEnd(); ++y)
    {
        if (! k.rowFromKept[(size_t) (y - k.planTop)])
            continue;

        fillFresh (y);
        freshFrom = y + 1;

        const auto keptRow = y - k.offset.y;
        const auto index = keptRow - k.keptDecisions.top;

        if (index < 0 || index >= k.keptDecisions.numRows())
            continue;

        // The row's pixels in kept coordinates.
        const auto columns = k.keptDecisions.columns[(size_t) index]
                                 .getIntersectionWith (area.getHorizontalRange() - k.offset.x)
                                 - k.pixelsArea.getX();
        const auto pixelsRow = keptRow - k.pixelsArea.getY();

        if (columns.isEmpty() || pixelsRow < 0 || pixelsRow >= k.pixelsArea.getHeight())
            continue;

        auto* line = reinterpret_cast<juce::uint32*> (target.getLinePointer (y)) + k.pixelsArea.getX() + k.offset.x;

        for (auto r = k.runStarts[(size_t) pixelsRow]; r < k.runStarts[(size_t) pixelsRow + 1]; ++r)
        {
            const auto& run = k.runs[(size_t) r];
            const auto part = columns.getIntersectionWith ({ run.start, run.start + run.length });

            if (part.isEmpty())
                continue;

            const auto* source = k.pixels.data() + run.pixels + (part.getStart() - run.start);

            if (run.opaque)
                std::memcpy (line + part.getStart(), source, (size_t) part.getLength() * sizeof (juce::uint32));
            else
                PictureFill::blendRow (line + part.getStart(), source, part.getLength());
        }
    }

    fillFresh (rows.getEnd());
}

void MovedPictureFill::endPaint()
{
    for (auto i = kept.begin(); i != kept.end();)
    {
        if (i->second.paint != paintCount)
        {
            forget (i->second);
            i = kept.erase (i);
        }
        else
        {
            ++i;
        }
    }

    ++paintCount;
}

void MovedPictureFill::reset()
{
    kept.clear();
    keptBytes = 0;
    jobs.clear();
}

#pragma once

#include "rig/RigPart.h"

#include <vector>

/**
    The rig's pictures composited into layers of workspace pixels, kept and
    reused while nothing that places them changes, so a repaint that follows
    no edit (the editor panel's 66 ms tick, a moved mouse) costs one blit per
    layer instead of every picture again.

    Paint draws the pictures in runs between selection frames (a frame goes
    right after its part's picture, so later pictures cover it); each run is
    one layer. The first run starts from the background colour, so on a target
    that maps workspace pixels one to one it holds exactly the pixels the
    renderer would have drawn there. A layer is rebuilt when its run's range
    moves or any of its parts' picture, position, pivot, rotation or
    visibility differs from what it was built from; the comparison is exact
    (bitwise for the floats), so every edit shows at the next paint. Only the
    area the changed parts covered before and cover now is painted again,
    from the base up with every picture that reaches it, so a drag costs the
    pictures near the dragged part rather than the whole rig.
*/
class PictureLayerCache final
{
public:
    PictureLayerCache() = default;

    /** True when the target maps workspace pixels one to one to its own, the
        only case where a layer is the same as drawing directly. Ask before the
        view scale is added. */
    static bool canServe (juce::Graphics& g);

    /** Draws one part's picture, or nothing, into g in canvas units: the
        canvas's own rule, used for both the layers and direct drawing. A part
        that is hidden or has no picture must draw nothing. */
    using PictureDrawer = void (*) (juce::Graphics&, const RigPart&);

    /** Draws the pictures of parts first to last (inclusive) as run number
        runIndex of this paint. g is in canvas units (view scale applied);
        workspaceSize is the target's size in workspace pixels. */
    void drawRun (juce::Graphics& g, const juce::Array<RigPart>& parts, int first, int last, int runIndex,
                  juce::Rectangle<int> workspaceSize, float viewScale, juce::Colour background,
                  PictureDrawer drawPicture);

    /** Releases the layers past the runs this paint used. */
    void keepRuns (int numRuns);

private:
    struct PartKey
    {
        juce::Image image;   // holds the picture, so its identity cannot be reused
        juce::uint32 bits[5] {};
        bool drawn = false;
        juce::Rectangle<int> footprint;   // workspace pixels it touched
        bool hasFootprint = false;

        bool matches (const RigPart& part) const noexcept;
        void take (const RigPart& part, float viewScale);
    };

    struct Layer
    {
        juce::Image pixels;
        int first = -1;
        int last = -1;
        bool opaqueBase = false;
        float viewScale = 0.0f;
        std::vector<PartKey> keys;
    };

    std::vector<Layer> layers;
    juce::RectangleList<int> dirty;   // scratch, kept between paints

    JUCE_DECLARE_NON_COPYABLE (PictureLayerCache)
};

#pragma once

#include "rig/RigPart.h"
#include "workspace/CanvasComposite.h"
#include "workspace/CompositeLayers.h"
#include "workspace/MovedPictureFill.h"
#include "workspace/PictureFill.h"

#include <vector>

/**
    The rig's pictures, and the selection frames drawn between them, kept in
    layers of workspace pixels (CompositeLayers), so that a repaint after no
    edit draws nothing again and a drag draws only the moving parts over the
    parts that stay.

    A paint lists what it draws in drawing order: each part's picture, and a
    selected part's frames right after its picture. Frames after the last
    picture cover everything and go to the canvas's composite as strokes; the
    rest goes into the layers, pictures drawn by PictureFill (exactly the pixels of
    JUCE's renderer, crisp or smoothed) and frames and pictures PictureFill
    cannot take by JUCE itself. The layers start from the
    background colour, so on a target that maps workspace pixels one to one
    they hold exactly what drawing everything directly would have drawn.
*/
class PictureLayerCache final : private CompositeLayers::Painter
{
public:
    PictureLayerCache() = default;

    /** True when the target maps workspace pixels one to one to its own, the
        only case where a layer is the same as drawing directly. Ask before the
        view scale is added. */
    static bool canServe (juce::Graphics& g);

    /** Where a part's picture goes, in canvas units; false for a part that
        draws nothing. */
    using Placement = bool (*) (const RigPart&, juce::AffineTransform&);

    /** Draws a part's frame, in canvas units, that wide, in the colour the
        Graphics holds. */
    using FrameDrawer = void (*) (juce::Graphics&, const RigPart&, float);

    /** Starts this paint's list. workspaceSize is the target's size in
        workspace pixels, toWorkspace maps canvas units to them as a fresh
        Graphics holds it (PictureFill::onFreshGraphics); pictures are drawn
        at that resampling quality and frames frameWidth canvas units wide. */
    void begin (juce::Rectangle<int> workspaceSize, const juce::AffineTransform& toWorkspace,
                juce::Graphics::ResamplingQuality quality, float frameWidth, juce::Colour background,
                Placement placement, FrameDrawer frameDrawer);

    /** The part's picture, next in drawing order. partId is the part's
        identity in the rig, stable while it is reordered. */
    void addPicture (const RigPart& part, juce::uint32 partId);

    /** A frame around the part in the colour, next in drawing order; after
        selects one of the frames the part with id afterId draws. */
    void addFrame (const RigPart& framed, juce::uint32 afterId, int which, juce::Colour colour);

    /** Brings the layers up to the list and starts the composite's paint over
        them, with the frames above every picture as its first strokes. */
    void draw (CanvasComposite& composite);

    /** The workspace pixels of the picture layers the last draw() drew
        again (CompositeLayers::lastRedrawnArea). */
    juce::Rectangle<int> lastRedrawnArea() const noexcept   { return layers.lastRedrawnArea(); }

private:
    struct Item
    {
        const RigPart* part = nullptr;
        juce::Colour colour;
        bool isFrame = false;
    };

    CompositeLayers layers;
    MovedPictureFill moved;           // the pictures a drag moves, kept
    std::vector<Item> items;          // this paint's, indexed by the elements' source
    std::vector<Item> pendingFrames;  // frames not yet followed by a picture
    std::vector<juce::uint32> pendingIds;
    juce::Rectangle<int> bounds;
    juce::AffineTransform transform;
    juce::Graphics::ResamplingQuality resampling = juce::Graphics::lowResamplingQuality;
    float width = 1.0f;
    juce::Colour background;
    Placement place = nullptr;
    FrameDrawer drawFrame = nullptr;

    void flushFrames();
    void paintElement (juce::Image& layer, const juce::Image::BitmapData& pixels,
                       const CompositeLayers::Element& element, juce::Rectangle<int> area) override;
    bool paintsInBands() const noexcept override  { return true; }
    void prepareElement (const CompositeLayers::Element& element) override;
    void elementsPrepared() override              { moved.runPrepared (bounds); }
    void paintFinished() override                 { moved.endPaint(); }

    JUCE_DECLARE_NON_COPYABLE (PictureLayerCache)
};

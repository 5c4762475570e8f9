/*
 * Checks a picture fill against JUCE's own renderer, pixel for pixel and with no tolerance. Each
 * scene grows from a seed: one target is scribbled and copied, then the same pictures go onto the
 * original through juce::Graphics and onto the copy through PictureFill, tile by tile. canFill is
 * asked before either side draws, so a picture it refuses is left out of both images. The helpers
 * share one generator, so adding or reordering a draw changes the rest of the scene. A second test
 * pins down what canFill accepts.
 */
#include "workspace/PictureFill.h"
#include "support/PixelCompare.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    juce::uint32 premultiplied (juce::Random& random, int alpha)
    {
        // Premultiplied colour can't exceed its alpha: alpha 100 gives channels from 0 to 100, and
        // alpha 0 must give four zeros.
        const auto channel = [&] { return alpha == 0 ? 0 : random.nextInt (alpha + 1); };
        return juce::PixelARGB ((juce::uint8) alpha, (juce::uint8) channel(), (juce::uint8) channel(),
                                (juce::uint8) channel()).getNativeARGB();
    }

    /** Pixels of every kind: transparent patches, opaque runs, partial alpha. */
    void scribble (juce::Image& image, juce::Random& random, bool opaque)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        // Style 0 picks a kind for each pixel; 1 and 2 lay the kinds out in diagonal bands of
        // blocks. With style 1 the block at x 4 to 7, y 0 to 3 gets (1 + 0 + 1) % 3 = 2, partial
        // alpha.
        const auto style = random.nextInt (3);

        for (int y = 0; y < data.height; ++y)
        {
            // Writing whole 32-bit values needs an ARGB image; RGB pixels don't have that layout.
            auto* row = reinterpret_cast<juce::uint32*> (data.getLinePointer (y));

            for (int x = 0; x < data.width; ++x)
            {
                int alpha = 255;

                if (! opaque)
                {
                    // Blocks of 4 x 4 share a kind, so whole SIMD groups are
                    // transparent or opaque as well as mixed.
                    const auto kind = style == 0 ? random.nextInt (3) : ((x / 4 + y / 4 + style) % 3);
                    // The last kind runs from 1 to 254, so it never turns into one of the other
                    // two.
                    alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + random.nextInt (254);
                }

                row[x] = premultiplied (random, alpha);
            }
        }
    }

    juce::Image randomPicture (juce::Random& random)
    {
        // About one picture in six is 128 x 128. The others go down to a single pixel in either
        // direction, where a picture is nearly all edge.
        const auto big = random.nextInt (6) == 0;
        const auto w = big ? 128 : 1 + random.nextInt (40);
        const auto h = big ? 128 : 1 + random.nextInt (40);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        scribble (image, random, false);
        return image;
    }

    struct Placement
    {
        juce::Image picture;
        juce::AffineTransform partTransform;   // picture pixels to canvas units
    };

    Placement randomPlacement (juce::Random& random, juce::Rectangle<int> target, float scale)
    {
        Placement p;
        p.picture = randomPicture (random);

        // From -2 up to 2, so the pivot may lie slightly outside the picture.
        const auto fraction = [&] { return random.nextFloat() * 4.0f - 2.0f; };
        const auto pivot = juce::Point<float> (random.nextFloat() * (float) p.picture.getWidth(),
                                               random.nextFloat() * (float) p.picture.getHeight())
                         + juce::Point<float> (fraction(), fraction());

        // Partly off every edge now and then.
        const auto x = (random.nextFloat() * 1.4f - 0.2f) * (float) target.getWidth() / scale;
        // Dividing by the scale turns target pixels into canvas units: 100 pixels at scale 2 give
        // positions from -10 to 60 on a canvas 50 units long.
        const auto y = (random.nextFloat() * 1.4f - 0.2f) * (float) target.getHeight() / scale;

        // Three entries in eight are no turn at all. The last is so small that the picture looks
        // upright, yet its matrix is still a rotated one.
        const float turns[] = { 0.0f, 0.0f, 0.0f, juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi,
                                random.nextFloat() * 7.0f - 3.5f, random.nextFloat() * 7.0f - 3.5f, 1.0e-4f };
        const auto rot = turns[random.nextInt ((int) std::size (turns))];

        // Brings the pivot to the origin, turns there and moves it back out, so without a turn
        // only the shift by x and y is left.
        p.partTransform = juce::AffineTransform::translation (-pivot.x, -pivot.y)
                              .rotated (rot)
                              .translated (x + pivot.x, y + pivot.y);
        return p;
    }

    /** Rectangles that tile the bounds: the whole, halves, or a grid of odd cuts. */
    juce::Array<juce::Rectangle<int>> randomTiling (juce::Random& random, juce::Rectangle<int> bounds)
    {
        juce::Array<juce::Rectangle<int>> tiles;
        const auto kind = random.nextInt (3);

        if (kind == 0)
        {
            tiles.add (bounds);
            return tiles;
        }

        // Kind 1 makes one cut across x and two across y, up to six tiles; kind 2 makes one to
        // four cuts each way.
        const auto cutsX = kind == 1 ? 1 : 1 + random.nextInt (4);
        const auto cutsY = kind == 1 ? 2 : 1 + random.nextInt (4);
        juce::Array<int> xs { bounds.getX(), bounds.getRight() }, ys { bounds.getY(), bounds.getBottom() };

        // A cut can fall on the left edge or on an earlier cut, which gives tiles of zero width
        // that the fill has to accept. Sorted insertion keeps neighbours in order, so the tiles
        // cover each pixel exactly once; an overlap would blend partial alpha twice.
        for (int i = 0; i < cutsX; ++i)
            xs.addUsingDefaultSort (bounds.getX() + random.nextInt (bounds.getWidth()));
        for (int i = 0; i < cutsY; ++i)
            ys.addUsingDefaultSort (bounds.getY() + random.nextInt (bounds.getHeight()));

        for (int j = 0; j + 1 < ys.size(); ++j)
            for (int i = 0; i + 1 < xs.size(); ++i)
                tiles.add (juce::Rectangle<int>::leftTopRightBottom (xs[i], ys[j], xs[i + 1], ys[j + 1]));

        return tiles;
    }

    using kmtest::differentPixels;

}

TEST (PictureFill, GivesTheRenderersPixelsForGeneratedScenesDrawnWholeOrAreaByArea)
{
    // Scenes of overlapping pictures with every kind of pixel, fractional
    // positions and pivots, rotated and not, scaled up and down, some drawn
    // with an opacity, partly off the edges, onto opaque and transparent
    // targets; each drawn by JUCE's renderer and by the fill, the fill's
    // target cut into areas drawn one by one. Crisp (low resampling quality)
    // and smoothed (the filtered path, as the canvas draws below 1:1).
    struct Quality
    {
        juce::Graphics::ResamplingQuality quality;
        std::vector<float> scales;
    };

    // Repeated scales are picked more often: three of the eight crisp entries are 2.
    const Quality qualities[] {
        { juce::Graphics::lowResamplingQuality,    { 2.0f, 2.0f, 2.0f, 1.5f, 3.0f, 0.75f, 2.5f, 1.0f } },
        { juce::Graphics::mediumResamplingQuality, { 0.125f, 0.25f, 0.3f, 0.5f, 0.63f, 0.79f, 0.99f, 1.5f } },
    };

    for (const auto& q : qualities)
    {
        const auto smooth = q.quality != juce::Graphics::lowResamplingQuality;
        SCOPED_TRACE (smooth ? "smoothed" : "crisp");
        int drawn = 0, unrotated = 0;

        for (int seed = 0; seed < 1000; ++seed)
        {
            juce::Random random (seed);
            const auto width = 24 + random.nextInt (140);
            const auto height = 24 + random.nextInt (140);
            const auto scale = q.scales[(size_t) random.nextInt ((int) q.scales.size())];
            // A quarter of the scenes draw any opacity from 0 to 255, the rest are fully opaque.
            const auto opacity = random.nextInt (4) == 0 ? (juce::uint8) random.nextInt (256) : (juce::uint8) 255;

            juce::Image expected (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            scribble (expected, random, random.nextBool());
            // Copied after the scribble and before any drawing, so both sides blend over identical
            // pixels.
            auto actual = expected.createCopy();

            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setImageResamplingQuality (q.quality);
            // JUCE takes the opacity of drawn images from the alpha of the current colour; the
            // fill gets the same byte as an argument.
            g.setColour (juce::Colours::black.withAlpha (opacity));

            // One fill serves every picture and tile of a scene, so anything carried over from one
            // call to the next would show up as well.
            PictureFill fill;
            const juce::Image::BitmapData target (actual, juce::Image::BitmapData::readWrite);
            const auto pictures = 1 + random.nextInt (6);

            for (int i = 0; i < pictures; ++i)
            {
                const auto p = randomPlacement (random, actual.getBounds(), scale);
                // g already holds the scale as its own transform and is given partTransform alone;
                // the fill has no Graphics, so its matrix is made from both.
                const auto t = PictureFill::onScaledImage (p.partTransform, scale);

                if (! PictureFill::canFill (p.picture, t, actual.getBounds()))
                    continue;   // a plain translation at scale 1: the renderer blits it

                g.drawImageTransformed (p.picture, p.partTransform);

                for (const auto& area : randomTiling (random, actual.getBounds()))
                {
                    if (smooth)
                        fill.fillSmooth (target, p.picture, t, area, opacity);
                    else
                        fill.fill (target, p.picture, t, area, opacity);
                }

                ++drawn;
                // Adds 1 when both off-diagonal terms are exactly zero. Quarter turns and the tiny
                // turn count as rotated.
                unrotated += t.mat01 == 0.0f && t.mat10 == 0.0f;
            }

            // Stops the whole test at the first scene that differs; the seed in the message is
            // enough to build that scene again.
            ASSERT_EQ (differentPixels (expected, actual), 0) << "scene " << seed << ", scale " << scale
                                                              << ", opacity " << (int) opacity;
        }

        // Both ways through the fill were taken many times.
        EXPECT_GT (unrotated, 500);
        // Scenes average 3.5 pictures, so about 3500 are placed per quality, some 1300 of them
        // without a turn. The limit of 500 leaves ample room for those that canFill refuses.
        EXPECT_GT (drawn - unrotated, 500);
    }
}

TEST (PictureFill, LeavesToTheRendererWhatItDoesNotReproduce)
{
    const juce::Image argb (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    const juce::Image rgb (juce::Image::RGB, 8, 8, true, juce::SoftwareImageType());
    const juce::Rectangle<int> target (100, 100);
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        juce::Image picture;
        juce::AffineTransform transform;
        bool fills;
    };

    // The last two rows go wrong in opposite directions. At scale 0.00001 one target pixel steps
    // over 100000 picture pixels, so 100 of them span ten million; at scale 1000000 the 8 pixel
    // picture spreads over eight million target pixels. The plain translation is refused although
    // its offsets are fractional.
    const Case cases[] = {
        { "scaled ARGB",              argb, juce::AffineTransform::scale (2.0f).translated (0.3f, 0.6f), true },
        { "rotated ARGB",             argb, juce::AffineTransform::rotation (0.5f),                     true },
        { "RGB picture",              rgb,  juce::AffineTransform::scale (2.0f),                        false },
        { "no picture",               {},   juce::AffineTransform::scale (2.0f),                        false },
        { "plain translation",        argb, juce::AffineTransform::translation (3.5f, 2.25f),           false },
        { "singular",                 argb, juce::AffineTransform::scale (0.0f, 2.0f),                  false },
        { "not finite",               argb, juce::AffineTransform::scale (2.0f).translated (inf, 0.0f), false },
        { "target beyond fixed point", argb, juce::AffineTransform::scale (1.0e-5f),                     false },
        { "picture beyond fixed point", argb, juce::AffineTransform::scale (1.0e6f),                     false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PictureFill::canFill (c.picture, c.transform, target), c.fills) << c.what;
}

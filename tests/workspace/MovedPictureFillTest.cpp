/*
 * Compares MovedPictureFill, which can draw a moved picture from kept pixels, with PictureFill
 * drawing it anew, and checks when the kept pixels are used. A paint goes through prepare(),
 * runPrepared(), fill() for its areas and endPaint(). One object lives through many paints,
 * because reuse depends on what the earlier ones showed it. The reuse counter is static, so the
 * tests look at its growth and not its value.
 */
#include "rig/PartTransform.h"
#include "workspace/MovedPictureFill.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    /** Clear corners, a half-transparent rim, an opaque body with a hole,
        and specks of any alpha: every kind of pixel a kept picture holds. */
    juce::Image picture (juce::Random& random)
    {
        const auto w = 10 + random.nextInt (70), h = 10 + random.nextInt (70);
        // The image is not cleared on creation, so the loops below must write every pixel.
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        const auto body = juce::PixelARGB (255, (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                           (juce::uint8) random.nextInt (256));
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Maps pixel centres to the range -1 to 1. For a width of 10, column 0 gives -0.9
                // and column 9 gives 0.9.
                const auto u = (2.0f * (float) x + 1.0f) / (float) w - 1.0f, v = (2.0f * (float) y + 1.0f) / (float) h - 1.0f;
                const auto d = u * u + v * v;
                // Clear outside the ellipse and in a small hole at its centre. In an 11 by 11
                // picture the hole is one pixel: the centre has d = 0, its neighbour about 0.033.
                auto pixel = d > 1.0f || d < 0.02f ? juce::PixelARGB() : body;

                if (d <= 1.0f && d > 0.6f)
                    pixel.multiplyAlpha (128);

                // About one pixel in eight is replaced, in the corners and the hole too.
                // getPixelARGB() premultiplies the colour, as the image's format needs.
                if (random.nextInt (8) == 0)
                    pixel = juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) random.nextInt (256)).getPixelARGB();

                *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = pixel;
            }
        }

        return image;
    }

    // An opaque background of random colours, so a pixel left out or blended twice is likely to
    // show. Its size must match the bounds the tests use.
    juce::Image layer (juce::Random& random)
    {
        juce::Image image (juce::Image::ARGB, 320, 280, false, juce::SoftwareImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                reinterpret_cast<juce::uint32*> (data.getLinePointer (y))[x] = 0xff000000u | (juce::uint32) random.nextInt (0xffffff);

        return image;
    }

    // Expects two images of the same size with four bytes a pixel. It compares row by row, so
    // padding at the end of a line does not count.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < da.height; ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) da.width * 4) != 0)
                return false;

        return true;
    }

    /** Where a part's picture goes at the default view, as the canvas places it. */
    juce::AffineTransform placed (const RigPart& part)
    {
        return PictureFill::onScaledImage (getPartTransform (part), 2.0f);
    }

    juce::Rectangle<int> footprintOf (const juce::Image& image, const juce::AffineTransform& t)
    {
        // A picture 10 wide placed at x = 3.5 covers 3.5 to 13.5, which rounds out to 3 to 14 and
        // grows to 2 to 15.
        return image.getBounds().toFloat().transformedBy (t).getSmallestIntegerContainer().expanded (1);
    }
}

TEST (MovedPictureFill, PicturesDraggedByWholePixelsHaveThePixelsOfFillingThemAgain)
{
    // Parts rotated every way, dragged by whole mouse pixels (half a canvas
    // unit, as the canvas adds each move's delta) to and fro, partly over
    // the layer's edges too; each paint drawn in pieces of rows and columns,
    // as the layers' areas and bands cut it.
    juce::Random random (2323);
    MovedPictureFill moved;
    const auto reusedBefore = MovedPictureFill::picturesReused();
    const juce::Rectangle<int> bounds (320, 280);

    for (int round = 0; round < 400; ++round)
    {
        RigPart part;
        part.image = picture (random);
        part.x = random.nextFloat() * 200.0f - 40.0f;
        part.y = random.nextFloat() * 180.0f - 40.0f;
        part.pivotX = random.nextFloat() * (float) part.image.getWidth();
        part.pivotY = random.nextFloat() * (float) part.image.getHeight();
        part.rot = random.nextFloat() * 6.4f - 3.2f;
        // Three ids take turns, so round 3 comes back to id 0 with another picture, and pixels
        // kept from round 0 must not turn up in it.
        const auto id = (juce::uint32) (round % 3);

        for (int step = 0; step < 8; ++step)
        {
            if (step > 0)
            {
                // The draw gives -7 to 7 pixels. A draw of 10, for example, becomes 3, which is
                // 1.5 canvas units. Zero is possible, so a step may leave the part where it was.
                part.x = part.x + 0.5f * (float) (random.nextInt (15) - 7);
                part.y = part.y + 0.5f * (float) (random.nextInt (15) - 7);
            }

            const auto t = placed (part);

            // A skipped step never reaches prepare(), but the part keeps its new position for the
            // next one.
            if (! PictureFill::canFill (part.image, t, bounds))
                continue;

            auto expected = layer (random);
            // Both images must start from the same background but own their pixels. A plain copy
            // of a juce::Image would share them, and the comparison would then prove nothing.
            auto actual = expected.createCopy();

            moved.prepare (id, part.image, t, footprintOf (part.image, t), bounds);
            moved.runPrepared (bounds);
            {
                const juce::Image::BitmapData pixels (actual, juce::Image::BitmapData::readWrite);
                // The three areas cover the bounds without overlapping, since blending a
                // translucent pixel twice would change it. With splitY 100 and splitX 50 they are
                // rows 0 to 99, then columns 0 to 49 and 50 to 319 of the rest. A split of 0 just
                // leaves an area empty.
                const auto splitY = random.nextInt (bounds.getHeight()), splitX = random.nextInt (bounds.getWidth());

                for (const auto& area : { bounds.withBottom (splitY), bounds.withTop (splitY).withRight (splitX),
                                          bounds.withTop (splitY).withLeft (splitX) })
                    moved.fill (id, pixels, part.image, t, area);
            }
            moved.endPaint();

            {
                const juce::Image::BitmapData pixels (expected, juce::Image::BitmapData::readWrite);
                PictureFill fill;
                fill.fill (pixels, part.image, t, bounds);
            }

            ASSERT_TRUE (samePixels (actual, expected)) << "round " << round << ", step " << step << ", rotation " << part.rot;
        }
    }

    // If reuse starts at the third paint of a round, as the next test expects, 400 rounds of 8
    // steps give at most 2400. The lower bound leaves room for skipped steps.
    EXPECT_GT (MovedPictureFill::picturesReused() - reusedBefore, 1500) << "most steps draw from kept pixels";
}

TEST (MovedPictureFill, OnlyAPictureThatKeepsMovingIsKeptAndATurnOrANewPictureIsFilledAgain)
{
    juce::Random random (77);
    MovedPictureFill moved;
    const juce::Rectangle<int> bounds (320, 280);
    RigPart part;
    part.image = picture (random);
    part.x = part.y = 60.0f;
    part.rot = 0.7f;
    // The copy has equal pixels but is another image, so the steps that swap it in expect a new
    // fill even though nothing would look different.
    auto other = part.image.createCopy();

    struct Step
    {
        // The position and rotation are changes added to the part, but newPicture is a state: it
        // says which image this step draws.
        float dx, rotation;
        bool newPicture;
        bool reused;
    };

    // The first two moves fill (the second keeps the pixels); turning or
    // swapping the picture fills again, and the move after that keeps anew.
    const Step steps[] { { 0.0f, 0.0f, false, false }, { 1.0f, 0.0f, false, false }, { 1.0f, 0.0f, false, true },
                         { -2.5f, 0.0f, false, true }, { 0.0f, 0.1f, false, false }, { 0.5f, 0.0f, false, false },
                         { 0.5f, 0.0f, false, true },  { 0.0f, 0.0f, true, false },  { 0.5f, 0.0f, true, false },
                         { 0.5f, 0.0f, true, true } };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        part.x = part.x + steps[i].dx;
        part.rot += steps[i].rotation;
        const auto& image = steps[i].newPicture ? other : part.image;
        const auto t = placed (part);
        const auto reusedBefore = MovedPictureFill::picturesReused();
        // No fill() is needed here, as the expected counts are already reached by preparing and
        // running. Steps 7 to 9 draw the copy: the swap fills, the next move fills and keeps, and
        // the last one reuses.
        moved.prepare (1, image, t, footprintOf (image, t), bounds);
        moved.runPrepared (bounds);
        moved.endPaint();
        EXPECT_EQ (MovedPictureFill::picturesReused() - reusedBefore, steps[i].reused ? 1 : 0) << "step " << i;
    }
}

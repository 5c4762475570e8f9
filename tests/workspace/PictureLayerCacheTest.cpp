/*
 * Compares what a RiggingWorkspace paints with reference images that plain JUCE drawing makes from
 * the same rig. The tests build a rig and paint it, and most then edit or simply repaint the same
 * workspace, so that the later paint can draw on layers kept from the earlier one. Every paint
 * goes onto a new, clear image, so whatever is reused has to come from the workspace itself.
 * Pictures and frames must match exactly, while arrows may differ by two steps in a channel. The
 * references repeat the canvas's scale of 2, grey background and low resampling quality, and must
 * change along with them.
 */
#include "rig/PartTransform.h"
#include "workspace/RiggingWorkspace.h"
#include "support/CanvasWithModel.h"

#include <gtest/gtest.h>

namespace
{
    // Has to equal the canvas background exactly, since the comparisons cover every pixel of the
    // image.
    const juce::Colour grey { 0xFF555555 };

    // Clear corners, a half-transparent ellipse and a solid block in one picture, so a wrong
    // drawing order or a double blend changes pixels.
    juce::Image makePicture (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 24, 16, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (colour.withAlpha (0.5f));
        g.fillEllipse (0.0f, 0.0f, 24.0f, 16.0f);
        g.setColour (colour);
        g.fillRect (6, 4, 10, 6);
        return image;
    }

    /** Three overlapping, rotated, partly transparent parts; nothing selected,
        no current part, no arrows, so paint draws only the pictures. */
    void fillRig (RiggingWorkspace& workspace)
    {
        workspace.setLinkVisible (false);
        const juce::Colour colours[] = { juce::Colours::orange, juce::Colours::teal, juce::Colours::crimson };

        for (int i = 0; i < 3; ++i)
        {
            // The parts start at x 20, 29 and 38 and are 24 wide, so each overlaps the next.
            workspace.addPart ("p" + juce::String (i), makePicture (colours[i]), { 20.0f + 9.0f * (float) i, 30.0f });
            // Uses i as the index of the part just added, which holds only if the rig was empty
            // before.
            workspace.getRig().editPart (i, [i] (RigPart& part)
            {
                part.pivotX = 5.0f;
                part.pivotY = 3.0f;
                // Gives turns of -0.3, 0.1 and 0.5 radians.
                part.rot = 0.4f * (float) i - 0.3f;
            });
        }
    }

    juce::Image paintWorkspace (RiggingWorkspace& workspace)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        workspace.paint (g);
        return image;
    }

    /** Every picture drawn straight onto the target, one by one, with a frame
        after the part at frameAfter (-1 for none). */
    juce::Image paintDirectly (const Rig& rig, int frameAfter = -1)
    {
        // At scale 2 the 600 pixels show 300 canvas units each way.
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.fillAll (grey);

        for (int i = 0; i < rig.size(); ++i)
        {
            // Visibility isn't looked at here, so a caller with hidden parts must take them out of
            // the rig first.
            g.drawImageTransformed (rig[i].image, getPartTransform (rig[i]));

            if (i == frameAfter)
            {
                // The colour is opaque, which matters beyond the frame: its alpha also sets the
                // opacity of the pictures drawn after it.
                g.setColour (juce::Colour (0xFF00FFFF));
                // The frame follows the part's position but not its turn. Its size is that of
                // makePicture's images, so other pictures would need their own.
                g.drawRect (juce::Rectangle<float> (rig[i].x, rig[i].y, 24.0f, 16.0f), 1.0f);
            }
        }

        return image;
    }

    // Returns the largest gap in any channel of any pixel, 0 for equal images. Only the size of a
    // is walked, so b must be the same size.
    int largestChannelDifference (const juce::Image& a, const juce::Image& b)
    {
        int largest = 0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);
                largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
                largest = juce::jmax (largest, std::abs (p.getAlpha() - q.getAlpha()));
            }
        }

        return largest;
    }
}

TEST (PictureLayers, reusedPicturesAreThePixelsOfDrawingEachPictureDirectly)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    fillRig (workspace);

    // One reference serves both paints because the rig doesn't change between them.
    const auto expected = paintDirectly (workspace.getRig());
    EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), expected), 0);
    EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), expected), 0) << "second paint, from the kept layer";
}

TEST (PictureLayers, everyKindOfEditShowsAtTheNextPaint)
{
    struct Edit
    {
        const char* what;
        std::function<void (RigPart&)> apply;
    };

    // The changes are small on purpose of being easy to miss: 0.01 radians shifts a point 20 units
    // from the pivot by 0.2 units, less than half a pixel at scale 2.
    const Edit edits[] = {
        { "move",         [] (RigPart& p) { p.x += 1.0f; } },
        { "rotate",       [] (RigPart& p) { p.rot += 0.01f; } },
        { "re-pivot",     [] (RigPart& p) { p.pivotX += 2.0f; } },
        { "hide",         [] (RigPart& p) { p.visible = false; } },
        { "new picture",  [] (RigPart& p) { p.image = makePicture (juce::Colours::white); } },
    };

    for (const auto& edit : edits)
    {
        // A new canvas for each edit, so no case depends on the one before.
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRig (workspace);
        // Leaves layers behind that the edit makes out of date. Without this paint, the one
        // compared below would be a first paint and could show nothing stale.
        paintWorkspace (workspace);

        // Part 1 is the middle one, with a picture beneath it and another on top that both have to
        // be restored around it.
        workspace.getRig().editPart (1, edit.apply);

        auto& rig = workspace.getRig();
        // paintDirectly draws hidden parts too, so the reference rig is built from the visible
        // ones, in the same order.
        juce::Array<RigPart> drawn;
        for (int i = 0; i < rig.size(); ++i)
            if (rig[i].visible)
                drawn.add (rig[i]);

        Rig expectedRig;
        expectedRig.replaceAll (drawn);
        EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), paintDirectly (expectedRig)), 0) << edit.what;
    }
}

TEST (PictureLayers, editsToACrowdedCanvasRepaintOnlyTheirAreaYetStayPixelExact)
{
    // Many overlapping, rotated, half-transparent pictures, edited one after
    // another: each paint repairs only the rows the edit touched, and must
    // still equal drawing every picture again.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    workspace.setLinkVisible (false);
    auto& rig = workspace.getRig();
    // A fixed seed repeats the same rig and edits on every run.
    juce::Random random (7);

    for (int i = 0; i < 30; ++i)
    {
        rig.addPart ("p" + juce::String (i), makePicture (juce::Colour (random.nextInt())),
                     { random.nextFloat() * 280.0f, random.nextFloat() * 280.0f });
        rig.editPart (i, [&] (RigPart& edited) { edited.pivotX = random.nextFloat() * 24.0f; });
        rig.editPart (i, [&] (RigPart& edited) { edited.rot = random.nextFloat() * 6.0f - 3.0f; });
    }

    // Fills the layers once, so that each step below starts from kept pixels.
    paintWorkspace (workspace);

    for (int step = 0; step < 12; ++step)
    {
        rig.editPart (random.nextInt (rig.size()), [&] (RigPart& part)
        {
            // Twelve steps give four edits of each kind. Moving a part up to y = -40, above the
            // top edge at 0, means the rows it leaves must show what lay beneath it.
            switch (step % 3)
            {
                case 0:  part.x += random.nextFloat() * 20.0f - 10.0f; break;
                case 1:  part.rot += 0.3f; break;
                default: part.y = -40.0f; break;   // partly off the canvas
            }
        });

        // Checked after every step on the same workspace, so a wrong pixel kept from one repair
        // can also surface in a later one.
        EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), paintDirectly (rig)), 0) << "step " << step;
    }
}

TEST (PictureLayers, picturesAboveASelectedPartStillCoverItsFrame)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    fillRig (workspace);
    // Only the flag is set, without a mouse press, so no pivot markers join the frame in the
    // comparison.
    workspace.getRig().editPart (1, [&] (RigPart& edited) { edited.selected = true; });

    // The frame is drawn into the layers in its place, between the pictures.
    const auto expected = paintDirectly (workspace.getRig(), 1);
    EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), expected), 0);

    // Clearing the flag must take the frame out of the kept layers again, not just stop drawing
    // it.
    workspace.getRig().editPart (1, [&] (RigPart& edited) { edited.selected = false; });
    EXPECT_EQ (largestChannelDifference (paintWorkspace (workspace), paintDirectly (workspace.getRig())), 0);
}

namespace
{
    /** Grey and the link arrows alone, filled straight onto the target. */
    juce::Image paintArrowsDirectly (const Rig& rig)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.fillAll (grey);
        g.setColour (juce::Colour (0xFF90EE90));

        for (int i = 0; i < rig.size(); ++i)
        {
            // A negative index means the part has no parent and so no arrow.
            const auto parent = rig.findParentOf (i);

            if (parent < 0)
                continue;

            juce::Path arrow;
            // Runs from the parent's pivot to the child's. The shaft is 1 unit thick and the head
            // 5 wide and 10 long, so 2, 10 and 20 pixels at scale 2.
            arrow.addArrow ({ pivotOnCanvas (rig[parent]), pivotOnCanvas (rig[i]) }, 1.0f, 5.0f, 10.0f);
            g.fillPath (arrow);
        }

        return image;
    }
}

TEST (PictureLayers, theModelOutlivesACanvasWhoseLayersHeldItsPicturesAndANewCanvasOverItPaintsIt)
{
    Rig rig;
    // The rig and its history are declared outside the block because both canvases refer to them
    // and the first is destroyed at its end.
    RigHistory history { rig };

    {
        RiggingWorkspace first (rig, history);
        // Joins all the additions and edits of fillRig into one undo step. Declared after the
        // canvas, it is destroyed first, so the step ends while the canvas still exists.
        const RigHistory::ScopedStep step (history);
        fillRig (first);
        paintWorkspace (first);
        paintWorkspace (first);   // the second paint comes from layers that hold the pictures
    }

    // The canvas let go of its layers and left the model as it was.
    ASSERT_EQ (rig.size(), 3);
    EXPECT_EQ (history.getNumUndoSteps(), 1);

    // A second canvas over the same rig starts without the first one's layers and must paint from
    // the model alone.
    RiggingWorkspace second (rig, history);
    second.setLinkVisible (false);
    EXPECT_EQ (largestChannelDifference (paintWorkspace (second), paintDirectly (rig)), 0);

    // A single undo removes all three parts. The change reaches the rig through the history, not
    // through the canvas, and the next paint must still show bare grey.
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (rig.isEmpty());
    EXPECT_EQ (largestChannelDifference (paintWorkspace (second), paintDirectly (rig)), 0);
}

TEST (ArrowLayer, keptArrowsAreTheArrowsFilledDirectlyAndFollowAMovedPivot)
{
    // Parts without pictures: paint then draws the background and the arrows only.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();
    rig.addPart ("root", {}, { 40.0f, 40.0f });
    rig.addPart ("a", {}, { 120.0f, 60.0f });
    rig.addPart ("b", {}, { 70.0f, 150.0f });
    rig.addPart ("c", {}, { 75.0f, 152.0f });   // overlaps b's arrow
    // Parents are given by name. The links are root to a, root to b and a to c, so three arrows
    // are drawn and root has none of its own.
    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "root"; });
    rig.editPart (2, [&] (RigPart& edited) { edited.parent = "root"; });
    rig.editPart (3, [&] (RigPart& edited) { edited.parent = "a"; });

    // Antialiased edges are blended into the layer first, which may round a
    // channel by a step; every covered pixel is the arrow colour either way.
    EXPECT_LE (largestChannelDifference (paintWorkspace (workspace), paintArrowsDirectly (rig)), 2);
    // Nothing has changed since the last paint, so this one checks the kept arrows.
    EXPECT_LE (largestChannelDifference (paintWorkspace (workspace), paintArrowsDirectly (rig)), 2);

    // Moves the pivot while x and y stay the same, so comparing part positions alone wouldn't
    // reveal that the arrow has to be drawn again.
    rig.editPart (2, [&] (RigPart& edited) { edited.pivotX = 30.0f; });
    const auto moved = paintWorkspace (workspace);
    EXPECT_LE (largestChannelDifference (moved, paintArrowsDirectly (rig)), 2);
}

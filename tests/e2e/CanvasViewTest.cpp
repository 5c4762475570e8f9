/*
 * Checks that zooming, fitting and panning the canvas change only what is seen, never the parts
 * themselves. openHero() must come first: it puts a private copy of the example into the test's
 * home folder, starts the application and loads that copy. The tests then wait until the torso's
 * shirt colour is on the canvas, since input or a reference shot before that would meet an
 * unpainted character. Results are read back in two ways: from canvas shots polled until they fit,
 * and from the project file, where part positions are stored.
 */
#include "EditorSession.h"

using namespace kme2e;

namespace
{
    const juce::Colour shirt { 0xff2e5fa8 };
    const juce::Colour fist  { 0xffd99a6c };

    // In main window pixels, while a canvas shot starts at (0, 0); adding this rectangle's
    // position turns a shot's pixel into a place to point at.
    const juce::Rectangle<int> canvasArea { layout::canvasX, layout::canvasY, layout::canvasSize, layout::canvasSize };

    /** Pixels of two canvas shots that differ by more than a little. */
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;

        // The area is in the images' own pixels and applies to both, so shots that are to be
        // compared with a shift must be clipped first. Each mismatch adds 1, a channel difference
        // within the tolerance of 8 adds 0.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += ! AppDriver::colourNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 8);

        return count;
    }

    int countNear (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += AppDriver::colourNear (image.getPixelAt (x, y), colour, 10);

        return count;
    }

    // Reads the project from disk at every call, so it sees what has been saved, not what the
    // editor holds. The first bone of that name wins; without a match, or without a bones array,
    // the result is an empty var.
    juce::var boneNamed (const juce::File& project, const juce::String& name)
    {
        const auto root = juce::JSON::parse (project.loadFileAsString());

        if (auto* bones = root["bones"].getArray())
            for (const auto& bone : *bones)
                if (bone["name"].toString() == name)
                    return bone;

        return {};
    }
}

/** The example character in a window, seen through a zoomed, panned or
    fitted view, driven with the real wheel, buttons and keys. */
class CanvasViewSession : public EditorSession
{
protected:
    juce::File heroProject() const { return home.get().getChildFile ("examples/hero/Hero.kmx"); }

    // editText gets the whole project text and returns its replacement, written before the
    // application starts so that the load already sees it. The assertions here only leave this
    // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void openHero (const std::function<juce::String (juce::String)>& editText = {})
    {
        const auto hero = heroProject().getParentDirectory();
        ASSERT_TRUE (juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero").copyDirectoryTo (hero));

        if (editText != nullptr)
        {
            ASSERT_TRUE (heroProject().replaceWithText (editText (heroProject().loadFileAsString())));
        }

        ASSERT_NO_FATAL_FAILURE (startApp());
        ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", heroProject().getFullPathName()));
        ASSERT_TRUE (app->waitForPixel (layout::rowBackground (5), plainRow (5), 2));
    }

    // A clipped image still refers to the full screenshot's pixels; the copy makes the shot
    // independent of it, with (0, 0) at the canvas corner.
    juce::Image canvasShot() const   { return app->screenshot().getClippedImage (canvasArea).createCopy(); }

    /** Waits until the canvas shows what the test asks for. */
    bool waitForCanvas (const std::function<bool (const juce::Image&)>& shows, int timeoutMs = 10000) const
    {
        // Takes a fresh screenshot at every poll, so the condition may run many times and must not
        // depend on how often.
        return app->waitUntil ([&] { return shows (canvasShot()); }, timeoutMs, 60);
    }

    bool waitForCanvasLike (const juce::Image& expected) const
    {
        return waitForCanvas ([&] (const juce::Image& shot) { return differingPixels (shot, expected, shot.getBounds()) == 0; });
    }
};

TEST_F (CanvasViewSession, TheWheelZoomsAboutThePointerAndCtrl1GivesBackTheFirstPicture)
{
    ASSERT_NO_FATAL_FAILURE (openHero());
    ASSERT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) > 0; }));
    const auto first = canvasShot();

    // Three notches up about (260, 180) of the canvas double the zoom, to
    // four pixels per unit: the canvas point under the pointer stays there,
    // so every pixel s of the canvas now shows what pixel (s + p) / 2 did.
    const juce::Point<int> p { 260, 180 };
    app->scroll (canvasArea.getPosition() + p, -3);

    const juce::Rectangle<int> compared { 120, 60, 300, 240 };
    // With p = (260, 180), the corner pixel (120, 60) must show what (190, 120) showed in the
    // first picture, and (260, 180) maps to itself. Of the 300 x 240 = 72000 pixels compared,
    // fewer than 3600 may be wrong.
    auto zoomedAboutPointer = [&] (const juce::Image& shot)
    {
        int wrong = 0;

        for (int y = compared.getY(); y < compared.getBottom(); ++y)
            for (int x = compared.getX(); x < compared.getRight(); ++x)
                wrong += ! AppDriver::colourNear (shot.getPixelAt (x, y), first.getPixelAt ((x + p.x) / 2, (y + p.y) / 2), 8);

        // The arrows and markers keep their screen size, so a few differ.
        return wrong < compared.getWidth() * compared.getHeight() / 20;
    };

    EXPECT_TRUE (waitForCanvas (zoomedAboutPointer)) << "the canvas is not the first picture doubled about the pointer";

    app->pressKey ("ctrl+1");
    EXPECT_TRUE (waitForCanvasLike (first)) << "Ctrl+1 did not give back the default view";
}

TEST_F (CanvasViewSession, ADragAtFourTimesTheZoomMovesThePartByTheScreenDistanceOverTheZoom)
{
    ASSERT_NO_FATAL_FAILURE (openHero());
    // Read before anything is saved, as the start position that the saved one is measured against.
    const auto before = boneNamed (heroProject(), "torso");
    ASSERT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) > 0; }));
    const auto first = canvasShot();

    // Zoom about the shirt's canvas point (130, 120), pixel (260, 240), which stays put.
    const auto onShirt = layout::canvas (130.0f, 120.0f);
    app->scroll (onShirt, -3);
    // The point under the pointer is shirt-coloured before the zoom as well, so its colour alone
    // would not show that the zoom has happened; the count of changed pixels does.
    ASSERT_TRUE (waitForCanvas ([&] (const juce::Image& shot) { return differingPixels (shot, first, shot.getBounds()) > 1000; }));
    ASSERT_TRUE (app->waitForPixel (onShirt, shirt, 10));

    // A middle-button drag pans and edits nothing.
    app->drag (onShirt, { onShirt + juce::Point<int> (-40, -20) }, noKeys, MouseButton::middle);
    const auto panned = onShirt + juce::Point<int> (-40, -20);
    ASSERT_TRUE (app->waitForPixel (panned, shirt, 10));

    // At four pixels per unit, 40 x 24 pixels on screen are 10 x 6 units. Had the pan before it
    // moved the torso too, its -40 x -20 pixels would have added -10 and -5, and the sums below
    // would not come out.
    app->drag (panned, { panned + juce::Point<int> (20, 12), panned + juce::Point<int> (40, 24) });
    ASSERT_TRUE (app->waitForPixel (panned + juce::Point<int> (40, 24), shirt, 10));

    app->pressKey ("ctrl+s");
    ASSERT_TRUE (app->waitUntil ([&] { return (double) boneNamed (heroProject(), "torso")["x"] != (double) before["x"]; }, 10000));
    const auto after = boneNamed (heroProject(), "torso");
    EXPECT_EQ ((double) after["x"], (double) before["x"] + 10.0);
    EXPECT_EQ ((double) after["y"], (double) before["y"] + 6.0);
}

TEST_F (CanvasViewSession, Ctrl0BringsAFarPartIntoView)
{
    // The hand placed at (900, 700), far outside the default view.
    ASSERT_NO_FATAL_FAILURE (openHero ([] (juce::String text)
    {
        auto root = juce::JSON::parse (text);

        // The array pointer leads into root and the objects are held by reference, so setting
        // properties here changes the tree that is written out below.
        if (auto* bones = root["bones"].getArray())
            for (auto& bone : *bones)
                if (bone["name"].toString() == "hand")
                    if (auto* fields = bone.getDynamicObject())
                    {
                        fields->setProperty ("x", 900.0);
                        fields->setProperty ("y", 700.0);
                    }

        return juce::JSON::toString (root);
    }));
    ASSERT_EQ ((double) boneNamed (heroProject(), "hand")["x"], 900.0) << "the example's hand moved in the file";
    // The shirt must be there first: on a canvas not yet painted, the count of hand pixels below
    // would be zero for the wrong reason.
    ASSERT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) > 0; }));
    EXPECT_EQ (countNear (canvasShot(), fist), 0);

    app->pressKey ("ctrl+0");
    EXPECT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, fist) > 0 && countNear (shot, shirt) > 0; }))
        << "the hand and the torso are not both in view";
}

TEST_F (CanvasViewSession, AViewChangeIsNoStepThatCtrlZTakesBack)
{
    ASSERT_NO_FATAL_FAILURE (openHero());
    ASSERT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) > 0; }));
    const auto loaded = canvasShot();

    app->pressKey ("ctrl+equal");
    ASSERT_TRUE (waitForCanvas ([&] (const juce::Image& shot) { return differingPixels (shot, loaded, shot.getBounds()) > 1000; }));
    const auto zoomed = canvasShot();

    // The last step is the load: undone, the character goes, and the zoom stays.
    app->pressKey ("ctrl+z");
    // A zoom recorded as a step would be the one undone here, and the shirt would still be on the
    // canvas.
    EXPECT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) == 0; }))
        << "Ctrl+Z took back the zoom instead of the load";

    app->pressKey ("ctrl+shift+z");
    // Compared with the zoomed shot, not the loaded one, so it also shows that neither undo nor
    // redo touched the view.
    EXPECT_TRUE (waitForCanvasLike (zoomed)) << "the redone load is not shown through the zoomed view";
}

TEST_F (CanvasViewSession, ALeftDragWithSpaceHeldPansAndMovesNoPart)
{
    ASSERT_NO_FATAL_FAILURE (openHero());
    ASSERT_TRUE (waitForCanvas ([] (const juce::Image& shot) { return countNear (shot, shirt) > 0; }));
    const auto first = canvasShot();

    // Pressed on the shirt: without Space this drag would move the torso.
    const auto onShirt = layout::canvas (130.0f, 120.0f);
    const juce::Point<int> delta { 60, 36 };
    // Space goes down before the drag's press and comes up after its release, so the whole gesture
    // runs with it held.
    app->holdKey ("space", true);
    app->drag (onShirt, { onShirt + delta / 2, onShirt + delta });
    app->holdKey ("space", false);

    // Everything, the background included, moved by the drag.
    EXPECT_TRUE (waitForCanvas ([&] (const juce::Image& shot)
    {
        // Pixel (60, 36) must now show what (0, 0) did, and so on over the 540 x 564 pixels both
        // pictures share. The strips uncovered at the left and top have no counterpart and are
        // left out.
        return differingPixels (shot.getClippedImage ({ delta.x, delta.y, 600 - delta.x, 600 - delta.y }).createCopy(),
                                first.getClippedImage ({ 0, 0, 600 - delta.x, 600 - delta.y }).createCopy(),
                                { 0, 0, 600 - delta.x, 600 - delta.y }) == 0;
    })) << "the canvas did not pan by the drag";

    app->pressKey ("ctrl+1");
    // With the view reset, a torso moved by the drag would still be out of place, so a full match
    // shows that only the view had changed.
    EXPECT_TRUE (waitForCanvasLike (first)) << "the pan moved a part";
}

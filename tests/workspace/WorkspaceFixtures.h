#pragma once

#include "rig/PartTransform.h"
#include "support/CanvasWithModel.h"
#include "workspace/RiggingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

namespace wstest
{
    const juce::Colour grey    { 0xFF555555 };
    const juce::Colour cyan    { 0xFF00FFFF };
    const juce::Colour yellow  { 0xFFFFFF00 };
    const juce::Colour red     { 0xFFFF0000 };
    const juce::Colour green   { 0xFF90EE90 };

    // Picture colours chosen to differ from every colour the canvas draws with.
    const juce::Colour paintA  { 0xFFC08040 };
    const juce::Colour paintB  { 0xFF4080C0 };

    /** A fully opaque square picture. */
    inline juce::Image opaqueSquare (int size, juce::Colour colour = paintA)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    /** An opaque square with a transparent hole in the middle (hole from
        `border` to size - border in both directions). */
    inline juce::Image squareWithHole (int size, int border, juce::Colour colour = paintB)
    {
        auto image = opaqueSquare (size, colour);
        image.clear ({ border, border, size - 2 * border, size - 2 * border }, juce::Colours::transparentBlack);
        return image;
    }

    /** Left half (columns below size / 2) in one colour, right half in another,
        to see which way a picture was turned. */
    inline juce::Image twoHalves (int size, juce::Colour left = paintA, juce::Colour right = paintB)
    {
        auto image = opaqueSquare (size, left);
        image.clear ({ size / 2, 0, size - size / 2, size }, right);
        return image;
    }

    /** Paints the whole workspace into a fresh 600 x 600 image. */
    inline juce::Image render (RiggingWorkspace& workspace)
    {
        juce::Image image (juce::Image::ARGB, workspace.getWidth(), workspace.getHeight(), true);
        {
            juce::Graphics g (image);
            workspace.paintEntireComponent (g, true);
        }
        return image;
    }

    /** The view the gesture tables run at: the default one, or, with
        KINEMORPHICA_TEST_CANVAS_VIEW=zoomed (a second run of those tables),
        four pixels per unit panned so the scenes stay on the canvas. Pixel
        rows still fall on whole canvas units there. */
    inline CanvasView gestureTableView()
    {
        CanvasView view;
        const auto* chosen = std::getenv ("KINEMORPHICA_TEST_CANVAS_VIEW");

        if (chosen != nullptr && std::strcmp (chosen, "zoomed") == 0)
        {
            view.zoomAbout ({}, 3);
            view.panBy ({ -400.0f, -400.0f });
        }

        return view;
    }

    inline void useGestureTableView (RiggingWorkspace& workspace)
    {
        workspace.setView (gestureTableView());
    }

    /** The rendered pixel whose square covers the canvas point (canvas units). */
    inline juce::Colour pixelAt (const juce::Image& image, float canvasX, float canvasY)
    {
        return image.getPixelAt ((int) std::floor (canvasX * 2.0f), (int) std::floor (canvasY * 2.0f));
    }

    /** The rendered pixel at the canvas point through the workspace's view,
        moved by a number of screen pixels. */
    inline juce::Colour pixelAt (const juce::Image& image, const RiggingWorkspace& workspace,
                                 juce::Point<float> canvasPoint, juce::Point<int> screenOffset = {})
    {
        const auto screen = workspace.getView().toScreen (canvasPoint);
        return image.getPixelAt ((int) std::floor (screen.x) + screenOffset.x, (int) std::floor (screen.y) + screenOffset.y);
    }

    inline bool isBlueMarker (juce::Colour c)
    {
        // 0xCC0000FF over anything: blue dominates, red and green are dimmed to a fifth.
        return c.getBlue() > 190 && c.getRed() < 60 && c.getGreen() < 60;
    }

    /** Modifier flags for a mouse event. */
    constexpr int none  = 0;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int ctrl  = juce::ModifierKeys::ctrlModifier;
    constexpr int alt   = juce::ModifierKeys::altModifier;

    enum class Button { left, right };

    /** A real mouse event on the workspace at a canvas point (canvas units),
        with the keys and the button held. */
    inline juce::MouseEvent mouseAt (RiggingWorkspace& workspace, juce::Point<float> canvasPoint,
                                     int keys = none, Button button = Button::left)
    {
        const auto buttonFlag = button == Button::left ? juce::ModifierKeys::leftButtonModifier
                                                       : juce::ModifierKeys::rightButtonModifier;
        const auto position = workspace.getView().toScreen (canvasPoint);
        const auto now = juce::Time::getCurrentTime();

        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 position,
                                 juce::ModifierKeys (keys | buttonFlag),
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY,
                                 &workspace, &workspace, now, position, now, 1, false);
    }

    inline void press (RiggingWorkspace& w, juce::Point<float> p, int keys = none, Button b = Button::left)
    {
        w.mouseDown (mouseAt (w, p, keys, b));
    }

    inline void drag (RiggingWorkspace& w, juce::Point<float> p, int keys = none, Button b = Button::left)
    {
        w.mouseDrag (mouseAt (w, p, keys, b));
    }

    inline void release (RiggingWorkspace& w, juce::Point<float> p, int keys = none, Button b = Button::left)
    {
        w.mouseUp (mouseAt (w, p, keys, b));
    }

    /** Names of the rig in index order, joined by spaces. */
    inline juce::String order (const Rig& rig)
    {
        juce::StringArray names;

        for (const auto& part : rig.getParts())
            names.add (part.name);

        return names.joinIntoString (" ");
    }

    inline juce::String currentName (Rig& rig)
    {
        auto* part = rig.getCurrentPart();
        return part != nullptr ? part->name : juce::String ("<none>");
    }

    inline juce::String linkSourceName (const Rig& rig)
    {
        const auto* part = rig.getLinkSource();
        return part != nullptr ? part->name : juce::String ("<none>");
    }

    inline const RigPart& part (const Rig& rig, const juce::String& name)
    {
        return rig[rig.findPartByName (name)];
    }

    /** Writes into the first part of that name, as Rig::editPart does. */
    template <typename Write>
    void editNamed (Rig& rig, const juce::String& name, Write&& write)
    {
        rig.editPart (rig.findPartByName (name), std::forward<Write> (write));
    }
}

#pragma once

#include "AppDriver.h"
#include "EditorLayout.h"
#include "editor/EditorColours.h"
#include "support/TestHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>

/** A fresh home folder and a private X display for one test; startApp()
    launches the real editor there (again, after a quit, on the same home). */
class EditorSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (display.isReady()) << "could not start Xvfb";
        documents().createDirectory();
    }

    void TearDown() override
    {
        if (HasFailure() && app != nullptr)
        {
            if (app->isRunning())
                app->keepScreenshot (juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failure");

            const auto log = app->getLogFile().loadFileAsString();
            if (log.isNotEmpty())
                std::cerr << "--- the application's standard error ---\n" << log.getLastCharacters (4000) << std::endl;
        }

        app.reset();
    }

    void startApp()
    {
        app = std::make_unique<kme2e::AppDriver> (display, home.get());
        ASSERT_TRUE (app->start()) << "no main window; see " << app->getLogFile().getFullPathName();
        ASSERT_TRUE (waitForPointerEvents());
    }

    /** Rows alternate light grey and white while nothing is highlighted. */
    static juce::Colour plainRow (int row) { return row % 2 == 0 ? kme2e::layout::lightGrey : kme2e::layout::white; }

    /** Waits until a cell of the part table shows exactly that text on that row colour. */
    bool cellShows (int row, int columnId, const juce::String& text, std::optional<juce::Colour> rowColour = {}) const;

    /** Answers or cancels a file dialog, then waits until the main window takes
        pointer events again (the hover shade of a button shows), so the next
        click is not lost while the window changes hands. */
    bool answerDialog (juce::Point<int> button, const juce::String& title, const juce::String& text)
    {
        return openDialog (button, title) && app->answerFileDialog (title, text) && waitForPointerEvents();
    }

    bool cancelDialog (juce::Point<int> button, const juce::String& title)
    {
        return openDialog (button, title) && app->cancelFileDialog (title) && waitForPointerEvents();
    }

    /** Clicks a dialog's button once and waits for the dialog; a slow machine
        (a sanitizer build beside other builds) can take seconds to map it. */
    bool openDialog (juce::Point<int> button, const juce::String& title)
    {
        if (! clickButton (button))
            return false;

        if (app->waitForWindow (title, 30000).isEmpty())
        {
            std::cerr << "no window \"" << title << "\" appeared after the click" << std::endl;
            return false;
        }

        return true;
    }

    /** A point of a panel button's face left of its centred caption. */
    static juce::Point<int> faceOf (juce::Point<int> centre) { return centre + juce::Point<int> (-54, 0); }

    /** Clicks one of the panel's buttons, waiting for its pressed look (AppDriver::clickButton). */
    bool clickButton (juce::Point<int> centre) const
    {
        return app->clickButton (app->getMainWindow(), centre, faceOf (centre));
    }

    bool waitForPointerEvents() const;

    /** Turns the mouse wheel over the table until it is scrolled sideways to one
        end, where the scroll bar's thumb touches that end of its track. */
    bool scrollTableTo (bool rightEnd, juce::Point<int> over) const;

    /** Clicks a parameter cell and waits for its editor, whose outline is not
        the label's grey; parameterEditorClosed() waits for the grey again. */
    bool openParameterEditor (juce::Point<int> cellCentre) const;
    bool parameterEditorClosed (juce::Point<int> cellCentre) const;

    /** Clicks a cell's list (an action) and waits for the list's own window:
        its id, or empty when none opened. */
    juce::String openList (juce::Point<int> cellCentre) const;

    juce::File documents() const    { return home.get().getChildFile ("Documents"); }
    juce::File settingsFile() const { return home.get().getChildFile (".config/Lanternfold/Kinemorphica.settings"); }

    kme2e::VirtualDisplay display;
    kmtest::ScratchFolder home;
    std::unique_ptr<kme2e::AppDriver> app;
};

namespace kme2e
{
    /** The share of pixels (0 to 1) that differ by more than a small tolerance. */
    inline double differingShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getWidth() * a.getHeight() == 0)
            return 1.0;

        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += AppDriver::colourNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 24) ? 0 : 1;

        return differing / (double) (a.getWidth() * a.getHeight());
    }

    /** How a text button of the editor looks with that caption and those
        colours, drawn here by the same framework and fonts as the application. */
    inline juce::Image expectedButton (juce::Rectangle<int> bounds, const juce::String& caption,
                                       std::optional<juce::Colour> face = {}, std::optional<juce::Colour> text = {},
                                       bool underMouse = false)
    {
        juce::TextButton button (caption);
        if (underMouse)
            button.setState (juce::Button::buttonOver);
        if (face) button.setColour (juce::TextButton::buttonColourId, *face);
        if (text) button.setColour (juce::TextButton::textColourOffId, *text);
        button.setBounds (bounds.withZeroOrigin());

        juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        button.paintEntireComponent (g, true);
        return image;
    }

    /** A line of the editor's own white text (default typeface, plain, 16). */
    inline juce::Image expectedText (juce::Rectangle<int> box, const juce::String& text,
                                     juce::Justification justification = juce::Justification::centredLeft)
    {
        juce::Image image (juce::Image::RGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setFont (juce::Font (16.0f));
        g.setColour (juce::Colours::white);
        g.drawText (text, box.withZeroOrigin(), justification, true);
        return image;
    }
}

namespace kme2e
{
    /** A table cell as the part table paints it: the row colour, then the text
        in black with the graphics context's default font, 2 pixels in. */
    inline juce::Image expectedCell (int width, int height, juce::Colour row, const juce::String& text)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (row);
        g.setColour (juce::Colours::black);
        g.drawText (text, juce::Rectangle<float> (2.0f, 0.0f, (float) width - 4.0f, (float) height),
                    juce::Justification::centredLeft, true);
        return image;
    }
}

inline bool EditorSession::cellShows (int row, int columnId, const juce::String& text, std::optional<juce::Colour> rowColour) const
{
    namespace layout = kme2e::layout;
    const auto x = layout::tableX + layout::columnStart (columnId);
    const auto y = layout::tableY + layout::headerHeight + row * layout::rowHeight;
    const auto w = layout::columnStart (columnId + 1) - layout::columnStart (columnId);
    const auto expected = kme2e::expectedCell (w, layout::rowHeight, rowColour.value_or (plainRow (row)), text);

    return app->waitUntil ([&]
    {
        return kme2e::differingShare (app->screenshot().getClippedImage ({ x, y, w, layout::rowHeight }), expected) < 0.0005;
    }, 10000);
}

inline bool EditorSession::waitForPointerEvents() const
{
    // "Rotation Reset" is never clicked here, so it never holds the keyboard
    // focus and its face is exactly the framework's, plain or lit. The lit face
    // is only some 11 levels lighter: compared at one point, closely.
    const auto area = EditorLayout::rotationResetButton.toRectangle();
    const auto face = faceOf (area.getCentre()) - area.getPosition();
    const auto lit = kme2e::expectedButton (area, "Rotation Reset", {}, {}, true).getPixelAt (face.x, face.y);
    const auto plain = kme2e::expectedButton (area, "Rotation Reset").getPixelAt (face.x, face.y);

    app->moveTo (area.getCentre());
    const auto entered = app->waitForPixel (faceOf (area.getCentre()), lit, 3);
    app->moveTo ({ 900, 900 });
    const auto left = app->waitForPixel (faceOf (area.getCentre()), plain, 3);

    if (! (entered && left))
        std::cerr << "the main window shows no hover after the dialog" << std::endl;

    return entered && left;
}

inline bool EditorSession::scrollTableTo (bool rightEnd, juce::Point<int> over) const
{
    namespace layout = kme2e::layout;
    const auto thumb = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ScrollBar::thumbColourId);
    const juce::Point<int> trackEnd { rightEnd ? layout::tableX + layout::tableWidth - 4 : layout::tableX + 4,
                                      layout::tableY + layout::tableHeight - 5 };

    // Sixty clicks go further than the table is wide.
    app->scroll (over, rightEnd ? 60 : -60);
    return app->waitForPixel (trackEnd, thumb, 8);
}

namespace kme2e
{
    /** A pixel of a cell's top edge, where a label and its editor draw their outlines. */
    inline juce::Point<int> cellTopEdge (juce::Point<int> cellCentre)
    {
        return cellCentre - juce::Point<int> (0, layout::rowHeight / 2);
    }
}

inline bool EditorSession::openParameterEditor (juce::Point<int> cellCentre) const
{
    app->click (cellCentre);
    const auto edge = kme2e::cellTopEdge (cellCentre);

    if (app->waitUntil ([&] { return ! kme2e::AppDriver::colourNear (app->pixelAt (edge), EditorColours::parameterOutline, 2); }, 10000))
        return true;

    std::cerr << "no editor opened on the parameter at " << cellCentre.toString() << std::endl;
    return false;
}

inline bool EditorSession::parameterEditorClosed (juce::Point<int> cellCentre) const
{
    return app->waitForPixel (kme2e::cellTopEdge (cellCentre), EditorColours::parameterOutline, 2);
}

inline juce::String EditorSession::openList (juce::Point<int> cellCentre) const
{
    const auto before = app->visibleWindows();
    app->click (cellCentre);
    return app->waitForNewWindow (before);
}

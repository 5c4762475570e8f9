#include "EditorSession.h"

using namespace kme2e;

namespace
{
    const juce::Colour shirt    { 0xff2e5fa8 };
    const juce::Colour trousers { 0xff4a4a58 };
    const juce::Colour face     { 0xffe8b48a };
    const juce::Colour fist     { 0xffd99a6c };
}

using ExampleCharacter = EditorSession;

// The README's walkthrough starts here: "Load..." the example Hero and click a
// part's name. With KINEMORPHICA_SCREENSHOT set to a file name, the window is
// saved there as PNG (scripts/screenshot.sh makes docs/screenshot.png so).
TEST_F (ExampleCharacter, OpensWithEveryPartInPlaceAndShowsTheChainOfTheHandWhenItsNameIsClicked)
{
    const auto source = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero");
    const auto hero = home.get().getChildFile ("examples/hero");
    ASSERT_TRUE (source.copyDirectoryTo (hero));

    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", hero.getChildFile ("Hero.kmx").getFullPathName()));

    // Six rows: background, legs, torso, head, arm, hand.
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE (app->waitForPixel (layout::rowBackground (row), row % 2 == 0 ? layout::lightGrey : layout::white, 2)) << row;

    // A few cells, read as the words they show.
    EXPECT_TRUE (cellShows (0, 2, "Locked"));
    EXPECT_TRUE (cellShows (0, 4, "background"));
    EXPECT_TRUE (cellShows (0, 5, "(none)"));
    EXPECT_TRUE (cellShows (4, 5, "torso"));
    EXPECT_TRUE (cellShows (5, 1, "6"));
    EXPECT_TRUE (cellShows (5, 3, "V"));
    EXPECT_TRUE (cellShows (5, 8, "8(157)"));
    EXPECT_TRUE (cellShows (5, 11, "46"));
    EXPECT_TRUE (cellShows (5, 13, "CC"));
    EXPECT_TRUE (cellShows (5, 15, "41(174)"));

    EXPECT_TRUE (app->waitForPixel (layout::canvas (130, 120), shirt, 10));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (130, 190), trousers, 10));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (140, 62), face, 10));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (157, 169), fist, 10));
    // Linked parts show their arrows: torso -> arm along the shoulder line.
    EXPECT_TRUE (app->waitForPixel (layout::canvas (143, 90), layout::lightGreen, 2));

    // "Export JSON..." writes, byte for byte, what the command-line tool writes
    // for the same project; and the tool finds nothing wrong with the example.
    ASSERT_TRUE (answerDialog (layout::exportButton, "Select export location...", {}));
    const auto exported = hero.getChildFile ("Hero.json");
    ASSERT_TRUE (app->waitUntil ([&] { return exported.existsAsFile() && exported.loadFileAsString().endsWith ("}"); }, 10000));

    const auto cli = Subprocess::run ({ KINEMORPHICA_CLI_BINARY, "export", hero.getChildFile ("Hero.kmx").getFullPathName() }, {});
    EXPECT_EQ (cli.exitCode, 0);
    juce::MemoryBlock written;
    ASSERT_TRUE (exported.loadFileAsData (written));
    EXPECT_TRUE (cli.output == written) << "the editor's export and the command-line export differ";
    EXPECT_EQ (Subprocess::run ({ KINEMORPHICA_CLI_BINARY, "check", hero.getChildFile ("Hero.kmx").getFullPathName() }, {}).exitCode, 0);

    // A click on the hand's name: its row cyan, its parent's (the arm's) yellow,
    // a cyan frame round the hand, a yellow one round the arm.
    app->click (layout::cell (5, 4));
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (5), layout::cyan, 2));
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (4), layout::yellow, 2));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (149.5f, 150), layout::cyan, 2));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (163.5f, 100), layout::yellow, 2));

    // The arrow keys now nudge the hand one canvas unit (two pixels) at a time.
    for (int i = 0; i < 10; ++i)
        app->pressKey ("Right");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (167, 169), fist, 10)) << "the arrow keys did not move the hand";

    const auto target = juce::SystemStats::getEnvironmentVariable ("KINEMORPHICA_SCREENSHOT", {});
    if (target.isNotEmpty())
    {
        for (int i = 0; i < 10; ++i)
            app->pressKey ("Left");
        ASSERT_TRUE (app->waitForPixel (layout::canvas (157, 169), fist, 10));
        // The read-out in the corner follows the pointer.
        const auto readOut = EditorLayout::readout (EditorLayout::panelHeight);
        const auto followed = expectedText (readOut, "X: 200 Y: 150");
        app->moveTo (layout::canvas (200, 150));
        ASSERT_TRUE (app->waitUntil ([&] { return differingShare (app->screenshot().getClippedImage (readOut), followed) < 0.0005; }, 10000));

        auto shot = app->screenshot();
        ASSERT_TRUE (shot.isValid());
        juce::File file (target);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    EXPECT_EQ (app->quit(), 0);
}

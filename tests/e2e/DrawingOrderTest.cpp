#include "EditorSession.h"

using namespace kme2e;

/** The example hero loaded (background, legs, torso, head, arm, hand): the
    drawing order set with real keys and clicks, checked against what "Save"
    writes. */
class DrawingOrder : public EditorSession
{
protected:
    static constexpr int handRow = 5;

    juce::File heroFolder() const    { return home.get().getChildFile ("hero"); }
    juce::File heroProject() const   { return heroFolder().getChildFile ("Hero.kmx"); }

    void startAndLoadHero()
    {
        ASSERT_NO_FATAL_FAILURE (startApp());
        ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", heroProject().getFullPathName()));
        ASSERT_TRUE (cellShows (handRow, PartTableCells::name, "hand")) << "the hero did not load";
    }

    /** Presses "Save" and gives the order of the parts the file then holds. */
    juce::String savedOrder() const
    {
        const auto before = heroProject().loadFileAsString();
        EXPECT_TRUE (clickButton (layout::saveButton));
        app->waitUntil ([&]
        {
            const auto text = heroProject().loadFileAsString();
            return text != before && text.endsWith ("}");
        }, 10000);

        juce::StringArray names;
        const auto root = juce::JSON::parse (heroProject().loadFileAsString());

        if (auto* bones = root["bones"].getArray())
            for (auto& bone : *bones)
                names.add (bone["name"].toString());

        return names.joinIntoString (" ");
    }

    static juce::Point<int> keepOrderToggle()  { return EditorLayout::keepOrderButton.centre(); }
};

TEST_F (DrawingOrder, TheBracketKeysMoveThePickedPartAndSaveWritesTheOrder)
{
    ASSERT_TRUE (juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero").copyDirectoryTo (heroFolder()));
    ASSERT_NO_FATAL_FAILURE (startAndLoadHero());

    app->click (layout::cell (handRow, PartTableCells::name));
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (handRow), layout::cyan, 2)) << "the hand was not picked";

    // Each key as xdotool types it: with Shift, X11 reports the brackets as braces.
    const struct
    {
        const char* keys;
        const char* order;
    } steps[] = {
        { "ctrl+bracketleft",        "background legs torso head hand arm" },
        { "ctrl+shift+bracketleft",  "background hand legs torso head arm" },
        { "ctrl+bracketright",       "background legs hand torso head arm" },
        { "ctrl+shift+bracketright", "background legs torso head arm hand" },
        { "ctrl+z",                  "background legs hand torso head arm" },
        { "ctrl+shift+z",            "background legs torso head arm hand" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.keys);
        app->pressKey (step.keys);
        EXPECT_EQ (savedOrder(), step.order);
    }

    // The hand's row went with it, still picked.
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (handRow), layout::cyan, 2));
    EXPECT_EQ (app->quit(), 0);
}

TEST_F (DrawingOrder, KeepOrderLeavesAPressedPartInPlaceAndIsRememberedAcrossARestart)
{
    ASSERT_TRUE (juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero").copyDirectoryTo (heroFolder()));
    ASSERT_NO_FATAL_FAILURE (startAndLoadHero());

    app->click (keepOrderToggle());
    ASSERT_TRUE (app->waitUntil ([&] { return settingsFile().loadFileAsString().contains ("name=\"KeepOrder\" val=\"1\""); }, 10000))
        << "the toggle was not written to the settings file";

    // A press on the legs (row 1) picks them where they are: row 1 turns cyan.
    const auto legs = layout::canvas (128.0f, 200.0f);   // the left leg, away from the other parts
    app->click (legs);
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2)) << "the legs were raised or not picked";
    EXPECT_EQ (app->quit(), 0);

    // The next start reads it back.
    ASSERT_NO_FATAL_FAILURE (startAndLoadHero());
    app->click (legs);
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2)) << "the setting was not read at the start";

    // Off again, a press raises as before: the legs go to the last row.
    app->click (keepOrderToggle());
    ASSERT_TRUE (app->waitUntil ([&] { return settingsFile().loadFileAsString().contains ("name=\"KeepOrder\" val=\"0\""); }, 10000));
    app->click (legs);
    EXPECT_TRUE (app->waitForPixel (layout::rowBackground (handRow), layout::cyan, 2)) << "a press did not raise the legs";
    EXPECT_EQ (savedOrder(), "background torso head arm hand legs");
    EXPECT_EQ (app->quit(), 0);
}

#include "EditorSession.h"

#include "editor/PartTableCells.h"
#include "formats/exchange/BoneExport.h"
#include "formats/project/ProjectFile.h"

using namespace kme2e;

namespace
{
    const juce::Colour sleeve { 0xff3a6fc0 };
    const juce::Colour shirt  { 0xff2e5fa8 };

    /** A line of the status line as the editor paints it: its font, that
        colour, left- or right-aligned in its box. */
    juce::Image expectedLine (juce::Rectangle<int> box, const juce::String& text, juce::Justification justification)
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

/** Unsaved work through a kill, a restart and a quit, in the real window:
    pictures from a folder outside any project, the recovery copy in the
    state folder of the test's own home. */
class RecoverySession : public EditorSession
{
protected:
    juce::File loose() const         { return home.get().getChildFile ("loose"); }
    juce::File stateFolder() const   { return home.get().getChildFile (".local/state/Lanternfold/Kinemorphica"); }
    juce::File witness (const char* name) const { return home.get().getChildFile (name); }

    void copyPictures()
    {
        const auto source = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero");
        loose().createDirectory();

        for (auto name : { "background.png", "torso.png", "arm.png" })
            ASSERT_TRUE (source.getChildFile (name).copyFileTo (loose().getChildFile (name))) << name;
    }

    /** The copies in the state folder that hold a whole copy (recovery.json). */
    juce::Array<juce::File> copiesIn (const char* folder) const
    {
        juce::Array<juce::File> copies;

        for (const auto& copy : stateFolder().getChildFile (folder).findChildFiles (juce::File::findDirectories, false))
            if (copy.getChildFile ("recovery.json").existsAsFile())
                copies.add (copy);

        return copies;
    }

    /** The project text of a copy: the file its recovery.json names. */
    static juce::String projectTextOf (const juce::File& copy)
    {
        const auto manifest = juce::JSON::parse (copy.getChildFile ("recovery.json").loadFileAsString());
        return copy.getChildFile (manifest["projectFile"].toString()).loadFileAsString();
    }

    /** The folder a copy's manifest gives the project. */
    static juce::File projectFolderOf (const juce::File& copy)
    {
        const auto manifest = juce::JSON::parse (copy.getChildFile ("recovery.json").loadFileAsString());
        return juce::File (manifest["projectFolder"].toString());
    }

    static juce::Time savedAtOf (const juce::File& copy)
    {
        const auto manifest = juce::JSON::parse (copy.getChildFile ("recovery.json").loadFileAsString());
        return juce::Time ((juce::int64) manifest["savedAt"]);
    }

    bool shows (EditorLayout::Box box, const juce::Image& expected) const
    {
        return app->waitUntil ([&]
        {
            return differingShare (app->screenshot().getClippedImage (box.toRectangle()), expected) < 0.0005;
        }, 10000);
    }

    bool statusShows (const juce::String& message, EditorLayout::Box box = EditorLayout::statusMessage) const
    {
        return shows (box, expectedLine (box.toRectangle(), message, juce::Justification::centredLeft));
    }

    bool indicatorShows (const juce::String& text) const
    {
        return shows (EditorLayout::unsavedIndicator,
                      expectedLine (EditorLayout::unsavedIndicator.toRectangle(), text, juce::Justification::centredRight));
    }

    bool buttonShows (EditorLayout::Box box, const juce::String& caption) const
    {
        return shows (box, expectedButton (box.toRectangle(), caption));
    }

    bool buttonGone (EditorLayout::Box box) const
    {
        return shows (box, expectedLine (box.toRectangle(), {}, juce::Justification::centredLeft));
    }

    /** The canvas and the table as they are on screen. */
    juce::Image rigOnScreen() const
    {
        app->moveTo ({ 900, 900 });
        return app->screenshot().getClippedImage (juce::Rectangle<int> (10, 10, 1670, 600));
    }

    bool waitForFile (const juce::File& file) const
    {
        return app->waitUntil ([&] { return file.existsAsFile() && file.loadFileAsString().endsWith ("}"); }, 10000, 50);
    }
};

TEST_F (RecoverySession, AKilledSessionIsRestoredExactlyAndACleanQuitAfterSaveLeavesNoCopy)
{
    ASSERT_NO_FATAL_FAILURE (copyPictures());
    ASSERT_NO_FATAL_FAILURE (startApp());

    // Three pictures from a folder that belongs to no project.
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select background image to load...",
                               loose().getChildFile ("background.png").getFullPathName()));
    EXPECT_TRUE (statusShows ("Imported background.png in ~/loose")) << "the status line does not say what the import did";
    EXPECT_TRUE (indicatorShows ("Unsaved changes"));
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select an image to load...", "torso.png"));
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select an image to load...", "arm.png"));
    ASSERT_TRUE (cellShows (2, PartTableCells::name, "arm"));

    // Moves, a link and a turn, with values no one would type.
    app->drag (layout::canvas (7, 45), { layout::canvas (107, 95) });         // the arm to (100, 50)
    ASSERT_TRUE (app->waitForPixel (layout::canvas (107, 95), sleeve, 10));
    app->drag (layout::canvas (30, 60), { layout::canvas (50, 125) });        // the torso to (20, 65)
    ASSERT_TRUE (app->waitForPixel (layout::canvas (30, 105), shirt, 10));
    app->drag (layout::canvas (107, 95), { layout::canvas (50, 125) }, alt);  // the arm under the torso
    app->drag (layout::canvas (50, 125), { layout::canvas (30, 135) }, ctrl); // the torso turned, the arm with it
    app->click (layout::cell (1, PartTableCells::name));                      // a part picked in the table
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2));

    // An export is no save; it is the witness of the rig before the kill.
    const auto before = witness ("before.json");
    ASSERT_TRUE (answerDialog (layout::exportButton, "Select export location...", before.getFullPathName()));
    ASSERT_TRUE (waitForFile (before));
    EXPECT_TRUE (statusShows ("Exported before.json in ~"));
    EXPECT_TRUE (indicatorShows ("Unsaved changes"));

    // The copy follows within seconds: wait until it holds that very rig, and
    // the folder the export moved the dialogs to, where a new project saves.
    const auto exportedBefore = before.loadFileAsString();
    juce::File copy;
    ASSERT_TRUE (app->waitUntil ([&]
    {
        for (const auto& c : copiesIn ("recovery"))
            if (BoneExport::buildExportJson (ProjectFile::parseProject (projectTextOf (c)).parts) == exportedBefore
                 && projectFolderOf (c) == home.get())
            {
                copy = c;
                return true;
            }

        return false;
    }, 15000, 100)) << "no recovery copy of the rig as exported, in the export's folder";

    const auto textBefore = projectTextOf (copy);
    const auto screenBefore = rigOnScreen();
    app->kill();

    //==============================================================================
    // The next start offers it; Restore brings it back.
    ASSERT_NO_FATAL_FAILURE (startApp());
    EXPECT_TRUE (statusShows ("Found unsaved work of MyCharacter (3 parts) from " + savedAtOf (copy).formatted ("%d %b %H:%M"),
                              EditorLayout::offeredMessage));
    ASSERT_TRUE (buttonShows (EditorLayout::restoreButton, "Restore")) << "no Restore button";
    ASSERT_TRUE (buttonShows (EditorLayout::discardButton, "Discard"));
    app->keepScreenshot ("recovery-offered");

    ASSERT_TRUE (clickButton (EditorLayout::restoreButton.centre()));
    // The words start where Restore was: both buttons are gone.
    ASSERT_TRUE (statusShows ("Restored MyCharacter.kmx in ~ (3 parts)")) << "not restored";
    EXPECT_TRUE (indicatorShows ("Unsaved changes"));

    // The same part picked again: the canvas and the table show what they showed.
    app->click (layout::cell (1, PartTableCells::name));
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2));
    EXPECT_TRUE (app->waitUntil ([&] { return differingShare (rigOnScreen(), screenBefore) < 0.0005; }, 10000))
        << "the restored rig looks different on screen";

    // The same bones, and Save writes the text it would have written before the kill.
    const auto after = witness ("after.json");
    ASSERT_TRUE (answerDialog (layout::exportButton, "Select export location...", after.getFullPathName()));
    ASSERT_TRUE (waitForFile (after));
    EXPECT_EQ (after.loadFileAsString(), exportedBefore);

    // A project that never had a file saves into the last dialog's folder (the export's),
    // and the pictures follow it there.
    const auto saved = witness ("MyCharacter.kmx");
    ASSERT_TRUE (clickButton (layout::saveButton));
    ASSERT_TRUE (waitForFile (saved));
    EXPECT_EQ (saved.loadFileAsString(), textBefore);
    EXPECT_TRUE (statusShows ("Saved MyCharacter.kmx in ~"));
    EXPECT_TRUE (indicatorShows ({}));

    for (auto name : { "background.png", "torso.png", "arm.png" })
    {
        juce::MemoryBlock source, written;
        loose().getChildFile (name).loadFileAsData (source);
        home.get().getChildFile (name).loadFileAsData (written);
        EXPECT_EQ (written, source) << name;
    }

    // A clean quit with nothing unsaved leaves no copy behind.
    EXPECT_EQ (app->quit(), 0);
    EXPECT_TRUE (copiesIn ("recovery").isEmpty());
    EXPECT_TRUE (stateFolder().getChildFile ("recovery").findChildFiles (juce::File::findDirectories, false).isEmpty());
}

TEST_F (RecoverySession, AQuitWithUnsavedChangesKeepsTheCopyAndDiscardSetsItAsideDated)
{
    ASSERT_NO_FATAL_FAILURE (copyPictures());
    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select background image to load...",
                               loose().getChildFile ("background.png").getFullPathName()));
    ASSERT_TRUE (indicatorShows ("Unsaved changes"));

    // The quit asks nothing and keeps the work.
    EXPECT_EQ (app->quit(), 0);
    ASSERT_EQ (copiesIn ("recovery").size(), 1);
    EXPECT_TRUE (projectTextOf (copiesIn ("recovery")[0]).contains ("\"background\""));

    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (buttonShows (EditorLayout::discardButton, "Discard")) << "the kept copy is not offered";
    ASSERT_TRUE (clickButton (EditorLayout::discardButton.centre()));
    EXPECT_TRUE (buttonGone (EditorLayout::discardButton));
    EXPECT_TRUE (buttonGone (EditorLayout::restoreButton));
    ASSERT_TRUE (app->waitUntil ([&] { return copiesIn ("discarded").size() == 1; }, 10000)) << "no dated copy";
    EXPECT_TRUE (projectTextOf (copiesIn ("discarded")[0]).contains ("\"background\""));
    EXPECT_TRUE (copiesIn ("recovery").isEmpty());

    // Nothing unsaved now: the next start offers nothing.
    EXPECT_EQ (app->quit(), 0);
    ASSERT_NO_FATAL_FAILURE (startApp());
    EXPECT_TRUE (shows (EditorLayout::statusLine, expectedLine (EditorLayout::statusLine.toRectangle(), {}, juce::Justification::centredLeft)));
    EXPECT_EQ (app->quit(), 0);
    EXPECT_EQ (copiesIn ("discarded").size(), 1);
}

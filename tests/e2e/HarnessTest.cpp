/*
 * Starts the editor with no project, compares window size and canvas colour with fixed values,
 * then quits and checks what is left behind.
 */
#include "EditorSession.h"

using namespace kme2e;

using HarnessTest = EditorSession;

TEST_F (HarnessTest, TheWindowShowsAnEmptyGreyCanvasOfTheRightSizeAndClosesLikeAUserClosesIt)
{
    startApp();

    EXPECT_EQ (app->getWindowBounds (app->getMainWindow()).getWidth(), 1700);
    EXPECT_EQ (app->getWindowBounds (app->getMainWindow()).getHeight(), 950);

    auto shot = app->screenshot();
    ASSERT_EQ (shot.getWidth(), 1700);
    ASSERT_EQ (shot.getHeight(), 950);

    // With two pixels to a canvas unit, 299.5 is the second pixel of unit 299, at the far corner.
    for (auto p : { layout::canvas (0, 0), layout::canvas (150, 150), layout::canvas (299.5f, 299.5f) })
        EXPECT_EQ (shot.getPixelAt (p.x, p.y).getARGB(), layout::background.getARGB()) << p.toString();

    EXPECT_EQ (app->quit(), 0);
    EXPECT_FALSE (app->isRunning());
    // Nothing is saved at exit, not even settings.
    EXPECT_FALSE (settingsFile().exists());
}

/*
 * Imports small JPEG and PNG files under matching and misleading names, and checks that the
 * content decides how they are read while the file name only supplies the part's name. Each case
 * gets a fresh Project, so its part is the only one in the rig.
 */
#include "support/ProjectFixtures.h"

using namespace sessiontest;

TEST (ImageImport, PicturesAreRecognisedByContentWhateverTheirName)
{
    kmtest::ScratchFolder folder;

    struct Case
    {
        const char* fileName;
        bool jpeg;
        const char* partName;
    };

    const Case cases[] =
        {
            {"photo.jpg", true, "photo"},
            {"photo.png", true, "photo"},        // a JPEG behind a .png name
            {"arm.left.png", false, "arm.left"}, // only the last extension goes
            {".png", false, ".png"},             // a leading dot is not an extension
            {"arm", false, "arm"},
            {"Bras été.PNG", false, "Bras été"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.file (juce::CharPointer_UTF8 (c.fileName));
        // The widths differ, 8 against 4, so the check below shows which picture was decoded.
        c.jpeg ? writeJpeg (file, 8, 6) : writePng (file, 4, 4);

        Project project;
        EXPECT_TRUE (project.document.importImageFile (file));

        ASSERT_EQ (project.rig.size(), 1);
        const auto& part = project.rig[0];
        EXPECT_EQ (part.name, juce::String (juce::CharPointer_UTF8 (c.partName)));
        EXPECT_EQ (part.image.getWidth(), c.jpeg ? 8 : 4);
        // An ordinary picture must not raise the background question.
        EXPECT_FALSE (project.document.isBackgroundPending());
    }
}

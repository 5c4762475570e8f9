#include "Subprocess.h"
#include "support/TestHome.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // Splits at the first '=' only: "Exec=app --size=2" gives the key Exec and the value "app
    // --size=2". Group headers without '=' are skipped, and a repeated key keeps its last value.
    juce::StringPairArray desktopEntry (const juce::File& file)
    {
        juce::StringPairArray entries;
        for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.containsChar ('=') && ! line.startsWith ("#"))
                entries.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return entries;
    }

    // Tests the owner's execute bit; a missing file fails stat and gives false before the mode is
    // read.
    bool isExecutable (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    }
}

// What a user gets from `cmake --install`: both programs, a menu entry that
// starts the editor (with the file a file manager opens), the project type,
// its icon, and the example character.
TEST (Install, PutsTheProgramsTheMenuEntryTheIconAndTheExampleIntoThePrefix)
{
    kmtest::ScratchFolder prefix;
    const auto buildDir = juce::File (KINEMORPHICA_APP_BINARY).getParentDirectory();

    auto result = kme2e::Subprocess::run ({ "cmake", "--install", buildDir.getFullPathName(),
                                            "--prefix", prefix.get().getFullPathName() },
                                          {}, 120000);
    ASSERT_EQ (result.exitCode, 0) << result.text();

    const auto bin = prefix.file ("bin");
    EXPECT_TRUE (isExecutable (bin.getChildFile ("Kinemorphica")));
    EXPECT_TRUE (isExecutable (bin.getChildFile ("kinemorphica-cli")));

    const auto desktop = prefix.file ("share/applications/kinemorphica.desktop");
    ASSERT_TRUE (desktop.existsAsFile());
    EXPECT_TRUE (desktop.loadFileAsString().startsWith ("[Desktop Entry]"));

    auto entry = desktopEntry (desktop);
    EXPECT_EQ (entry["Type"], "Application");
    EXPECT_EQ (entry["Name"], "Kinemorphica");
    EXPECT_EQ (entry["Terminal"], "false");
    EXPECT_TRUE (entry["Categories"].contains ("Graphics;"));
    // The menu starts the program that was installed, and finds the icon by name.
    EXPECT_TRUE (bin.getChildFile (entry["Exec"].upToFirstOccurrenceOf (" ", false, false)).existsAsFile()) << entry["Exec"];
    // A file manager passes the file opened with it, and offers the editor for projects.
    EXPECT_EQ (entry["Exec"], "Kinemorphica %f");
    EXPECT_EQ (entry["MimeType"], "application/x-kinemorphica-project;");

    // The type is the one the shared MIME database learns from the installed
    // package file: *.kmx names a project.
    const auto mimeXml = prefix.file ("share/mime/packages/kinemorphica.xml");
    ASSERT_TRUE (mimeXml.existsAsFile());
    const auto mime = juce::parseXML (mimeXml);
    ASSERT_NE (mime, nullptr);
    EXPECT_EQ (mime->getTagName(), "mime-info");
    const auto* type = mime->getChildByName ("mime-type");
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->getStringAttribute ("type"), "application/x-kinemorphica-project");
    ASSERT_NE (type->getChildByName ("glob"), nullptr);
    EXPECT_EQ (type->getChildByName ("glob")->getStringAttribute ("pattern"), "*.kmx");

    auto database = kme2e::Subprocess::run ({ "update-mime-database", prefix.file ("share/mime").getFullPathName() }, {}, 60000);
    ASSERT_EQ (database.exitCode, 0) << database.text();
    EXPECT_TRUE (prefix.file ("share/mime/globs").loadFileAsString().contains ("application/x-kinemorphica-project:*.kmx"))
        << prefix.file ("share/mime/globs").loadFileAsString();

    const auto icon = prefix.file ("share/icons/hicolor/256x256/apps/" + entry["Icon"] + ".png");
    ASSERT_TRUE (icon.existsAsFile()) << icon.getFullPathName();
    juce::FileInputStream in (icon);
    auto picture = juce::PNGImageFormat().decodeImage (in);
    EXPECT_EQ (picture.getWidth(), 256);
    EXPECT_EQ (picture.getHeight(), 256);
    EXPECT_TRUE (prefix.file ("share/icons/hicolor/scalable/apps/" + entry["Icon"] + ".svg").existsAsFile());

    const auto hero = prefix.file ("share/kinemorphica/examples/hero");
    for (auto name : { "Hero.kmx", "background.png", "legs.png", "torso.png", "head.png", "arm.png", "hand.png" })
        EXPECT_TRUE (hero.getChildFile (name).existsAsFile()) << name;
}

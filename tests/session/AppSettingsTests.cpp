/*
 * Checks that the last folder and the keep-order switch survive being written to and read from a
 * settings file on disk, and that a damaged, oversized or foreign file reads as empty instead of
 * crashing. Every test runs in a fixture that points XDG_CONFIG_HOME at a scratch folder, so the
 * code under test finds its file there. Tests either go through AppSettings' own writers or plant
 * raw bytes first, then read back. Several open the result with JUCE's PropertiesFile as well, to
 * confirm that the framework agrees with what AppSettings reads or wrote.
 */
#include "session/AppSettings.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace
{
    /** Points XDG_CONFIG_HOME at a fresh folder for one test and back after. */
    class SettingsFile : public ::testing::Test
    {
    protected:
        // Must stay declared before configHome, whose initialiser calls scratch.file; members are
        // initialised in order of declaration.
        kmtest::ScratchFolder scratch;
        juce::File configHome = scratch.file ("config");
        juce::String previousConfigHome;

        void SetUp() override
        {
            // An unset variable arrives here as an empty string, so TearDown then sets it to
            // empty. AppSettings::location treats the two alike, as the fallback test below
            // checks.
            previousConfigHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
            configHome.createDirectory();
            ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            ::setenv ("XDG_CONFIG_HOME", previousConfigHome.toRawUTF8(), 1);
        }

        juce::File expectedFile() const
        {
            // Spelled out by hand instead of asking AppSettings, so that a change of folder or
            // file name there makes the tests fail.
            return configHome.getChildFile ("Lanternfold").getChildFile ("Kinemorphica.settings");
        }

        void writeRaw (const void* data, size_t size) const
        {
            const auto file = expectedFile();
            file.getParentDirectory().createDirectory();
            // Needed for the empty case: create() succeeds on a file that already exists and
            // leaves its old content in place.
            file.deleteFile();
            // Zero bytes take the create() route because JUCE's replaceWithData deletes the file
            // when it is given nothing to write. A failed assertion leaves only this helper, not
            // the calling test.
            ASSERT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (data, size));
        }

        void writeRaw (const juce::String& text) const
        {
            // The byte count leaves out the terminating zero, so no NUL ends up in the file.
            writeRaw (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        juce::File folder (const juce::String& name) const
        {
            // The same name gives the same folder within a test, so callers can write folder
            // ("chosen") and later call it again for the expected path.
            auto f = scratch.file (name);
            f.createDirectory();
            return f;
        }
    };

    juce::String repeat (const juce::String& s, int times)
    {
        return juce::String::repeatedString (s, times);
    }

    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    juce::String propertiesWith (const juce::String& body)
    {
        return header + "<PROPERTIES>\n" + body + "</PROPERTIES>\n";
    }

    // Inserts the path as it stands. Callers escape it themselves, which also lets them plant
    // broken references such as "&x;".
    juce::String lastFolderElement (const juce::String& escapedPath)
    {
        return "  <VALUE name=\"LastFolder\" val=\"" + escapedPath + "\"/>\n";
    }
}

//==============================================================================
TEST_F (SettingsFile, LivesInLanternfoldUnderXdgConfigHome)
{
    EXPECT_EQ (AppSettings::location(), expectedFile());
}

TEST_F (SettingsFile, FallsBackToDotConfigWhenXdgConfigHomeIsUnsetEmptyOrRelative)
{
    // The XDG base directory rules count an empty variable as unset and ignore relative paths, so
    // all three settings below lead to ~/.config under the test home.
    const auto fallback = kmtest::testHome().getChildFile (".config/Lanternfold/Kinemorphica.settings");

    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (AppSettings::location(), fallback);

    ::setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (AppSettings::location(), fallback);

    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (AppSettings::location(), fallback);
}

TEST_F (SettingsFile, EverySiteOpensItWithTheSameOptions)
{
    // The tests open the file with these same options to cross-check it, and they plant XML by
    // hand, so the storage format in particular has to stay as it is.
    const auto o = AppSettings::options();
    EXPECT_EQ (o.applicationName, "Kinemorphica");
    EXPECT_EQ (o.filenameSuffix, ".settings");
    EXPECT_EQ (o.folderName, "Lanternfold");
    EXPECT_TRUE (o.osxLibrarySubFolder.isEmpty());
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);
}

//==============================================================================
TEST_F (SettingsFile, MissingFileReadsAsEmpty)
{
    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());
    EXPECT_FALSE (expectedFile().exists()) << "reading creates nothing";
}

TEST_F (SettingsFile, LastFolderIsWrittenAndReadBackAcrossTwoOpenings)
{
    const auto first = folder ("first");
    // The name carries every character XML must escape, plus non-ASCII letters, so the round trip
    // also covers escaping and UTF-8.
    const auto second = folder ("second <&\"'> é 日本");

    AppSettings::writeLastFolder (first);
    EXPECT_EQ (AppSettings::readLastFolder(), first.getFullPathName());

    AppSettings::writeLastFolder (second);
    EXPECT_EQ (AppSettings::readLastFolder(), second.getFullPathName());

    // On disk it is JUCE's XML properties format with the one key.
    const auto xml = juce::parseXML (expectedFile());
    // Stops here on null, because the lines below dereference the result.
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    ASSERT_NE (xml->getChildByAttribute ("name", "LastFolder"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("name", "LastFolder")->getStringAttribute ("val"), second.getFullPathName());
}

// The path is handed back as stored, with no check that it exists; coping with a missing folder is
// up to the caller.
TEST_F (SettingsFile, AFolderThatWasDeletedIsStillGivenBack)
{
    auto gone = folder ("gone");
    AppSettings::writeLastFolder (gone);
    gone.deleteRecursively();

    EXPECT_EQ (AppSettings::readLastFolder(), gone.getFullPathName());
}

TEST_F (SettingsFile, AWriteKeepsTheOtherKeysOfTheFile)
{
    // One value sits in a val attribute and the other in a child element, the two shapes JUCE
    // stores values in. A write has to carry both over.
    writeRaw (propertiesWith ("  <VALUE name=\"Other\" val=\"kept\"/>\n"
                              "  <VALUE name=\"Markup\"><b>text</b></VALUE>\n"));

    AppSettings::writeLastFolder (folder ("chosen"));

    juce::PropertiesFile props (expectedFile(), AppSettings::options());
    EXPECT_EQ (props.getValue ("Other"), "kept");
    EXPECT_EQ (props.getValue ("Markup"), "<b>text</b>");
    EXPECT_EQ (props.getValue ("LastFolder"), folder ("chosen").getFullPathName());
}

TEST_F (SettingsFile, KeepOrderIsOffUntilWrittenAndLivesBesideLastFolder)
{
    // Covers both ways the key can be absent: first no file at all, then a file that holds only
    // LastFolder.
    EXPECT_FALSE (AppSettings::readKeepOrder()) << "missing file";

    AppSettings::writeLastFolder (folder ("chosen"));
    EXPECT_FALSE (AppSettings::readKeepOrder()) << "file without the key";

    AppSettings::writeKeepOrder (true);
    EXPECT_TRUE (AppSettings::readKeepOrder());
    EXPECT_EQ (AppSettings::readLastFolder(), folder ("chosen").getFullPathName()) << "the other key stays";

    AppSettings::writeLastFolder (folder ("next"));
    EXPECT_TRUE (AppSettings::readKeepOrder()) << "a LastFolder write keeps it";

    // Opened only after the last write it checks, because PropertiesFile loads its values when
    // constructed.
    juce::PropertiesFile props (expectedFile(), AppSettings::options());
    EXPECT_TRUE (props.getBoolValue ("KeepOrder")) << "JUCE's own reading agrees";

    AppSettings::writeKeepOrder (false);
    EXPECT_FALSE (AppSettings::readKeepOrder());
}

// Case and surrounding spaces do not matter, so " TRUE " is on. Other text, the empty value and
// markup around a 1 all count as off.
TEST_F (SettingsFile, KeepOrderReadsOnlyPlainTrueValuesAsOn)
{
    const struct
    {
        const char* stored;
        bool on;
    } cases[] = { { "1", true }, { "true", true }, { " TRUE ", true }, { "0", false },
                  { "", false }, { "yes please", false }, { "<b>1</b>", false } };

    for (const auto& c : cases)
    {
        // Escapes the angle brackets so that "<b>1</b>" arrives as attribute text; unescaped, it
        // would make the file itself malformed and test something else.
        writeRaw (propertiesWith (juce::String ("  <VALUE name=\"KeepOrder\" val=\"")
                                  + juce::String (c.stored).replace ("<", "&lt;").replace (">", "&gt;")
                                  + "\"/>\n"));
        EXPECT_EQ (AppSettings::readKeepOrder(), c.on) << c.stored;
    }
}

//==============================================================================
// Files that JUCE's reader would choke on, or that are not ours, read as empty
// without a crash; the next write replaces them.

namespace
{
    struct Unreadable
    {
        const char* what;
        // A function rather than a ready block, so the large inputs are built one at a time as the
        // loop reaches them.
        std::function<juce::MemoryBlock()> bytes;
    };

    juce::MemoryBlock utf8 (const juce::String& s)
    {
        return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
    }

    // Most rows hold a LastFolder entry that looks usable, so an empty result shows that the whole
    // file was turned down and not merely that the key was absent.
    const Unreadable unreadableFiles[] =
    {
        { "not XML", [] { return utf8 ("LastFolder=/home/someone\n"); } },
        { "truncated before the closing tag", []
          {
              // The entry itself is complete; only the closing PROPERTIES tag is missing.
              return utf8 (header + "<PROPERTIES>\n" + lastFolderElement ("/tmp/somewhere"));
          } },
        { "truncated inside an attribute", []
          {
              return utf8 (header + "<PROPERTIES>\n  <VALUE name=\"LastFolder\" val=\"/tmp/some");
          } },
        { "nested 40,000 deep", []
          {
              return utf8 (propertiesWith (lastFolderElement ("/tmp/deep") + repeat ("<a>", 40000) + repeat ("</a>", 40000)));
          } },
        { "nested 40,000 deep with closing marks hidden in quotes", []
          {
              // Each tag really opens an element, but the "/>" inside its attribute looks like a
              // self-closing mark to a scan that ignores quotes. Such a scan would count no depth
              // at all.
              return utf8 (propertiesWith (lastFolderElement ("/tmp/deep") + repeat ("<a b=\"/>\">", 40000)));
          } },
        { "nested 40,000 deep behind a stray quote", []
          {
              // The lone quote would make a scan that tracks quotes take all the openings after it
              // for quoted text.
              return utf8 (propertiesWith (lastFolderElement ("/tmp/deep") + "<a \"" + repeat ("<a>", 40000)));
          } },
        { "nested 40,000 deep in UTF-16", []
          {
              const auto text = propertiesWith (lastFolderElement ("/tmp/deep") + repeat ("<a>", 40000));
              juce::MemoryOutputStream out;
              // The bytes FF FE are the little-endian UTF-16 byte order mark, and writeShort below
              // writes its low byte first to match. The text is plain ASCII, so each character
              // fits in one 16-bit unit.
              out.writeByte (static_cast<char> (0xff));
              out.writeByte (static_cast<char> (0xfe));

              for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                  out.writeShort (static_cast<short> (*p));

              return out.getMemoryBlock();
          } },
        { "an entity that expands itself", []
          {
              return utf8 (header + "<!DOCTYPE PROPERTIES [<!ENTITY a \"&?a;\">]>\n"
                           + propertiesWith (lastFolderElement ("&a;")));
          } },
        { "over 1 MB", []
          {
              // Well formed apart from its length: the 1,100,000 spaces in the comment alone
              // exceed 1 MB, so size is the only reason to refuse it.
              return utf8 (propertiesWith (lastFolderElement ("/tmp/large") + "<!--" + repeat (" ", 1100000) + "-->\n"));
          } },
        { "the binary format", []
          {
              juce::MemoryOutputStream out;
              // "PROP" is the tag that opens JUCE's binary properties files. A count of one entry
              // follows, then its key and its value.
              out.write ("PROP", 4);
              out.writeInt (1);
              out.writeString ("LastFolder");
              out.writeString ("/tmp/binary");
              return out.getMemoryBlock();
          } },
        { "the compressed format", []
          {
              juce::MemoryOutputStream out;
              // "CPRP" marks JUCE's compressed variant. Only four more bytes follow, so there is
              // no entry to find.
              out.write ("CPRP", 4);
              out.writeInt (0x7fffffff);
              return out.getMemoryBlock();
          } },
        { "empty", [] { return juce::MemoryBlock(); } },
    };
}

TEST_F (SettingsFile, UnreadableFilesReadAsEmptyAndTheNextWriteReplacesThem)
{
    for (const auto& u : unreadableFiles)
    {
        // writeRaw removes the good file that the previous round's write left behind, so each row
        // is read on its own.
        const auto bytes = u.bytes();
        writeRaw (bytes.getData(), bytes.getSize());

        EXPECT_TRUE (AppSettings::readLastFolder().isEmpty()) << u.what;

        const auto chosen = folder ("chosen");
        // A file that cannot be read must not block saving: the write starts afresh instead of
        // giving up.
        AppSettings::writeLastFolder (chosen);
        EXPECT_EQ (AppSettings::readLastFolder(), chosen.getFullPathName()) << u.what;
    }
}

TEST_F (SettingsFile, ALinkToAnEndlessDeviceReadsAsEmpty)
{
    const auto file = expectedFile();
    file.getParentDirectory().createDirectory();
    // The link is made at the settings path and points at the device. /dev/zero never reports an
    // end, so a reader that waited for one would hang here.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true));

    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());

    // Reading the folder back shows that the settings path no longer leads to the device.
    AppSettings::writeLastFolder (folder ("chosen"));
    EXPECT_EQ (AppSettings::readLastFolder(), folder ("chosen").getFullPathName());
}

TEST_F (SettingsFile, AFolderInItsPlaceReadsAsEmptyAndAWriteIsIgnored)
{
    // Puts a directory exactly where the file belongs, so the write below cannot succeed, even for
    // root.
    ASSERT_TRUE (expectedFile().createDirectory());

    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());

    AppSettings::writeLastFolder (folder ("chosen"));

    EXPECT_TRUE (expectedFile().isDirectory());
    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());
}

//==============================================================================
// Values that arrive escaped in an attribute are handed to the XML reader
// again when the file is written back.

TEST_F (SettingsFile, HostileValuesOfOtherKeysDoNotCrashTheNextWrite)
{
    // Escaped, so the file itself is only a few levels deep. Once read, the value becomes 40,000
    // real "<a>" openings, which is what a second parse would meet.
    const auto deep = repeat ("&lt;a&gt;", 40000);
    // Escaped twice where needed: "&amp;a;" in the file reads as "&a;", a reference that would be
    // expanded only if the value were parsed as XML again.
    const auto entity = "&lt;!DOCTYPE x [&lt;!ENTITY a &quot;&amp;?a;&quot;&gt;]&gt;&lt;x&gt;&amp;a;&lt;/x&gt;";

    writeRaw (propertiesWith (lastFolderElement ("/tmp/before")
                              + "  <VALUE name=\"Deep\" val=\"" + deep + "\"/>\n"
                              + "  <VALUE name=\"Entity\" val=\"" + entity + "\"/>\n"
                              + "  <VALUE name=\"Plain\" val=\"kept\"/>\n"));

    // Hostile values under other keys do not spoil the file; LastFolder is still found beside
    // them.
    EXPECT_EQ (AppSettings::readLastFolder(), "/tmp/before");

    AppSettings::writeLastFolder (folder ("after"));

    EXPECT_EQ (AppSettings::readLastFolder(), folder ("after").getFullPathName());
    juce::PropertiesFile props (expectedFile(), AppSettings::options());
    EXPECT_EQ (props.getValue ("Plain"), "kept");

    // Kept as they were read, not parsed and not dropped.
    EXPECT_EQ (props.getValue ("Deep"), repeat ("<a>", 40000));
    // The planted value with exactly one level of escaping removed, which shows that it was
    // neither expanded nor escaped once too often.
    EXPECT_EQ (props.getValue ("Entity"), "<!DOCTYPE x [<!ENTITY a \"&?a;\">]><x>&a;</x>");
}

//==============================================================================
TEST_F (SettingsFile, AWriteIntoAReadOnlyFolderIsIgnored)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the file-for-a-folder case covers a failed write";

    const auto before = folder ("before");
    AppSettings::writeLastFolder (before);
    ASSERT_EQ (AppSettings::readLastFolder(), before.getFullPathName());

    const auto lanternfold = expectedFile().getParentDirectory();
    // Applies to the folder and the file in it, so neither replacing the file nor writing into it
    // is permitted.
    ASSERT_TRUE (lanternfold.setReadOnly (true, true));

    AppSettings::writeLastFolder (folder ("after"));

    // Comes before the check so that the folder is writable again whatever the outcome; files in a
    // read-only folder cannot be deleted.
    lanternfold.setReadOnly (false, true);
    EXPECT_EQ (AppSettings::readLastFolder(), before.getFullPathName());
}

TEST_F (SettingsFile, AWriteWhereAFileStandsForTheFolderIsIgnored)
{
    // Stops root as well: no folder can be made below a plain file.
    const auto lanternfold = expectedFile().getParentDirectory();
    // SetUp has already made the folder above, so this plain file takes the place of the
    // Lanternfold folder itself.
    ASSERT_TRUE (lanternfold.replaceWithText ("not a folder"));

    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());
    AppSettings::writeLastFolder (folder ("chosen"));

    EXPECT_TRUE (lanternfold.existsAsFile());
    // The obstacle has to survive untouched: a write must not clear it away to make room.
    EXPECT_EQ (lanternfold.loadFileAsString(), "not a folder");
    EXPECT_TRUE (AppSettings::readLastFolder().isEmpty());
}

//==============================================================================
TEST_F (SettingsFile, TheFrameworksOwnShapesReadAsItsPropertiesFileReadsThem)
{
    // Values the framework stores as elements come back as one line of XML,
    // text and references included, exactly as its own reader gives them.
    const juce::String bodies[] =
    {
        lastFolderElement ("/tmp/a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#233;&#x65e5;"),
        "<VALUE name=\"LastFolder\"><b x=\"1\"><i>in</i>text &amp; more<![CDATA[<not markup>]]><i/>tail</b></VALUE>\n",
        "<VALUE name=\"LastFolder\"><p>  spaced  <q/>\n  </p></VALUE>\n",
        "<VALUE name=\"LastFolder\">\n  <only a=\"x\" b='y'/>\n</VALUE>\n",
        "<VALUE name=\"LastFolder\" val=\"/tmp/first\"/>" + lastFolderElement ("/tmp/second"),
        "<VALUE name=\"LastFolder\" val=\"/tmp/x\"/><OTHER name=\"LastFolder\" val=\"/tmp/y\"/>",
        "<!-- a note -->" + lastFolderElement ("/tmp/x") + "<VALUE val=\"/tmp/nameless\"/>",
    };

    for (const auto& body : bodies)
    {
        writeRaw (propertiesWith (body));
        const juce::PropertiesFile props (expectedFile(), AppSettings::options());
        // JUCE's own answer is the expected value, so the table need not say which of two
        // LastFolder elements wins or how nested markup is flattened.
        EXPECT_EQ (AppSettings::readLastFolder(), props.getValue (AppSettings::lastFolderKey)) << body;
        // Without this, both readers returning nothing would pass as agreement.
        EXPECT_TRUE (AppSettings::readLastFolder().isNotEmpty()) << body;
    }
}

TEST_F (SettingsFile, HostileShapesReadAsEmptyAndHarmlessOnesAreRead)
{
    struct Case { const char* what; juce::String text; const char* lastFolder; };
    // A valid entry. Where a row contains it and still expects an empty result, the whole file has
    // been refused, not just one value.
    const auto ours = lastFolderElement ("/tmp/x");
    // Depth is what counts, not the number of tags: 200 nested elements inside a VALUE are
    // accepted, and 10,000 closed pairs add no lasting depth. Nesting maximumDepth elements inside
    // PROPERTIES goes one level too deep. An empty lastFolder means that the file must be refused.
    const Case cases[] =
    {
        { "our file",           propertiesWith (ours),                                              "/tmp/x" },
        { "a thousand values",  propertiesWith (repeat ("<VALUE name=\"k\" val=\"v\"/>", 1000) + ours), "/tmp/x" },
        { "a value of nested elements", propertiesWith ("<VALUE name=\"m\">" + repeat ("<b x='1'>", 200) + repeat ("</b>", 200) + "</VALUE>" + ours), "/tmp/x" },
        { "CDATA",              propertiesWith (ours + "<![CDATA[x]]>"),                            "/tmp/x" },
        { "a processing instruction in the element, then text", propertiesWith ("<?x?>x" + ours),   "/tmp/x" },
        { "a BOM first",        juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf")) + propertiesWith (ours),                          "/tmp/x" },
        { "another root",       "<OTHER>" + ours + "</OTHER>",                                      "" },
        { "nested past the bound", propertiesWith (ours + repeat ("<a>", AppSettings::maximumDepth) + repeat ("</a>", AppSettings::maximumDepth)), "" },
        { "closed and opened again past the bound", propertiesWith (ours + repeat ("<a><b/></a>", 10000) + repeat ("<a>", 300)), "" },
        { "a DOCTYPE",          "<!DOCTYPE x>" + propertiesWith (ours),                             "" },
        { "an unknown entity",  propertiesWith (lastFolderElement ("&x;")),                         "" },
        { "an unclosed \"&#x\"", propertiesWith (lastFolderElement ("&#x41")),                    "" },
        { "spaced openings",    propertiesWith (ours + repeat ("< a>", 300)),                       "" },
        { "closing marks in quotes", propertiesWith (ours + repeat ("<a b=\"/>\">", 300)),        "" },
        { "closing tags in quotes", propertiesWith (ours + repeat ("<a b='</a>'>", 300)),           "" },
        { "a comment inside a tag", "<PROPERTIES <!-- x -->>" + ours + "</PROPERTIES>",             "" },
        { "an unquoted attribute", propertiesWith (ours + "<VALUE name=k/>"),                       "" },
        { "a NUL byte",         propertiesWith (ours) + juce::String::charToString (0x1),           "" },
    };

    for (const auto& c : cases)
    {
        writeRaw (c.text);
        EXPECT_EQ (AppSettings::readLastFolder(), juce::String (c.lastFolder)) << c.what;
    }
}

// The bad-input table: every row is one hostile input and the outcome it must
// have, "clear result, process alive, nothing lost". Each row runs in a child
// process with a time limit, so a crash or a hang fails that row by name, and
// the row itself checks that files which should not change did not.

#include "BoundedChild.h"
#include "files/PictureFixtures.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include "files/AppSettings.h"
#include "files/BoneExport.h"
#include "files/JsonReader.h"
#include "files/PictureDecoder.h"
#include "files/ProjectFile.h"
#include "rig/Rig.h"
#include "rig/RigTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    using kmtest::PictureFixtures;

    /** Collects what went wrong in a row; empty means the row passed. */
    struct Problems
    {
        juce::StringArray lines;

        void check (bool holds, const juce::String& what)
        {
            if (! holds)
                lines.add (what);
        }

        juce::String text() const    { return lines.joinIntoString ("; "); }
    };

    struct Row
    {
        juce::String input;          // what is fed in
        juce::String outcome;        // what must come out
        std::function<juce::String()> check;
        int timeLimitSeconds = 30;
    };

    //==========================================================================
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::String bonesWith (const juce::String& members)
    {
        return "{\"bones\": [{" + members + "}]}";
    }

    bool hasDefaultSavedValues (const RigPart& p)
    {
        return rigtest::fieldTexts (p, true) == rigtest::fieldTexts (RigPart(), true);
    }

    bool allFinite (const RigPart& p)
    {
        for (auto f : rigtest::floatsOf (p))
            if (! std::isfinite (f))
                return false;

        return true;
    }

    /** A load of this text is refused and nothing is read. */
    juce::String refusedText (const juce::String& text)
    {
        Problems p;
        const auto result = ProjectFile::parseProject (text);
        p.check (! result.parsed, "the text was accepted as a project");
        p.check (result.parts.isEmpty(), "parts were read from refused text");
        return p.text();
    }

    /** A file that is refused as a project, and stays as it was. */
    juce::String refusedFile (const juce::File& file)
    {
        Problems p;
        const auto before = file.existsAsFile() ? file.getSize() : (juce::int64) -1;
        const auto result = ProjectFile::readProjectFile (file);
        p.check (! result.parsed, "the file was accepted as a project");
        p.check (result.parts.isEmpty(), "parts were read from a refused file");
        p.check ((file.existsAsFile() ? file.getSize() : (juce::int64) -1) == before, "the file changed");
        return p.text();
    }

    /** Loads the text, which must parse, and checks that what it gives
        survives a save, a load again, an export and the rig's walks. */
    juce::String acceptedText (const juce::String& text, int expectedParts,
                               const std::function<void (const juce::Array<RigPart>&, Problems&)>& more = {})
    {
        Problems p;
        const auto result = ProjectFile::parseProject (text);
        p.check (result.parsed, "a parsable project was refused: " + result.error);
        p.check (result.parts.size() == expectedParts, "read " + juce::String (result.parts.size()) + " parts, not " + juce::String (expectedParts));

        if (more)
            more (result.parts, p);

        const auto saved = ProjectFile::buildProjectJson (result.parts);
        const auto again = ProjectFile::parseProject (saved);
        p.check (again.parsed && again.parts.size() == result.parts.size(), "the saved text does not load back");

        bool finite = true;
        for (const auto& part : result.parts)
            finite = finite && allFinite (part);

        // A non-finite float is saved as null, which reads back as 0: such a
        // rig settles after one more round, any other at once.
        const auto settled = finite ? saved : ProjectFile::buildProjectJson (again.parts);
        p.check (ProjectFile::buildProjectJson (ProjectFile::parseProject (settled).parts) == settled, "save, load, save changed the text");
        p.check (! saved.containsIgnoreCase ("inf") && ! saved.containsIgnoreCase ("nan"), "a non-finite number was written as text");

        for (const auto& part : again.parts)
            p.check (allFinite (part), "a reloaded part holds a non-finite number");

        const auto exported = BoneExport::buildExportJson (result.parts);
        p.check (result.parts.isEmpty() || exported.isNotEmpty(), "the export is empty");
        juce::var exportTree;
        p.check (JsonReader::parse (exported, exportTree).wasOk(), "the export is not valid JSON");

        Rig rig;
        rig.replaceAll (result.parts);

        for (int i = 0; i < rig.size(); ++i)
        {
            rig.moveWithDescendants (i, 1.0f, 1.0f);
            rig.rotateWithDescendants (i, 0.5f, { 3.0f, 4.0f });
        }

        return p.text();
    }

    juce::File writeFile (const juce::File& file, const void* data, size_t size)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        out.write (data, size);
        return file;
    }

    juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        return writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    //==========================================================================
    // Picture rows.

    struct DamagedPicture
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };

    juce::MemoryBlock smallPng()
    {
        PictureFixtures::Png png;
        png.width = 8;
        png.height = 6;

        for (int i = 0; i < 8 * 6; ++i)
            for (int channel = 0; channel < 4; ++channel)
                png.samples.push_back ((i * 29 + channel * 70) % 256);

        return PictureFixtures::makePng (png);
    }

    juce::MemoryBlock smallJpeg()
    {
        juce::Image picture (juce::Image::RGB, 16, 16, true);
        picture.clear ({ 0, 0, 8, 16 }, juce::Colours::red);
        return PictureFixtures::makeJpeg (picture, 0.8f);
    }

    juce::MemoryBlock smallGif()
    {
        PictureFixtures::Gif gif;
        gif.screenWidth = 6;
        gif.screenHeight = 4;
        gif.frameWidth = 6;
        gif.frameHeight = 4;
        gif.colours = { 0, 0, 0, 255, 255, 255 };
        gif.transparentIndex = 0;
        gif.indices.assign (24, 1);
        return PictureFixtures::makeGif (gif);
    }

    juce::MemoryBlock changed (juce::MemoryBlock block, int offset, juce::uint8 value)
    {
        if (juce::isPositiveAndBelow (offset, (int) block.getSize()))
            block[offset] = (char) value;

        return block;
    }

    std::vector<DamagedPicture> damagedPictures()
    {
        std::vector<DamagedPicture> pictures;
        const auto png = smallPng();
        const auto ihdr = PictureFixtures::findPngChunk (png, "IHDR");
        const auto idat = PictureFixtures::findPngChunk (png, "IDAT");

        for (auto cut : { (size_t) 8, (size_t) 20, (size_t) idat + 12, png.getSize() - 13 })
            pictures.push_back ({ "a PNG truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (png, cut) });

        pictures.push_back ({ "a PNG with a bad IHDR CRC", changed (png, ihdr + 8 + 13, (juce::uint8) (png[ihdr + 8 + 13] ^ 0xff)) });
        pictures.push_back ({ "a PNG with changed image data", changed (png, idat + 8 + 6, 0x55) });
        pictures.push_back ({ "a PNG of zero width", PictureFixtures::withPngSize (png, 0, 6) });
        pictures.push_back ({ "a PNG declaring 30000 x 30000 with little data", PictureFixtures::withPngSize (png, 30000, 30000) });
        pictures.push_back ({ "a PNG declaring 4294967295 x 4294967295", PictureFixtures::withPngSize (png, 0xffffffffu, 0xffffffffu) });

        const auto jpeg = smallJpeg();
        for (auto cut : { (size_t) 2, (size_t) 100, jpeg.getSize() / 2, jpeg.getSize() - 2 })
            pictures.push_back ({ "a JPEG truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (jpeg, cut) });

        if (const auto frame = PictureFixtures::findJpegFrameHeader (jpeg); frame >= 0)
        {
            auto huge = jpeg;
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 5, 30000);
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 7, 30000);
            pictures.push_back ({ "a JPEG declaring 30000 x 30000", huge });

            auto zero = jpeg;
            PictureFixtures::writeBigEndian16 (zero, (size_t) frame + 7, 0);
            pictures.push_back ({ "a JPEG of zero width", zero });
        }

        const auto gif = smallGif();
        for (auto cut : { (size_t) 6, (size_t) 13, gif.getSize() / 2, gif.getSize() - 1 })
            pictures.push_back ({ "a GIF truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (gif, cut) });

        auto screen = gif;
        PictureFixtures::writeLittleEndian16 (screen, 6, 65535);
        PictureFixtures::writeLittleEndian16 (screen, 8, 65535);
        pictures.push_back ({ "a GIF claiming a 65535 x 65535 screen", screen });

        const juce::uint8 tinyFrame[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                          0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 8 };
        pictures.push_back ({ "a 24-byte GIF with a 65535 x 65535 frame", juce::MemoryBlock (tinyFrame, sizeof (tinyFrame)) });
        pictures.push_back ({ "text named like a picture", juce::MemoryBlock ("just some words", 15) });
        return pictures;
    }

    /** The size a header declares: PNG's IHDR, GIF's screen, the JPEG frame. */
    bool declaredSize (const juce::MemoryBlock& bytes, int& width, int& height)
    {
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto format = PictureDecoder::detectFormat (b, bytes.getSize());

        if (format == PictureDecoder::Format::png && bytes.getSize() >= 24)
        {
            width = (int) juce::ByteOrder::bigEndianInt (b + 16);
            height = (int) juce::ByteOrder::bigEndianInt (b + 20);
            return true;
        }

        if (format == PictureDecoder::Format::gif && bytes.getSize() >= 10)
        {
            width = b[6] | (b[7] << 8);
            height = b[8] | (b[9] << 8);
            return true;
        }

        if (format == PictureDecoder::Format::jpeg)
        {
            auto frame = PictureFixtures::findJpegFrameHeader (bytes);

            if (frame >= 0 && (size_t) frame + 9 <= bytes.getSize())
            {
                height = (b[frame + 5] << 8) | b[frame + 6];
                width = (b[frame + 7] << 8) | b[frame + 8];
                return true;
            }
        }

        return false;
    }

    //==========================================================================
    // Settings rows: the file in the test home, put back to nothing after.

    juce::String settingsRow (const std::function<void (const juce::File&)>& prepare, const juce::String& expectedFolder,
                              bool fileMustStay)
    {
        Problems p;
        const auto file = AppSettings::location();
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        prepare (file);

        const auto before = file.existsAsFile() ? bytesOf (file) : juce::MemoryBlock();
        const bool wasFolder = file.isDirectory();

        p.check (AppSettings::readLastFolder() == expectedFolder, "LastFolder read as \"" + AppSettings::readLastFolder() + "\"");

        if (fileMustStay)
        {
            p.check (file.isDirectory() == wasFolder, "the folder in the file's place went away");
            p.check (wasFolder || bytesOf (file) == before, "reading changed the settings file");
        }

        // Writing afterwards must neither crash nor destroy a folder of the user's.
        AppSettings::writeLastFolder (kmtest::testHome());
        p.check (! wasFolder || file.isDirectory(), "writing replaced the folder in the file's place");
        p.check (wasFolder || AppSettings::readLastFolder() == kmtest::testHome().getFullPathName(), "LastFolder could not be written afterwards");
        file.deleteRecursively();
        return p.text();
    }

    //==========================================================================
    // Rig rows: the shapes the rig-edit fuzzer drives a rig into.

    Rig chainRig()
    {
        Rig rig;

        for (auto* name : { "background", "torso", "arm", "hand" })
            rig.addPart (name, {}, { 10.0f, 20.0f });

        rig.linkToParent (2, 1);
        rig.linkToParent (3, 2);
        rig[2].pivotX = 5.0f;
        rig[3].pivotY = 30.0f;
        return rig;
    }

    bool rigIsFinite (const Rig& rig)
    {
        for (const auto& part : rig.getParts())
            if (! allFinite (part))
                return false;

        return std::isfinite (rig.getIkTarget().x) && std::isfinite (rig.getIkTarget().y);
    }

    std::vector<Row> rows (const juce::File& folder)
    {
        std::vector<Row> table;

        //----------------------------------------------------------------------
        // Project loading: every failure row of the loading table.
        table.push_back ({ "an empty project file", "refused as not JSON, nothing read",
                           [=] { return refusedFile (writeFile (folder.getChildFile ("empty.kmx"), juce::String())); } });
        table.push_back ({ "a missing project file", "refused, nothing read",
                           [=] { return refusedFile (folder.getChildFile ("missing.kmx")); } });
        table.push_back ({ "a folder named like a project", "refused, nothing read, the folder stays",
                           [=] {
                               const auto dir = folder.getChildFile ("folder.kmx");
                               dir.createDirectory();
                               auto problems = refusedFile (dir);
                               return dir.isDirectory() ? problems : problems + "; the folder went away";
                           } });
        table.push_back ({ "text that is not JSON", "refused", [] { return refusedText ("this is not { JSON"); } });
        table.push_back ({ "a top-level array", "refused", [] { return refusedText ("[{\"bones\": []}]"); } });
        table.push_back ({ "a top-level string", "refused", [] { return refusedText ("\"bones\""); } });
        table.push_back ({ "a top-level number", "refused", [] { return refusedText ("42"); } });
        table.push_back ({ "an object without \"bones\"", "parsed, no parts", [] { return acceptedText ("{\"other\": [1]}", 0); } });
        table.push_back ({ "\"bones\" not an array", "parsed, no parts", [] { return acceptedText ("{\"bones\": {\"name\": \"a\"}}", 0); } });
        table.push_back ({ "\"bones\" an empty array", "parsed, no parts", [] { return acceptedText ("{\"bones\": []}", 0); } });
        table.push_back ({ "elements that are not objects", "one part each with every missing value", [] {
            return acceptedText ("{\"bones\": [1, \"two\", null, [], true, 2.5]}", 6, [] (const juce::Array<RigPart>& parts, Problems& p) {
                for (const auto& part : parts)
                    p.check (hasDefaultSavedValues (part), "an element that is not an object gave non-default values");
            });
        } });

        //----------------------------------------------------------------------
        // A member of each wrong type: juce::var's conversions, never a crash.
        const struct
        {
            const char* member;
            std::function<bool (const RigPart&)> holds;
            const char* expected;
        } wrongTypes[] = {
            { "\"x\": \"12.5\"",           [] (const RigPart& r) { return r.x == 12.5f; }, "x 12.5 from a string" },
            { "\"x\": true",               [] (const RigPart& r) { return r.x == 1.0f; }, "x 1 from true" },
            { "\"x\": [1, 2]",             [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from an array" },
            { "\"x\": {\"y\": 1}",         [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from an object" },
            { "\"x\": null",               [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from null" },
            { "\"name\": 12",              [] (const RigPart& r) { return r.name == "12"; }, "name \"12\" from a number" },
            { "\"name\": [\"a\"]",         [] (const RigPart&) { return true; }, "some name from an array" },
            { "\"parent\": {\"a\": 1}",    [] (const RigPart&) { return true; }, "some parent from an object" },
            { "\"IKDir\": 0",              [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from a number" },
            { "\"IKDir\": \"cw\"",         [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from \"cw\"" },
            { "\"IKDir\": [\"CW\"]",       [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from an array" },
            { "\"ikAbs\": 1",              [] (const RigPart& r) { return r.ikAbs; }, "ikAbs true from 1" },
            { "\"ikAbs\": \"true\"",       [] (const RigPart& r) { return r.ikAbs; }, "ikAbs true from \"true\"" },
            { "\"locked\": \"yes\"",       [] (const RigPart& r) { return r.locked; }, "locked true from \"yes\"" },
            { "\"locked\": []",            [] (const RigPart& r) { return r.locked == static_cast<bool> (juce::var (juce::Array<juce::var>())); },
                                                                                         "locked as juce::var converts an empty array" },
            { "\"actionId\": \"7\"",       [] (const RigPart& r) { return r.actionId == 7; }, "actionId 7 from a string" },
            { "\"actionId\": 2.9",         [] (const RigPart& r) { return r.actionId == 2; }, "actionId 2 from 2.9" },
            { "\"actionId\": 1e300",       [] (const RigPart&) { return true; }, "some actionId from 1e300" },
            { "\"action2Id\": {}",         [] (const RigPart& r) { return r.action2Id == 0; }, "action2Id 0 from an object" },
        };

        for (const auto& w : wrongTypes)
        {
            const juce::String member (w.member);
            const auto holds = w.holds;
            const juce::String expected (w.expected);
            table.push_back ({ "a member of the wrong type: " + member, expected, [=] {
                return acceptedText (bonesWith (member), 1, [=] (const juce::Array<RigPart>& parts, Problems& p) {
                    p.check (parts.size() == 1 && holds (parts[0]), "not " + expected);
                });
            } });
        }

        //----------------------------------------------------------------------
        // Hostile sizes, nesting, encodings and numbers.
        table.push_back ({ "100,000 nested brackets", "refused as not JSON within the time", [=] {
            const auto text = "{\"bones\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";
            const auto problems = refusedText (text);
            return problems + refusedFile (writeFile (folder.getChildFile ("deep.kmx"), text));
        } });
        table.push_back ({ "100,000 nested objects inside a name's neighbour", "refused as not JSON", [] {
            return refusedText ("{\"bones\": [{\"name\": \"a\", \"x\": " + juce::String::repeatedString ("{\"a\":", 100000) + "1"
                                + juce::String::repeatedString ("}", 100000) + "}]}");
        } });
        table.push_back ({ "brackets inside strings, 100,000 deep", "parsed: nesting is counted outside strings", [] {
            return acceptedText (bonesWith ("\"name\": \"" + juce::String::repeatedString ("[{", 50000) + "\""), 1);
        } });
        table.push_back ({ "a 300 MB project file", "refused before it is read, the file unchanged", [=] {
            const auto file = folder.getChildFile ("huge.kmx");
            writeFile (file, juce::String ("{\"bones\": ["));
            const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
            const bool grown = handle >= 0 && ::ftruncate (handle, (off_t) 300 * 1024 * 1024) == 0;

            if (handle >= 0)
                ::close (handle);

            if (! grown)
                return juce::String ("could not make the sparse file");

            auto problems = refusedFile (file);
            file.deleteFile();
            return problems;
        }, 20 });
        table.push_back ({ "invalid UTF-8 in a name", "no crash; what loads saves and loads the same", [=] {
            juce::MemoryBlock bytes;
            bytes.append ("{\"bones\": [{\"name\": \"arm", 25);
            bytes.append ("\xff\xfe\xc3\x28\xe2\x82\xf0\x9f", 8);
            bytes.append ("\", \"parent\": \"\xc0\xaf\", \"x\": 1}]}", 29);
            const auto file = writeFile (folder.getChildFile ("utf8.kmx"), bytes.getData(), bytes.getSize());
            const auto result = ProjectFile::readProjectFile (file);
            Problems p;
            p.check (bytesOf (file) == bytes, "reading changed the file");

            if (result.parsed)
                return p.text() + acceptedText (ProjectFile::buildProjectJson (result.parts), result.parts.size());

            return p.text();
        } });
        table.push_back ({ "numbers 1e999, -1e999 and 1e39", "infinite floats, saved as null, exported and walked without a crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": 1e999, \"y\": -1e999, \"rot\": 1e39, \"L1\": \"1e999\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::isinf (parts[0].x) && parts[0].x > 0, "1e999 did not read as +inf");
                p.check (parts.size() == 1 && std::isinf (parts[0].y) && parts[0].y < 0, "-1e999 did not read as -inf");
                p.check (parts.size() == 1 && std::isinf (parts[0].rot), "1e39 did not overflow the float");
                p.check (parts.size() == 1 && std::isinf (parts[0].L1), "\"1e999\" did not read as +inf");
                p.check (ProjectFile::buildProjectJson (parts).contains ("\"x\": null"), "+inf was not saved as null");
            });
        } });
        table.push_back ({ "a 30-digit integer", "refused as not valid JSON (JUCE's parser would overflow gathering it)", [] {
            return refusedText (bonesWith ("\"name\": \"a\", \"x\": 123456789012345678901234567890"))
                 + refusedText (bonesWith ("\"name\": \"a\", \"actionId\": -999999999999999999999999999999"));
        } });
        table.push_back ({ "a 30-digit integer in a string", "read through the string conversion, no crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": \"123456789012345678901234567890\", "
                                            "\"actionId\": \"123456789012345678901234567890\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::abs (parts[0].x - 1.2345679e29f) < 1.0e23f, "the string did not read as 1.23e29");
            });
        } });
        table.push_back ({ "an exponent of 30 digits", "refused as not valid JSON (JUCE's parser would overflow gathering it)", [] {
            return refusedText (bonesWith ("\"name\": \"a\", \"x\": 1e123456789012345678901234567890"));
        } });
        table.push_back ({ "an exponent of 30 digits in a string", "read as 0 or infinite, no crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": \"1e123456789012345678901234567890\", "
                                            "\"y\": \"1e-123456789012345678901234567890\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::isinf (parts[0].x) && parts[0].y == 0.0f, "not +inf and 0");
            });
        } });

        //----------------------------------------------------------------------
        // Links that loop.
        table.push_back ({ "a part that is its own parent", "loads; walks, links and export end", [] {
            return acceptedText ("{\"bones\": [{\"name\": \"a\", \"parent\": \"a\"}]}", 1, [] (const juce::Array<RigPart>& parts, Problems& p) {
                Rig rig;
                rig.replaceAll (parts);
                p.check (! rig.linkToParent (0, 0), "a part was linked under itself");
                rig.setCurrentPart (0);
                rig.setIkMode (true);
                rig.beginIK();
                rig.applyIK();
                rig.endIK();
                p.check (rigIsFinite (rig), "a non-finite value after IK on a self-parented part");
            });
        } });
        table.push_back ({ "a two-part loop", "loads; walks, links and export end", [] {
            return acceptedText ("{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}, {\"name\": \"b\", \"parent\": \"a\"}]}", 2,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                Rig rig;
                rig.replaceAll (parts);
                rig.moveWithDescendants (0, 5.0f, 5.0f);
                p.check (rig[0].x == 5.0f && rig[1].x == 5.0f, "a loop's move did not move both parts exactly once");
                p.check (! rig.linkToParent (0, 1) || rig[0].parent == "b", "a link inside the loop went wrong");
            });
        } });

        //----------------------------------------------------------------------
        // Pictures: each damaged kind, directly and as a part's picture.
        for (const auto& picture : damagedPictures())
        {
            const auto bytes = picture.bytes;
            table.push_back ({ "picture: " + picture.name, "refused, or decoded to its declared size; the part keeps its name", [=] {
                Problems p;
                const auto image = PictureDecoder::decode (bytes.getData(), bytes.getSize());
                int width = 0, height = 0;

                if (image.isValid())
                    p.check (declaredSize (bytes, width, height) && image.getWidth() == width && image.getHeight() == height,
                             "decoded to " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())
                             + ", not the declared size");

                const auto projectFolder = folder.getChildFile ("pictures");
                projectFolder.createDirectory();
                const auto file = writeFile (projectFolder.getChildFile ("limb.png"), bytes.getData(), bytes.getSize());
                auto parts = ProjectFile::parseProject (bonesWith ("\"name\": \"limb\"")).parts;
                ProjectFile::attachPictures (parts, projectFolder);
                p.check (parts.size() == 1 && parts[0].name == "limb", "the part was lost");
                p.check (parts.size() != 1 || parts[0].image.isValid() == image.isValid(), "loading and decoding disagree");
                p.check (bytesOf (file) == bytes, "the picture file changed");
                return p.text();
            } });
        }

        table.push_back ({ "picture paths that leave the folder", "null images, names kept; a name inside the folder still finds its picture", [=] {
            Problems p;
            const auto projectFolder = folder.getChildFile ("project");
            projectFolder.createDirectory();
            const auto png = smallPng();
            writeFile (folder.getChildFile ("outside.png"), png.getData(), png.getSize());
            writeFile (projectFolder.getChildFile ("inside.png"), png.getData(), png.getSize());
            const auto outside = folder.getChildFile ("outside").getFullPathName();

            const juce::StringArray names { "../outside", outside, "~/outside", "..\\outside", "sub/../../outside", "inside" };
            juce::Array<RigPart> parts;

            for (const auto& name : names)
            {
                RigPart part;
                part.name = name;
                parts.add (part);
            }

            ProjectFile::attachPictures (parts, projectFolder);

            for (int i = 0; i < parts.size(); ++i)
            {
                p.check (parts[i].name == names[i], "a name changed");
                p.check (parts[i].image.isValid() == (names[i] == "inside"), "\"" + names[i] + "\" "
                         + (parts[i].image.isValid() ? "found a picture outside the folder" : "found no picture"));
            }

            return p.text();
        } });
        table.push_back ({ "a 300 MB picture file", "refused before it is read", [=] {
            const auto png = smallPng();
            const auto file = writeFile (folder.getChildFile ("huge.png"), png.getData(), png.getSize());
            const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
            const bool grown = handle >= 0 && ::ftruncate (handle, (off_t) 300 * 1024 * 1024) == 0;

            if (handle >= 0)
                ::close (handle);

            Problems p;
            p.check (grown, "could not make the sparse file");
            p.check (! PictureDecoder::decodeFile (file).isValid(), "a 300 MB file was decoded");
            file.deleteFile();
            return p.text();
        }, 20 });

        //----------------------------------------------------------------------
        // The settings file.
        table.push_back ({ "a valid settings file", "its LastFolder", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"LastFolder\" val=\"/srv/rigs\"/>\n</PROPERTIES>\n"));
            }, "/srv/rigs", true);
        } });
        table.push_back ({ "a malformed settings file", "empty LastFolder, the file unchanged by the read", [] {
            return settingsRow ([] (const juce::File& f) { writeFile (f, juce::String ("<PROPERTIES><VALUE name=\"LastFolder\" val=\"/x")); }, {}, true);
        } });
        table.push_back ({ "a settings file nested 40,000 deep", "empty LastFolder, no stack overflow", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, "<PROPERTIES>" + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</PROPERTIES>");
            }, {}, true);
        } });
        table.push_back ({ "a folder in the settings file's place", "empty LastFolder, the folder stays", [] {
            return settingsRow ([] (const juce::File& f) { f.createDirectory(); f.getChildFile ("keep.txt").replaceWithText ("mine"); }, {}, true);
        } });
        table.push_back ({ "a settings file of invalid UTF-8 after \"<?\"", "empty LastFolder within the time", [] {
            const auto regression = juce::File (KINEMORPHICA_TEST_DATA).getChildFile ("regressions/settings/invalid-utf8-after-processing-instruction-hang");
            const auto bytes = bytesOf (regression);

            if (bytes.isEmpty())
                return juce::String ("the regression input is missing");

            return settingsRow ([=] (const juce::File& f) { writeFile (f, bytes.getData(), bytes.getSize()); }, {}, true);
        }, 20 });
        table.push_back ({ "a settings file whose VALUE holds elements after text", "empty LastFolder, no crash in JUCE's writer", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<PROPERTIES><VALUE name=\"LastFolder\"><x>t<y><z/></y></x></VALUE></PROPERTIES>"));
            }, {}, true);
        } });
        table.push_back ({ "a processing instruction inside the settings element, then text", "empty LastFolder within the time", [] {
            return settingsRow ([] (const juce::File& f) { writeFile (f, juce::String ("<PROPERTIES><?x?>x")); }, {}, true);
        }, 20 });
        table.push_back ({ "an overlong UTF-8 form in the settings file", "empty LastFolder, no buffer overrun", [] {
            return settingsRow ([] (const juce::File& f) {
                const char bytes[] = "<PROPERTIES><VALUE name=\"LastFolder\" val=\"/\xc1\xb9\"/></PROPERTIES>";
                writeFile (f, bytes, sizeof (bytes) - 1);
            }, {}, true);
        } });
        table.push_back ({ "unknown entities and an unclosed \"&#x\" in the settings file", "empty LastFolder, nothing read past the text", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<PROPERTIES><a>&<a><b>;<VALUE name=\"LastFolder\" val=\"/x\"/></a>&#x"));
            }, {}, true);
        } });
        table.push_back ({ "a 2 MB settings file", "empty LastFolder, the file unchanged", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"k\" val=\"v\"/>", 100000) + "</PROPERTIES>");
            }, {}, true);
        } });

        //----------------------------------------------------------------------
        // Rig shapes of the rig-edit fuzzer.
        table.push_back ({ "the current part and the link source removed", "both none", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (2);
            rig.setLinkSource (2);
            rig.remove (2);
            p.check (rig.getCurrentIndex() == -1 && rig.getLinkSourceIndex() == -1, "a reference survived its part");
            return p.text();
        } });
        table.push_back ({ "a part removed below the current part", "the current part is still the same part", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (3);
            rig.remove (1);
            p.check (rig.getCurrentPart() != nullptr && rig.getCurrentPart()->name == "hand", "the reference moved to another part");
            return p.text();
        } });
        table.push_back ({ "the current part brought to front", "it stays current, on top", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (1);
            rig.setLinkSource (2);
            p.check (rig.bringToFront (1) == 3, "not moved to the top");
            p.check (rig.getCurrentPart() != nullptr && rig.getCurrentPart()->name == "torso", "current lost its part");
            p.check (rig.getLinkSource() != nullptr && rig.getLinkSource()->name == "arm", "the link source lost its part");
            return p.text();
        } });
        table.push_back ({ "indices -1 and one past the end", "nothing changes", [] {
            Problems p;
            auto rig = chainRig();
            const auto before = ProjectFile::buildProjectJson (rig.getParts());

            for (int index : { -1, rig.size(), 1000000 })
            {
                rig.remove (index);
                p.check (rig.bringToFront (index) == -1, "bringToFront of a stale index");
                rig.moveWithDescendants (index, 1.0f, 1.0f);
                rig.rotateWithDescendants (index, 1.0f, {});
                rig.setPivot (index, {});
                rig.setTargetPoint (index, {});
                rig.clearParent (index);
                p.check (! rig.linkToParent (index, 1) && ! rig.linkToParent (1, index), "a link to a stale index");
                rig.setCurrentPart (index);
                p.check (rig.getCurrentIndex() == -1, "a stale index became current");
            }

            p.check (ProjectFile::buildProjectJson (rig.getParts()) == before, "the rig changed");
            return p.text();
        } });
        table.push_back ({ "a link that would close a loop", "refused, the rig unchanged", [] {
            Problems p;
            auto rig = chainRig();
            p.check (! rig.linkToParent (1, 3), "a part was linked under its own descendant");
            p.check (rig[1].parent.isEmpty(), "the refused link changed the parent");
            return p.text();
        } });
        table.push_back ({ "a three-part loop edited by hand, then moved, rotated and re-pivoted", "every walk ends, floats finite", [] {
            Problems p;
            auto rig = chainRig();
            rig[1].parent = "hand";

            for (int i = 0; i < rig.size(); ++i)
            {
                rig.moveWithDescendants (i, 2.0f, -2.0f);
                rig.rotateWithDescendants (i, 0.25f, { 1.0f, 1.0f });
                rig.setPivot (i, { 3.0f, 3.0f });
            }

            p.check (rigIsFinite (rig), "a non-finite value");
            return p.text();
        } });
        table.push_back ({ "IK with zero-length bones and the target on the root", "finite pose", [] {
            Problems p;
            auto rig = chainRig();
            rig[2].pivotX = rig[2].pivotY = 0.0f;
            rig[3].x = rig[2].x;
            rig[3].y = rig[2].y;
            rig[3].pivotX = rig[3].pivotY = 0.0f;
            rig.setCurrentPart (3);
            rig.setIkMode (true);
            rig.beginIK();
            rig.setIkTarget ({ rig[2].x, rig[2].y });
            rig.applyIK();
            rig.setIkTarget ({ 1.0e30f, -1.0e30f });
            rig.applyIK();
            rig.endIK();
            p.check (rigIsFinite (rig), "a non-finite value after IK");
            return p.text();
        } });
        table.push_back ({ "IK left on while the current part is removed, saved and loaded", "no part current, IK does nothing", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (3);
            rig.setIkMode (true);
            rig.beginIK();
            rig.remove (3);
            p.check (! rig.applyIK().has_value(), "IK solved for a removed part");
            const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson (rig.getParts()));
            rig.replaceAll (loaded.parts);
            p.check (loaded.parsed && rig.size() == 3, "the rig did not survive save and load");
            p.check (rig.getCurrentIndex() == -1 && ! rig.applyIK().has_value(), "a part became current through a load");
            rig.endIK();
            p.check (rigIsFinite (rig), "a non-finite value");
            return p.text();
        } });
        table.push_back ({ "every part removed, then edited", "nothing to edit, no crash", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (2);
            rig.clear();
            rig.beginIK();
            rig.applyIK();
            rig.endIK();
            Rig::resetRotation (rig.getCurrentPart());
            p.check (rig.isEmpty() && rig.getCurrentIndex() == -1, "an empty rig has a current part");
            return p.text();
        } });

        return table;
    }
}

TEST (BadInputTable, EveryRowHasAClearResultTheProcessLivesAndNothingIsLost)
{
    kmtest::ScratchFolder scratch;
    kmtest::LogCapture quiet;   // the children inherit it: no link and pivot lines

    for (const auto& row : rows (scratch.get()))
    {
        SCOPED_TRACE ((row.input + " -> " + row.outcome).toStdString());
        const auto outcome = kmtest::BoundedChild::run (row.check, row.timeLimitSeconds);
        EXPECT_TRUE (outcome.passed()) << outcome.describe();
    }
}

/*
 * Drives the command-line tool the way a shell would, mostly inside the test process: runTool
 * hands an argument list and two memory streams to CommandLineTool::run, and the tests then judge
 * the exit code, both streams and the files on disk. Exit code 0 means done, 1 means that check
 * found problems, and 2 means wrong arguments or a file that could not be read or written.
 * Expected bytes come from the library's own builders, so a test holds the tool to what those
 * builders give rather than to a stored copy. Input and output live in scratch folders made by
 * each test, except for the example project, which is only read. One test starts the real binary,
 * to cover what a call to run cannot.
 */
#include "formats/exchange/BoneExport.h"
#include "cli/CommandLineTool.h"
#include "formats/exchange/DragonBonesExport.h"
#include "pictures/PictureDecoder.h"
#include "formats/project/ProjectFile.h"
#include "support/PsdFixtures.h"
#include "support/TestHome.h"

#include "support/PictureFixtures.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace
{
    // What one run of the tool left behind, with both streams as UTF-8 bytes, so they can be
    // compared directly with file contents and string literals.
    struct Outcome
    {
        // Starts at a value that no test expects, so an Outcome that was never filled in cannot
        // pass for a success.
        int exitCode = -1;
        std::string out, err;
    };

    // Each call gets fresh streams, so nothing carries over between runs in a loop. The exit code
    // has to be taken before the streams are turned into text, as the run is what fills them.
    Outcome runTool (const juce::StringArray& args)
    {
        juce::MemoryOutputStream out, err;
        Outcome outcome;
        outcome.exitCode = CommandLineTool::run (args, out, err);
        outcome.out = out.toString().toStdString();
        outcome.err = err.toString().toStdString();
        return outcome;
    }

    // Counts line feeds, not pieces of text: a message that lacks its final line feed counts as 0.
    // The tests that expect 1 therefore ask for a message that is both a single line and ended.
    int lineCount (const std::string& text)
    {
        return (int) std::count (text.begin(), text.end(), '\n');
    }

    // For text files only, as the bytes pass through a juce::String on the way; pictures are
    // compared through contentOf instead. A file that cannot be read gives an empty string, so the
    // comparison with the expected text is what fails.
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString().toStdString();
    }

    // The length is passed explicitly and leaves out the terminator, so the result holds exactly
    // the bytes the tool should write, also where a name has characters beyond ASCII.
    std::string utf8 (const juce::String& text)
    {
        return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Links between parts go by name, so the parent given here has to match another part's name
    // exactly. The fields not set here keep RigPart's defaults.
    RigPart partNamed (const juce::String& name, const juce::String& parent = {})
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        return p;
    }

    /** A rig as the editor holds it: action names as the table derives them. */
    juce::Array<RigPart> sampleRig()
    {
        // The chain is lower -> upper -> body. The tests build the expected output straight from
        // this array while the tool reads the same rig back from a file, so every value has to
        // survive that round trip. When an actionId or action2Id changes here, the action name
        // beside it must change too, or the two sides differ.
        auto body = partNamed ("body");
        auto upper = partNamed ("upper", "body");
        upper.x = 20.5f;
        upper.y = 11.0f;
        upper.pivotX = 3.0f;
        upper.rot = 0.4f;
        upper.actionId = 14;
        upper.action = "ViolinistSway";
        upper.aMoveX = 0.1f;
        auto lower = partNamed ("lower", "upper");
        lower.x = 40.0f;
        lower.y = 30.0f;
        lower.rot = -1.2f;
        lower.L1 = 12.0f;
        lower.L2 = 15.0f;
        lower.targetAbsX = 50.0f;
        lower.targetAbsY = 60.0f;
        lower.action2Id = 5;
        lower.action2 = "SpGoRound";
        lower.IKDir = 0;
        lower.locked = true;
        return { body, upper, lower };
    }

    // One small picture serves every part: 2 x 2 pixels of four samples each, so 16 samples, all
    // of one value. A part needs a picture that can be decoded, or check would report it.
    juce::MemoryBlock pngBytes()
    {
        kmtest::PictureFixtures::Png png;
        png.width = 2;
        png.height = 2;
        png.samples.assign (2 * 2 * 4, 200);
        return kmtest::PictureFixtures::makePng (png);
    }

    /** A project folder holding the sample rig and a picture for each part. */
    struct ProjectFolder
    {
        // Has to stay above project: members are initialised in the order they are declared, and
        // project's initialiser asks scratch for its path.
        kmtest::ScratchFolder scratch;
        juce::File project = scratch.file ("hero.kmx");

        // Lays the folder out as a saved project, with the JSON and beside it a PNG for each part.
        // Tests that need a flawed project pass their own parts and then spoil single files.
        ProjectFolder (const juce::Array<RigPart>& parts = sampleRig())
        {
            // The null line ending keeps the text as it was built. JUCE would otherwise write
            // carriage returns before the line feeds, and the tests that compare the file byte by
            // byte would fail.
            project.replaceWithText (ProjectFile::buildProjectJson (parts), false, false, nullptr);
            const auto png = pngBytes();

            // A default File stands for a name that no picture can be looked up for, and such a
            // part gets none. Two parts of the same name share one file, which is simply written
            // twice.
            for (const auto& part : parts)
                if (auto file = ProjectFile::pictureFileFor (scratch.get(), part.name); file != juce::File())
                    file.replaceWithData (png.getData(), png.getSize());
        }
    };
}

//==============================================================================
TEST (CommandLineToolArguments, VersionAndHelpGoToStandardOutput)
{
    // The version is compared whole, final line feed included, because scripts may read it.
    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out, "kinemorphica-cli 1.0.0\n");
    EXPECT_EQ (version.err, "");

    // Help is also given after a command, where a project path would otherwise be required, so the
    // request for help has to be recognised before the arguments are checked.
    for (const auto& args : { juce::StringArray { "--help" }, juce::StringArray { "-h" }, juce::StringArray { "export", "--help" } })
    {
        const auto help = runTool (args);
        EXPECT_EQ (help.exitCode, 0);
        EXPECT_NE (help.out.find ("export PROJECT.kmx [-o OUT.json]"), std::string::npos);
        EXPECT_NE (help.out.find ("resave IN.kmx [-o OUT.kmx]"), std::string::npos);
        EXPECT_NE (help.out.find ("check PROJECT.kmx"), std::string::npos);
        EXPECT_EQ (help.err, "");
    }
}

// Each row breaks one rule: no command, an unknown command, no project, two projects, -o without a
// value, -o twice, an unknown option, -o where check takes none, an empty path, and something
// after --version.
TEST (CommandLineToolArguments, WrongArgumentsGiveOneLineOnStandardErrorAndExitTwo)
{
    ProjectFolder folder;
    const auto path = folder.project.getFullPathName();
    const auto out = folder.scratch.file ("out.json");

    const juce::StringArray cases[] =
    {
        {},
        { "frobnicate", path },
        { "export" },
        { "export", path, path },
        { "export", path, "-o" },
        { "export", path, "-o", out.getFullPathName(), "-o", out.getFullPathName() },
        { "export", path, "--pretty" },
        { "check", path, "-o", out.getFullPathName() },
        { "resave", "" },
        { "--version", "extra" },
    };

    for (const auto& args : cases)
    {
        const auto outcome = runTool (args);
        EXPECT_EQ (outcome.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_EQ (outcome.out, "") << args.joinIntoString (" ");
        EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the message begins with the program's name.
        EXPECT_EQ (outcome.err.rfind ("kinemorphica-cli: ", 0), 0u) << outcome.err;
    }

    // Several rows name this output with otherwise usable arguments, so its absence shows that the
    // arguments are judged before anything is written.
    EXPECT_FALSE (out.exists());
}

// Every command has to refuse the same unusable inputs in the same way: exit code 2, nothing on
// standard output, and one line holding the full path and the reason. Files that are valid JSON
// but hold no project get a different reason from files that are not JSON at all.
TEST (CommandLineToolArguments, FilesThatAreNotProjectsAreNamedWithTheReason)
{
    kmtest::ScratchFolder scratch;

    const struct
    {
        const char* name;
        // Two rows have no content: missing.kmx really stays absent, while the text of deep.kmx is
        // generated in the loop.
        const char* content; // nullptr: the file is not made
        const char* reason;
    } cases[] =
    {
        { "missing.kmx", nullptr, "does not exist" },
        { "notes.kmx", "just some notes", "not valid JSON" },
        { "empty.kmx", "", "not valid JSON" },
        { "list.kmx", "[1, 2]", "not a project" },
        { "package.kmx", "{\"name\": \"a package\"}", "not a project" },
        { "deep.kmx", nullptr, "not valid JSON" },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.name);

        if (c.content != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }

        if (juce::String (c.name) == "deep.kmx")
        {
            // 100000 opened brackets would take a parser that calls itself for each level far down
            // the stack. The tool has to report this as bad JSON and carry on, since a crash here
            // would end the whole test process.
            ASSERT_TRUE (file.replaceWithText ("{\"bones\": " + juce::String::repeatedString ("[", 100000)));
        }

        for (auto command : { "export", "resave", "check" })
        {
            const auto outcome = runTool ({ command, file.getFullPathName() });
            EXPECT_EQ (outcome.exitCode, 2) << command << " " << c.name;
            EXPECT_EQ (outcome.out, "");
            EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
            EXPECT_NE (outcome.err.find (utf8 (file.getFullPathName())), std::string::npos) << outcome.err;
            EXPECT_NE (outcome.err.find (c.reason), std::string::npos) << outcome.err;
        }
    }

    // A folder exists but is no file, so it needs a reason of its own and must not be called
    // missing.
    const auto folderOutcome = runTool ({ "export", scratch.get().getFullPathName() });
    EXPECT_EQ (folderOutcome.exitCode, 2);
    EXPECT_NE (folderOutcome.err.find ("folder"), std::string::npos);
}

//==============================================================================
TEST (CommandLineToolExport, WritesTheSameBytesAsTheEditorsExport)
{
    ProjectFolder folder;
    // Built from the rig in memory, whereas the tool starts from the saved file. Equal bytes
    // therefore show that loading the project loses nothing the export uses.
    const auto expected = utf8 (BoneExport::buildExportJson (sampleRig()));

    const auto toStdout = runTool ({ "export", folder.project.getFullPathName() });
    EXPECT_EQ (toStdout.exitCode, 0);
    EXPECT_EQ (toStdout.out, expected);
    EXPECT_EQ (toStdout.err, "");

    const auto out = folder.scratch.file ("hero.json");
    const auto toFile = runTool ({ "export", folder.project.getFullPathName(), "-o", out.getFullPathName() });
    EXPECT_EQ (toFile.exitCode, 0);
    EXPECT_EQ (toFile.out, "");
    EXPECT_EQ (bytesOf (out), expected);

    // Option first, an existing output replaced as a whole.
    ASSERT_TRUE (out.replaceWithText (juce::String::repeatedString ("stale ", 10000)));
    // The old file holds 60000 characters. Writing over it without cutting it off could leave a
    // stale tail behind the new JSON, and the comparison of the whole file would show it.
    const auto optionFirst = runTool ({ "export", "-o", out.getFullPathName(), folder.project.getFullPathName() });
    EXPECT_EQ (optionFirst.exitCode, 0);
    EXPECT_EQ (bytesOf (out), expected);
}

TEST (CommandLineToolExport, DashIsStandardOutput)
{
    ProjectFolder folder;
    const auto outcome = runTool ({ "export", folder.project.getFullPathName(), "-o", "-" });
    EXPECT_EQ (outcome.exitCode, 0);
    EXPECT_EQ (outcome.out, utf8 (BoneExport::buildExportJson (sampleRig())));
    // Taking the dash for a file name would leave a file called "-" in the working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("-").exists());
}

TEST (CommandLineToolExport, AnOutputThatCannotBeWrittenIsReportedAndTheOldFileKept)
{
    ProjectFolder folder;
    const auto out = folder.scratch.file ("locked.json");
    ASSERT_TRUE (out.replaceWithText ("old export"));
    // The file is read-only but its folder is not, so the file system would still allow a new file
    // to be renamed over it. The tool has to respect the permission of the file itself.
    ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), 0444), 0);

    // The second target lies in folders that do not exist. A plain export reports that and does
    // not create them, unlike import-layers, which makes the folder of its project.
    for (const auto& target : { out, folder.scratch.file ("no/such/folder.json") })
    {
        const auto outcome = runTool ({ "export", folder.project.getFullPathName(), "-o", target.getFullPathName() });
        EXPECT_EQ (outcome.exitCode, 2);
        EXPECT_EQ (outcome.out, "");
        EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
        EXPECT_NE (outcome.err.find (utf8 (target.getFullPathName())), std::string::npos) << outcome.err;
    }

    EXPECT_EQ (bytesOf (out), "old export");
}

TEST (CommandLineToolResave, WritesTheSameBytesAsSave)
{
    ProjectFolder folder;
    // Read before the tool runs. The file came from the project writer, so loading it and writing
    // it again must give the same bytes: the saved form is a fixed point.
    const auto saved = bytesOf (folder.project);

    const auto toStdout = runTool ({ "resave", folder.project.getFullPathName() });
    EXPECT_EQ (toStdout.exitCode, 0);
    EXPECT_EQ (toStdout.out, saved);

    // A hand-edited file comes back in the saved form.
    const auto edited = folder.scratch.file ("edited.kmx");
    ASSERT_TRUE (edited.replaceWithText (R"({"extra": 1, "bones": [{"locked": true, "name": "arm", "x": 0.1, "IKDir": "CW"}, 5]})"));
    // Input and output are the same file, so the project has to be read completely before the
    // output replaces it.
    const auto canonical = runTool ({ "resave", edited.getFullPathName(), "-o", edited.getFullPathName() });
    EXPECT_EQ (canonical.exitCode, 0);

    auto arm = partNamed ("arm");
    arm.locked = true;
    arm.x = 0.1f;
    arm.IKDir = 0;
    // What the hand-edited text turns into: the unknown key "extra" is gone, "CW" has been read as
    // direction 0, and the bare 5 in the list is kept as a part with default values, so the parts
    // after such an entry would keep their positions.
    EXPECT_EQ (bytesOf (edited), utf8 (ProjectFile::buildProjectJson ({ arm, RigPart() })));
}

//==============================================================================
TEST (CommandLineToolCheck, ACleanProjectReportsNothing)
{
    // The fixture gives every part a picture, which matters here: without them check would print a
    // line for each part and exit with 1.
    ProjectFolder folder;
    const auto outcome = runTool ({ "check", folder.project.getFullPathName() });
    EXPECT_EQ (outcome.exitCode, 0) << outcome.out;
    EXPECT_EQ (outcome.out, "");
    EXPECT_EQ (outcome.err, "");
}

// One project collects every kind of problem, to pin down the wording, the numbering from 1 and
// the order of the report. The sample rig takes numbers 1 to 3, so the parts added below are 4 to
// 12.
TEST (CommandLineToolCheck, ReportsEachKindOfProblemOnItsOwnLine)
{
    auto rig = sampleRig();
    rig.add (partNamed ("orphan", "nobody"));                 // parent matching no part
    rig.add (partNamed ("upper"));                            // duplicate name
    rig.add (partNamed ("a", "b"));                           // loop a -> b -> a
    rig.add (partNamed ("b", "a"));
    rig.add (partNamed ("self", "self"));                     // its own parent
    auto odd = partNamed ("odd");
    // Together with the 13 further down this is a marker: a value that occurs once in the written
    // JSON, so that the text replacement below hits exactly one place.
    odd.rot = 12345.0f;                                       // made infinite in the file below
    odd.actionId = 16;                                        // not in the first list
    odd.action2Id = 7;                                        // not in the second list
    rig.add (odd);
    rig.add (partNamed ("../escape"));
    auto wrapped = partNamed ("wrapped");
    wrapped.actionId = 13;                                    // made 2^32 + 1 in the file below, which reads as 1
    rig.add (wrapped);
    rig.add (partNamed ("piped"));                            // its picture a pipe

    ProjectFolder folder (rig);
    const auto text = folder.project.loadFileAsString();
    // If the project writer ever formatted these numbers differently, the replacements would
    // quietly change nothing. Stopping here points to the cause instead of to a puzzling report.
    ASSERT_TRUE (text.contains ("\"rot\": 12345.0,") && text.contains ("\"actionId\": 13,"));
    // 1e39 is a valid JSON number but lies beyond the largest float, about 3.4e38, so it becomes
    // infinite when stored as one. 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1 and
    // look like an ordinary id, so the check has to see the number before it is narrowed.
    ASSERT_TRUE (folder.project.replaceWithText (text.replace ("\"rot\": 12345.0,", "\"rot\": 1e39,")
                                                     .replace ("\"actionId\": 13,", "\"actionId\": 4294967297,"), false, false, nullptr));
    folder.scratch.file ("body.png").deleteFile();           // missing picture
    folder.scratch.file ("lower.png").replaceWithText ("not a picture");
    folder.scratch.file ("piped.png").deleteFile();
    // Opening a pipe for reading waits until somebody writes to it, and here nobody does. The tool
    // has to find out what kind of file this is before it opens it, or the test would hang.
    ASSERT_EQ (::mkfifo (folder.scratch.file ("piped.png").getFullPathName().toRawUTF8(), 0600), 0);

    const auto outcome = runTool ({ "check", folder.project.getFullPathName() });
    EXPECT_EQ (outcome.exitCode, 1);
    // Problems found in a project are the result of check and go to standard output; standard
    // error is kept for runs that could not be carried out.
    EXPECT_EQ (outcome.err, "");

    // The trailing line feed is cut off first, since splitting the text with it would add an empty
    // last line that fails the prefix test.
    const auto lines = juce::StringArray::fromLines (juce::String (outcome.out).trimEnd());
    const auto prefix = folder.project.getFullPathName() + ": ";

    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith (prefix)) << line;

    // The order counts, as the arrays are compared entry by entry: problems of single parts come
    // first, in part order, and the loops follow at the end. Parts 6, 7 and 8 have no line of
    // their own because a loop is their only fault.
    const juce::StringArray expected
    {
        prefix + "part 1 \"body\": picture \"body.png\" is missing",
        prefix + "part 3 \"lower\": picture \"lower.png\" cannot be decoded",
        prefix + "part 4 \"orphan\": parent \"nobody\" matches no part",
        prefix + "part 5 \"upper\": duplicate name, first used by part 2",
        prefix + "part 9 \"odd\": \"rot\" is not a finite number",
        prefix + "part 9 \"odd\": actionId 16 is not in the first action list",
        prefix + "part 9 \"odd\": action2Id 7 is not in the second action list",
        prefix + "part 10 \"../escape\": no picture can be looked up: the name would leave the project folder",
        prefix + "part 11 \"wrapped\": actionId 4294967297 is not a whole number within the int range",
        prefix + "part 12 \"piped\": picture \"piped.png\" is a pipe, not a file",
        prefix + "parent loop: \"a\" -> \"b\" -> \"a\"",
        prefix + "parent loop: \"self\" -> \"self\"",
    };

    EXPECT_EQ (lines, expected) << outcome.out;
}

TEST (CommandLineToolCheck, ALoopIsReportedOnceWhateverLeadsIntoIt)
{
    // The walk from tail goes x, y, z and back to x. Tail leads into the loop without belonging to
    // it, so it must not appear in the report, and starting again from x, y or z must not report
    // the same loop a second time.
    const auto problems = CommandLineTool::findProblems ({ partNamed ("tail", "x"), partNamed ("x", "y"), partNamed ("y", "z"),
                                                           partNamed ("z", "x") },
                                                         juce::File());
    // Only the loop lines are gathered, so whatever else is reported for these bare parts does not
    // matter here.
    juce::StringArray loops;

    for (const auto& p : problems)
        if (p.startsWith ("parent loop"))
            loops.add (p);

    EXPECT_EQ (loops, juce::StringArray { "parent loop: \"x\" -> \"y\" -> \"z\" -> \"x\"" });
}

//==============================================================================
TEST (CommandLineToolBinary, TheRealProgramExportsAndFailsWithTheDocumentedCodes)
{
    // Calling run directly bypasses the program's own entry point. Starting the built binary shows
    // that its exit code and its two streams really reach the caller.
    ProjectFolder folder;
    const juce::File binary (KINEMORPHICA_CLI_BINARY);
    ASSERT_TRUE (binary.existsAsFile());

    juce::ChildProcess exportRun;
    ASSERT_TRUE (exportRun.start (juce::StringArray { binary.getFullPathName(), "export", folder.project.getFullPathName() },
                                  juce::ChildProcess::wantStdOut));
    // The output is read to its end before waiting for the process. The other way round, a child
    // that fills the pipe would block on writing while the test waits for it to finish.
    const auto exported = exportRun.readAllProcessOutput();
    ASSERT_TRUE (exportRun.waitForProcessToFinish (30000));
    EXPECT_EQ (exportRun.getExitCode(), 0u);
    EXPECT_EQ (utf8 (exported), utf8 (BoneExport::buildExportJson (sampleRig())));

    juce::ChildProcess missingRun;
    ASSERT_TRUE (missingRun.start (juce::StringArray { binary.getFullPathName(), "check", folder.scratch.file ("gone.kmx").getFullPathName() },
                                   juce::ChildProcess::wantStdErr));
    const auto error = missingRun.readAllProcessOutput();
    ASSERT_TRUE (missingRun.waitForProcessToFinish (30000));
    EXPECT_EQ (missingRun.getExitCode(), 2u);
    EXPECT_TRUE (error.contains ("gone.kmx"));
    // With the final line feed trimmed, finding no other one means that the message is a single
    // line.
    EXPECT_EQ (error.trimEnd().indexOfChar ('\n'), -1);
}

//==============================================================================
namespace
{
    // The example project from the source tree. Tests must send their output elsewhere, to a
    // scratch folder or standard output, so that the example stays as it is.
    juce::File heroProject()
    {
        return juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero/Hero.kmx");
    }

    // Keeps the raw bytes without a detour through text, which PNG data would not survive.
    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // An opaque picture of one colour that depends on the shade: 20 gives red 20, green 235, blue
    // 40. Pictures of equal size thus differ in content whenever their shades differ, which shows
    // up files that were swapped.
    juce::MemoryBlock layerPng (int width, int height, juce::uint8 shade)
    {
        kmtest::PictureFixtures::Png png;
        png.width = width;
        png.height = height;

        for (int i = 0; i < width * height; ++i)
            png.samples.insert (png.samples.end(), { shade, (int) (255 - shade), 40, 255 });

        return kmtest::PictureFixtures::makePng (png);
    }
}

TEST (CommandLineToolDragonBones, WritesTheThreeFilesTheExportBuildsAndLeavesTheDefaultFormatAlone)
{
    kmtest::ScratchFolder scratch;
    auto loaded = ProjectFile::readProjectFile (heroProject());
    // The pictures have to be attached before building the expected files, since the sheet is made
    // from them and not from the JSON alone.
    ProjectFile::attachPictures (loaded.parts, heroProject().getParentDirectory());

    // Two spellings of the same request: the format as a separate argument before the project, and
    // joined with an equals sign after it. The second output names one file of the set, and
    // "Other_ske.json" has to be brought back to the base name "Other".
    for (const auto& [args, name] : { std::pair { juce::StringArray { "export", "--format", "dragonbones", heroProject().getFullPathName(),
                                                                      "-o", scratch.file ("Hero").getFullPathName() }, "Hero" },
                                      std::pair { juce::StringArray { "export", heroProject().getFullPathName(), "--format=dragonbones",
                                                                      "-o", scratch.file ("Other_ske.json").getFullPathName() }, "Other" } })
    {
        const auto outcome = runTool (args);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ (outcome.out, "");
        EXPECT_EQ (outcome.err, "");

        DragonBonesExport::Files expected;
        ASSERT_TRUE (DragonBonesExport::build (loaded.parts, name, expected).wasOk());
        EXPECT_EQ (bytesOf (scratch.file (juce::String (name) + "_ske.json")), utf8 (expected.skeletonJson));
        EXPECT_EQ (bytesOf (scratch.file (juce::String (name) + "_tex.json")), utf8 (expected.atlasJson));
        EXPECT_TRUE (contentOf (scratch.file (juce::String (name) + "_tex.png")) == expected.sheetPng);
    }

    // Two exports of three files each, and nothing besides them.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 6);

    const auto plain = runTool ({ "export", heroProject().getFullPathName() });
    const auto named = runTool ({ "export", "--format", "kinemorphica", heroProject().getFullPathName() });
    EXPECT_EQ (plain.exitCode, 0);
    EXPECT_EQ (named.out, plain.out);
    EXPECT_EQ (plain.out, utf8 (BoneExport::buildExportJson (loaded.parts)));
}

TEST (CommandLineToolDragonBones, AFailedExportLeavesTheOldSetWhole)
{
    kmtest::ScratchFolder scratch;
    const auto out = scratch.file ("out");
    // A folder that bears the name of the skeleton file makes that one output impossible to write,
    // while the other two could be replaced. The set has to be treated as a whole, because a new
    // atlas beside an old skeleton would not fit together.
    ASSERT_TRUE (out.getChildFile ("Hero_ske.json").createDirectory());
    out.getChildFile ("Hero_tex.json").replaceWithText ("old atlas");
    out.getChildFile ("Hero_tex.png").replaceWithText ("old sheet");

    const auto outcome = runTool ({ "export", "--format", "dragonbones", heroProject().getFullPathName(),
                                    "-o", out.getChildFile ("Hero").getFullPathName() });

    EXPECT_EQ (outcome.exitCode, 2);
    EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
    EXPECT_NE (outcome.err.find ("Hero_ske.json: cannot be written: is a folder; no file of the set was replaced"), std::string::npos) << outcome.err;
    EXPECT_EQ (bytesOf (out.getChildFile ("Hero_tex.json")), "old atlas");
    EXPECT_EQ (bytesOf (out.getChildFile ("Hero_tex.png")), "old sheet");
    // The three entries are the blocking folder and the two old files. The second count also takes
    // in hidden entries, where a temporary file could otherwise go unnoticed.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);   // no temporary left
}

TEST (CommandLineToolDragonBones, AnOutputFolderGetsTheFilesInsideUnderTheProjectsName)
{
    struct Case
    {
        const char* what;
        juce::String output;   // relative to the scratch folder
        bool makeFolder;
        int exitCode;
        juce::StringArray written;   // relative to the scratch folder
    };

    // The same text can mean a folder or a base name. If game/assets exists, the files go inside
    // it and are named after the project, Hero; if not, assets is itself the base name. A trailing
    // slash insists on a folder, so it is refused when there is none.
    const Case cases[] =
    {
        { "a trailing slash on an existing folder", "game/assets/", true,  0, { "game/assets/Hero_ske.json", "game/assets/Hero_tex.json", "game/assets/Hero_tex.png" } },
        { "an existing folder without the slash",   "game/assets",  true,  0, { "game/assets/Hero_ske.json", "game/assets/Hero_tex.json", "game/assets/Hero_tex.png" } },
        { "a trailing slash on a missing folder",   "game/assets/", false, 2, {} },
        { "a name beside the folder",               "game/assets",  false, 0, { "game/assets_ske.json", "game/assets_tex.json", "game/assets_tex.png" } },
        { "a name with .json",                      "game/Walk.json", false, 0, { "game/Walk_ske.json", "game/Walk_tex.json", "game/Walk_tex.png" } },
    };

    const auto startFolder = juce::File::getCurrentWorkingDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kmtest::ScratchFolder scratch;
        ASSERT_TRUE (scratch.file ("game").createDirectory());

        if (c.makeFolder)
        {
            ASSERT_TRUE (scratch.file ("game/assets").createDirectory());
        }

        // The outputs are relative, so each case runs from its own scratch folder. They are passed
        // as plain text because going through juce::File would drop the trailing slash that the
        // first and third rows depend on.
        scratch.get().setAsCurrentWorkingDirectory();
        const auto outcome = runTool ({ "export", "--format", "dragonbones", heroProject().getFullPathName(), "-o", c.output });

        EXPECT_EQ (outcome.exitCode, c.exitCode) << outcome.err;
        juce::StringArray found;

        for (const auto& file : scratch.get().findChildFiles (juce::File::findFiles, true, "*"))
            found.add (file.getRelativePathFrom (scratch.get()));

        // The order in which a folder lists its files is not defined, so the names are sorted,
        // with case counting, to match the order of the table.
        found.sort (false);
        EXPECT_EQ (found.joinIntoString (", "), c.written.joinIntoString (", "));

        if (c.exitCode != 0)
        {
            EXPECT_NE (outcome.err.find ("game/assets/: no such folder; no file was written"), std::string::npos) << outcome.err;
        }
    }

    // The working directory belongs to the whole process and still points into the last scratch
    // folder, so later tests need the old one back.
    startFolder.setAsCurrentWorkingDirectory();
}

TEST (CommandLineToolArguments, FormatsAndLayerImportsNeedTheirArguments)
{
    ProjectFolder folder;
    const auto path = folder.project.getFullPathName();
    const auto base = folder.scratch.file ("out").getFullPathName();

    // The dragonbones format writes several files, so unlike the default format it cannot do
    // without -o. The other rows cover a format that is absent, unknown, empty or given twice,
    // commands that take no format, and an import without its input or its output.
    const juce::StringArray cases[] =
    {
        { "export", path, "--format" },
        { "export", path, "--format", "spine", "-o", base },
        { "export", path, "--format=", "-o", base },
        { "export", "--format", "dragonbones", path },
        { "export", path, "--format", "kinemorphica", "--format", "dragonbones", "-o", base },
        { "resave", path, "--format", "kinemorphica" },
        { "check", path, "--format", "dragonbones" },
        { "import-layers" },
        { "import-layers", folder.scratch.file ("drawing.ora").getFullPathName() },
        { "import-layers", folder.scratch.file ("drawing.ora").getFullPathName(), "--format", "dragonbones", "-o", base },
    };

    for (const auto& args : cases)
    {
        const auto outcome = runTool (args);
        EXPECT_EQ (outcome.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_EQ (outcome.out, "") << args.joinIntoString (" ");
        EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
    }

    // Four entries: the project and the pictures of body, upper and lower.
    EXPECT_EQ (folder.scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4) << "only the project and its pictures";

    const auto help = runTool ({ "--help" });
    EXPECT_NE (help.out.find ("export --format dragonbones PROJECT.kmx -o OUTDIR/NAME"), std::string::npos);
    EXPECT_NE (help.out.find ("import-layers FILE.ora -o OUTDIR/NAME.kmx"), std::string::npos);
    EXPECT_NE (help.out.find ("import-layers FILE.psd -o OUTDIR/NAME.kmx"), std::string::npos);
}

TEST (CommandLineToolImportLayers, APsdFileBecomesAProjectWhosePartsAreItsLayers)
{
    kmtest::ScratchFolder scratch;
    kmtest::PsdFixtures::Document document;
    auto hidden = kmtest::PsdFixtures::solid ("secret", 0, 0, 2, 2, 9, 9, 9);
    hidden.hidden = true;
    // Listed from the bottom up, the same order as the parts of the project. Hidden layers are
    // skipped, so three layers give two parts. The arm starts at x = -1, left of the canvas, and
    // has to keep that position instead of being cut to the canvas.
    document.layers = { kmtest::PsdFixtures::solid ("background", 0, 0, 6, 5, 10, 20, 30), hidden,
                        kmtest::PsdFixtures::solid ("arm/right", -1, 2, 3, 2, 200, 100, 50) };
    const auto psd = kmtest::PsdFixtures::make (document);
    const auto input = scratch.file ("Character.psd");
    ASSERT_TRUE (input.replaceWithData (psd.getData(), psd.getSize()));
    const auto project = scratch.file ("made/Character.kmx");

    const auto outcome = runTool ({ "import-layers", input.getFullPathName(), "-o", project.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_NE (outcome.out.find (": layer \"secret\" is hidden: skipped"), std::string::npos) << outcome.out;

    auto loaded = ProjectFile::readProjectFile (project);
    ASSERT_TRUE (loaded.parsed && loaded.hasBonesArray);
    ProjectFile::attachPictures (loaded.parts, project.getParentDirectory());
    ASSERT_EQ (loaded.parts.size(), 2);
    EXPECT_EQ (loaded.parts.getReference (0).name, "background");
    // The slash is replaced because the part's name is also the name of its picture file, and a
    // slash there would mean a folder.
    EXPECT_EQ (loaded.parts.getReference (1).name, "arm_right");
    EXPECT_EQ (loaded.parts.getReference (1).x, -1.0f);
    EXPECT_EQ (loaded.parts.getReference (1).y, 2.0f);
    ASSERT_TRUE (loaded.parts.getReference (1).image.isValid());
    // The far corner of the 3 x 2 layer, which shows that the picture arrived in its full size
    // although the layer begins outside the canvas.
    EXPECT_EQ (loaded.parts.getReference (1).image.getPixelAt (2, 1), juce::Colour (200, 100, 50));

    // A damaged PSD is refused with the reason, and nothing is written.
    const auto damaged = scratch.file ("Cut.psd");
    // Half of the bytes: the start of the file is intact, so it is recognised as a PSD and the
    // damage only shows while reading on.
    ASSERT_TRUE (damaged.replaceWithData (psd.getData(), psd.getSize() / 2));
    const auto refused = runTool ({ "import-layers", damaged.getFullPathName(), "-o", scratch.file ("cut/Cut.kmx").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_NE (refused.err.find ("Cut.psd: it is cut short"), std::string::npos) << refused.err;
    EXPECT_FALSE (scratch.file ("cut").exists());
}

TEST (CommandLineToolImportLayers, TheProjectAndItsPicturesLoadAsTheEditorLoadsThem)
{
    kmtest::ScratchFolder scratch;
    const auto back = layerPng (12, 10, 20), arm = layerPng (3, 7, 120), hat = layerPng (5, 2, 220);
    // An OpenRaster stack lists the topmost layer first, while a project holds the bottom part
    // first, so the import has to turn the order round. The arm sits in a group, and the offsets
    // add up: 2 + 1 = 3 and 3 + 1 = 4.
    const auto ora = kmtest::ZipFixtures::makeOra (
        "<image w='12' h='10'><stack>"
        "<layer name='hat' src='data/hat.png' x='4' y='-1' opacity='0.75'/>"
        "<stack name='body' x='2' y='3'><layer name='arm/right' src='data/arm.png' x='1' y='1'/></stack>"
        "<layer name='secret' src='data/hat.png' visibility='hidden'/>"
        "<layer name='background' src='data/back.png'/>"
        "</stack></image>",
        { { "data/back.png", back }, { "data/arm.png", arm }, { "data/hat.png", hat } });

    const auto input = scratch.file ("Character.ora");
    ASSERT_TRUE (input.replaceWithData (ora.getData(), ora.getSize()));
    const auto project = scratch.file ("made/Character.kmx");

    const auto outcome = runTool ({ "import-layers", input.getFullPathName(), "-o", project.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");

    const auto notes = juce::StringArray::fromLines (juce::String (outcome.out).trimEnd());
    EXPECT_TRUE (notes.contains (input.getFullPathName() + ": layer \"secret\" is hidden: skipped")) << outcome.out;
    EXPECT_TRUE (notes.contains (input.getFullPathName() + ": layer \"hat\" has opacity 0.75: imported fully opaque")) << outcome.out;
    EXPECT_TRUE (notes.contains (input.getFullPathName() + ": layer \"background\" is the background")) << outcome.out;

    // Loaded the way the editor's "Load..." loads it.
    auto loaded = ProjectFile::readProjectFile (project);
    ASSERT_TRUE (loaded.parsed && loaded.hasBonesArray);
    ProjectFile::attachPictures (loaded.parts, project.getParentDirectory());

    const struct
    {
        const char* name;
        float x, y;
        const juce::MemoryBlock* png;
    } expected[] = { { "background", 0, 0, &back }, { "arm_right", 3, 4, &arm }, { "hat", 4, -1, &hat } };

    ASSERT_EQ (loaded.parts.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& part = loaded.parts.getReference (i);
        EXPECT_EQ (part.name, expected[i].name);
        EXPECT_EQ (part.x, expected[i].x);
        EXPECT_EQ (part.y, expected[i].y);
        ASSERT_TRUE (part.image.isValid()) << expected[i].name;
        // The picture file is the layer's PNG byte for byte, so it was copied and not encoded
        // again.
        EXPECT_TRUE (contentOf (project.getSiblingFile (juce::String (expected[i].name) + ".png")) == *expected[i].png)
            << expected[i].name << ": the layer's own PNG file";

        const auto want = PictureDecoder::decode (expected[i].png->getData(), expected[i].png->getSize());
        // Has to stop the test when it fails, as the loops below use the expected size to read
        // pixels from both pictures.
        ASSERT_EQ (part.image.getBounds(), want.getBounds());

        for (int y = 0; y < want.getHeight(); ++y)
            for (int x = 0; x < want.getWidth(); ++x)
                ASSERT_EQ (part.image.getPixelAt (x, y).getARGB(), want.getPixelAt (x, y).getARGB());
    }

    EXPECT_EQ (project.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 4);

    // Again: the same files are there already, so nothing changes.
    const auto projectText = bytesOf (project);
    // Running an import twice is allowed: pictures that exist with the same content are no
    // conflict.
    const auto again = runTool ({ "import-layers", input.getFullPathName(), "-o", project.getFullPathName() });
    EXPECT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (bytesOf (project), projectText);

    // A picture that differs stops everything before anything is written.
    ASSERT_TRUE (project.deleteFile());
    // The project was deleted just before, so if it is there after the refused run, the tool must
    // have written it. Only hat.png differs; the other pictures would still have been accepted.
    ASSERT_TRUE (project.getSiblingFile ("hat.png").replaceWithText ("the user's own hat"));
    const auto refused = runTool ({ "import-layers", input.getFullPathName(), "-o", project.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_EQ (lineCount (refused.err), 1) << refused.err;
    EXPECT_NE (refused.err.find ("hat.png: exists with other content; nothing was written"), std::string::npos) << refused.err;
    EXPECT_FALSE (project.exists());
    EXPECT_EQ (bytesOf (project.getSiblingFile ("hat.png")), "the user's own hat");
}

TEST (CommandLineToolImportLayers, PictureFilesStayApartWhereCaseIsIgnoredAndARealNameKeepsItsFile)
{
    kmtest::ScratchFolder scratch;
    const auto upper = layerPng (2, 2, 10), lower = layerPng (2, 2, 20), slash = layerPng (2, 2, 30), plain = layerPng (2, 2, 40);
    // From the bottom up the layers are Background, background, a/b and a_b. The second differs
    // from the first only by case and becomes background_2. The slash layer would turn into a_b,
    // but another layer really has that name, so it gives way and becomes a_b_2, although it comes
    // first.
    const auto ora = kmtest::ZipFixtures::makeOra (
        "<image><stack><layer name='a_b' src='plain.png'/><layer name='a/b' src='slash.png'/>"
        "<layer name='background' src='lower.png'/><layer name='Background' src='upper.png'/></stack></image>",
        { { "upper.png", upper }, { "lower.png", lower }, { "slash.png", slash }, { "plain.png", plain } });
    const auto input = scratch.file ("Cased.ora");
    ASSERT_TRUE (input.replaceWithData (ora.getData(), ora.getSize()));
    const auto project = scratch.file ("out/Cased.kmx");

    const auto outcome = runTool ({ "import-layers", input.getFullPathName(), "-o", project.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;

    const struct { const char* file; const juce::MemoryBlock* png; } expected[] =
    {
        { "Background.png", &upper }, { "background_2.png", &lower }, { "a_b_2.png", &slash }, { "a_b.png", &plain },
    };

    juce::StringArray written;

    // Lower case makes two names that differ only by case look the same, so a clash would show as
    // a repeated entry on any file system.
    for (const auto& file : project.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName().toLowerCase());

    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "a_b.png", "a_b_2.png", "background.png", "background_2.png", "cased.kmx" }))
        << "one file for each name, whatever the case";

    for (const auto& want : expected)
        EXPECT_TRUE (contentOf (project.getSiblingFile (want.file)) == *want.png) << want.file;

    const auto notes = juce::String (outcome.out);
    EXPECT_TRUE (notes.contains ("layer \"a/b\" is named \"a_b_2\"")) << notes;
    EXPECT_TRUE (notes.contains ("layer \"background\" is named \"background_2\"")) << notes;
    EXPECT_FALSE (notes.contains ("layer \"a_b\" is named")) << notes;
}

TEST (CommandLineToolImportLayers, AnArchiveThatIsRefusedWritesNothing)
{
    kmtest::ScratchFolder scratch;
    // The second entry tries to climb out. Unpacked into the output folder out, its path would go
    // up two levels and land beside the scratch folder, which is where the last line of the test
    // looks.
    const auto evil = kmtest::ZipFixtures::makeZip ({ kmtest::ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false),
                                                      kmtest::ZipFixtures::entry ("../../escape.png", layerPng (1, 1, 1)) });
    const auto input = scratch.file ("evil.ora");
    ASSERT_TRUE (input.replaceWithData (evil.getData(), evil.getSize()));

    // Three sources, three grounds for refusal: an archive with a path that leaves the folder, a
    // file that does not exist, and a project that is no layered drawing. The message has to name
    // the source in each case.
    for (const auto& source : { input, scratch.file ("absent.ora"), heroProject() })
    {
        const auto outcome = runTool ({ "import-layers", source.getFullPathName(), "-o", scratch.file ("out/Evil.kmx").getFullPathName() });
        EXPECT_EQ (outcome.exitCode, 2);
        EXPECT_EQ (outcome.out, "");
        EXPECT_EQ (lineCount (outcome.err), 1) << outcome.err;
        EXPECT_NE (outcome.err.find (utf8 (source.getFullPathName())), std::string::npos) << outcome.err;
    }

    EXPECT_FALSE (scratch.file ("out").exists());
    EXPECT_FALSE (scratch.get().getParentDirectory().getChildFile ("escape.png").exists());
}

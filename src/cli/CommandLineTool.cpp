/*
 * Runs one command of the windowless tool and turns its outcome into an exit code. The words are
 * first checked against the command's rules; then a project is read and exported, resaved or
 * checked, or a layered picture file is turned into a new project. Failures are reported to the
 * error stream at the point where they are found and travel back as plain return values, while
 * running out of memory travels as an exception caught at two levels. Text for standard output is
 * written without a report on failure, because the stream remembers its status and the outermost
 * function inspects it once at the end. Output files are written from text or bytes that are
 * already complete in memory.
 */
#include "cli/CommandLineTool.h"

#include "core/io/AllocationGuard.h"
#include "formats/exchange/BoneExport.h"
#include "core/io/DescriptorOutputStream.h"
#include "formats/exchange/DragonBonesExport.h"
#include "core/text/JsonTextWriter.h"
#include "formats/exchange/OpenRasterImport.h"
#include "formats/exchange/PsdImport.h"
#include "pictures/PictureLoader.h"
#include "formats/project/ProjectFile.h"
#include "core/io/SafeFileWriter.h"
#include "rig/ActionCatalogue.h"
#include "rig/PartNameIndex.h"
#include "rig/RigPartFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
    // What the words after the program name ask for. The defaults describe a bare "export
    // PROJECT": text to standard output in the tool's own format.
    struct Arguments
    {
        juce::String command;
        juce::String input;
        juce::String output;
        bool hasOutput = false;   // false: standard output ("-o -" too)
        juce::String format = "kinemorphica";
        bool hasFormat = false;
    };

    // Names are compared exactly, case included. The error messages and the usage text spell them
    // out separately, so a new entry has to be added there too.
    constexpr const char* formats[] = { "kinemorphica", "dragonbones" };

    /** What is known of a stream's failure: a DescriptorOutputStream keeps its
        first one; a stream of another kind reports its own status where it
        has one. */
    juce::Result statusOf (juce::OutputStream& stream)
    {
        // Neither class's status is reachable through juce::OutputStream, so the concrete type has
        // to be found at run time.
        if (auto* descriptor = dynamic_cast<DescriptorOutputStream*> (&stream))
            return descriptor->getStatus();

        if (auto* file = dynamic_cast<juce::FileOutputStream*> (&stream))
            return file->getStatus();

        // A stream of another kind, such as one in memory, counts as fine here; what its own write
        // call returned is then the remaining sign of trouble.
        return juce::Result::ok();
    }

    // False for a stream of another kind, so that its failure is still reported with a message.
    bool readerWentAway (juce::OutputStream& stream)
    {
        auto* descriptor = dynamic_cast<DescriptorOutputStream*> (&stream);
        return descriptor != nullptr && descriptor->readerWentAway();
    }

    /** The text to standard output; false when it could not all be written
        (the caller reports that once, at the end). */
    bool writeText (juce::OutputStream& stream, const juce::String& text)
    {
        // The status is asked after the flush, since a buffered stream may meet its failure only
        // when the bytes are pushed out.
        const auto written = stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        stream.flush();
        return written && statusOf (stream).wasOk();
    }

    // Returns nothing on purpose: for standard output a lost line still shows in the stream's
    // status, which run() looks at before it settles the exit code.
    void writeLine (juce::OutputStream& stream, const juce::String& line)
    {
        // One line whatever a reason or a file name holds.
        const auto flat = line.replaceCharacters ("\r\n", "  ");
        stream.write (flat.toRawUTF8(), flat.getNumBytesAsUTF8());
        stream.writeByte ('\n');
        stream.flush();
    }

    // Hands back the failure code so that a caller can report and leave in one statement, "return
    // fail (...)".
    int fail (juce::OutputStream& err, const juce::String& message)
    {
        writeLine (err, juce::String (CommandLineTool::programName) + ": " + message);
        return CommandLineTool::failure;
    }

    // getChildFile() takes an absolute path as it stands, so both "rig.kmx" and "/home/rig.kmx"
    // work; a relative one is resolved against the folder the tool was started in.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** Splits the words after the command; a failed Result names what is wrong. */
    juce::Result parseArguments (const juce::StringArray& args, Arguments& parsed)
    {
        // Needs at least one word, and one of the known commands: runCommand() has checked both,
        // so the rules below merely name the commands that differ.
        parsed.command = args[0];
        const bool takesOutput = parsed.command != "check";

        // An option that takes a value moves i past it, so the value is never looked at as a word
        // of its own. That is how "-o -x.json" can name a file that starts with a dash.
        for (int i = 1; i < args.size(); ++i)
        {
            const auto& word = args[i];

            if (word == "-o" || word == "--output")
            {
                if (! takesOutput)
                    return juce::Result::fail ("\"" + parsed.command + "\" writes no file, so it takes no " + word);

                if (parsed.hasOutput)
                    return juce::Result::fail ("more than one output file given");

                if (i + 1 >= args.size() || args[i + 1].isEmpty())
                    return juce::Result::fail (word + " needs a file name");

                parsed.output = args[++i];
                // "-" leaves this false, so the checks at the end treat "-o -" like no -o at all
                // and refuse it for import-layers and for DragonBones, which both write several
                // files.
                parsed.hasOutput = parsed.output != "-";
            }
            else if (word == "--format" || word.startsWith ("--format="))
            {
                if (parsed.command != "export")
                    return juce::Result::fail ("\"" + parsed.command + "\" takes no --format");

                if (parsed.hasFormat)
                    return juce::Result::fail ("more than one format given");

                juce::String format;

                if (word == "--format")
                {
                    if (i + 1 >= args.size() || args[i + 1].isEmpty())
                        return juce::Result::fail ("--format needs kinemorphica or dragonbones");

                    format = args[++i];
                }
                else
                {
                    // "--format=" with nothing behind it gives an empty string, which the list
                    // check below turns down as an unknown format.
                    format = word.fromFirstOccurrenceOf ("=", false, false);
                }

                if (std::none_of (std::begin (formats), std::end (formats), [&] (const char* known) { return format == known; }))
                    return juce::Result::fail ("unknown format \"" + format + "\" (kinemorphica or dragonbones)");

                parsed.format = format;
                parsed.hasFormat = true;
            }
            else if (word.startsWithChar ('-') && word.length() > 1)
            {
                // A lone "-" has length 1 and falls through to be taken as the input's name. A
                // project whose name starts with a dash has to be given as "./-name.kmx".
                return juce::Result::fail ("unknown option \"" + word + "\" (try --help)");
            }
            else if (parsed.input.isEmpty())
            {
                // An empty input means "none given yet", so an empty word accepted here would let
                // the next word silently take its place.
                if (word.isEmpty())
                    return juce::Result::fail ("empty file name");

                parsed.input = word;
            }
            else
            {
                return juce::Result::fail ("unexpected argument \"" + word + "\" (try --help)");
            }
        }

        if (parsed.input.isEmpty())
            return juce::Result::fail ("\"" + parsed.command + "\" needs "
                                       + (parsed.command == "import-layers" ? "an OpenRaster or PSD file" : "a project file") + " (try --help)");

        if (parsed.command == "import-layers" && ! parsed.hasOutput)
            return juce::Result::fail ("\"import-layers\" needs -o OUTDIR/NAME.kmx, the project to write");

        // The format can differ from its default only for "export", since the option is refused
        // elsewhere; the command need not be tested again.
        if (parsed.format == "dragonbones" && ! parsed.hasOutput)
            return juce::Result::fail ("--format dragonbones writes three files and needs -o OUTDIR/NAME");

        return juce::Result::ok();
    }

    // The text arrives finished, so running out of memory while building it happens before the
    // output is touched. A failure on standard output gives the code without a message, because
    // run() adds that message; a failed file is reported here.
    int emit (const Arguments& arguments, const juce::String& text, juce::OutputStream& out, juce::OutputStream& err)
    {
        if (! arguments.hasOutput)
            return writeText (out, text) ? CommandLineTool::success : CommandLineTool::failure;

        const auto written = SafeFileWriter::tryWriteText (fileFromArgument (arguments.output), text);

        if (written.failed())
            return fail (err, arguments.output + ": cannot be written: " + written.getErrorMessage());

        return CommandLineTool::success;
    }

    // Parts are numbered from 1 for the reader: index 0 named arm becomes part 1 "arm".
    juce::String describePart (const juce::Array<RigPart>& parts, int index)
    {
        return "part " + juce::String (index + 1) + " " + JsonTextWriter::quote (parts.getReference (index).name);
    }

    // parentOf holds a part's parent index, or a negative number for a part without one or whose
    // parent was not found. With A's parent B, B's parent C and C's parent B, the walk from A
    // collects A, B, C and meets B again, giving "B" -> "C" -> "B"; A only leads into the loop and
    // is not named.
    void findParentLoops (const juce::Array<RigPart>& parts, const std::vector<int>& parentOf, juce::StringArray& problems)
    {
        // Every part has at most one parent, so each loop is found once by
        // walking up from every part not yet visited.
        enum : char { unvisited, onPath, done };
        std::vector<char> state (parentOf.size(), unvisited);
        std::vector<int> path;

        for (size_t start = 0; start < parentOf.size(); ++start)
        {
            path.clear();
            auto current = static_cast<int> (start);

            // Ends at a part without a parent, at one settled by an earlier walk, or at one this
            // walk has already passed. Since a part is marked before moving on, the total work
            // grows with the number of parts and a loop cannot keep it running.
            while (current >= 0 && state[(size_t) current] == unvisited)
            {
                state[(size_t) current] = onPath;
                path.push_back (current);
                current = parentOf[(size_t) current];
            }

            // Earlier walks have turned all their marks to done, so onPath can only mean this walk
            // has closed a loop on itself.
            if (current >= 0 && state[(size_t) current] == onPath)
            {
                juce::StringArray names;
                auto loopStart = std::find (path.begin(), path.end(), current);

                for (auto it = loopStart; it != path.end(); ++it)
                    names.add (JsonTextWriter::quote (parts.getReference (*it).name));

                // The first name is repeated at the end to show the loop closing; a part that is
                // its own parent reads "A" -> "A".
                names.add (JsonTextWriter::quote (parts.getReference (current).name));
                problems.add ("parent loop: " + names.joinIntoString (" -> "));
            }

            // Parts leading into the loop are settled along with the loop itself, so a later walk
            // that runs into either stops without reporting it a second time.
            for (auto index : path)
                state[(size_t) index] = done;
        }
    }
}

namespace
{
    // The size is compared first, which spares reading a file that cannot match. A file that
    // cannot be read counts as different, so the import stops rather than touch it. The size == 0
    // test keeps memcmp away from the possibly null pointers of empty blocks.
    bool sameBytes (const juce::File& file, const void* data, size_t size)
    {
        if (file.getSize() != (juce::int64) size)
            return false;

        juce::MemoryBlock existing;
        return file.loadFileAsData (existing) && existing.getSize() == size
                 && (size == 0 || std::memcmp (existing.getData(), data, size) == 0);
    }

    // Works in three stages: import into memory, check the whole list of files to be written, then
    // write. A refusal in the first two stages leaves the disk as it was.
    int importLayers (const Arguments& arguments, juce::OutputStream& out, juce::OutputStream& err)
    {
        const auto input = fileFromArgument (arguments.input);
        // Whatever isPsdFile() turns down goes to the OpenRaster importer, so a file that is
        // neither gets that importer's error.
        const auto imported = PsdImport::isPsdFile (input) ? PsdImport::importFile (input, {})
                                                           : OpenRasterImport::importFile (input, {});

        if (! imported.succeeded())
            return fail (err, arguments.input + ": " + imported.error);

        const auto project = fileFromArgument (arguments.output);
        const auto folder = project.getParentDirectory();

        // Every file the project needs, checked before anything is written:
        // an existing file is left alone when it holds the same bytes, and
        // stops everything when it holds others.
        struct Planned
        {
            juce::File file;
            // Borrowed, not owned: it points into imported.pictureFiles or into the project text,
            // and both must stay alive and unchanged until the last write.
            const void* data;
            size_t size;
        };

        std::vector<Planned> planned;
        // Kept in a named variable because the plan holds a pointer to its UTF-8 bytes; a
        // temporary would be gone before they are written.
        const auto text = ProjectFile::buildProjectJson (imported.parts);

        for (int i = 0; i < imported.parts.size(); ++i)
        {
            const auto picture = ProjectFile::pictureFileFor (folder, imported.parts.getReference (i).name);
            // pictureFiles runs parallel to parts: entry i is the encoded picture of part i.
            const auto& png = *imported.pictureFiles[(size_t) i];

            // An empty File means the part's name gives no usable path. A picture landing on the
            // project's own path would have two different contents planned for one file.
            if (picture == juce::File() || picture == project)
                return fail (err, arguments.output + ": the picture of part " + JsonTextWriter::quote (imported.parts.getReference (i).name)
                                  + " cannot be written beside it; nothing was written");

            planned.push_back ({ picture, png.getData(), png.getSize() });
        }

        // Added last because the write loop follows the order of this list.
        planned.push_back ({ project, text.toRawUTF8(), text.getNumBytesAsUTF8() });

        for (const auto& file : planned)
        {
            if (file.file.isDirectory())
                return fail (err, file.file.getFullPathName() + ": is a folder; nothing was written");

            if (file.file.exists() && ! sameBytes (file.file, file.data, file.size))
                return fail (err, file.file.getFullPathName() + ": exists with other content; nothing was written");
        }

        // Made only after all the checks have passed, so a refused import leaves no new empty
        // folder behind.
        if (! folder.isDirectory())
            if (auto made = folder.createDirectory(); made.failed())
                return fail (err, folder.getFullPathName() + ": cannot be made: " + made.getErrorMessage());

        // The pictures first, so the project never names a picture that is
        // not there yet.
        for (const auto& file : planned)
        {
            // An existing file got through the check above, so it already holds these bytes. This
            // also lets an import that failed halfway be run again: the files already written
            // match and are passed over.
            if (file.file.existsAsFile())
                continue;

            if (auto written = SafeFileWriter::tryWriteData (file.file, file.data, file.size); written.failed())
                return fail (err, file.file.getFullPathName() + ": cannot be written: " + written.getErrorMessage());
        }

        // Listed after the last write, so notes on skipped or simplified layers appear only for an
        // import that succeeded.
        for (const auto& note : imported.notes)
            writeLine (out, arguments.input + ": " + note);

        return CommandLineTool::success;
    }
}

// Goes through the parts once, in order, collecting one line per problem, and adds the parent
// loops at the end. idsOutsideInt must be sorted by partIndex, because it is walked in step with
// the parts. An empty result means there is nothing to report.
juce::StringArray CommandLineTool::findProblems (const juce::Array<RigPart>& parts, const juce::File& projectFolder,
                                                 const std::vector<ProjectFile::LoadResult::IdOutsideInt>& idsOutsideInt)
{
    juce::StringArray problems;

    PartNameIndex names;
    names.rebuild (parts);

    // Starts at -1, no parent, which is also what ends a walk in findParentLoops().
    std::vector<int> parentOf ((size_t) parts.size(), -1);
    std::map<juce::String, juce::String> pictureVerdicts; // by name: empty when the picture is fine

    // What a load would do: each file decoded once, the load's bound on
    // decoded pictures applied; only the verdicts are kept, not the pixels.
    PictureLoader pictures (PictureLoader::maximumDecodedBytesPerLoad, false);
    auto idOutsideInt = idsOutsideInt.begin();

    // Every part may add a few dozen lines to a JUCE array, which crashes
    // rather than throws when it cannot grow: room is made ahead.
    constexpr int mostLinesPerPart = 32;
    // The number of lines room has been made for so far, not the number in use.
    int room = 0;

    for (int i = 0; i < parts.size(); ++i)
    {
        // Keeps at least 32 free places at the start of a part. The first part reserves 2 * (0 +
        // 32) = 64; with 33 lines in use, 33 + 32 = 65 exceeds that and the room becomes 130.
        // Doubling keeps the reservations few. A new check that can add many lines per part has to
        // fit within mostLinesPerPart.
        if (problems.size() + mostLinesPerPart > room)
        {
            room = 2 * (problems.size() + mostLinesPerPart);
            AllocationGuard::reserve (problems.strings, room);
        }

        const auto& part = parts.getReference (i);
        const auto who = describePart (parts, i);

        auto verdict = pictureVerdicts.find (part.name);

        if (verdict == pictureVerdicts.end())
        {
            const auto picture = ProjectFile::pictureFileFor (projectFolder, part.name);
            juce::String problem;

            if (picture == juce::File())
            {
                problem = "no picture can be looked up: the name would leave the project folder";
            }
            else
            {
                const auto outcome = pictures.load (picture);

                if (! outcome.wasDecoded())
                    problem = "picture " + JsonTextWriter::quote (picture.getFileName()) + " " + outcome.reason;
            }

            // An empty verdict is stored too, so a good picture shared by several parts is not
            // decoded again. A bad one is still reported for each part that uses it.
            verdict = pictureVerdicts.emplace (part.name, problem).first;
        }

        if (verdict->second.isNotEmpty())
            problems.add (who + ": " + verdict->second);

        if (part.parent.isNotEmpty())
        {
            // A name that matches nothing gives a negative index, which the loop search reads as
            // no parent; such a part gets this one line and takes no part in a loop through it.
            parentOf[(size_t) i] = names.find (part.parent);

            if (parentOf[(size_t) i] < 0)
                problems.add (who + ": parent " + JsonTextWriter::quote (part.parent) + " matches no part");
        }

        // The index gives the first part with a name, so the first holder finds itself. With "arm"
        // on parts 1, 3 and 6, parts 3 and 6 are reported, both pointing to part 1.
        const auto first = names.find (part.name);

        if (first != i)
            problems.add (who + ": duplicate name, first used by part " + juce::String (first + 1));

        // The kind is tested before field.number is used, as that member pointer is meant for
        // number fields. Fields that are not saved are passed over, since they never reach the
        // file.
        for (const auto& field : RigPartFields::all())
            if (field.saved && field.kind == RigPartFields::Kind::number && ! std::isfinite (part.*field.number))
                problems.add (who + ": \"" + field.key + "\" is not a finite number");

        // An id the int rule had to wrap, cut or invent is reported as it
        // stands in the file: its read value says nothing about the list.
        bool firstOutsideInt = false, secondOutsideInt = false;

        // Moves on through the list and never back: it takes the entries up to part i and leaves
        // later ones for later parts, so the whole list is read once however many parts there are.
        for (; idOutsideInt != idsOutsideInt.end() && idOutsideInt->partIndex <= i; ++idOutsideInt)
        {
            if (idOutsideInt->partIndex != i)
                continue;

            (idOutsideInt->key == "actionId" ? firstOutsideInt : secondOutsideInt) = true;
            problems.add (who + ": " + idOutsideInt->key + " " + idOutsideInt->value + " is not a whole number within the int range");
        }

        // Id 0 is accepted without a lookup. An id already reported as outside the int range is
        // skipped, or one mistake would give two lines, the second about a number that is not in
        // the file.
        if (! firstOutsideInt && part.actionId != 0 && ! ActionCatalogue::contains (ActionCatalogue::Slot::first, part.actionId))
            problems.add (who + ": actionId " + juce::String (part.actionId) + " is not in the first action list");

        if (! secondOutsideInt && part.action2Id != 0 && ! ActionCatalogue::contains (ActionCatalogue::Slot::second, part.action2Id))
            problems.add (who + ": action2Id " + juce::String (part.action2Id) + " is not in the second action list");
    }

    // At most one line per part.
    AllocationGuard::reserve (problems.strings, problems.size() + parts.size());
    // Has to wait until the loop is over: a part's parent may stand later in the list, so parentOf
    // is complete only now.
    findParentLoops (parts, parentOf, problems);
    return problems;
}

// Plain text kept in step by hand: a change to the commands, options or exit codes handled in this
// file has to be repeated here.
juce::String CommandLineTool::usage()
{
    // Starting from a juce::String makes each + that follows join strings, which two plain
    // character pointers could not do.
    return juce::String (programName) + " " + version + ": the file work of Kinemorphica without a window\n"
           "\n"
           "Usage:\n"
           "  " + programName + " export PROJECT.kmx [-o OUT.json]\n"
           "      Write the rig's export, as \"Export JSON...\" does, to OUT.json or standard output\n"
           "      (the same as --format kinemorphica).\n"
           "  " + programName + " export --format dragonbones PROJECT.kmx -o OUTDIR/NAME\n"
           "      Write the rig as DragonBones 5.5 files, as \"Export DragonBones...\" does:\n"
           "      OUTDIR/NAME_ske.json (skeleton), NAME_tex.json (atlas) and NAME_tex.png (sheet),\n"
           "      all three or none. With -o OUTDIR/ (or an existing folder) they go inside it,\n"
           "      named after the project.\n"
           "  " + programName + " resave IN.kmx [-o OUT.kmx]\n"
           "      Write the project back as \"Save\" does, to OUT.kmx or standard output.\n"
           "  " + programName + " check PROJECT.kmx\n"
           "      Report missing, undecodable or refused pictures, parents that match no part,\n"
           "      duplicate names, parent loops, non-finite numbers and unknown or out-of-range\n"
           "      action ids, one line each.\n"
           "  " + programName + " import-layers FILE.ora -o OUTDIR/NAME.kmx\n"
           "  " + programName + " import-layers FILE.psd -o OUTDIR/NAME.kmx\n"
           "      Make a project of an OpenRaster or PSD file's visible layers, bottom layer first (the\n"
           "      background): OUTDIR/NAME.kmx and one PART.png per layer. Existing files with\n"
           "      other content are never replaced. Skipped or simplified layers are listed.\n"
           "  " + programName + " --help | --version\n"
           "\n"
           "Pictures are looked up as NAME.png beside the project file.\n"
           "\"-o -\" is standard output. An existing output file is replaced only once the new\n"
           "one is completely written; a device or a pipe is written to as it stands.\n"
           "\n"
           "Exit codes: 0 done (check: nothing to report), 1 check found something,\n"
           "2 wrong arguments, a file that cannot be read, is not a project (or not a usable\n"
           "OpenRaster or PSD file) or cannot be written, standard output that cannot be written,\n"
           "or not enough memory.\n";
}

// Wraps runCommand() with what must hold for all commands: memory running out becomes a message
// and a code, and a result that did not fully reach standard output is never reported as success.
int CommandLineTool::run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    int exitCode = failure;

    try
    {
        exitCode = runCommand (args, out, err);
    }
    catch (const std::bad_alloc&)
    {
        // Catches what runCommand() does not handle itself, such as memory running out while the
        // words are parsed, before there is an input file to name.
        exitCode = fail (err, juce::String (AllocationGuard::outOfMemory) + "; no file was written");
    }

    // Every write to standard output, and the final flush, must have reached
    // it: a pipeline must not take a cut result for a whole one. A reader
    // that went away wants nothing more, not even a message.
    out.flush();
    // Read after the flush, so that a failure in the last buffered bytes is seen as well.
    const auto outStatus = statusOf (out);

    if (outStatus.failed())
    {
        if (readerWentAway (out))
            return failure;

        // Replaces whatever the command returned: a check that found problems but could not print
        // them ends with failure, not with problemsFound.
        return fail (err, "standard output cannot be written: " + outStatus.getErrorMessage());
    }

    return exitCode;
}

// Picks the command and runs it, returning success, failure or problemsFound. The order of the
// checks matters: those that look at args[0] need the empty case out of the way first.
int CommandLineTool::runCommand (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    if (args.isEmpty())
        return fail (err, "no command given (try --help)");

    // Looked for among all the words, before anything else is judged, so "export --help" prints
    // the usage instead of complaining about a missing project.
    if (args.contains ("--help") || args.contains ("-h"))
        return writeText (out, usage()) ? success : failure;

    if (args[0] == "--version")
    {
        if (args.size() > 1)
            return fail (err, "--version takes no arguments");

        // The result of the write is not tested here; run() turns a failed standard output into
        // the failure code.
        writeLine (out, juce::String (programName) + " " + version);
        return success;
    }

    if (args[0] != "export" && args[0] != "resave" && args[0] != "check" && args[0] != "import-layers")
        return fail (err, "unknown command \"" + args[0] + "\" (try --help)");

    Arguments arguments;
    const auto parsedArguments = parseArguments (args, arguments);

    if (parsedArguments.failed())
        return fail (err, parsedArguments.getErrorMessage());

    // A second, inner guard: here the input and the command are known, so the message can name
    // them, which the one in run() cannot.
    try
    {
        if (arguments.command == "import-layers")
            return importLayers (arguments, out, err);

        const auto projectFile = fileFromArgument (arguments.input);
        auto loaded = ProjectFile::readProjectFile (projectFile);

        if (! loaded.parsed)
            return fail (err, arguments.input + ": " + loaded.error);

        // A file can be well-formed and still be something else. Without this, unrelated data
        // would be exported or resaved as if it were a rig.
        if (! loaded.hasBonesArray)
            return fail (err, arguments.input + ": not a project: it has no \"bones\" array");

        if (arguments.command == "export" && arguments.format == "dragonbones")
        {
            // OUTDIR/ names a folder to write into, never a name to put
            // "_ske.json" after: the files are named after the project there.
            const auto output = fileFromArgument (arguments.output);
            // Asked of the argument as typed, because juce::File drops a trailing separator:
            // "out/" and "out" give the same File.
            const bool namesFolder = arguments.output.endsWithChar ('/')
                                     || arguments.output.endsWithChar (juce::File::getSeparatorChar());

            // The folder is not created here, so a mistyped "OUTDIR/" is an error; the message
            // tells a missing folder from a file of that name.
            if (namesFolder && ! output.isDirectory())
                return fail (err, arguments.output + ": " + (output.exists() ? "is not a folder" : "no such folder")
                                  + "; no file was written");

            // The sheet is made of the parts' pictures, so they are attached for this format; the
            // JSON export and resave work from the project's data without this step.
            ProjectFile::attachPictures (loaded.parts, projectFile.getParentDirectory());
            const auto skeleton = DragonBonesExport::skeletonFileFor (output, projectFile.getFileNameWithoutExtension());

            if (auto written = DragonBonesExport::writeFiles (loaded.parts, skeleton); written.failed())
                return fail (err, arguments.input + ": " + written.getErrorMessage());

            return success;
        }

        if (arguments.command == "export")
            return emit (arguments, BoneExport::buildExportJson (loaded.parts), out, err);

        if (arguments.command == "resave")
            return emit (arguments, ProjectFile::buildProjectJson (loaded.parts), out, err);

        const auto problems = findProblems (loaded.parts, projectFile.getParentDirectory(), loaded.idsOutsideInt);

        // Lines begin with the input as the user typed it, so the output of several checks can be
        // put together and still be told apart.
        for (const auto& problem : problems)
            writeLine (out, arguments.input + ": " + problem);

        // Finding problems is a result and not a failure: scripts can tell a faulty rig from a
        // project that could not be read.
        return problems.isEmpty() ? success : problemsFound;
    }
    catch (const std::bad_alloc&)
    {
        // Nothing was written: an output file is replaced only once its whole
        // text exists, and that text is what could not be made.
        return fail (err, arguments.input + ": " + AllocationGuard::outOfMemory + " to " + arguments.command
                              + " it; no file was written");
    }
}

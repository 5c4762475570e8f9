#pragma once

#include "formats/project/ProjectFile.h"

/**
    The command-line companion: the editor's file work without a window, for
    asset pipelines. Writes exactly the bytes the editor writes, because it
    calls the same ProjectFile, BoneExport, DragonBonesExport and
    OpenRasterImport and PsdImport functions, and writes files only through SafeFileWriter.

        export PROJECT.kmx [-o OUT.json]
        export --format dragonbones PROJECT.kmx -o OUTDIR/NAME
        resave IN.kmx [-o OUT.kmx]
        check PROJECT.kmx
        import-layers FILE.ora -o OUTDIR/NAME.kmx   (or FILE.psd, FILE.psb)
        --help, --version

    "-o -" is standard output. Exit codes: 0 done (for check: nothing to
    report), 1 check found something, 2 wrong arguments, a file that could
    not be read, parsed or written, standard output that could not be
    written, or not enough memory; then a single line goes to the error
    stream and no file is written. A reader of standard output that went
    away ends the run with 2 and no message.
*/
class CommandLineTool final
{
public:
    static constexpr const char* programName = "kinemorphica-cli";
    static constexpr const char* version = JUCE_APPLICATION_VERSION_STRING;   // project(VERSION)

    enum ExitCode
    {
        success = 0,
        problemsFound = 1,
        failure = 2
    };

    /** Runs one command line (without the program name). Relative paths are
        taken from the current working directory. An allocation that fails
        ends the command with exit code 2 and a message, never the process.
        Give standard output as a DescriptorOutputStream, whose failures are
        seen. */
    static int run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);

    /** What "check" reports for loaded parts, one line each, without the file
        name in front: missing, undecodable or refused pictures, parent names
        that match no part, duplicate names, parent loops, non-finite numbers,
        ids that are not whole numbers within the int range (as the reading
        noted them) and action ids that are not in their list. */
    static juce::StringArray findProblems (const juce::Array<RigPart>& parts, const juce::File& projectFolder,
                                           const std::vector<ProjectFile::LoadResult::IdOutsideInt>& idsOutsideInt = {});

    /** The text of --help. */
    static juce::String usage();

private:
    static int runCommand (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);
};

#pragma once

#include "core/io/SafeFileWriter.h"

/**
    What one file operation did, in the words the status line shows: which
    operation, on which file, with how many parts, whether it went wrong or
    needs attention, and why. A plain value, made by the file layer and shown
    by whoever shows status; it never touches the GUI itself.
*/
class FileOutcome final
{
public:
    enum class Operation
    {
        save,
        exportBones,
        load,
        import,
        restore,
        recovery,  // the recovery copy being kept (or not) while editing
        edit       // an editing command that reports in the same line (pivots placed at joints)
    };

    enum class Kind
    {
        saved,
        exported,
        loaded,
        imported,
        restored,
        recovering,
        edited,
        refused
    };

    /** Why an operation was refused. */
    enum class Reason
    {
        none,
        folderReadOnly,
        diskReadOnly,     // the whole volume is mounted read-only
        diskFull,
        fileProtected,
        folderMissing,
        notAFile,
        writeFailed,
        unreadable,
        notAProjectFile,
        notAPicture,
        isAFolder,
        secondProject,    // a drop loads its first project only
        pictureTooLarge,
        recoveryDamaged,
        outOfMemory,      // an allocation failed
        notOurFolder,     // the file is a link or something else the program did not make, in its state folder
        cancelled         // the user stopped it (Escape) before it changed anything
    };

    FileOutcome() = default;

    /** An operation that did what was asked. numParts is what a load, restore
        or save holds; 0 where it says nothing (an import, an export). */
    static FileOutcome succeeded (Operation operation, const juce::File& file, int numParts = 0);

    static FileOutcome refused (Operation operation, const juce::File& file, Reason reason);

    /** What an editing command did, in its own words; a warning in the
        warning colour. It names no file. */
    static FileOutcome ofEdit (const juce::String& words, bool isWarning);

    /** The outcome of a write through SafeFileWriter. */
    static FileOutcome ofWrite (Operation operation, const juce::File& file,
                                const SafeFileWriter::WriteResult& written, int numParts = 0);

    /** The reason a writer's failure stands for. */
    static Reason reasonFor (SafeFileWriter::Failure failure) noexcept;

    /** The reason in plain words, e.g. "cannot write: the disk is full". */
    static juce::String wordsFor (Reason reason);

    /** "~/.local/state/.../recovery is not a folder of this program": the
        words of notOurFolder, which name what was found. */
    static juce::String notOurFolderWords (const juce::File& found);

    /** The same outcome with "a picture of N parts was not found" added, as a
        warning; nothing changes for a count of 0. */
    FileOutcome withMissingPictures (int count) const;

    /** The same outcome with a remark added to its message ("; " between). */
    FileOutcome withNote (const juce::String& note, bool isWarning) const;

    Operation getOperation() const noexcept   { return operation; }
    Kind getKind() const noexcept;
    Reason getReason() const noexcept         { return reason; }
    const juce::File& getFile() const noexcept { return file; }
    int getNumParts() const noexcept          { return numParts; }
    int getNumMissingPictures() const noexcept { return missingPictures; }

    bool wasRefused() const noexcept          { return reason != Reason::none; }

    /** True for a refusal and for a success that needs the user's attention
        (pictures not found, a picture in the folder that differs, no backup):
        the status line shows it in its warning colour. */
    bool isWarning() const noexcept           { return warning; }

    /** The whole line, e.g. "Saved Hero.kmx in ~/rigs" or
        "Hero.kmx in ~/rigs not saved: cannot write: the folder is read-only".
        The file is named with its folder, so a user sees where it went. */
    juce::String getMessage() const;

    /** A file as the line names it: "Hero.kmx in ~/rigs", the home folder
        shown as ~ (a file right in it is "in ~", one at the root "in /"). */
    static juce::String describeFile (const juce::File& file);

    /** A folder as the line names it: "~/rigs", "~", or its full path when
        it is outside the home folder. */
    static juce::String describeFolder (const juce::File& folder);

private:
    Operation operation = Operation::save;
    juce::File file;
    Reason reason = Reason::none;
    int numParts = 0;
    int missingPictures = 0;
    bool warning = false;
    juce::StringArray notes;
};

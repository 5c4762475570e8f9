/*
 * Builds the result of one file operation and turns it into a single line of text. The other
 * factories build on succeeded() and refused(), and the reason alone decides whether an outcome
 * counts as refused. withMissingPictures() and withNote() return changed copies, so calls can be
 * chained and their result must be used. getMessage() puts the line together from describeFile(),
 * wordsFor() and the notes.
 */
#include "core/io/FileOutcome.h"

namespace
{
    juce::String partsInWords (int count)
    {
        // Only 1 takes the singular, so an empty project reads "0 parts".
        return juce::String (count) + (count == 1 ? " part" : " parts");
    }

    /** The past participle a refusal reads with: "Hero.kmx not saved". */
    juce::String refusedVerb (FileOutcome::Operation operation)
    {
        switch (operation)
        {
            case FileOutcome::Operation::save:        return "not saved";
            case FileOutcome::Operation::exportBones: return "not exported";
            case FileOutcome::Operation::load:        return "not loaded";
            case FileOutcome::Operation::import:      return "not imported";
            case FileOutcome::Operation::restore:     return "not restored";
            case FileOutcome::Operation::recovery:
            case FileOutcome::Operation::edit:        break;
        }

        // Recovery and edit have no participle because getMessage() words them in branches of
        // their own and does not ask for one.
        return {};
    }
}

FileOutcome FileOutcome::succeeded (Operation operation, const juce::File& file, int numParts)
{
    FileOutcome outcome;
    outcome.operation = operation;
    outcome.file = file;
    outcome.numParts = numParts;
    return outcome;
}

FileOutcome FileOutcome::ofEdit (const juce::String& words, bool isWarning)
{
    // The empty file is what keeps an edit nameless; the words travel as a note, which
    // getMessage() returns without anything in front.
    auto outcome = succeeded (Operation::edit, {});
    return outcome.withNote (words, isWarning);
}

FileOutcome FileOutcome::refused (Operation operation, const juce::File& file, Reason reason)
{
    auto outcome = succeeded (operation, file);
    outcome.reason = reason;
    // Reason::none gives a plain success here, without a warning, since wasRefused() looks at the
    // reason and nothing else.
    outcome.warning = reason != Reason::none;
    return outcome;
}

FileOutcome FileOutcome::ofWrite (Operation operation, const juce::File& file,
                                  const SafeFileWriter::WriteResult& written, int numParts)
{
    if (written.wasOk())
        return succeeded (operation, file, numParts);

    auto outcome = refused (operation, file, reasonFor (written.failure));
    // The count is kept for getNumParts(), although the line of a refusal does not show it.
    outcome.numParts = numParts;
    return outcome;
}

FileOutcome::Reason FileOutcome::reasonFor (SafeFileWriter::Failure failure) noexcept
{
    switch (failure)
    {
        case SafeFileWriter::Failure::none:           return Reason::none;
        case SafeFileWriter::Failure::folderReadOnly: return Reason::folderReadOnly;
        case SafeFileWriter::Failure::diskReadOnly:   return Reason::diskReadOnly;
        case SafeFileWriter::Failure::folderMissing:  return Reason::folderMissing;
        case SafeFileWriter::Failure::fileProtected:  return Reason::fileProtected;
        case SafeFileWriter::Failure::diskFull:       return Reason::diskFull;
        case SafeFileWriter::Failure::notAFile:       return Reason::notAFile;
        case SafeFileWriter::Failure::other:          break;
    }

    // Failure::other lands here, as would a value added to the writer's enum without a case above,
    // so a failed write still counts as refused.
    return Reason::writeFailed;
}

juce::String FileOutcome::wordsFor (Reason reason)
{
    // Each Reason needs a case: one without words would fall through to the empty string, and a
    // refusal would read "Hero.kmx in ~/rigs not saved: " with nothing after the colon.
    switch (reason)
    {
        case Reason::none:            return {};
        case Reason::folderReadOnly:  return "cannot write: the folder is read-only";
        case Reason::diskReadOnly:    return "cannot write: the disk is read-only";
        case Reason::diskFull:        return "cannot write: the disk is full";
        case Reason::fileProtected:   return "cannot write: the file is protected";
        case Reason::folderMissing:   return "cannot write: the folder does not exist";
        case Reason::notAFile:        return "cannot write: it is not a file";
        case Reason::writeFailed:     return "cannot write: the system refused";
        case Reason::unreadable:      return "cannot read the file";
        case Reason::notAProjectFile: return "not a project file";
        case Reason::notAPicture:     return "not a picture or damaged";
        case Reason::isAFolder:       return "it is a folder";
        case Reason::secondProject:   return "only the first project of a drop is loaded";
        case Reason::pictureTooLarge: return "picture too large";
        case Reason::recoveryDamaged: return "the recovery copy is damaged";
        case Reason::outOfMemory:     return "not enough memory";
        case Reason::notOurFolder:    return "it is not a folder of this program";
        case Reason::cancelled:       return "cancelled";
    }

    return {};
}

juce::String FileOutcome::notOurFolderWords (const juce::File& found)
{
    return describeFolder (found) + " is not a folder of this program";
}

FileOutcome FileOutcome::withMissingPictures (int count) const
{
    auto outcome = *this;

    if (count > 0)
    {
        // Counts add up over several calls: 2 and then 3 are reported as 5 parts. Zero or a
        // negative count returns an unchanged copy.
        outcome.missingPictures += count;
        outcome.warning = true;
    }

    return outcome;
}

FileOutcome FileOutcome::withNote (const juce::String& note, bool isWarning) const
{
    auto outcome = *this;

    if (note.isNotEmpty())
        outcome.notes.add (note);

    // A warning once set stays set, whatever later notes say. The flag is applied even when the
    // note is empty and adds no text.
    outcome.warning = outcome.warning || isWarning;
    return outcome;
}

FileOutcome::Kind FileOutcome::getKind() const noexcept
{
    // The refusal is tested first because it overrides the operation: a refused save is
    // Kind::refused, not Kind::saved.
    if (wasRefused())
        return Kind::refused;

    switch (operation)
    {
        case Operation::save:        return Kind::saved;
        case Operation::exportBones: return Kind::exported;
        case Operation::load:        return Kind::loaded;
        case Operation::import:      return Kind::imported;
        case Operation::restore:     return Kind::restored;
        case Operation::edit:        return Kind::edited;
        case Operation::recovery:    break;
    }

    return Kind::recovering;
}

juce::String FileOutcome::describeFolder (const juce::File& folder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // A home of "/" or an empty path is not abbreviated. With "/" the substring below would start
    // at 2 and turn "/rigs" into "~/igs".
    if (home.getFullPathName().length() > 1)
    {
        if (folder == home)
            return "~";

        // The extra 1 skips the separator: for a home of "/home/u" (7 characters), "/home/u/rigs"
        // is cut from index 8 and gives "~/rigs".
        if (folder.isAChildOf (home))
            return "~/" + folder.getFullPathName().substring (home.getFullPathName().length() + 1);
    }

    return folder.getFullPathName();
}

juce::String FileOutcome::describeFile (const juce::File& file)
{
    // An outcome without a file has no folder to describe either, so the " in " is left out as
    // well.
    if (file == juce::File())
        return {};

    return file.getFileName() + " in " + describeFolder (file.getParentDirectory());
}

juce::String FileOutcome::getMessage() const
{
    // An edit names no file: its words are all it says.
    if (operation == Operation::edit)
        return notes.joinIntoString ("; ");

    const auto name = describeFile (file);
    juce::String line;

    if (operation == Operation::recovery)
    {
        // notOurFolder is the one reason whose words name the path found, so it needs the file and
        // cannot come from wordsFor(). Without a refusal the words are unused.
        const auto words = reason == Reason::notOurFolder ? notOurFolderWords (file) : wordsFor (reason);
        line = wasRefused() ? "Recovery is off: " + words : juce::String ("Recovery copy kept");
    }
    else if (wasRefused())
    {
        line = name + " " + refusedVerb (operation) + ": " + wordsFor (reason);
    }
    else
    {
        switch (operation)
        {
            case Operation::save:        line = "Saved " + name; break;
            case Operation::exportBones: line = "Exported " + name; break;
            case Operation::load:        line = "Loaded " + name + " (" + partsInWords (numParts) + ")"; break;
            case Operation::import:      line = "Imported " + name; break;
            case Operation::restore:     line = "Restored " + name + " (" + partsInWords (numParts) + ")"; break;
            case Operation::recovery:
            case Operation::edit:        break;
        }
    }

    // Added after either kind of line, so a load of 3 parts with 1 picture missing reads "Loaded
    // Hero.kmx in ~/rigs (3 parts); a picture of 1 part was not found".
    if (missingPictures > 0)
        line << "; a picture of " << partsInWords (missingPictures) << " was not found";

    for (const auto& note : notes)
        line << "; " << note;

    return line;
}

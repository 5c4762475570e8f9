// The files a crash left in a recovery copy -> the reader a start runs on
// them (the claim's look at the offer, then the restore's read): never a
// crash, a hang or a change to the copy; a refusal gives nothing, a restore
// gives a project text that loads to the parts it gives, IK bases a float
// holds, a plain project name and an absolute folder.
//
// Input: recovery.json, a NUL byte, the project text (written as
// project-1.kmx), a NUL byte, the bytes of the picture 0000000000000000-1.
// In recovery.json "$BYTES" and "$HASH" stand for the text's size and hash,
// so that mutations get past the check that the text is whole.

#include "FuzzCheck.h"
#include "FuzzTargets.h"
#include "SilentLogger.h"

#include "formats/project/ProjectFile.h"
#include "session/RecoveryStore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
    const char* const pictureName = "0000000000000000-1.png";

    /** Writes the bytes exactly, an empty file too (replaceWithData deletes it). */
    void writeExactly (const juce::File& file, const void* data, size_t size)
    {
        juce::FileOutputStream out (file);
        KM_FUZZ_CHECK (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        KM_FUZZ_CHECK (size == 0 || out.write (data, size));
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** MemoryBlock's own == hands memcmp a null pointer for empty blocks. */
    bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    }

    /** The next piece of the input up to a NUL byte (or its end). */
    juce::MemoryBlock nextPiece (const uint8_t*& data, const uint8_t* end)
    {
        const auto* stop = static_cast<const uint8_t*> (std::memchr (data, 0, (size_t) (end - data)));
        const auto* pieceEnd = stop != nullptr ? stop : end;
        juce::MemoryBlock piece (data, (size_t) (pieceEnd - data));
        data = stop != nullptr ? stop + 1 : end;
        return piece;
    }
}

int kmfuzz::fuzzRecoveryCopy (const uint8_t* data, size_t size)
{
    const auto* position = data;
    const auto* end = data + size;
    const auto manifestPiece = nextPiece (position, end);
    const auto text = nextPiece (position, end);
    const juce::MemoryBlock picture (position, (size_t) (end - position));

    // On the bytes: a juce::String of invalid UTF-8 is read past its end by replace().
    std::string manifest (static_cast<const char*> (manifestPiece.getData()), manifestPiece.getSize());
    const auto substitute = [&manifest] (const std::string& placeholder, const juce::String& value)
    {
        for (auto at = manifest.find (placeholder); at != std::string::npos; at = manifest.find (placeholder, at + 1))
            manifest.replace (at, placeholder.size(), value.toStdString());
    };

    substitute ("$BYTES", juce::String ((juce::int64) text.getSize()));
    substitute ("$HASH", RecoveryStore::textHash (text.getData(), text.getSize()));

    // A copy as the start finds it: recovery/PID-XXXXXXXX/ with its lock file.
    const auto state = StateFolder::location();
    const auto copy = state.getChildFile ("recovery/1-00000000");
    copy.getChildFile ("pictures").createDirectory();
    writeExactly (copy.getChildFile ("lock"), "1\n", 2);
    writeExactly (copy.getChildFile ("recovery.json"), manifest.data(), manifest.size());
    writeExactly (copy.getChildFile ("project-1.kmx"), text.getData(), text.getSize());
    writeExactly (copy.getChildFile ("pictures").getChildFile (pictureName), picture.getData(), picture.getSize());

    const auto before = bytesOf (copy.getChildFile ("recovery.json"));

    PictureSources sources;
    const auto recovered = RecoveryStore::readCopy (copy, sources);

    if (recovered.outcome.wasRefused())
    {
        KM_FUZZ_CHECK (recovered.outcome.getReason() == FileOutcome::Reason::recoveryDamaged);
        KM_FUZZ_CHECK (recovered.parts.isEmpty() && recovered.projectText.isEmpty() && sources.size() == 0);
    }
    else
    {
        // The text is the file's, byte for byte, and loads to the parts given.
        KM_FUZZ_CHECK (recovered.projectText == juce::String::createStringFromData (text.getData(), (int) text.getSize()));
        const auto again = ProjectFile::parseProject (recovered.projectText);
        KM_FUZZ_CHECK (again.parsed && again.parts.size() == recovered.parts.size());

        KM_FUZZ_CHECK (recovered.projectName.isNotEmpty() && ! recovered.projectName.containsAnyOf ("/\\"));
        KM_FUZZ_CHECK (recovered.projectName != "." && recovered.projectName != "..");
        KM_FUZZ_CHECK (juce::File::isAbsolutePath (recovered.projectFolder.getFullPathName()));
        KM_FUZZ_CHECK (recovered.ikDirection == 0 || recovered.ikDirection == 1);
        KM_FUZZ_CHECK (recovered.outcome.getNumMissingPictures() <= recovered.parts.size());

        for (const auto& part : recovered.parts)
            KM_FUZZ_CHECK (std::isfinite (part.ikBaseX) && std::isfinite (part.ikBaseY));

        // What is restored saves and loads like any rig.
        const auto saved = ProjectFile::buildProjectJson (recovered.parts);
        const auto reloaded = ProjectFile::parseProject (saved);
        KM_FUZZ_CHECK (reloaded.parsed && reloaded.parts.size() == recovered.parts.size());
    }

    // The start's look at the same copy agrees with the read, and reading
    // changed nothing in it.
    {
        RecoveryStore store (state, 0);
        const auto offer = store.claimAbandonedCopy();
        KM_FUZZ_CHECK (offer.has_value());
        KM_FUZZ_CHECK (offer->damaged == recovered.outcome.wasRefused());
        KM_FUZZ_CHECK (offer->damaged || offer->numParts == recovered.parts.size());
    }

    KM_FUZZ_CHECK (sameBytes (bytesOf (copy.getChildFile ("recovery.json")), before));
    KM_FUZZ_CHECK (sameBytes (bytesOf (copy.getChildFile ("project-1.kmx")), text));
    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kmfuzz::SilentLogger::install();

    // Never the real state folder: a fresh folder in memory when there is one.
    char pattern[] = "/dev/shm/kinemorphica-fuzz-XXXXXX";
    char fallback[] = "/tmp/kinemorphica-fuzz-XXXXXX";
    const char* home = ::mkdtemp (pattern);

    if (home == nullptr)
        home = ::mkdtemp (fallback);

    if (home == nullptr)
        std::abort();

    ::setenv ("XDG_STATE_HOME", home, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzRecoveryCopy (data, size);
}
#endif

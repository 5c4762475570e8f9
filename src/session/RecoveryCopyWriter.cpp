/*
 * Keeps one locked folder on disk in step with the latest snapshot. A write makes sure of the
 * folder, adds the pictures it lacks, writes the project text under a new name, then replaces
 * recovery.json, and only after that removes what the new state no longer names. What is already
 * on disk is remembered in picturesWritten and projectFileWritten, which must describe the folder
 * held in own; adopting another copy rebuilds them from that folder. Only ownCopyPath is locked,
 * so everything else must stay with one thread at a time.
 */
#include "session/RecoveryCopyWriter.h"

#include "core/text/JsonTextWriter.h"
#include "formats/project/ProjectFile.h"
#include "pictures/PictureEncoder.h"
#include "session/RecoveryClaims.h"
#include "session/RecoveryCopyNames.h"
#include "session/RecoveryCopyReader.h"

#include <unistd.h>

namespace
{
    using Names = RecoveryCopyNames;
}

RecoveryCopyWriter::RecoveryCopyWriter (const juce::File& folder) : stateFolder (folder) {}

FileOutcome RecoveryCopyWriter::failed (const SafeFileWriter::WriteResult& result) const
{
    return FileOutcome::ofWrite (FileOutcome::Operation::recovery, stateFolder, result);
}

juce::File RecoveryCopyWriter::getOwnCopy() const
{
    // The path is kept apart from own so that another thread can ask for it while a write is
    // replacing the folder.
    const juce::ScopedLock sl (pathLock);
    return ownCopyPath;
}

void RecoveryCopyWriter::setOwn (std::unique_ptr<RecoveryCopyFolder> folder)
{
    own = std::move (folder);
    const juce::ScopedLock sl (pathLock);
    ownCopyPath = own->path();
}

FileOutcome RecoveryCopyWriter::makeOwnFolder()
{
    StateDirectory recovery;
    const auto opened = RecoveryClaims::openRecovery (stateFolder, true, recovery);

    if (opened.wasRefused())
        return opened;

    // Still the folder this session made, not one put in its place.
    if (own != nullptr && recovery.holds (own->name, own->dir))
        return opened;

    // These two records describe the old folder. Left in place, they would make the next write
    // skip pictures the new folder does not have. The picture cache stays, so nothing is encoded
    // again.
    own.reset();
    picturesWritten.clear();
    projectFileWritten.clear();

    std::unique_ptr<RecoveryCopyFolder> made;
    const auto madeOutcome = RecoveryClaims::makeLockedFolder (std::move (recovery), stateFolder, made);

    if (made == nullptr)
        return madeOutcome;

    setOwn (std::move (made));
    return opened;
}

// Fails early at each step: until the new recovery.json is in place, the previous one and the text
// it names are left untouched.
FileOutcome RecoveryCopyWriter::write (const RecoverySnapshot& snapshot)
{
    const auto made = makeOwnFolder();

    if (made.wasRefused())
        return made;

    StateDirectory pictures;
    auto result = own->dir.openChild (Names::pictures, true, pictures);

    if (result.failed())
        return failed (result);

    // shown holds the pixel data in use and later trims the cache; referenced holds the keys in
    // use and later trims the files; keys has one entry per part, in part order.
    std::set<const juce::ImagePixelData*> shown;
    std::set<juce::String> referenced;
    juce::StringArray keys;

    for (int i = 0; i < snapshot.parts.size(); ++i)
    {
        const auto& picture = snapshot.parts.getReference (i).image;
        const auto& source = snapshot.pngFiles[(size_t) i];

        if (! picture.isValid())
        {
            // An empty key holds the part's place. With pictures on parts 0 and 2 only, keys is a,
            // empty, b, so part 2 still finds b at its own index.
            keys.add ({});
            continue;
        }

        shown.insert (picture.getPixelData());
        auto& cached = pictureCache[picture.getPixelData()];

        // Encoded once per picture for the whole session; a source that
        // became known later replaces the encoding.
        if (cached.png == nullptr || (source != nullptr && source != cached.source))
        {
            cached.picture = picture;
            cached.source = source;
            cached.png = source != nullptr ? source : std::make_shared<const juce::MemoryBlock> (PictureEncoder::encodePng (picture));
            // An encoding that gave no bytes gets an empty key, so the part is recorded without a
            // picture and no file is written for it.
            cached.key = cached.png->isEmpty() ? juce::String() : Names::pictureKey (*cached.png);
        }

        keys.add (cached.key);

        if (cached.key.isEmpty())
            continue;

        referenced.insert (cached.key);

        // Parts that share a picture share its key, so the second one stops here.
        if (picturesWritten.count (cached.key) != 0)
            continue;

        const auto file = cached.key + ".png";

        // A file already there under this key with the same byte count is not written again;
        // result then still holds the earlier success.
        if (pictures.sizeOf (file) != (juce::int64) cached.png->getSize())
            result = pictures.writeFile (file, cached.png->getData(), cached.png->getSize());

        if (result.failed())
            return failed (result);

        // Noted only after the write succeeded, so a picture that failed is tried again by the
        // next write.
        picturesWritten.insert (cached.key);
    }

    const auto text = ProjectFile::buildProjectJson (snapshot.parts);
    // A new number each time keeps this write off the text that the present recovery.json names.
    // The first write makes project-1.kmx, the next project-2.kmx; a failed write uses up its
    // number too.
    const auto projectFile = "project-" + juce::String (++generation) + ".kmx";
    result = own->dir.writeFile (projectFile, text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (result.failed())
        return failed (result);

    juce::Array<juce::var> partStates;
    partStates.ensureStorageAllocated (snapshot.parts.size());

    for (int i = 0; i < snapshot.parts.size(); ++i)
    {
        const auto& part = snapshot.parts.getReference (i);
        auto* state = new juce::DynamicObject();
        state->setProperty ("picture", keys[i]);
        state->setProperty ("visible", part.visible);
        state->setProperty ("ikBaseX", (double) part.ikBaseX);
        state->setProperty ("ikBaseY", (double) part.ikBaseY);
        partStates.add (juce::var (state));
    }

    auto* manifest = new juce::DynamicObject();
    // The var takes ownership of the object at once, so it is freed on every way out.
    juce::var manifestVar (manifest);
    manifest->setProperty ("format", RecoveryCopyReader::formatVersion);
    manifest->setProperty ("savedAt", juce::Time::currentTimeMillis());
    manifest->setProperty ("owner", juce::String ((int) ::getpid()));
    manifest->setProperty ("projectName", snapshot.projectName);
    manifest->setProperty ("projectFolder", snapshot.projectFolder.getFullPathName());
    manifest->setProperty ("projectPath", snapshot.projectFile.getFullPathName());
    manifest->setProperty ("ikModeOn", snapshot.ikModeOn);
    // Only 0 and 1 are ever recorded: a direction of 5 is stored as 1.
    manifest->setProperty ("ikDirection", snapshot.ikDirection == 0 ? 0 : 1);
    manifest->setProperty ("projectFile", projectFile);
    // Size and hash are taken from the same UTF-8 bytes that were written above, since the reader
    // compares both with the file before it accepts the text.
    manifest->setProperty ("projectBytes", (juce::int64) text.getNumBytesAsUTF8());
    manifest->setProperty ("projectHash", Names::textHash (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    manifest->setProperty ("parts", std::move (partStates));

    const auto manifestText = JsonTextWriter::toString (manifestVar);
    // This is the step that switches the copy over: before it the folder describes the old state,
    // after it the new one.
    result = own->dir.writeFile (Names::manifest, manifestText.toRawUTF8(), manifestText.getNumBytesAsUTF8());

    if (result.failed())
    {
        // The old recovery.json still names the old text, so that stays.
        own->dir.removeFile (projectFile);
        return failed (result);
    }

    // Only now is the older text, and any picture no part shows, unneeded.
    if (projectFileWritten.isNotEmpty() && projectFileWritten != projectFile)
        own->dir.removeFile (projectFileWritten);

    // Set only once recovery.json names this text, so the next write removes the right file.
    projectFileWritten = projectFile;

    // Drops the files whose key no part used this time. With a, b and c on disk and a and c
    // referenced, b.png is removed and b forgotten, so it is written afresh if it comes back.
    for (auto it = picturesWritten.begin(); it != picturesWritten.end();)
    {
        if (referenced.count (*it) != 0)
        {
            ++it;
            continue;
        }

        pictures.removeFile (*it + ".png");
        it = picturesWritten.erase (it);
    }

    // A cached entry keeps its image alive, so dropping those not in this snapshot also lets go of
    // their pixels.
    for (auto it = pictureCache.begin(); it != pictureCache.end();)
        it = shown.count (it->first) != 0 ? std::next (it) : pictureCache.erase (it);

    return made;
}

// recovery.json goes before the text, so it never names a text that has already been removed. The
// folder and picturesWritten stay valid for the next write, and generation keeps counting.
void RecoveryCopyWriter::removeState()
{
    if (own == nullptr)
        return;

    // The pictures stay while the session runs: the next copy most likely
    // shows them again. Without recovery.json nothing is offered.
    own->dir.removeFile (Names::manifest);

    if (projectFileWritten.isNotEmpty())
        own->dir.removeFile (projectFileWritten);

    projectFileWritten.clear();
}

void RecoveryCopyWriter::adopt (std::unique_ptr<RecoveryCopyFolder> copy, int keptDiscarded)
{
    // Must come before own is replaced, as it needs the old folder's parent and name.
    if (own != nullptr)
        RecoveryClaims::keepAsDated (own->parent, own->name, stateFolder, keptDiscarded);

    own = std::move (copy);
    own->recordOwner();
    pictureCache.clear();
    picturesWritten.clear();

    StateDirectory pictures;

    // Finds out what the adopted folder already holds, so the next write skips those pictures and
    // can remove the ones no longer shown. Names that are not a picture key plus .png are left
    // out, and so are never removed.
    if (own->dir.openChild (Names::pictures, false, pictures).wasOk())
        for (const auto& entry : pictures.entries())
            if (entry.kind == StateDirectory::Kind::file && entry.name.endsWith (".png")
                && Names::isPictureKey (entry.name.dropLastCharacters (4)))
                picturesWritten.insert (entry.name.dropLastCharacters (4));

    juce::var root;

    // With the adopted text's name known, the next successful write removes that text.
    if (RecoveryCopyReader::readManifest (own->dir, root))
        projectFileWritten = root.getProperty ("projectFile", {}).toString();

    // The count never goes back. At generation 3, adopting a text numbered 7 makes the next write
    // use 8, so it does not overwrite the text that the adopted recovery.json names.
    generation = juce::jmax (generation, Names::generationOf (projectFileWritten));

    const juce::ScopedLock sl (pathLock);
    ownCopyPath = own->path();
}

void RecoveryCopyWriter::removeCopy()
{
    // The parent and name come from own, so the removal has to come before the reset.
    if (own != nullptr)
        RecoveryClaims::removeCopy (own->parent, own->name);

    own.reset();
}

void RecoveryCopyWriter::release()
{
    own.reset();
}

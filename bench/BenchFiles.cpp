/*
 * Puts the benchmarks' projects on disk, below one temporary folder whose path is picked once per
 * process. A project is its JSON text plus one PNG per part, named after the part. Projects of the
 * shared scenes are remembered by part count, so a repeated request returns the earlier file
 * without writing again.
 */
#include "BenchFiles.h"
#include "BenchScene.h"
#include "RapidJsonReference.h"
#include "formats/project/ProjectFile.h"

#include <map>

juce::File BenchFiles::root()
{
    // The static runs its initialiser on the first call only, so later calls return the same path
    // even after removeAll() has deleted the folder.
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kinemorphica-bench", {}, false);
        f.createDirectory();
        return f;
    }();

    return folder;
}

void BenchFiles::removeAll()
{
    root().deleteRecursively();
}

juce::File BenchFiles::projectWithPictures (int numParts)
{
    static std::map<int, juce::File> written;
    auto found = written.find (numParts);

    if (found == written.end())
    {
        const auto folder = root().getChildFile ("project-" + juce::String (numParts));
        folder.createDirectory();
        writeProject (folder, numParts);
        found = written.emplace (numParts, folder.getChildFile ("MyCharacter.kmx")).first;
    }

    return found->second;
}

bool BenchFiles::writeProject (const juce::File& folder, int numParts)
{
    return writeProject (folder, BenchScene::shared (numParts).parts);
}

bool BenchFiles::writeProject (const juce::File& folder, const juce::Array<RigPart>& parts)
{
    // Our own text once the project format is in; until then the reference's,
    // which holds the same members.
    auto text = ProjectFile::buildProjectJson (parts);

    if (text.isEmpty())
        text = juce::String::fromUTF8 (RapidJsonReference::writeProject (parts).c_str());

    if (! folder.createDirectory() || ! folder.getChildFile ("MyCharacter.kmx").replaceWithText (text))
        return false;

    juce::PNGImageFormat png;

    for (const auto& part : parts)
    {
        const auto file = folder.getChildFile (part.name + ".png");
        // A FileOutputStream opens an existing file at its end, so without the delete a second
        // write into the same folder would append to the old PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! png.writeImageToStream (part.image, out))
            return false;
    }

    return true;
}

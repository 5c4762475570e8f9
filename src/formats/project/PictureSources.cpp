/*
 * Keeps the original PNG bytes of pictures beside their decoded images, so that the bytes can be
 * found again from the image alone. Importing one file and attaching a project's pictures both end
 * in remember, which files the bytes under the address of the image's pixel data. Copies of a
 * juce::Image share that address, so parts sharing a picture share one entry. Entries stay until
 * forgetAllBut drops those no given part shows.
 */
#include "formats/project/PictureSources.h"

#include "core/io/GuardedFileReader.h"
#include "pictures/PictureDecoder.h"
#include "pictures/PictureLoader.h"
#include "formats/project/ProjectFile.h"

#include <map>
#include <set>

namespace
{
    PictureSources::Bytes asPngFile (juce::MemoryBlock bytes)
    {
        // Judged by content, not by file name. Other formats give a null pointer, which remember
        // takes as nothing to keep.
        if (PictureDecoder::detectFormat (bytes.getData(), bytes.getSize()) != PictureDecoder::Format::png)
            return {};

        return std::make_shared<const juce::MemoryBlock> (std::move (bytes));
    }
}

bool PictureSources::readPictureFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like a picture is refused, even one swapped in after a
    // look at the name.
    return GuardedFileReader::readWholeFile (file, PictureDecoder::maximumFileSize, bytes).wasOk();
}

PictureSources::Imported PictureSources::importFile (const juce::File& file)
{
    using Reason = FileOutcome::Reason;
    const auto refuse = [&file] (Reason reason)
    {
        return Imported { {}, FileOutcome::refused (FileOutcome::Operation::import, file, reason) };
    };

    GuardedFileReader reader (file);
    juce::MemoryBlock bytes;
    const auto read = reader.readAll (bytes, PictureDecoder::maximumFileSize);

    // Asked before the general failure, so that an oversized file gets its own reason instead of
    // unreadable.
    if (reader.wasTooLarge())
        return refuse (Reason::pictureTooLarge);

    if (read.failed())
        return refuse (Reason::unreadable);

    // Works on the undecoded bytes, so an oversized picture is refused before decode runs.
    if (PictureDecoder::isOversized (bytes.getData(), bytes.getSize()))
        return refuse (Reason::pictureTooLarge);

    auto image = PictureDecoder::decode (bytes.getData(), bytes.getSize());

    if (! image.isValid())
        return refuse (Reason::notAPicture);

    remember (image, asPngFile (std::move (bytes)));
    return { image, FileOutcome::succeeded (FileOutcome::Operation::import, file) };
}

int PictureSources::attachProjectPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder,
                                           const std::function<bool (int done, int total)>& carryOn)
{
    // As ProjectFile::attachPictures: each file is decoded once and shared by
    // the parts that name it, and the load's pictures are bounded in all.
    PictureLoader pictures;
    std::map<juce::String, juce::Image> byName;
    int missing = 0;

    for (int i = 0; i < parts.size(); ++i)
    {
        // Stopping counts this part and those after it as missing: with 10 parts, stopped at i = 4
        // with 1 missing, the result is 1 + 10 - 4 = 7. Their images are left untouched.
        if (carryOn != nullptr && ! carryOn (i, parts.size()))
            return missing + parts.size() - i;

        auto& part = parts.getReference (i);
        auto known = byName.find (part.name);

        if (known == byName.end())
        {
            juce::Image image;
            const auto file = ProjectFile::pictureFileFor (projectFolder, part.name);

            if (file != juce::File())
            {
                image = pictures.load (file).image;
                juce::MemoryBlock bytes;

                if (image.isValid() && pngFileOf (image) == nullptr && readPictureFile (file, bytes))
                    remember (image, asPngFile (std::move (bytes)));
            }

            // Failures are stored too, so a name without a picture is tried once, yet counts as
            // missing for each part that uses it.
            known = byName.emplace (part.name, image).first;
        }

        part.image = known->second;

        if (! part.image.isValid())
            ++missing;
    }

    return missing;
}

void PictureSources::remember (const juce::Image& picture, Bytes pngFile)
{
    if (! picture.isValid())
        return;

    // Null bytes remove an earlier entry for the same pixels.
    if (pngFile == nullptr)
        entries.erase (picture.getPixelData());
    else
        entries[picture.getPixelData()] = Entry { picture, std::move (pngFile) };
}

PictureSources::Bytes PictureSources::pngFileOf (const juce::Image& picture) const
{
    const auto found = entries.find (picture.getPixelData());
    return found != entries.end() ? found->second.pngFile : Bytes();
}

void PictureSources::forgetAllBut (const juce::Array<RigPart>& parts)
{
    std::set<const juce::ImagePixelData*> shown;

    // Parts without an image add a null key, which matches nothing because remember turns invalid
    // pictures away.
    for (const auto& part : parts)
        shown.insert (part.image.getPixelData());

    for (auto it = entries.begin(); it != entries.end();)
        it = shown.count (it->first) != 0 ? std::next (it) : entries.erase (it);
}

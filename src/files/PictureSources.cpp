/*
 * Reads picture files for single imports and for the parts of a project, decodes them, and keeps
 * the original bytes of those that were PNG files. Both paths read through readPictureFile, decode
 * with PictureDecoder, then call remember, which files the bytes in entries under the address of
 * the decoded pixels. pngFileOf finds them again from any Image sharing those pixels, until
 * forgetAllBut drops the entry.
 */
#include "files/PictureSources.h"

#include "files/PictureDecoder.h"
#include "files/ProjectFile.h"

#include <set>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    // Checked before the file is opened, since opening a pipe can block; stat follows links, so a
    // link to an ordinary file passes.
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    // Null for a JPEG or GIF, which makes remember keep no entry for it.
    PictureSources::Bytes asPngFile (juce::MemoryBlock bytes)
    {
        if (PictureDecoder::detectFormat (bytes.getData(), bytes.getSize()) != PictureDecoder::Format::png)
            return {};

        return std::make_shared<const juce::MemoryBlock> (std::move (bytes));
    }
}

bool PictureSources::readPictureFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();

    if (! isRegularFile (file))
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // One byte past the cap tells a file that is too large from one at it.
    stream.readIntoMemoryBlock (bytes, (ssize_t) PictureDecoder::maximumFileSize + 1);
    // True even for an empty file or one past the cap; telling those apart is left to the caller.
    return true;
}

PictureSources::Imported PictureSources::importFile (const juce::File& file)
{
    using Reason = FileOutcome::Reason;
    const auto refuse = [&file] (Reason reason)
    {
        return Imported { {}, FileOutcome::refused (FileOutcome::Operation::import, file, reason) };
    };

    if (! file.existsAsFile())
        return refuse (Reason::unreadable);

    juce::MemoryBlock bytes;

    if (! readPictureFile (file, bytes))
        return refuse (Reason::unreadable);

    // Asked before decoding, because decode gives the same null image for an oversized picture as
    // for a damaged one.
    if (PictureDecoder::isOversized (bytes.getData(), bytes.getSize()))
        return refuse (Reason::pictureTooLarge);

    auto image = PictureDecoder::decode (bytes.getData(), bytes.getSize());

    if (! image.isValid())
        return refuse (Reason::notAPicture);

    remember (image, asPngFile (std::move (bytes)));
    return { image, FileOutcome::succeeded (FileOutcome::Operation::import, file) };
}

int PictureSources::attachProjectPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder)
{
    int missing = 0;

    for (auto& part : parts)
    {
        // Cleared first, so a part whose file can't be read ends up with no picture, not its
        // previous one, and counts as missing.
        part.image = {};
        const auto file = ProjectFile::pictureFileFor (projectFolder, part.name);
        juce::MemoryBlock bytes;

        if (file != juce::File() && readPictureFile (file, bytes))
            part.image = PictureDecoder::decode (bytes.getData(), bytes.getSize());

        if (part.image.isValid())
            remember (part.image, asPngFile (std::move (bytes)));
        else
            ++missing;
    }

    return missing;
}

void PictureSources::remember (const juce::Image& picture, Bytes pngFile)
{
    if (! picture.isValid())
        return;

    // The entry holds the Image as well, which keeps its pixel data alive, so the address used as
    // key can't pass to another picture.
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

    // A part without a picture adds a null pointer, which matches nothing because remember turns
    // null images away.
    for (const auto& part : parts)
        shown.insert (part.image.getPixelData());

    for (auto it = entries.begin(); it != entries.end();)
        it = shown.count (it->first) != 0 ? std::next (it) : entries.erase (it);
}

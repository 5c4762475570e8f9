/*
 * Sorts the parts of a project into pictures to write and pictures to compare, then words the
 * result for the user. writeMissing takes the parts in order and sends each down one of three
 * ways: compared with a picture this call already wrote, compared with what the folder holds, or
 * written from pngFileFor. Both comparisons end in samePixels, fileShows first trying the cheaper
 * match of whole files. What happened gathers in a Report, and addedTo turns that into notes on
 * the save's outcome. No state is kept between calls.
 */
#include "formats/project/ProjectPictures.h"

#include "pictures/PictureDecoder.h"
#include "pictures/PictureEncoder.h"
#include "formats/project/ProjectFile.h"

#include <cstring>
#include <map>

namespace
{
    // Keeps a status line short: five names a to e give "a, b, c, ...", while exactly three are
    // listed without the dots.
    juce::String listOf (const juce::StringArray& names)
    {
        constexpr int shown = 3;
        juce::StringArray first;

        for (int i = 0; i < juce::jmin (shown, names.size()); ++i)
            first.add (names[i]);

        return first.joinIntoString (", ") + (names.size() > shown ? ", ..." : "");
    }
}

FileOutcome ProjectPictures::Report::addedTo (const FileOutcome& saved) const
{
    auto outcome = saved;

    if (differing.size() == 1)
        outcome = outcome.withNote (differing[0] + " in the folder differs from the part's picture", true);
    else if (differing.size() > 1)
        outcome = outcome.withNote (juce::String (differing.size()) + " pictures in the folder differ from the parts' pictures: "
                                    + listOf (differing), true);

    // Several files may be listed here, but the reason given is that of the first failure alone.
    if (! notWritten.isEmpty())
        outcome = outcome.withNote (listOf (notWritten) + " not written: "
                                    + FileOutcome::wordsFor (FileOutcome::reasonFor (failure)), true);

    return outcome;
}

juce::MemoryBlock ProjectPictures::pngFileFor (const juce::Image& picture, const PictureSources& sources)
{
    if (const auto source = sources.pngFileOf (picture))
        return *source;

    return PictureEncoder::encodePng (picture);
}

bool ProjectPictures::samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images sharing their pixel data need no comparing, and two null images count as the same.
    if (a.getPixelData() == b.getPixelData())
        return true;

    if (! a.isValid() || ! b.isValid() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    // With both sides in one format a pixel takes four bytes, so an RGB picture can equal an ARGB
    // one that is fully opaque.
    const auto left = a.getFormat() == juce::Image::ARGB ? a : a.convertedToFormat (juce::Image::ARGB);
    const auto right = b.getFormat() == juce::Image::ARGB ? b : b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData leftPixels (left, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData rightPixels (right, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) a.getWidth() * 4;

    // Row by row, because a line in memory may be longer than its pixels and the padding means
    // nothing.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (leftPixels.getLinePointer (y), rightPixels.getLinePointer (y), rowBytes) != 0)
            return false;

    return true;
}

bool ProjectPictures::fileShows (const juce::File& file, const juce::Image& picture, const PictureSources::Bytes& source)
{
    juce::MemoryBlock bytes;

    if (! PictureSources::readPictureFile (file, bytes))
        return false;

    if (source != nullptr && *source == bytes)
        return true;

    // A null image from the decoder matches no valid picture, so such a file counts as differing.
    return samePixels (PictureDecoder::decode (bytes.getData(), bytes.getSize()), picture);
}

ProjectPictures::Report ProjectPictures::writeMissing (const juce::Array<RigPart>& parts, const juce::File& projectFolder,
                                                       const PictureSources& sources)
{
    Report report;

    // Pictures written by this call, by file: a second part of the same name
    // is compared with what the first one wrote.
    std::map<juce::String, juce::Image> writtenNow;

    for (const auto& part : parts)
    {
        if (! part.image.isValid())
            continue;

        const auto file = ProjectFile::pictureFileFor (projectFolder, part.name);

        if (file == juce::File())
            continue;

        const auto key = file.getFullPathName();

        if (const auto earlier = writtenNow.find (key); earlier != writtenNow.end())
        {
            if (! samePixels (earlier->second, part.image) && ! report.differing.contains (file.getFileName()))
                report.differing.add (file.getFileName());

            continue;
        }

        // Anything of that name, a link or a folder included, stays as it is.
        if (file.exists() || file.isSymbolicLink())
        {
            if (! fileShows (file, part.image, sources.pngFileOf (part.image)) && ! report.differing.contains (file.getFileName()))
                report.differing.add (file.getFileName());

            continue;
        }

        // An empty block means the encoding failed; it is reported as a failed write and no empty
        // file is made.
        const auto png = pngFileFor (part.image, sources);
        const auto written = png.isEmpty() ? SafeFileWriter::WriteResult (juce::Result::fail ("could not encode"))
                                           : SafeFileWriter::writeBytes (file, png.getData(), png.getSize());

        if (written.wasOk())
        {
            ++report.written;
            // Noted only after success, so after a failed write the next part of that name tries
            // again.
            writtenNow[key] = part.image;
        }
        else
        {
            if (report.notWritten.isEmpty())
                report.failure = written.failure;

            report.notWritten.addIfNotAlreadyThere (file.getFileName());
        }
    }

    return report;
}

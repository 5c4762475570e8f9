/*
 * Times a complete project load, from files on disk to a filled rig, by the program's own reader
 * and by a RapidJSON parse with libpng decoding. Both run as the two sides of one paired benchmark
 * over the same folder, and their rigs outlive the rounds so that the results can be compared at
 * the end.
 */
#include "BenchCases.h"
#include "BenchFiles.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "RapidJsonReference.h"
#include "formats/project/ProjectFile.h"

#include <benchmark/benchmark.h>
#include <png.h>

namespace
{
    constexpr int loadParts = 100;

    /** libpng's own reader into a fresh premultiplied JUCE image, as the
        canvas needs it; a null image when the file does not read. */
    juce::Image decodeWithLibpng (const juce::File& file)
    {
        // libpng refuses a control struct whose version is not set, and the rest has to start
        // zeroed.
        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        if (! png_image_begin_read_from_file (&png, file.getFullPathName().toRawUTF8()))
            return {};

        // Set between the header read and the pixel read, this makes libpng convert any kind of
        // PNG to four bytes a pixel, in the order PixelARGB has in little-endian memory.
        png.format = PNG_FORMAT_BGRA;
        juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        if (! png_image_finish_read (&png, nullptr, data.data, data.lineStride, nullptr))
            return {};

        // libpng delivers straight alpha here, while JUCE blends ARGB images as premultiplied: a
        // red of 255 at alpha 128 has to become about 128.
        for (int y = 0; y < data.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));

            for (int x = 0; x < data.width; ++x)
                pixel[x].premultiply();
        }

        return image;
    }

    // Both sides read the project file and its pictures from disk and end
    // with the parts, pictures attached, in a rig.
    void load (benchmark::State& state)
    {
        const auto project = BenchFiles::projectWithPictures (loadParts);
        const auto folder = project.getParentDirectory();
        Rig ours, theirs;
        juce::Array<RigPart> parts;

        PairedRounds::run (state,
            { [&]
              {
                  auto result = ProjectFile::readProjectFile (project);
                  ProjectFile::attachPictures (result.parts, folder);
                  ours.replaceAll (result.parts);
              } },
            { [&]
              {
                  juce::MemoryBlock bytes;
                  project.loadFileAsData (bytes);
                  RapidJsonReference::readProject (static_cast<const char*> (bytes.getData()), bytes.getSize(), parts);

                  for (auto& part : parts)
                      part.image = decodeWithLibpng (ProjectFile::pictureFileFor (folder, part.name));

                  theirs.replaceAll (parts);
              } });

        // The size checks come first, so the last index is in range when its picture is examined.
        if (ours.size() != theirs.size() || ours.size() != loadParts || ! theirs[loadParts - 1].image.isValid())
            state.SkipWithError ("the reference loaded other parts than ours");
    }
}

void registerLoadBenchmarks()
{
    benchmark::RegisterBenchmark ("project_load/100/libpng", load)->UseManualTime()->Unit (benchmark::kMillisecond);
}

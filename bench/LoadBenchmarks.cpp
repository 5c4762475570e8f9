#include "BenchCases.h"
#include "BenchFiles.h"
#include "BenchScene.h"
#include "files/ProjectFile.h"

#include <benchmark/benchmark.h>
#include <png.h>

namespace
{
    constexpr int loadParts = 100;

    void loadOurs (benchmark::State& state)
    {
        const auto project = BenchFiles::projectWithPictures (loadParts);
        const auto folder = project.getParentDirectory();
        Rig rig;

        for (auto _ : state)
        {
            auto result = ProjectFile::readProjectFile (project);
            ProjectFile::attachPictures (result.parts, folder);
            rig.replaceAll (result.parts);
            benchmark::DoNotOptimize (rig.size());
        }
    }

    void decodeWithLibpng (benchmark::State& state)
    {
        const auto folder = BenchFiles::projectWithPictures (loadParts).getParentDirectory();
        std::vector<std::string> paths;

        for (const auto& part : BenchScene::shared (loadParts).parts)
            paths.push_back (folder.getChildFile (part.name + ".png").getFullPathName().toStdString());

        std::vector<png_byte> pixels;

        for (auto _ : state)
        {
            for (const auto& path : paths)
            {
                png_image image {};
                image.version = PNG_IMAGE_VERSION;

                if (! png_image_begin_read_from_file (&image, path.c_str()))
                {
                    state.SkipWithError ("libpng could not read a picture");
                    return;
                }

                image.format = PNG_FORMAT_BGRA;
                pixels.resize (PNG_IMAGE_SIZE (image));
                png_image_finish_read (&image, nullptr, pixels.data(), 0, nullptr);
                benchmark::DoNotOptimize (pixels.data());
            }
        }
    }
}

void registerLoadBenchmarks()
{
    benchmark::RegisterBenchmark ("project_load/100/ours", loadOurs)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("project_load/100/libpng", decodeWithLibpng)->Unit (benchmark::kMillisecond);
}

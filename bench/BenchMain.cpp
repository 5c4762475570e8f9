#include "BenchCases.h"
#include "BenchFiles.h"
#include "BenchScene.h"
#include "PairedTableReporter.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
    // --write-project=FOLDER [--parts=N] [--children=K]: writes a generated
    // project with its pictures (the idle and drag measurements load it into
    // the real application); with K, the drag rig whose top part has K
    // children and is gripped at the middle of the default view.
    int writeProjectAndExit (const juce::String& folder, int numParts, int numChildren)
    {
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
        const auto written = numChildren > 0
                               ? BenchFiles::writeProject (target, BenchScene::withChildrenUnderTop (numParts, numChildren).parts)
                               : BenchFiles::writeProject (target, numParts);

        if (! written)
        {
            std::cerr << "could not write the project into " << target.getFullPathName() << "\n";
            return 1;
        }

        std::cout << target.getChildFile ("MyCharacter.kmx").getFullPathName() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // The editor reads and writes its settings file under HOME: keep it in
    // the run's own folder.
    const auto home = BenchFiles::root().getChildFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    juce::String writeFolder;
    int writeParts = 100;
    int writeChildren = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg.startsWith ("--write-project="))
            writeFolder = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg.startsWith ("--parts="))
            writeParts = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else if (arg.startsWith ("--children="))
            writeChildren = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
    }

    int result = 0;
    {
        // Components, fonts and the mouse source need JUCE's GUI side.
        juce::ScopedJuceInitialiser_GUI gui;

        if (writeFolder.isNotEmpty())
        {
            result = writeProjectAndExit (writeFolder, juce::jmax (1, writeParts), writeChildren);
        }
        else
        {
            benchmark::Initialize (&argc, argv);

            if (benchmark::ReportUnrecognizedArguments (argc, argv))
            {
                result = 1;
            }
            else
            {
                registerCanvasBenchmarks();
                registerEditorBenchmarks();
                registerEditBenchmarks();
                registerRevisionBenchmarks();
                registerPressBenchmarks();
                registerTextBenchmarks();
                registerLoadBenchmarks();
                registerHistoryBenchmarks();

                PairedTableReporter reporter;
                benchmark::RunSpecifiedBenchmarks (&reporter);
                benchmark::Shutdown();
            }
        }

        BenchScene::releaseShared();
    }

    BenchFiles::removeAll();
    return result;
}

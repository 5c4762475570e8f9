#pragma once

#include <juce_core/juce_core.h>

namespace kmfuzz
{
    /** Swallows the rig's and writer's diagnostic lines, which would otherwise
        go to stderr millions of times. */
    class SilentLogger final : public juce::Logger
    {
    public:
        static void install()
        {
            static SilentLogger logger;
            juce::Logger::setCurrentLogger (&logger);
        }

    protected:
        void logMessage (const juce::String&) override {}
    };
}

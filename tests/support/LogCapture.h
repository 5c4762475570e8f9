#pragma once

#include <juce_core/juce_core.h>

namespace kmtest
{
    /** Installs itself as JUCE's current logger for its lifetime and keeps
        every line written through juce::Logger::writeToLog. */
    class LogCapture final : public juce::Logger
    {
    public:
        LogCapture()  { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

        juce::StringArray lines;

    protected:
        void logMessage (const juce::String& message) override { lines.add (message); }
    };
}

// Placeholder until this format lands.
#include "files/JsonTextWriter.h"

juce::String JsonTextWriter::toString (const juce::var&) { return {}; }
juce::String JsonTextWriter::formatDouble (double) { return {}; }
juce::String JsonTextWriter::quote (const juce::String&) { return {}; }

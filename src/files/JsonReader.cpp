// Placeholder until this format lands.
#include "files/JsonReader.h"

juce::Result JsonReader::parse (const juce::String&, juce::var&) { return juce::Result::fail ("unimplemented"); }
juce::Result JsonReader::parseFile (const juce::File&, juce::var&) { return juce::Result::fail ("unimplemented"); }
int JsonReader::nestingDepth (const juce::String&, int) noexcept { return 0; }

// Placeholder until this format lands.
#include "files/JsonReader.h"

int JsonReader::nestingDepth (const juce::String&, int) noexcept { return 0; }

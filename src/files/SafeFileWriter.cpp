// Placeholder until this format lands.
#include "files/SafeFileWriter.h"

bool SafeFileWriter::writeText (const juce::File&, const juce::String&) { return false; }

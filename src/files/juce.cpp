// Placeholder until this format lands.
#include "files/juce.h"

// The result is a null Image whatever the bytes are, so a caller has to test isValid() before
// using it.
juce::Image PictureDecoder::decode (const void*, size_t) { return {}; }
juce::Image PictureDecoder::decodeFile (const juce::File&) { return {}; }
juce::String JsonTextWriter::toString (const juce::var&) { return {}; }
juce::String JsonTextWriter::formatDouble (double) { return {}; }
juce::String JsonTextWriter::quote (const juce::String&) { return {}; }
// Returns a failed Result for any text and leaves the var untouched, so the Result must be checked
// before the var is read.
juce::Result JsonReader::parse (const juce::String&, juce::var&) { return juce::Result::fail ("unimplemented"); }
juce::Result JsonReader::parseFile (const juce::File&, juce::var&) { return juce::Result::fail ("unimplemented"); }
juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>&) { return {}; }
juce::File ProjectFile::pictureFileFor (const juce::File&, const juce::String&) { return {}; }
juce::String BoneExport::buildExportJson (const juce::Array<RigPart>&) { return {}; }

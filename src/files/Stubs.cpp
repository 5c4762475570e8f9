// Placeholders until the file formats land; replaced file by file.
#include "files/PictureDecoder.h"
#include "files/JsonTextWriter.h"
#include "files/JsonReader.h"
#include "files/ProjectFile.h"
#include "files/BoneExport.h"
#include "files/SafeFileWriter.h"

// Reports unknown for any bytes, and both decode functions return a null juce::Image, so callers
// must test isValid() before using the picture.
PictureDecoder::Format PictureDecoder::detectFormat (const void*, size_t) noexcept { return Format::unknown; }
juce::Image PictureDecoder::decode (const void*, size_t) { return {}; }
juce::Image PictureDecoder::decodeFile (const juce::File&) { return {}; }

// These three return an empty string whatever they are given, which is not valid JSON text.
juce::String JsonTextWriter::toString (const juce::var&) { return {}; }
juce::String JsonTextWriter::formatDouble (double) { return {}; }
juce::String JsonTextWriter::quote (const juce::String&) { return {}; }

// Both parses fail without touching the juce::var they were given, so the caller's old value stays
// in it.
juce::Result JsonReader::parse (const juce::String&, juce::var&) { return juce::Result::fail ("unimplemented"); }
juce::Result JsonReader::parseFile (const juce::File&, juce::var&) { return juce::Result::fail ("unimplemented"); }
int JsonReader::nestingDepth (const juce::String&, int) noexcept { return 0; }

// The load functions return a value-initialised LoadResult, so callers see that type's defaults.
juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>&) { return {}; }
ProjectFile::LoadResult ProjectFile::parseProject (const juce::String&) { return {}; }
ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File&) { return {}; }
juce::File ProjectFile::pictureFileFor (const juce::File&, const juce::String&) { return {}; }
// Leaves the parts as they were.
void ProjectFile::attachPictures (juce::Array<RigPart>&, const juce::File&) {}

juce::String BoneExport::buildExportJson (const juce::Array<RigPart>&) { return {}; }

// Returns false and writes nothing, so callers take their failure path.
bool SafeFileWriter::writeText (const juce::File&, const juce::String&) { return false; }

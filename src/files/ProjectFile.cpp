// Placeholder until this format lands.
#include "files/ProjectFile.h"

juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>&) { return {}; }
ProjectFile::LoadResult ProjectFile::parseProject (const juce::String&) { return {}; }
ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File&) { return {}; }
juce::File ProjectFile::pictureFileFor (const juce::File&, const juce::String&) { return {}; }
void ProjectFile::attachPictures (juce::Array<RigPart>&, const juce::File&) {}

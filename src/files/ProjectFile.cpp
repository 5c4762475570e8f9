// Placeholder until this format lands.
#include "files/ProjectFile.h"

ProjectFile::LoadResult ProjectFile::parseProject (const juce::String&) { return {}; }
ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File&) { return {}; }
void ProjectFile::attachPictures (juce::Array<RigPart>&, const juce::File&) {}

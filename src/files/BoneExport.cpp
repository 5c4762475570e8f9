// Placeholder until this format lands.
#include "files/BoneExport.h"

juce::String BoneExport::buildExportJson (const juce::Array<RigPart>&) { return {}; }

// Placeholder until this format lands.
#include "files/PictureDecoder.h"

PictureDecoder::Format PictureDecoder::detectFormat (const void*, size_t) noexcept { return Format::unknown; }
juce::Image PictureDecoder::decode (const void*, size_t) { return {}; }
juce::Image PictureDecoder::decodeFile (const juce::File&) { return {}; }

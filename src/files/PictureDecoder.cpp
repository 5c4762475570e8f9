// Placeholder until this format lands.
#include "files/PictureDecoder.h"

PictureDecoder::Format PictureDecoder::detectFormat (const void*, size_t) noexcept { return Format::unknown; }

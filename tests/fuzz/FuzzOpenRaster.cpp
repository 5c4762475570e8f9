// Bytes -> layered import: never a crash, a hang or an allocation past the
// caps; a refusal gives no parts and a reason, an import gives parts whose
// pictures are valid and whose names can be picture files, distinct when case
// is ignored. An input that starts with 'X' goes to the strict XML reader
// alone, past the archive's checksums that mutations of stack.xml inside a
// zip seldom get right.

#include "FuzzCheck.h"
#include "FuzzTargets.h"
#include "LayeredResultCheck.h"

#include "formats/exchange/OpenRasterImport.h"
#include "core/text/StrictXmlReader.h"

int kmfuzz::fuzzOpenRaster (const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 'X')
    {
        StrictXmlReader::Element root;
        StrictXmlReader::Limits limits;
        const auto result = StrictXmlReader::parse (data + 1, size - 1, limits, root);
        KM_FUZZ_CHECK (result.wasOk() || (root.name.isEmpty() && root.children.empty()));
        KM_FUZZ_CHECK (result.failed() || root.name.isNotEmpty());
        return 0;
    }

    checkLayeredImport ([&] { return OpenRasterImport::importData (data, size, {}); });
    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzOpenRaster (data, size);
}
#endif

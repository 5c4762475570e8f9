// Bytes -> PSD import: never a crash, a hang or an allocation past the caps;
// a refusal gives no parts and a reason, an import gives what every layered
// import must (LayeredResultCheck.h).

#include "FuzzTargets.h"
#include "LayeredResultCheck.h"

#include "formats/exchange/PsdImport.h"

int kmfuzz::fuzzPsd (const uint8_t* data, size_t size)
{
    checkLayeredImport ([&] { return PsdImport::importData (data, size, {}); });
    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzPsd (data, size);
}
#endif

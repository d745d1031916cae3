// The libFuzzer side of one fuzz program: ORBELLE_FUZZ_ENTRY names the
// entry (see FuzzTargets.h).

#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ORBELLE_FUZZ_ENTRY(data, size);
    return 0;
}

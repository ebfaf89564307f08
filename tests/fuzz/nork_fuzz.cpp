// libFuzzer entry for nork objects. See fuzz_link.h for what a run does; the seeds
// are in tests/fuzz/corpus/nork/ (make fuzz runs it with them).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_link(data, size, {FMT_NORK_BE, FMT_NORK_LE});
    return 0;
}

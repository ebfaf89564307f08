// libFuzzer entry for a.out objects and load files of every flavour. See fuzz_link.h for what a run does; the seeds
// are in tests/fuzz/corpus/aout/ (make fuzz runs it with them).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_link(data, size, {FMT_AOUTNULL, FMT_AOUTSUN020, FMT_AOUTBSD68K, FMT_AOUTMINT, FMT_AOUTBSDI386, FMT_AOUTPC386, FMT_AOUTJAGUAR});
    return 0;
}

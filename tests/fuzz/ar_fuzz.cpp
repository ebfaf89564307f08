// libFuzzer entry for ar archives (of ELF, a.out and nork members), with every way of storing member names. See fuzz_link.h for what a run does; the seeds
// are in tests/fuzz/corpus/ar/ (make fuzz runs it with them).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_link(data, size, {FMT_ELF32M68K, FMT_ELF32I386, FMT_AOUTNULL, FMT_NORK_BE, FMT_NORK_LE}, Want::Archive);
    return 0;
}

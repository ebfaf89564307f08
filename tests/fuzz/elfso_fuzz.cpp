// libFuzzer entry for ELF shared objects: their dynamic section, dynamic symbols and version tables. See fuzz_link.h for what a run does; the seeds
// are in tests/fuzz/corpus/elfso/ (make fuzz runs it with them).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_link(data, size, {FMT_ELF32PPCBE, FMT_ELF32M68K, FMT_ELF32I386, FMT_ELF32ARMLE, FMT_ELF64X86}, Want::Shared);
    return 0;
}

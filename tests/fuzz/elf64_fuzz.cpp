// libFuzzer entry for ELF64 (x86-64) relocatable objects and executables. See fuzz_link.h for what a run does; the seeds
// are in tests/fuzz/corpus/elf64/ (make fuzz runs it with them).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_link(data, size, {FMT_ELF64X86});
    return 0;
}

// libFuzzer entry for the Amiga hunk formats: the input is a hunk file,
// linked as fuzz_link.h describes (a hunk library as one object), with both
// relocation table kinds (bit 1 of the input's size). make test runs it
// briefly, make fuzz longer (tests/fuzz/run.sh); the seeds are in
// tests/fuzz/corpus/hunk/ (files written by tests/tools/hunk.py).
#include "fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFamily amiga;
    amiga.got_base = "__GLOBAL_OFFSET_TABLE_";
    amiga.plt_base = "__PROCEDURE_LINKAGE_TABLE_";
    amiga.vary_reloc_table = true;
    amiga.library_as_object = true;
    fuzz_link(data, size, {FMT_AMIGAHUNK, FMT_AMIGAEHF}, Want::Any, amiga);
    return 0;
}

// libFuzzer entry for the Amiga hunk formats: the input is a hunk file,
// identified and read like an input of a link, then linked through
// relocation and written as a load file (even input size) or, with -r, as
// an object (odd size) to /dev/null. make test runs it briefly, make fuzz
// longer (tests/fuzz/run.sh); by hand:
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUARN_TESTS=OFF -DQUARN_FUZZ=ON
//   ninja -C build-fuzz hunk_fuzz
//   ASAN_OPTIONS=detect_leaks=0 build-fuzz/hunk_fuzz -fork=4 -ignore_ooms=1 -max_len=4096 corpus/
//
// Fork mode restarts the workers: the linker's arena never frees, so one
// process slowly fills memory. A corpus: any files written by
// tests/tools/hunk.py (the hunk tests leave them in their scratch dirs). Fatal and internal
// errors end the link with exit(); here exit() returns to the fuzz entry
// instead, so that those inputs count as handled.
#include "driver/fff.h"
#include "driver/options.h"
#include "engine/linker.h"

#include <csetjmp>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static jmp_buf back_to_entry;
static bool in_entry;

extern "C" void exit(int status) noexcept
{
    if (in_entry)
        longjmp(back_to_entry, 1);
    fflush(nullptr);
    _exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GlobalVars* gv = &gvars;
    set_default_options(gv);
    gv->dest_format = FMT_AMIGAHUNK;
    gv->dest_name = "fuzz.out";
    gv->dest_object = size & 1;
    gv->dont_warn = 1;
    gv->endianness = 1;
    gv->common_sec_name = "COMMON";
    gv->scommon_sec_name = ".scommon";
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");

    in_entry = true;
    if (!setjmp(back_to_entry)) {
        // linker_init, but with one global symbol table for all runs (the
        // arena never frees, and a new table per run would fill memory).
        static Symbol** table = static_cast<Symbol**>(calloc(SYMHTABSIZE, sizeof(Symbol*)));
        memset(table, 0, SYMHTABSIZE * sizeof(Symbol*));
        initlist(&gv->linkfiles);
        initlist(&gv->selobjects);
        initlist(&gv->libobjects);
        initlist(&gv->sharedobjects);
        initlist(&gv->scriptsymbols);
        initlist(&gv->pripointers);
        initlist(&gv->lnksecs);
        gv->symbols = table;
        gv->got_base_name = "__GLOBAL_OFFSET_TABLE_";
        gv->plt_base_name = "__PROCEDURE_LINKAGE_TABLE_";
        gv->reloctab_format = (size & 2) ? RTAB_SHORTOFF : RTAB_STANDARD;
        // The file stays alive: names and section contents point into it.
        uint8_t* copy = static_cast<uint8_t*>(alloc(size + 1));
        memcpy(copy, data, size);
        copy[size] = 0;
        for (int fmt : {FMT_AMIGAHUNK, FMT_AMIGAEHF}) {
            int type = fff[fmt]->identify(gv, "fuzz.o", copy, size, false);
            if (type <= 0)
                continue;
            LinkFile* lf = newrec<LinkFile>();
            lf->pathname = lf->filename = lf->objname = "fuzz.o";
            lf->data = copy;
            lf->length = static_cast<uint32_t>(size);
            lf->format = fmt;
            lf->type = static_cast<uint8_t>(type == ID_LIBARCH ? ID_OBJECT : type);
            fff[fmt]->readconv(gv, lf);
            linker_resolve(gv);
            linker_relrefs(gv);
            linker_join(gv);
            linker_copy(gv);
            linker_relocate(gv);
            int i = 0;
            for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
                ls->index = i++;
            FILE* out = fopen("/dev/null", "w");
            if (gv->dest_object)
                fff[fmt]->writeobject(gv, out);
            else
                fff[fmt]->writeexec(gv, out);
            fclose(out);
            break;
        }
    }
    in_entry = false;
    fclose(stderr);
    stderr = saved;
    return 0;
}

// libFuzzer entry for the linker script: the input is a script, read by the
// first pass and placed by the second over a small module. make test runs it briefly,
// make fuzz longer (tests/fuzz/run.sh); by hand:
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUARN_TESTS=OFF -DQUARN_FUZZ=ON
//   ninja -C build-fuzz script_fuzz
//   ASAN_OPTIONS=detect_leaks=0 build-fuzz/script_fuzz -max_len=4096 tests/fuzz/corpus/script/
//
// Fatal errors and internal errors end the link with exit(); here exit()
// returns to the fuzz entry instead, so that those inputs count as handled.
#include "driver/fff.h"
#include "driver/options.h"
#include "engine/linker.h"
#include "script/ldscript.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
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

static Section* section(ObjectUnit* obj, const char* name, uint8_t type, uint32_t size)
{
    uint8_t* data = type == ST_BSS ? nullptr : static_cast<uint8_t*>(alloczero(size));
    uint8_t flags = type == ST_BSS ? SF_ALLOC | SF_UNINITIALIZED : SF_ALLOC;
    return add_section(obj, name, data, size, type, flags, SP_READ | SP_WRITE, 2, false);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string text; // the script module keeps pointers into it
    text.assign(reinterpret_cast<const char*>(data), size);

    GlobalVars* gv = &gvars;
    set_default_options(gv);
    gv->dest_format = FMT_RAWBIN1;
    gv->dont_warn = 1;
    gv->endianness = 1;
    gv->common_sec_name = "COMMON";
    gv->scommon_sec_name = ".scommon";
    gv->ldscript_text = text.c_str();
    gv->ldscript_name = "fuzz.ld";
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");

    in_entry = true;
    if (!setjmp(back_to_entry)) {
        // linker_init, but with one global symbol table for all runs: the
        // arena never frees, and a table of 512 KB per run filled the
        // fuzzer's memory after a few thousand inputs.
        static Symbol** table = static_cast<Symbol**>(calloc(SYMHTABSIZE, sizeof(Symbol*)));
        memset(table, 0, SYMHTABSIZE * sizeof(Symbol*));
        init_link_lists(gv);
        gv->symbols = table;
        gv->got_base_name = "__GLOBAL_OFFSET_TABLE_";
        gv->plt_base_name = "__PROCEDURE_LINKAGE_TABLE_";
        init_ld_script(gv);
        LinkFile* lf = newrec<LinkFile>();
        lf->pathname = lf->filename = lf->objname = "a.o";
        lf->type = ID_OBJECT;
        ObjectUnit* obj = create_objunit(gv, lf, "a.o");
        add_objunit(gv, obj, false);
        section(obj, ".text", ST_CODE, 16);
        section(obj, ".data", ST_DATA, 8);
        section(obj, ".bss", ST_BSS, 32);
        section(obj, ".comment", ST_DATA, 4)->flags = 0;
        if (gv->use_ldscript)
            linker_join(gv);
    }
    in_entry = false;
    fclose(stderr);
    stderr = saved;
    return 0;
}

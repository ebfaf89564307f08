// Shared by the libFuzzer entries of the object readers: the input is one
// file, identified by the formats given and read like an input of a link,
// then linked through relocation and written in the format that read it, as
// a load file (even input size) or, with -r, as an object (odd size), to
// /dev/null.
//
// Fatal and internal errors end the link with exit(); here exit() returns
// to the fuzz entry instead, so that those inputs count as handled. Every
// entry point that includes this header defines LLVMFuzzerTestOneInput
// with fuzz_link().
#pragma once

#include "driver/fff.h"
#include "driver/options.h"
#include "engine/linker.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

// Which identified files a reader's entry links; the others are skipped so
// that the run stays on that reader.
enum class Want { Any, Shared, Archive };

// What a family's links use besides the common settings: the names of the
// GOT and PLT bases, and whether the relocation table kind is taken from
// the input's size (bit 1) and a library is read as one object.
struct FuzzFamily {
    const char* got_base = "_GLOBAL_OFFSET_TABLE_";
    const char* plt_base = "_PROCEDURE_LINKAGE_TABLE_";
    bool vary_reloc_table = false;
    bool library_as_object = false;
};

static void fuzz_link(const uint8_t* data, size_t size, std::initializer_list<int> formats, Want want = Want::Any,
                      const FuzzFamily& family = {})
{
    if (want == Want::Archive && (size < 8 || memcmp(data, "!<arch>\n", 8) != 0))
        return;
    GlobalVars* gv = &gvars;
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");

    in_entry = true;
    if (!setjmp(back_to_entry)) {
        // linker_init, but with one global symbol table for all runs (the
        // arena never frees, and a new table per run would fill memory).
        static Symbol** table = static_cast<Symbol**>(calloc(SYMHTABSIZE, sizeof(Symbol*)));
        // The file stays alive: names and section contents point into it.
        uint8_t* copy = static_cast<uint8_t*>(alloc(size + 1));
        memcpy(copy, data, size);
        copy[size] = 0;
        for (int fmt : formats) {
            set_default_options(gv);
            gv->dest_format = static_cast<uint8_t>(fmt);
            gv->dest_name = "fuzz.out";
            gv->dest_object = size & 1;
            gv->dont_warn = 1;
            gv->common_sec_name = "COMMON";
            gv->scommon_sec_name = ".scommon";
            memset(table, 0, SYMHTABSIZE * sizeof(Symbol*));
            init_link_lists(gv);
            gv->symbols = table;
            gv->got_base_name = family.got_base;
            gv->plt_base_name = family.plt_base;
            if (family.vary_reloc_table)
                gv->reloctab_format = (size & 2) ? RTAB_SHORTOFF : RTAB_STANDARD;
            int type = fff[fmt]->identify(gv, "fuzz.o", copy, size, false);
            if (type <= 0)
                continue;
            if (want == Want::Shared && type != ID_SHAREDOBJ)
                break;
            gv->endianness = fff[fmt]->endianness;
            LinkFile* lf = newrec<LinkFile>();
            lf->pathname = lf->filename = lf->objname = "fuzz.o";
            lf->data = copy;
            lf->length = static_cast<uint32_t>(size);
            lf->format = static_cast<uint8_t>(fmt);
            lf->type = static_cast<uint8_t>(type == ID_LIBARCH && family.library_as_object ? ID_OBJECT : type);
            fff[fmt]->readconv(gv, lf);
            addtail(&gv->linkfiles, &lf->n);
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
}

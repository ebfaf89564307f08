// Shared helpers for the engine unit tests: a fresh link state and small
// builders for modules, sections, symbols and references of the model.
#pragma once

#include "driver/fff.h"
#include "driver/options.h"
#include "engine/linker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace enginetest {

// Resets the one GlobalVars record (error() reports through it) to the
// defaults of a link without options, then sets what the tests build on:
// `format` as the output (by default nork-le, an output format without
// target symbol rules), big-endian fields, and the common sections that
// linker_load names for a link without a script; runs linker_init.
inline GlobalVars* fresh_link(uint8_t format = FMT_NORK_LE)
{
    GlobalVars* gv = &gvars;
    set_default_options(gv);
    gv->dest_format = format;
    gv->endianness = 1;
    gv->common_sec_name = "COMMON";
    gv->scommon_sec_name = ".scommon";
    linker_init(gv);
    return gv;
}

inline LinkFile* make_file(const char* path, uint8_t type, const char* member = nullptr, uint16_t flags = 0)
{
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = path;
    lf->filename = base_name(path);
    lf->objname = member ? member : lf->filename;
    lf->type = type;
    lf->format = FMT_NORK_LE;
    lf->flags = flags;
    return lf;
}

// A module of a file of `type`; archive members are named "member".
inline ObjectUnit* make_module(GlobalVars* gv, const char* path, uint8_t type = ID_OBJECT,
                               const char* member = nullptr, uint16_t flags = 0)
{
    LinkFile* lf = make_file(path, type, member, flags);
    return create_objunit(gv, lf, lf->objname);
}

inline Section* code_section(ObjectUnit* obj, const char* name = ".text", uint32_t size = 16)
{
    uint8_t* data = static_cast<uint8_t*>(alloczero(size));
    return add_section(obj, name, data, size, ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 2, false);
}

inline Section* data_section(ObjectUnit* obj, const char* name = ".data", uint32_t size = 16)
{
    uint8_t* data = static_cast<uint8_t*>(alloczero(size));
    return add_section(obj, name, data, size, ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 2, false);
}

inline void define(GlobalVars* gv, Section* sec, const char* name, int64_t value = 0, uint8_t bind = SYMB_GLOBAL,
                   uint8_t info = SYMI_FUNC, uint32_t size = 0)
{
    addsymbol(gv, sec, name, nullptr, value, SYM_RELOC, 0, info, bind, size, true);
}

inline Reloc* xref(GlobalVars* gv, Section* sec, const char* name, uint32_t offset = 0, uint8_t rtype = R_ABS,
                   uint8_t flags = 0)
{
    Reloc* r = newreloc(gv, sec, name, nullptr, 0, offset, rtype, 0);
    r->flags = flags;
    addreloc(sec, r, 0, 32, -1);
    return r;
}

inline Reloc* secreloc(GlobalVars* gv, Section* sec, Section* target, uint32_t offset, uint8_t rtype)
{
    Reloc* r = newreloc(gv, sec, nullptr, target, 0, offset, rtype, 0);
    addreloc(sec, r, 0, 16, -1);
    return r;
}

// Collects what a phase writes to a FILE (the map file, the trace file).
struct Capture {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    std::string text()
    {
        fflush(f);
        return std::string(buf, len);
    }
    ~Capture()
    {
        fclose(f);
        free(buf);
    }
};

inline std::string module_order(const list& l)
{
    std::string s;
    for (ObjectUnit* o : each<ObjectUnit>(l)) {
        if (!s.empty())
            s += ' ';
        s += o->objname;
    }
    return s;
}

} // namespace enginetest

// The core records' constructors and helpers, and the table of target
// formats `fff` in its fixed order.
#include "targets.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- target table

extern TargetFormat default_amigahunk, default_amigaehf, default_ataritos, default_elf32ppcbe,
    default_elf32powerup, default_elf32morphos, default_elf32amigaos, default_elf32m68k, default_elf32i386,
    default_elf32aros, default_elf32armle, default_elf64x86, default_aoutnull, default_aoutsun010,
    default_aoutsun020, default_aoutbsd68k, default_aoutbsd68k4k, default_aoutmint, default_aoutbsdi386,
    default_aoutpc386, default_aoutjaguar, default_nork_le, default_nork_be, default_rawbin1, default_rawbin2,
    default_amsdos, default_cbmprg, default_srec19, default_srec28, default_srec37, default_ihex,
    default_oilhex, default_rawseg;

// The nullptr at the end is the only end mark: loops such as the one in show_version_and_targets
// run until they meet it, so a new format has to stand before it. Positions matter too, because an
// input file's format field is used directly as an index here, as unimpl_readconv does; moving an
// entry changes which format a stored number selects.
TargetFormat* fff[] = {
    &default_amigahunk,    &default_amigaehf,    &default_ataritos,     &default_elf32ppcbe,  &default_elf32powerup,
    &default_elf32morphos, &default_elf32amigaos, &default_elf32m68k,   &default_elf32i386,   &default_elf32aros,
    &default_elf32armle,   &default_elf64x86,    &default_aoutnull,     &default_aoutsun010,  &default_aoutsun020,
    &default_aoutbsd68k,   &default_aoutbsd68k4k, &default_aoutmint,    &default_aoutbsdi386, &default_aoutpc386,
    &default_aoutjaguar,   &default_nork_le,     &default_nork_be,      &default_rawbin1,     &default_rawbin2,
    &default_amsdos,       &default_cbmprg,      &default_srec19,       &default_srec28,      &default_srec37,
    &default_ihex,         &default_oilhex,      &default_rawseg,       nullptr,
};

void target_unsupported(const char* format, const char* operation)
{
    ierror("target_unsupported(): format \"%s\" has no %s operation yet", format, operation);
}

// There is no value to hand back after the call, so this stub depends on target_unsupported not
// returning.
unsigned long unimpl_headersize(GlobalVars* gv)
{
    target_unsupported(dest_fmt(gv)->name, "headersize");
}
// Answers 0 for whatever it is given and raises no error, unlike the stubs that go through
// target_unsupported.
int unimpl_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }
// Names the format of the input file, looked up through lf->format, while the write stubs below
// name the output format from dest_fmt(gv).
void unimpl_readconv(GlobalVars*, LinkFile* lf) { target_unsupported(fff[lf->format]->name, "readconv"); }
// Like unimpl_identify this is a quiet default: it gives 0 for whatever pair of sections and
// leaves both untouched.
int unimpl_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }
void unimpl_writeobject(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeobject"); }
void unimpl_writeshared(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeshared"); }
void unimpl_writeexec(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeexec"); }

// ---------------------------------------------------------------- model helpers

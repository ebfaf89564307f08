// The a.out family: the reader and writer that every a.out format shares
// (objects, archives of them, ZMAGIC executables, MiNT programs), their
// built-in linker scripts, and the pieces the Atari TOS writer shares with
// the MiNT writer.
#pragma once

#include "../base/model.h"

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- file layout

constexpr uint32_t AOUT_HDRSIZE = 32;
constexpr uint32_t AOUT_NLISTSIZE = 12;
constexpr uint32_t AOUT_RELOCSIZE = 8;

// Magic numbers (low 16 bits of midmag).
constexpr uint32_t OMAGIC = 0407;
constexpr uint32_t NMAGIC = 0410;
constexpr uint32_t ZMAGIC = 0413;
constexpr uint32_t QMAGIC = 0314;

// Flags in the top six bits of midmag.
constexpr uint32_t EX_PIC = 0x10;

// n_type values.
enum : uint8_t {
    N_UNDF = 0,
    N_EXT = 1,
    N_ABS = 2,
    N_TEXT = 4,
    N_DATA = 6,
    N_BSS = 8,
    N_INDR = 10,
    N_SIZE = 12,
    N_WEAKU = 13,
    N_WEAKA = 14,
    N_WEAKT = 15,
    N_WEAKD = 16,
    N_WEAKB = 17,
    N_FN = 31,
    N_STAB = 32, // this and all above: debugging stabs
    N_TYPE = 0x1e,
};

// Binding and info in n_other.
constexpr uint8_t BIND_LOCAL = 0, BIND_GLOBAL = 1, BIND_WEAK = 2;
constexpr uint8_t AUX_OBJECT = 1, AUX_FUNC = 2;

// ---------------------------------------------------------------- built-in scripts

extern const char aout_null_exe[];
extern const char aout_zmagic_exe1[]; // also the script of the i386 formats
extern const char aout_zmagic_exe2[];
extern const char aout_jaguar_exe[];
extern const char aout_mint_script[];

// ---------------------------------------------------------------- shared operations

unsigned long aout_headersize(GlobalVars* gv);
// Identification for the format `tf` (its machine id must match).
int aout_identify(GlobalVars* gv, TargetFormat* tf, const char* filename, uint8_t* data, unsigned long length);
void aoutstd_readconv(GlobalVars* gv, LinkFile* lf);
int aout_targetlink(GlobalVars* gv, LinkedSection* ls, Section* sec);
Symbol* aout_lnksym(GlobalVars* gv, Section* sec, Reloc* xref);
void aout_setlnksym(GlobalVars* gv, Symbol* sym);
void aoutstd_writeobject(GlobalVars* gv, FILE* f);
void aoutstd_writeshared(GlobalVars* gv, FILE* f);
void aoutstd_writeexec(GlobalVars* gv, FILE* f);

// ---------------------------------------------------------------- shared by the executable writers

// An a.out or TOS output holds one text, one data and one bss segment.
// Output sections of the same type are folded into the first one of that
// type (GCC objects bring .text.startup, .rodata, .rodata.str1.1 ...), so
// that every relocation, symbol and stab then refers to one of three
// sections. Then the three are looked up (null where missing).
void aout_fold_sections(GlobalVars* gv, LinkedSection** sections);

// Lengths of the three segments of a program whose segments follow each
// other in memory: text and data reach up to the start of the next segment.
// Sections that overlap are reported with error 98 and get no gap.
struct SegmentSizes {
    uint32_t text, data, bss;
};
SegmentSizes aout_segment_sizes(GlobalVars* gv, LinkedSection** sections);

// Writes the contents of an output section: its initialized bytes, then
// zeros up to `length` (nothing when length is below the initialized size).
void aout_write_contents(FILE* f, LinkedSection* ls, uint32_t length);

// The symbol table the MiNT writer shares with the a.out writers.
struct AoutSymtab;
AoutSymtab* aout_build_symtab(GlobalVars* gv, LinkedSection** sections, bool be, bool object);
uint32_t aout_symtab_count(AoutSymtab* st);
uint32_t aout_strtab_size(AoutSymtab* st); // 0 when no string is stored
// n_value of the first symbol entry of that name, or -1.
int64_t aout_symtab_value(AoutSymtab* st, const char* name);
void aout_write_symtab(FILE* f, AoutSymtab* st);
void aout_write_strtab(FILE* f, AoutSymtab* st);

// The TOS relocation table of the three sections (text, data, bss), also
// used by the MiNT writer. Returns the table's bytes (at least 4).
struct TosRelocTable {
    uint8_t* bytes;
    uint32_t size;
};
TosRelocTable tos_make_reloctable(GlobalVars* gv, LinkedSection** sections);
void tos_writerelocs(GlobalVars* gv, FILE* f, LinkedSection** sections);

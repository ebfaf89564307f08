// Big-endian 68k a.out: Sun-2 (68010) and Sun-3 (68020) with 8 KB pages,
// BSD 68k with 8 KB or 4 KB pages, and the Atari Jaguar, which only writes
// and keeps the 32-bit immediates of its MOVEI instruction word-swapped.
#include "t_aout.h"

// Supplies five a.out targets as TargetFormat tables that share their linking, symbol and writing
// functions. Four of them also read files: their identify functions each pass their own table to
// aout_identify, so one check serves several machines. The tables are declared first because those
// functions take their addresses before the definitions appear. Page size and linker script go
// together: the 0x2000 tables use aout_zmagic_exe2, the 0x1000 BSD table uses aout_zmagic_exe1,
// and the Jaguar has a script of its own.
extern TargetFormat default_aoutsun010;
extern TargetFormat default_aoutsun020;
extern TargetFormat default_aoutbsd68k;
extern TargetFormat default_aoutbsd68k4k;
extern TargetFormat default_aoutjaguar;

static int aoutsun010_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutsun010, filename, data, length);
}

static int aoutsun020_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutsun020, filename, data, length);
}

static int aoutbsd68k_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutbsd68k, filename, data, length);
}

// Separate from aoutbsd68k_identify because the table passed on carries the values that differ:
// machine id 0x88 and 4 KB pages here, 0x87 and 8 KB there.
static int aoutbsd68k4k_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutbsd68k4k, filename, data, length);
}

// Jaguar objects carry machine id 0 and are read by aoutnull; the format
// itself never takes an input file, so it needs no read operation.
static int aoutjaguar_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }

// Differs from aoutsun020 in name, identify function and machine id (1 here, 2 there). A change to
// the page size or script of one Sun table would make the two formats diverge.
TargetFormat default_aoutsun010 = {
    .name = "aoutsun010",
    .exeldscript = aout_zmagic_exe2,
    .headersize = aout_headersize,
    .identify = aoutsun010_identify,
    .readconv = aoutstd_readconv,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutstd_writeobject,
    .writeshared = aoutstd_writeshared,
    .writeexec = aoutstd_writeexec,
    .bssname = ".bss",
    .page_size = 0x2000,
    .baseoff = 0x8000,
    .machine_id = 1,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

TargetFormat default_aoutsun020 = {
    .name = "aoutsun020",
    .exeldscript = aout_zmagic_exe2,
    .headersize = aout_headersize,
    .identify = aoutsun020_identify,
    .readconv = aoutstd_readconv,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutstd_writeobject,
    .writeshared = aoutstd_writeshared,
    .writeexec = aoutstd_writeexec,
    .bssname = ".bss",
    .page_size = 0x2000,
    .baseoff = 0x8000,
    .machine_id = 2,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

// Page size and script equal those of the Sun tables, so the machine id 0x87 is what sets this
// format's files apart.
TargetFormat default_aoutbsd68k = {
    .name = "aoutbsd68k",
    .exeldscript = aout_zmagic_exe2,
    .headersize = aout_headersize,
    .identify = aoutbsd68k_identify,
    .readconv = aoutstd_readconv,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutstd_writeobject,
    .writeshared = aoutstd_writeshared,
    .writeexec = aoutstd_writeexec,
    .bssname = ".bss",
    .page_size = 0x2000,
    .baseoff = 0x8000,
    .machine_id = 0x87,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

// With page_size 0x1000 this table needs aout_zmagic_exe1; taking over aout_zmagic_exe2 from
// aoutbsd68k would combine 4 KB pages with the script of the 8 KB formats.
TargetFormat default_aoutbsd68k4k = {
    .name = "aoutbsd68k4k",
    .exeldscript = aout_zmagic_exe1,
    .headersize = aout_headersize,
    .identify = aoutbsd68k4k_identify,
    .readconv = aoutstd_readconv,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutstd_writeobject,
    .writeshared = aoutstd_writeshared,
    .writeexec = aoutstd_writeexec,
    .bssname = ".bss",
    .page_size = 0x1000,
    .baseoff = 0x8000,
    .machine_id = 0x88,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

// readconv is left out because aoutjaguar_identify returns 0 for every input. machine_id is not
// set either, in keeping with the id 0 under which aoutnull reads the objects back. TFF_JAGRELOC
// appears in this table alone and marks the target whose MOVEI immediates are word-swapped.
TargetFormat default_aoutjaguar = {
    .name = "aoutjaguar",
    .exeldscript = aout_jaguar_exe,
    .headersize = aout_headersize,
    .identify = aoutjaguar_identify,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutstd_writeobject,
    .writeshared = aoutstd_writeshared,
    .writeexec = aoutstd_writeexec,
    .bssname = ".bss",
    .page_size = 0x1000,
    .baseoff = 0x8000,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ | TFF_JAGRELOC,
};

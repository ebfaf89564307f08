// Big-endian 68k a.out: Sun-2 (68010) and Sun-3 (68020) with 8 KB pages,
// BSD 68k with 8 KB or 4 KB pages, and the Atari Jaguar, which only writes
// and keeps the 32-bit immediates of its MOVEI instruction word-swapped.
#include "t_aout.h"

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

static int aoutbsd68k4k_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutbsd68k4k, filename, data, length);
}

// Jaguar objects carry machine id 0 and are read by aoutnull; the format
// itself never takes an input file, so it needs no read operation.
static int aoutjaguar_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }

TargetFormat default_aoutsun010 = {
    "aoutsun010", aout_zmagic_exe2, nullptr,
    aout_headersize, aoutsun010_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 1, 1, 1, 1, 32, 0x1,
};

TargetFormat default_aoutsun020 = {
    "aoutsun020", aout_zmagic_exe2, nullptr,
    aout_headersize, aoutsun020_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 2, 1, 1, 1, 32, 0x1,
};

TargetFormat default_aoutbsd68k = {
    "aoutbsd68k", aout_zmagic_exe2, nullptr,
    aout_headersize, aoutbsd68k_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 0x87, 1, 1, 1, 32, 0x1,
};

TargetFormat default_aoutbsd68k4k = {
    "aoutbsd68k4k", aout_zmagic_exe1, nullptr,
    aout_headersize, aoutbsd68k4k_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0x88, 1, 1, 1, 32, 0x1,
};

TargetFormat default_aoutjaguar = {
    "aoutjaguar", aout_jaguar_exe, nullptr,
    aout_headersize, aoutjaguar_identify, nullptr, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0, 1, 1, 1, 32, 0x01000001,
};

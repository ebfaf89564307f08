// Little-endian i386 a.out: BSD (machine id 0x86) and PC/Linux (0x64)
// objects and ZMAGIC executables with 4 KB pages.
#include "t_aout.h"

extern TargetFormat default_aoutbsdi386;
extern TargetFormat default_aoutpc386;

static int aoutbsdi386_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutbsdi386, filename, data, length);
}

static int aoutpc386_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutpc386, filename, data, length);
}

TargetFormat default_aoutbsdi386 = {
    "aoutbsdi386", aout_zmagic_exe1, nullptr,
    aout_headersize, aoutbsdi386_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0x86, 1, 1, 0, 32, 0x1,
};

TargetFormat default_aoutpc386 = {
    "aoutpc386", aout_zmagic_exe1, nullptr,
    aout_headersize, aoutpc386_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0x64, 1, 1, 0, 32, 0x1,
};

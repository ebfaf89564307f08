// a.out without a machine: objects and ZMAGIC executables of machine id 0
// in the byte order of the link.
#include "t_aout.h"

extern TargetFormat default_aoutnull;

static int aoutnull_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutnull, filename, data, length);
}

TargetFormat default_aoutnull = {
    "aoutnull", aout_null_exe, nullptr,
    aout_headersize, aoutnull_identify, aoutstd_readconv, nullptr, aout_targetlink,
    nullptr, aout_lnksym, aout_setlnksym, nullptr, nullptr, nullptr,
    aoutstd_writeobject, aoutstd_writeshared, aoutstd_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0, 1, 1, -1, 32, 0x1,
};

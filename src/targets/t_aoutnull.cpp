// a.out without a machine: objects and ZMAGIC executables of machine id 0
// in the byte order of the link.
#include "t_aout.h"

extern TargetFormat default_aoutnull;

static int aoutnull_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutnull, filename, data, length);
}

TargetFormat default_aoutnull = {
    .name = "aoutnull",
    .exeldscript = aout_null_exe,
    .headersize = aout_headersize,
    .identify = aoutnull_identify,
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
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

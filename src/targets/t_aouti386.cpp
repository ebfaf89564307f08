// Little-endian i386 a.out: BSD (machine id 0x86) and PC/Linux (0x64)
// objects and ZMAGIC executables with 4 KB pages.
#include "t_aout.h"

// Describes two targets to the linker, each as a TargetFormat table whose linking, symbol and
// writing operations come from the common a.out code. The tables differ in name, identify function
// and machine id; their other fields are equal. Both are declared here first because each identify
// function takes the address of its table, while the table, defined further down, points back to
// that function.
extern TargetFormat default_aoutbsdi386;
extern TargetFormat default_aoutpc386;

// Passes its own table along, which tells aout_identify which of the two formats to test for; the
// bool argument is ignored.
static int aoutbsdi386_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutbsdi386, filename, data, length);
}

static int aoutpc386_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return aout_identify(gv, &default_aoutpc386, filename, data, length);
}

TargetFormat default_aoutbsdi386 = {
    .name = "aoutbsdi386",
    .exeldscript = aout_zmagic_exe1,
    .headersize = aout_headersize,
    .identify = aoutbsdi386_identify,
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
    .machine_id = 0x86,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

// Machine id 0x64 instead of 0x86 keeps these files apart from aoutbsdi386.
TargetFormat default_aoutpc386 = {
    .name = "aoutpc386",
    .exeldscript = aout_zmagic_exe1,
    .headersize = aout_headersize,
    .identify = aoutpc386_identify,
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
    .machine_id = 0x64,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};

// Target format records of this family.
#include "../base/model.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf64x86 = {
    .name = "elf64x86",
    .headersize = unimpl_headersize,
    .identify = unimpl_identify,
    .readconv = unimpl_readconv,
    .targetlink = unimpl_targetlink,
    .writeobject = unimpl_writeobject,
    .writeshared = unimpl_writeshared,
    .writeexec = unimpl_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x1000,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS,
};

// 64-bit little-endian x86-64 ELF (elf64x86): only the record so far.
//
// The System V ABI AMD64 Architecture Processor Supplement uses RELA tables
// with 64-bit words and addends. Code of the small model, the default,
// reaches data and functions through 32-bit fields, PC-relative (PC32,
// PLT32, GOTPCREL) or zero- and sign-extended absolute (32, 32S), so a
// program and its data lie within 2 GB; GOTPCRELX marks loads from the GOT
// that the linker may turn into direct address computations.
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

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
    "elf64x86", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x1000, 0, 0, 0, 2, 3, 0, 32, TFF_SEGMENTS,
};

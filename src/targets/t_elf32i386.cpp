// Target format records of this family.
#include "../driver/targets.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32i386 = {
    "elf32i386", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x1000, 0, 0, 0, 1, 3, 0, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32aros = {
    "elf32aros", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x1000, 0, 0, 0, 1, 3, 0, 32, 0,
};

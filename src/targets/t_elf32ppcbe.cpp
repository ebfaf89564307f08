// Target format records of this family.
#include "../driver/targets.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32ppcbe = {
    "elf32ppcbe", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x10000, 0x8000, 4, 0, 2, 2, 1, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32powerup = {
    "elf32powerup", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0, 0x8000, 4, 0, 2, 2, 1, 32, 0x6,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32morphos = {
    "elf32morphos", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0, 0x8000, 4, 0, 2, 2, 1, 32, 0x2,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf32amigaos = {
    "elf32amigaos", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x10000, 0x8000, 4, 0, 2, 2, 1, 32, 0x8,
};

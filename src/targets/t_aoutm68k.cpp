// Target format records of this family.
#include "../driver/targets.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutsun010 = {
    "aoutsun010", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 1, 1, 1, 1, 32, 0x1,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutsun020 = {
    "aoutsun020", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 2, 1, 1, 1, 32, 0x1,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutbsd68k = {
    "aoutbsd68k", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x2000, 0x8000, 0, 0x87, 1, 1, 1, 32, 0x1,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutbsd68k4k = {
    "aoutbsd68k4k", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0x88, 1, 1, 1, 32, 0x1,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutjaguar = {
    "aoutjaguar", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0, 1, 1, 1, 32, 0x01000001,
};

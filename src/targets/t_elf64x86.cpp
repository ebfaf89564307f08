// Target format records of this family.
#include "../base/model.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_elf64x86 = {
    "elf64x86", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", ".sbss", 0x1000, 0, 0, 0, 2, 3, 0, 32, TFF_SEGMENTS,
};

// Target format records of this family.
#include "../driver/targets.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_aoutnull = {
    "aoutnull", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    ".bss", nullptr, 0x1000, 0x8000, 0, 0, 1, 1, -1, 32, 0x1,
};

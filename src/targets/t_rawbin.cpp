// Target format records of this family.
#include "../driver/targets.h"

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_rawbin1 = {
    "rawbin1", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0x10,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_rawbin2 = {
    "rawbin2", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0x10,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_amsdos = {
    "amsdos", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 16, 0x10,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_cbmprg = {
    "cbmprg", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 16, 0x10,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_srec19 = {
    "srec19", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_srec28 = {
    "srec28", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_srec37 = {
    "srec37", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_ihex = {
    "ihex", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0,
};

// Placeholder record: the operations of this format are not written yet.
TargetFormat default_oilhex = {
    "oilhex", nullptr, nullptr,
    unimpl_headersize, unimpl_identify, unimpl_readconv, nullptr, unimpl_targetlink,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    unimpl_writeobject, unimpl_writeshared, unimpl_writeexec,
    nullptr, nullptr, 0, 0x8000, 0, 0, 0, 0, -1, 32, 0,
};

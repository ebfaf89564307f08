// The format registry: the index of every output format in the table
// `fff`, in its fixed order (the order in which input files are offered
// to the formats' identify operations).
#pragma once

enum FormatIndex : int {
    FMT_AMIGAHUNK,
    FMT_AMIGAEHF,
    FMT_ATARITOS,
    FMT_ELF32PPCBE,
    FMT_ELF32POWERUP,
    FMT_ELF32MORPHOS,
    FMT_ELF32AMIGAOS,
    FMT_ELF32M68K,
    FMT_ELF32I386,
    FMT_ELF32AROS,
    FMT_ELF32ARMLE,
    FMT_ELF64X86,
    FMT_AOUTNULL,
    FMT_AOUTSUN010,
    FMT_AOUTSUN020,
    FMT_AOUTBSD68K,
    FMT_AOUTBSD68K4K,
    FMT_AOUTMINT,
    FMT_AOUTBSDI386,
    FMT_AOUTPC386,
    FMT_AOUTJAGUAR,
    FMT_NORK_LE,
    FMT_NORK_BE,
    FMT_RAWBIN1,
    FMT_RAWBIN2,
    FMT_AMSDOS,
    FMT_CBMPRG,
    FMT_SREC19,
    FMT_SREC28,
    FMT_SREC37,
    FMT_IHEX,
    FMT_OILHEX,
    FMT_RAWSEG,
    FMT_COUNT
};

constexpr int NUM_TARGETS = FMT_COUNT;

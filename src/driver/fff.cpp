// The table of target formats `fff`, in the order of FormatIndex.
#include "fff.h"

#include "../base/model.h"

extern TargetFormat default_amigahunk,
    default_amigaehf,
    default_ataritos,
    default_elf32ppcbe,
    default_elf32powerup,
    default_elf32morphos,
    default_elf32amigaos,
    default_elf32m68k,
    default_elf32i386,
    default_elf32aros,
    default_elf32armle,
    default_elf64x86,
    default_aoutnull,
    default_aoutsun010,
    default_aoutsun020,
    default_aoutbsd68k,
    default_aoutbsd68k4k,
    default_aoutmint,
    default_aoutbsdi386,
    default_aoutpc386,
    default_aoutjaguar,
    default_nork_le,
    default_nork_be,
    default_rawbin1,
    default_rawbin2,
    default_amsdos,
    default_cbmprg,
    default_srec19,
    default_srec28,
    default_srec37,
    default_ihex,
    default_oilhex,
    default_rawseg;

TargetFormat* fff[] = {
    &default_amigahunk, // FMT_AMIGAHUNK
    &default_amigaehf, // FMT_AMIGAEHF
    &default_ataritos, // FMT_ATARITOS
    &default_elf32ppcbe, // FMT_ELF32PPCBE
    &default_elf32powerup, // FMT_ELF32POWERUP
    &default_elf32morphos, // FMT_ELF32MORPHOS
    &default_elf32amigaos, // FMT_ELF32AMIGAOS
    &default_elf32m68k, // FMT_ELF32M68K
    &default_elf32i386, // FMT_ELF32I386
    &default_elf32aros, // FMT_ELF32AROS
    &default_elf32armle, // FMT_ELF32ARMLE
    &default_elf64x86, // FMT_ELF64X86
    &default_aoutnull, // FMT_AOUTNULL
    &default_aoutsun010, // FMT_AOUTSUN010
    &default_aoutsun020, // FMT_AOUTSUN020
    &default_aoutbsd68k, // FMT_AOUTBSD68K
    &default_aoutbsd68k4k, // FMT_AOUTBSD68K4K
    &default_aoutmint, // FMT_AOUTMINT
    &default_aoutbsdi386, // FMT_AOUTBSDI386
    &default_aoutpc386, // FMT_AOUTPC386
    &default_aoutjaguar, // FMT_AOUTJAGUAR
    &default_nork_le, // FMT_NORK_LE
    &default_nork_be, // FMT_NORK_BE
    &default_rawbin1, // FMT_RAWBIN1
    &default_rawbin2, // FMT_RAWBIN2
    &default_amsdos, // FMT_AMSDOS
    &default_cbmprg, // FMT_CBMPRG
    &default_srec19, // FMT_SREC19
    &default_srec28, // FMT_SREC28
    &default_srec37, // FMT_SREC37
    &default_ihex, // FMT_IHEX
    &default_oilhex, // FMT_OILHEX
    &default_rawseg, // FMT_RAWSEG
    nullptr,
};

static_assert(sizeof(fff) / sizeof(fff[0]) == NUM_TARGETS + 1, "fff needs one record per FormatIndex and its null");

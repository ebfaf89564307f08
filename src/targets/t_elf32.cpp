// The ELF32 reader and writers.
#include "elf.h"

#include "../engine/linker.h"

void elf32_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    ierror("elf32_parse(): not written yet");
}

unsigned long elf32_headersize(GlobalVars* gv)
{
    ierror("elf32_headersize(): not written yet");
}

void elf32_writeobject(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    ierror("elf32_writeobject(): not written yet");
}

void elf32_writeexec(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    ierror("elf32_writeexec(): not written yet");
}

void elf32_initsym(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                   uint16_t shndx, bool be)
{
    ierror("elf32_initsym(): not written yet");
}

void elf32_initreloc(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be)
{
    ierror("elf32_initreloc(): not written yet");
}

void elf32_initdynlink(GlobalVars* gv)
{
    ierror("elf32_initdynlink(): not written yet");
}

void elf32_dyncreate(GlobalVars* gv, const char* pltgot_name)
{
    ierror("elf32_dyncreate(): not written yet");
}

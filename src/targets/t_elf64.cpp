// ELF64: the record layouts of the 64-bit class and its entry points. The
// reader and the writers are those of ELF32 (t_elf32.cpp), told the class;
// addresses, offsets and sizes inside the linker stay 32-bit, so 64-bit
// fields are written from 32-bit values, and symbol values and addends are
// kept whole.
#include "elf.h"

// st_name, st_info, st_other, st_shndx, st_value, st_size
void elf64_initsym(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                   uint16_t shndx, bool be)
{
    write32(be, raw, name_offset);
    raw[4] = static_cast<uint8_t>((bind << 4) | (type & 0xf));
    raw[5] = 0;
    write16(be, raw + 6, shndx);
    write64(be, raw + 8, static_cast<uint64_t>(value));
    write64(be, raw + 16, size);
}

// r_offset, r_info (symbol index in the upper half), r_addend
void elf64_initreloc(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be)
{
    write64(be, entry, r_offset);
    write64(be, entry + 8, (uint64_t(symidx) << 32) | type);
    write64(be, entry + 16, static_cast<uint64_t>(addend));
}

void elf64_writeobject(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf_writeobject_class(gv, f, machine, endianness, conv, true);
}

void elf64_writeexec(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf_writeexec_class(gv, f, machine, endianness, conv, true);
}

// A shared object is written as an executable is, with type ET_DYN.
void elf64_writeshared(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf64_writeexec(gv, f, machine, endianness, conv);
}

// GOT slots and dynamic words of 64 bits; .hash keeps 32-bit words, as
// every x86-64 dynamic linker reads it.
const ElfClassDyn elf64_dyn = {
    .word = 8,
    .sym = ELF64_SYM_SIZE,
    .rel = ELF64_REL_SIZE,
    .rela = ELF64_RELA_SIZE,
    .dyn = 16,
    .initsym = elf64_initsym,
    .initreloc = elf64_initreloc,
};

void elf64_initdynlink(GlobalVars* gv) { elf_initdynlink(gv, &elf64_dyn); }

void elf64_dyncreate(GlobalVars* gv, const char*) { elf_dyncreate(gv); }

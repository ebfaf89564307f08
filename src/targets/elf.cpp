// The ELF common layer: identification, import of sections and symbols,
// linker symbols, and the output building blocks shared by the ELF writers.
#include "elf.h"

#include "../engine/linker.h"

#include <cstdarg>

const uint8_t ELFid[4] = {0x7f, 'E', 'L', 'F'};
const char* const elf_symnames[ELF_NUM_SYMNAMES] = {"_SDA_BASE_", "_SDA2_BASE_", "__CTOR_LIST__", "__DTOR_LIST__", "_GLOBAL_OFFSET_TABLE_", "_PROCEDURE_LINKAGE_TABLE_", "_DYNAMIC"};

int elf_identify(TargetFormat* tf, const char* filename, uint8_t* data, unsigned long length, int cls,
                 int encoding, uint32_t machine, uint32_t version)
{
    ierror("elf_identify(): not written yet");
}

void elf_check_ar_type(TargetFormat* tf, const char* filename, const uint8_t* member, unsigned long size,
                       int cls, int encoding, uint32_t version, int count, ...)
{
    ierror("elf_check_ar_type(): not written yet");
}

void elf_check_offset(LinkFile* lf, const char* tablename, const uint8_t* p, uint64_t length)
{
    ierror("elf_check_offset(): not written yet");
}

void elf_readconv(GlobalVars* gv, LinkFile* lf, const char* opname, int cls, int encoding,
                  const uint32_t* machines, int nmachines, elf2quarn conv)
{
    ierror("elf_readconv(): not written yet");
}

Section* elf_add_section(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t* data, uint32_t size,
                         uint32_t sh_type, uint32_t sh_flags, uint8_t alignment)
{
    ierror("elf_add_section(): not written yet");
}

void elf_add_symbol(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t symflags, uint32_t shndx,
                    uint32_t symtab_type, uint8_t st_type, uint8_t st_bind, int64_t value, uint32_t size,
                    Section* const* secs, uint32_t nsecs)
{
    ierror("elf_add_symbol(): not written yet");
}

Symbol* elf_lnksym(GlobalVars* gv, Section* sec, Reloc* xref)
{
    ierror("elf_lnksym(): not written yet");
}

Symbol* elf_makelnksym(GlobalVars* gv, int index)
{
    ierror("elf_makelnksym(): not written yet");
}

void elf_setlnksym(GlobalVars* gv, Symbol* sym)
{
    ierror("elf_setlnksym(): not written yet");
}

int elf_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec)
{
    ierror("elf_targetlink(): not written yet");
}

int elf_sdata_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec)
{
    ierror("elf_sdata_targetlink(): not written yet");
}

uint32_t elf_addstrlist(StrTabList* table, const char* s)
{
    ierror("elf_addstrlist(): not written yet");
}

uint32_t elf_addshdrstr(const char* s)
{
    ierror("elf_addshdrstr(): not written yet");
}

uint32_t elf_addstr(const char* s)
{
    ierror("elf_addstr(): not written yet");
}

uint32_t elf_adddynstr(const char* s)
{
    ierror("elf_adddynstr(): not written yet");
}

void elf_putstrtab(uint8_t* dest, StrTabList* table)
{
    ierror("elf_putstrtab(): not written yet");
}

void elf_writestrtab(FILE* f, StrTabList* table)
{
    ierror("elf_writestrtab(): not written yet");
}

void elf_initstrlist(StrTabList* table, uint64_t nbuckets)
{
    ierror("elf_initstrlist(): not written yet");
}

void elf_initsymlist(SymTabList* l, StrTabList* strtab, uint64_t nbuckets, uint64_t entsize, initsym_fn initsym)
{
    ierror("elf_initsymlist(): not written yet");
}

void elf_initsymtabs(uint64_t entsize, initsym_fn initsym)
{
    ierror("elf_initsymtabs(): not written yet");
}

uint32_t elf_addsym(SymTabList* l, const char* name, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                    uint16_t shndx)
{
    ierror("elf_addsym(): not written yet");
}

uint32_t elf_findsymidx(SymTabList* l, const char* name, uint16_t shndx)
{
    ierror("elf_findsymidx(): not written yet");
}

SymTabEntry* elf_findSymNode(SymTabList* l, const char* name)
{
    ierror("elf_findSymNode(): not written yet");
}

uint32_t elf_extsymidx(SymTabList* l, const char* name)
{
    ierror("elf_extsymidx(): not written yet");
}

uint8_t elf_getinfo(Symbol* sym)
{
    ierror("elf_getinfo(): not written yet");
}

uint8_t elf_getbind(Symbol* sym)
{
    ierror("elf_getbind(): not written yet");
}

uint16_t elf_getshndx(GlobalVars* gv, Symbol* sym, uint8_t elf_type)
{
    ierror("elf_getshndx(): not written yet");
}

void elf_addsymlist(GlobalVars* gv, SymTabList* l, uint8_t bind, uint8_t type)
{
    ierror("elf_addsymlist(): not written yet");
}

void elf_stdsymtab(GlobalVars* gv, uint8_t bind, uint8_t type)
{
    ierror("elf_stdsymtab(): not written yet");
}

void elf_putsymtab(uint8_t* dest, SymTabList* l)
{
    ierror("elf_putsymtab(): not written yet");
}

void elf_writesymtab(FILE* f, SymTabList* l)
{
    ierror("elf_writesymtab(): not written yet");
}

void elf_initoutput(GlobalVars* gv, uint32_t first_offset, int8_t endianness)
{
    ierror("elf_initoutput(): not written yet");
}

int elf_numsegments(GlobalVars* gv)
{
    ierror("elf_numsegments(): not written yet");
}

int elf_segmentcheck(GlobalVars* gv, uint32_t ehdr_size)
{
    ierror("elf_segmentcheck(): not written yet");
}

void elf_makeshdrs(GlobalVars* gv, sec2shdr_fn sec2shdr)
{
    ierror("elf_makeshdrs(): not written yet");
}

void elf_writesegments(GlobalVars* gv, FILE* f)
{
    ierror("elf_writesegments(): not written yet");
}

void elf_writesections(GlobalVars* gv, FILE* f)
{
    ierror("elf_writesections(): not written yet");
}

void elf_ident(uint8_t* buffer, bool be, uint8_t cls, uint16_t e_type, uint16_t e_machine)
{
    ierror("elf_ident(): not written yet");
}

bool elf_sec_in_phdr(LinkedSection* ls, Phdr* p)
{
    ierror("elf_sec_in_phdr(): not written yet");
}

bool elf_phdr_valid(Phdr* p)
{
    ierror("elf_phdr_valid(): not written yet");
}

RelocList* elf_newreloclist(uint32_t allocsize, uint32_t entsize, initreloc_fn initreloc)
{
    ierror("elf_newreloclist(): not written yet");
}

void elf_addrelocnode(RelocList* l, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be)
{
    ierror("elf_addrelocnode(): not written yet");
}

uint32_t elf_addrela(GlobalVars* gv, LinkedSection* lnksec, Reloc* reloc, bool be, RelocList* l, quarn2elf conv)
{
    ierror("elf_addrela(): not written yet");
}

void elf_writerelocs(FILE* f, RelocList* l)
{
    ierror("elf_writerelocs(): not written yet");
}

int8_t elf_endianess = -1;
uint32_t elfoffset;
uint32_t elf_file_hdr_gap;
list shdrlist;
uint32_t elfshdridx;
uint32_t secsyms;
SymTabList elfsymlist, elfdsymlist;
StrTabList elfshstrlist, elfstringlist, elfdstrlist;
uint32_t elfsymtabidx, elfstrtabidx, elfshstrtabidx;

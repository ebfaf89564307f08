// The ELF family: constants, the reader side shared by every ELF format
// (identification, archive member checks, import of sections and symbols,
// linker symbols), the output building blocks (string and symbol tables,
// section headers, segment placement, relocation tables) and the ELF32
// reader and writers that the machine back-ends call.
#pragma once

#include "../base/hashtab.h"
#include "../base/model.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- constants

extern const uint8_t ELFid[4];

// e_ident
constexpr int EI_CLASS = 4;
constexpr int EI_DATA = 5;
constexpr int EI_VERSION = 6;
constexpr int EI_OSABI = 7;
constexpr uint8_t ELFOSABI_GNU = 3; // GNU extensions used (indirect functions)
constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFCLASS64 = 2;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint8_t ELFDATA2MSB = 2;
constexpr uint32_t EV_CURRENT = 1;

// e_type
constexpr uint16_t ET_NONE = 0;
constexpr uint16_t ET_REL = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t ET_DYN = 3;

// e_machine
constexpr uint16_t EM_386 = 3;
constexpr uint16_t EM_68K = 4;
constexpr uint16_t EM_PPC_OLD = 17;
constexpr uint16_t EM_PPC = 20;
constexpr uint16_t EM_ARM = 40;
constexpr uint16_t EM_X86_64 = 62;
constexpr uint16_t EM_CYGNUS_POWERPC = 0x9025;

// sh_type
constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_HASH = 5;
constexpr uint32_t SHT_DYNAMIC = 6;
constexpr uint32_t SHT_NOTE = 7;
constexpr uint32_t NT_GNU_BUILD_ID = 3;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHT_SHLIB = 10;
constexpr uint32_t SHT_DYNSYM = 11;
constexpr uint32_t SHT_INIT_ARRAY = 14;
constexpr uint32_t SHT_FINI_ARRAY = 15;
constexpr uint32_t SHT_PREINIT_ARRAY = 16;
constexpr uint32_t SHT_GROUP = 17;
constexpr uint32_t SHT_SYMTAB_SHNDX = 18;
constexpr uint32_t GRP_COMDAT = 1; // first word of a SHT_GROUP section
constexpr uint32_t SHT_LOOS = 0x60000000;
constexpr uint32_t SHT_LOPROC = 0x70000000;
constexpr uint32_t SHT_ARM_EXIDX = 0x70000001; // ARM unwinding index
constexpr uint32_t SHT_HIPROC = 0x7fffffff;

// sh_flags
constexpr uint8_t STV_INTERNAL = 1; // symbol visibility, st_other
constexpr uint8_t STV_HIDDEN = 2;
constexpr uint32_t SHF_WRITE = 1;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t SHF_EXECINSTR = 4;
constexpr uint32_t SHF_MERGE = 0x10;
constexpr uint32_t SHF_STRINGS = 0x20;
constexpr uint32_t SHF_LINK_ORDER = 0x80;
constexpr uint32_t SHF_TLS = 0x400;

// special section indexes
constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_LORESERVE = 0xff00;
constexpr uint16_t SHN_ABS = 0xfff1;
constexpr uint16_t SHN_COMMON = 0xfff2;
constexpr uint16_t SHN_XINDEX = 0xffff; // the index is in SHT_SYMTAB_SHNDX, or section 0's header
// The reader keeps a symbol's section index in 32 bits: an extended index
// as it is, a reserved one (SHN_ABS, SHN_COMMON) with this bit, so that
// real sections numbered 0xff00 and above are never taken for them.
constexpr uint32_t SHN_RESERVED_BIT = 0x80000000u;
constexpr uint32_t SYMIDX_ABS = SHN_RESERVED_BIT | SHN_ABS;
constexpr uint32_t SYMIDX_COMMON = SHN_RESERVED_BIT | SHN_COMMON;

// st_info
constexpr uint8_t STB_LOCAL = 0;
constexpr uint8_t STB_GLOBAL = 1;
constexpr uint8_t STB_WEAK = 2;
constexpr uint8_t STT_NOTYPE = 0;
constexpr uint8_t STT_OBJECT = 1;
constexpr uint8_t STT_FUNC = 2;
constexpr uint8_t STT_SECTION = 3;
constexpr uint8_t STT_FILE = 4;
constexpr uint8_t STT_TLS = 6;
constexpr uint8_t STT_GNU_IFUNC = 10; // an indirect function: its value is the resolver

// dynamic tags the reader looks at
constexpr uint32_t DT_NULL = 0;
constexpr uint32_t DT_NEEDED = 1;
constexpr uint32_t DT_SONAME = 14;

// stab types
constexpr uint8_t N_EXT = 1;
constexpr uint8_t N_TEXT = 4;
constexpr uint8_t N_DATA = 6;
constexpr uint8_t N_BSS = 8;
constexpr uint8_t N_FUN = 0x24;
constexpr uint8_t N_SLINE = 0x44;
constexpr uint8_t N_SO = 100;

// Sizes of the ELF32 structures.
constexpr uint32_t ELF32_EHDR_SIZE = 52;
constexpr uint32_t ELF32_PHDR_SIZE = 32;
constexpr uint32_t ELF32_SHDR_SIZE = 40;
constexpr uint32_t ELF32_SYM_SIZE = 16;
constexpr uint32_t ELF32_REL_SIZE = 8;
constexpr uint32_t ELF32_RELA_SIZE = 12;
constexpr uint32_t ELF64_EHDR_SIZE = 64;
constexpr uint32_t ELF64_PHDR_SIZE = 56;
constexpr uint32_t ELF64_SHDR_SIZE = 64;
constexpr uint32_t ELF64_SYM_SIZE = 24;
constexpr uint32_t ELF64_REL_SIZE = 16;
constexpr uint32_t ELF64_RELA_SIZE = 24;

// The sizes of one class's records: file header, program and section
// header, symbol, relocation without and with addend, dynamic entry.
struct ElfLayout {
    uint32_t ehdr, phdr, shdr, sym, rel, rela, dyn;
};
constexpr ElfLayout elf32_layout{ELF32_EHDR_SIZE, ELF32_PHDR_SIZE, ELF32_SHDR_SIZE, ELF32_SYM_SIZE,
                                 ELF32_REL_SIZE,  ELF32_RELA_SIZE, 8};
constexpr ElfLayout elf64_layout{ELF64_EHDR_SIZE, ELF64_PHDR_SIZE, ELF64_SHDR_SIZE, ELF64_SYM_SIZE,
                                 ELF64_REL_SIZE,  ELF64_RELA_SIZE, 16};

// ---------------------------------------------------------------- relocation converters

// ELF relocation type -> internal type and bit fields. The reader clears
// `insert` before every call; the converter fills bpos/bsiz/mask and may
// chain one more RelocInsert through `next` (kept in the converter's own
// storage; the reader copies the whole chain before the next call).
// Return value:
//   an internal type R_ABS ... R_AOSBREL  the relocation is taken;
//   R_NONE                                 dropped silently (the none types and
//                                          markers that need no patching, e.g.
//                                          R_ARM_V4BX);
//   ELF_RELOC_UNKNOWN                      a type the machine does not support:
//                                          the reader warns (message 130) and
//                                          drops it.
constexpr int ELF_RELOC_UNKNOWN = -1;
using elf2quarn = int (*)(uint32_t elf_type, RelocInsert* insert);

// Internal relocation -> ELF relocation type, or 0 when the machine's ELF
// cannot express it (the writer then reports error 32). The converter may
// normalise the relocation's offset and first insert (PowerPC); the writer
// rewrites the field with the normalised insert afterwards.
using quarn2elf = uint32_t (*)(GlobalVars* gv, Reloc* reloc);

// ---------------------------------------------------------------- relocation tables of the machines

// Each ELF machine names its relocation types once, as an X-macro list in
// its psABI's order (X(R_386_NONE, 0) X(R_386_32, 1) ...), and makes its
// enumerators from the list with this.
#define ELF_RELOC_ENUM(name, value) name = value,

// What the writer does with one row of a machine's table.
enum class ElfWrite : uint8_t {
    Form,     // gives the row's type to relocations of its internal type and field
    AnyField, // gives it to every relocation of its internal type, whatever
              // field a reader made (the types of dynamic tables)
    Never,    // read only: an alias of another row's form, or a type that
              // only dynamic tables carry
};

// One ELF relocation type of a machine: the internal type the reader makes
// of it (R_NONE: nothing to patch) and the bit field its value goes into.
// A type the table does not list is one quarn cannot apply.
struct ElfRelocRow {
    uint32_t type;
    uint8_t rtype;
    uint16_t bpos, bsiz;
    int64_t mask;
    ElfWrite write = ElfWrite::Form;
};

// True when the rows list their ELF types in ascending order, each once.
template <size_t N>
constexpr bool elf_rows_ascending(const ElfRelocRow (&rows)[N])
{
    for (size_t i = 1; i < N; i++)
        if (rows[i].type <= rows[i - 1].type)
            return false;
    return true;
}

// Whether relocation `r` has the form of `row` (a row of r's internal type)
// by the rules of the machine's writer.
using elf_form_match = bool (*)(const Reloc* r, const ElfRelocRow& row);

// The plain rule: `r` has one insert, and it is exactly the row's field.
bool elf_same_field(const Reloc* r, const ElfRelocRow& row);

// A machine's relocation table, indexed once for both directions: by ELF
// type for the reader, by internal type for the writer.
struct ElfRelocTable {
    explicit ElfRelocTable(std::span<const ElfRelocRow> rows);

    // The row of ELF type `type`; null when the table does not list it.
    const ElfRelocRow* row(uint32_t type) const;
    // The reader's side for one-field rows (the elf2quarn contract):
    // ELF_RELOC_UNKNOWN without a row, R_NONE, or the internal type with
    // the row's field in `ri`.
    int take(uint32_t type, RelocInsert* ri) const;
    // The writer's side: the first row in table order of r's internal type
    // that is AnyField, or Form with r's form by `same_form`; null when no
    // row expresses r.
    const ElfRelocRow* find(const Reloc* r, elf_form_match same_form) const;

  private:
    std::vector<const ElfRelocRow*> by_type_;
    std::vector<std::vector<const ElfRelocRow*>> written_;
};

// ---------------------------------------------------------------- common layer (elf.cpp)

// Special symbol names the ELF targets define on demand; the index is the
// symbol's lnksym_id.
constexpr int ELF_SDABASE = 0;
constexpr int ELF_SDA2BASE = 1;
constexpr int ELF_CTORS = 2;
constexpr int ELF_DTORS = 3;
constexpr int ELF_GLOBOFFSTAB = 4;
constexpr int ELF_PROCLINKTAB = 5;
constexpr int ELF_DYNAMICSYM = 6;
constexpr int ELF_NUM_SYMNAMES = 7;
extern const char* const elf_symnames[ELF_NUM_SYMNAMES];
// __start_NAME and __stop_NAME, made for an output section NAME that is a
// C identifier (its first and its end address), as GNU ld does.
constexpr int ELF_SECSTART = 100;
constexpr int ELF_SECSTOP = 101;

// Identify an ELF file or an archive of ELF objects for the calling format
// `tf` (cls 1/2, encoding 1 little / 2 big, machine, version 1). Returns the
// identify answer of the TargetFormat contract (0, -1, 1, 2, 4, 8).
int elf_identify(TargetFormat* tf, const char* filename, uint8_t* data, unsigned long length, int cls,
                 int encoding, uint32_t machine, uint32_t version);

// Check one archive member (`member`, `size` bytes) while a library is read:
// it must be an ELF relocatable object of the class, encoding and version
// given, with one of the `count` machine numbers that follow (ints).
// Fatal errors 39, 40, 41 otherwise.
void elf_check_ar_type(TargetFormat* tf, const char* filename, const uint8_t* member, unsigned long size,
                       int cls, int encoding, uint32_t version, int count, ...);

// Reads an ELF32 input through `parse`: each member of an archive, checked
// first to be a relocatable object of byte order `encoding` for one of
// `machines` (messages name tf), or else the file itself. `opname` names the
// caller in the internal error for an archive that no longer reads.
using elf32_parse_fn = void (*)(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv);
void elf32_readinput(GlobalVars* gv, LinkFile* lf, TargetFormat* tf, const char* opname, int encoding,
                     const uint32_t* machines, int nmachines, elf32_parse_fn parse, elf2quarn conv);
// The same for either class (ELFCLASS32, ELFCLASS64).
void elf_readinput_class(GlobalVars* gv, LinkFile* lf, TargetFormat* tf, const char* opname, int cls, int encoding,
                         const uint32_t* machines, int nmachines, elf32_parse_fn parse, elf2quarn conv);

// The whole readconv operation of an ELF format: archives member by member
// (each checked with elf_check_ar_type against `machines`), or the whole
// file; each object converted by the class reader with `conv`. `opname` is
// the format's operation name for the internal error about an archive
// that changed ("m68k_readconv").
void elf_readconv(GlobalVars* gv, LinkFile* lf, const char* opname, int cls, int encoding,
                  const uint32_t* machines, int nmachines, elf2quarn conv);

// Import of one ELF section / symbol into the module. `data` of a section
// must point into the file (fatal error 49 otherwise). For symbols, `secs`
// maps section header indexes (< nsecs) to the Sections made from them.
Section* elf_add_section(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t* data, uint32_t size,
                         uint32_t sh_type, uint32_t sh_flags, uint8_t alignment);
// Returns the global or weak symbol it made, if the module keeps one.
Symbol* elf_add_symbol(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t symflags, uint32_t shndx,
                       uint32_t symtab_type, uint8_t st_type, uint8_t st_bind, int64_t value, uint32_t size,
                       Section* const* secs, uint32_t nsecs);

// Linker symbols and joining: the lnksym, setlnksym and targetlink
// operations of most ELF formats.
Symbol* elf_lnksym(GlobalVars* gv, Section* sec, Reloc* xref);
Symbol* elf_makelnksym(GlobalVars* gv, int index);
void elf_setlnksym(GlobalVars* gv, Symbol* sym);
int elf_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec);
// The small-data joining rule of elf32powerup and elf32aros: ".sbss" joins
// ".sdata", ".sbss2" joins ".sdata2" (and the other way round), unless -r
// or a linker script is in use. 1 to join, else 0.
int elf_sdata_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec);

// ---------------------------------------------------------------- output building blocks (elf.cpp)

// A string table under construction: its bytes in the order the strings
// were first added, each distinct string once (equal strings share an
// entry, a string never shares the tail of a longer one). Zero-filled it
// is an unstarted table; the first insertion puts the empty string first.
struct StrTabList {
    // The strings by name_hash, each found through its offset in `bytes`:
    // open addressing over slots of (hash, offset + 1), 0 for an empty
    // slot, so that the index holds no pointers (8 bytes a string).
    struct Slot {
        uint32_t hash;
        uint32_t at; // offset + 1
    };
    Slot* slots;
    uint32_t mask; // capacity - 1, once there are slots
    uint32_t count;
    char* bytes; // null until the first insertion
    uint32_t size;
    uint32_t capacity;
};

using initsym_fn = void (*)(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind,
                            uint8_t type, uint16_t shndx, bool be);

// The entries of one name in a symbol table, in the order they were added,
// by entry number plus one (0: none).
struct SymNameChain {
    uint32_t first;
    uint32_t last;
};

// A symbol table under construction: its entries as they are written, one
// after the other in a buffer that grows by doubling, and the name each
// one was added with. Zero-filled it is an unready table.
struct SymTabList {
    uint8_t* raw;       // count entries of entsize bytes
    const char** names; // the name of each entry
    uint32_t capacity;  // entries the buffers have room for
    StrTabList* strtab;
    // The entries by name, made at the first lookup: a final link without
    // relocations to keep looks up none, and needs no index. same_name
    // gives for each entry the next one of its name (number plus one).
    NameTable<SymNameChain> index;
    uint32_t* same_name;
    bool indexed;
    bool ready; // false while not initialised
    uint64_t entsize;
    uint32_t count;
    uint32_t global_index;
    initsym_fn initsym;
};

using initreloc_fn = void (*)(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type,
                              bool be);

struct RelocNode {
    node n;
    uint8_t* entry;
};

// The relocation entries of one output file, in the order they are made.
struct RelocList {
    list entries;
    uint32_t allocsize;
    uint32_t entsize;
    initreloc_fn initreloc;
};

// One encoded section header (40 bytes for ELF32, 64 for ELF64) in the
// output byte order.
struct ShdrNode {
    node n;
    uint8_t s[64];
};

// Writer state: one output file per run.
extern int8_t elf_endianess;
extern uint32_t elfoffset;
extern uint32_t elf_file_hdr_gap;
extern list shdrlist;
extern uint32_t elfshdridx;
extern uint32_t secsyms;
extern SymTabList elfsymlist, elfdsymlist;
extern StrTabList elfshstrlist, elfstringlist, elfdstrlist;
extern uint32_t elfsymtabidx, elfstrtabidx, elfshstrtabidx;

// String tables.
uint32_t elf_addstrlist(StrTabList* table, const char* s);
// With the string's name_hash known; elf_prefetch_str asks the cache for the
// index slot an insertion of that hash starts at.
uint32_t elf_addstrlist_hashed(StrTabList* table, const char* s, uint32_t hash);
void elf_prefetch_str(const StrTabList* table, uint32_t hash);
uint32_t elf_addshdrstr(const char* s);
uint32_t elf_addstr(const char* s);
void elf_putstrtab(uint8_t* dest, StrTabList* table);
void elf_writestrtab(FILE* f, StrTabList* table);
// Starts a fresh table that holds the empty string only.
void elf_initstrlist(StrTabList* table);
// Forgets the table's strings: the next insertion starts a new table.
void elf_resetstrlist(StrTabList* table);

// Symbol tables.
void elf_initsymlist(SymTabList* l, StrTabList* strtab, uint64_t entsize, initsym_fn initsym);
void elf_initsymtabs(uint64_t entsize, initsym_fn initsym);
uint32_t elf_addsym(SymTabList* l, const char* name, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                    uint16_t shndx);
// With the name's name_hash known.
uint32_t elf_addsym_hashed(SymTabList* l, const char* name, uint32_t hash, int64_t value, uint64_t size,
                           uint8_t bind, uint8_t type, uint16_t shndx);
uint32_t elf_findsymidx(SymTabList* l, const char* name, uint16_t shndx);
// The local entry named `name` in section `shndx` with st_value `value`, or 0.
uint32_t elf_findlocalidx(SymTabList* l, const char* name, uint16_t shndx, int64_t value);
// The encoded entry number `index` (entsize bytes in the output byte order).
inline uint8_t* elf_symentry(SymTabList* l, uint32_t index) { return l->raw + index * l->entsize; }
// The number of the first entry named `name`, or 0.
uint32_t elf_findsym(SymTabList* l, const char* name);
uint32_t elf_extsymidx(SymTabList* l, const char* name);
uint8_t elf_getinfo(Symbol* sym);
// st_value: a thread-local symbol of a program or shared object has its
// offset in the thread-local template
int64_t elf_symvalue(GlobalVars* gv, const Symbol* sym, uint8_t elf_type);
// A symbol of a GNU type (an indirect function) is in the output.
void elf_uses_gnu_osabi();
uint8_t elf_getbind(Symbol* sym);
uint16_t elf_getshndx(GlobalVars* gv, Symbol* sym, uint8_t elf_type);
// The symbols of the output sections (and the absolute ones whose section
// was left out), in one walk, moved from their lists onto the lists of
// their class: the local ones of type STT_FILE, the other local ones, the
// weak ones, the global ones; those no symbol table takes stay behind.
// elf_addsymclass enters each of a class (`bind` its binding) into a table
// and takes it off the list.
struct ElfSymbolClasses {
    list files, locals, weaks, globals;
    size_t count; // of the four lists
};
void elf_classify_symbols(GlobalVars* gv, ElfSymbolClasses& c);
void elf_addsymclass(GlobalVars* gv, SymTabList* l, list* syms, uint8_t bind);
// Room for `more` entries and their names, made at once: the tables of a
// large link do not pass through each smaller size, with both the old and
// the new index in memory at every step.
void elf_reserve_symbols(SymTabList* l, size_t more);
void elf_writesymtab(FILE* f, SymTabList* l);

// Output layout.
using sec2shdr_fn = void (*)(LinkedSection* lnksec, bool nobits, uint32_t flags);
void elf_initoutput(GlobalVars* gv, uint32_t first_offset, int8_t endianness);
int elf_numsegments(GlobalVars* gv);
int elf_segmentcheck(GlobalVars* gv, uint32_t ehdr_size);
void elf_makeshdrs(GlobalVars* gv, sec2shdr_fn sec2shdr);
void elf_writesegments(GlobalVars* gv, FILE* f);
void elf_writesections(GlobalVars* gv, FILE* f);
void elf_ident(uint8_t* buffer, bool be, uint8_t cls, uint16_t e_type, uint16_t e_machine);
// True when output section `ls` lies in segment `p` (by load addresses).
bool elf_sec_in_phdr(LinkedSection* ls, Phdr* p);
// A Phdr is written when it is used and both its addresses are set.
bool elf_phdr_valid(Phdr* p);

// Relocation tables.
RelocList* elf_newreloclist(uint32_t allocsize, uint32_t entsize, initreloc_fn initreloc);
void elf_addrelocnode(RelocList* l, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be);
uint32_t elf_addrela(GlobalVars* gv, LinkedSection* lnksec, Reloc* reloc, bool be, RelocList* l, quarn2elf conv);
void elf_writerelocs(FILE* f, RelocList* l);

// ---------------------------------------------------------------- dynamic linking (elf_dynamic.cpp)

// More section types and dynamic tags of the dynamic tables.
constexpr uint32_t SHT_GNU_VERNEED = 0x6ffffffe;
constexpr uint32_t SHT_GNU_VERSYM = 0x6fffffff;
constexpr uint32_t SHT_GNU_HASH = 0x6ffffff6;

// The sizes of one ELF class's dynamic-table entries and its symbol encoder:
// the dynamic code is the same for 32- and 64-bit files.
struct ElfClassDyn {
    uint8_t word;           // a GOT slot, a d_val, an r_offset
    uint8_t sym;            // one .dynsym entry
    uint8_t rel, rela;      // one relocation entry without and with addend
    uint8_t dyn;            // one .dynamic entry
    initsym_fn initsym;
    initreloc_fn initreloc;
};

// One field of a linkage-table template and what goes into it (a word of
// the class's width, in the output byte order).
enum : uint8_t {
    PLTF_GOTPLT,        // absolute address of .got.plt + addend
    PLTF_SLOT,          // absolute address of this entry's .got.plt slot
    PLTF_SLOT_GOTOFF,   // offset of the slot from the GOT base (.got.plt)
    PLTF_RELOFF,        // byte offset of this entry's jump-slot relocation
    PLTF_PLT0_PC,       // PC-relative distance to the first entry + addend
    PLTF_SLOT_PC,       // PC-relative distance to this entry's slot + addend
    PLTF_GOTPLT_PC,     // PC-relative distance to .got.plt + addend
    PLTF_RELINDEX,      // index of this entry's jump-slot relocation
};
struct ElfPltField {
    uint16_t offset;
    uint8_t kind;
    int8_t addend;
};
struct ElfPltCode {
    const uint8_t* code;
    uint16_t size;
    ElfPltField fields[3];
    uint8_t nfields;
};

// A machine's dynamic relocation types and its linkage-table code, in the
// executable form and in the position-independent form of shared objects.
// Machines whose fields no template can express write their entries with
// `write_plt` once the addresses are known (entry 0 with index -1).
struct ElfPltAddrs {
    uint64_t entry, slot, plt, gotplt;
    uint32_t reloff;
};
using elf_write_plt_fn = void (*)(uint8_t* p, int32_t index, const ElfPltAddrs& a, bool be);
struct ElfDynMachine {
    uint32_t r_abs, r_glob_dat, r_jmp_slot, r_copy, r_relative;
    ElfPltCode plt0, plt, pic_plt0, pic_plt;
    uint8_t gotplt_header; // words of .got.plt before the first jump slot
    uint8_t lazy_offset;   // a fresh slot points this far into its entry
    uint8_t plt_align;     // log2
    elf_write_plt_fn write_plt = nullptr;
    bool lazy_plt0 = false; // a fresh slot points at entry 0 instead
    // Without .got.plt (gotplt_header 0) the jump slots are the entries of
    // an uninitialized .plt that the dynamic linker fills with code, and
    // `plt_tail` more bytes per entry follow the entries for its use.
    uint8_t plt_tail = 0;
    uint8_t got_header = 0; // words at the start of .got before the slots
    // PC-relative branches (fields narrower than a word) to a name that
    // nothing in a shared object defines go through the PLT: the machine's
    // call relocations are not PLT types (ARM's CALL and JUMP24).
    bool branches_via_plt = false;
    bool elf64 = false; // slots of 64 bits also in static links
    // Indirect functions: the entry that jumps through its slot (a field
    // PLTF_SLOT_PC or PLTF_SLOT), and the relocation that fills the slot
    // with what the resolver returns; r_irelative 0: none.
    ElfPltCode iplt = {};
    uint32_t r_irelative = 0;
    // Thread-local data of shared objects: the module, the offset in its
    // block, the offset from the thread pointer; 0: none.
    uint32_t r_dtpmod = 0, r_dtpoff = 0, r_tpoff = 0;
};

// The operations the ELF formats share: initdynlink, dynentry (the machine
// supplies its record), dyncreate, and the writer's part.
void elf_initdynlink(GlobalVars* gv, const ElfClassDyn* cls);
Symbol* elf_dynentry(GlobalVars* gv, void* item, int kind, const ElfDynMachine* mach);
void elf_dyncreate(GlobalVars* gv);
// .got.plt, which _GLOBAL_OFFSET_TABLE_ names when there is one; null
// while there is none.
Section* elf_gotplt_section();
// Fills the dynamic tables in the output sections once the addresses are
// final, and takes the dynamic relocations off the sections' lists.
void elf_dynwrite(GlobalVars* gv, bool be);
// The number of entries of .gnu.version_r (its sh_info).
uint32_t elf_verneednum();
// The number of buckets of a .hash table for n symbols.
uint32_t elf_num_buckets(uint32_t n);

// ---------------------------------------------------------------- ELF32 (t_elf32.cpp)

// What a machine may want to know about each relocation the reader made:
// its ELF type and the symbol it named. `folded` is true when the reference
// to a defined symbol was turned into one relative to the symbol's section
// (its st_value is then part of the addend), false for a reference by name
// or to a section symbol.
struct ElfRelocSym {
    uint32_t elf_type;
    uint8_t st_type;
    int64_t st_value;
    bool folded;
    Section* target = nullptr; // the section relocated, whose contents a note may rewrite
};
using elf_relocnote = void (*)(GlobalVars* gv, Reloc* reloc, const ElfRelocSym& sym);

// For the notes that relax thread-local code of programs (general- and
// local-dynamic into local-exec): a relocation of rewritten code patches
// nothing any more and becomes a section-relative R_NONE, which needs no
// definition; the call of the TLS resolver that ends a relaxed sequence
// (bytes [from, to) of the contents) is remembered until its relocation
// comes, which elf_relaxed_call then drops and answers true for.
void elf_drop_reloc(Reloc* r, const ElfRelocSym& sym);

// Where glibc puts the thread pointer for a program's thread-local template
// at `start`, `memsz` bytes long and aligned to `align` (a format's tls_tp):
// variant II (x86) behind the template at the first multiple of its
// alignment; variant I with the block behind a thread control block of
// `tcb` bytes, rounded as glibc places a block that does not start
// aligned, and the thread pointer `bias` bytes behind the control block's
// start.
uint64_t elf_tls_tp_behind(uint64_t start, uint64_t memsz, uint64_t align);
uint64_t elf_tls_tp_in_front(uint64_t start, uint64_t align, uint64_t tcb, uint64_t bias);
void elf_relaxed_sequence(const Section* target, uint32_t from, uint32_t to);
bool elf_relaxed_call(Reloc* r, const ElfRelocSym& sym, const char* resolver);

// Converts one ELF32 file (`length` bytes at `file`: a whole file or one
// archive member of lf) into an ObjectUnit named lf->objname. `note`, when
// given, is called for every relocation made, before a RELA addend is
// written into the contents.
// notes_anywhere: the note changes nothing but the relocation and its
// section, so that the relocations may be read on any thread (a null note
// changes nothing at all).
void elf32_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv,
                 elf_relocnote note = nullptr, bool notes_anywhere = false);
void elf64_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv,
                 elf_relocnote note = nullptr);

// The headersize operation of every ELF32 format.
unsigned long elf32_headersize(GlobalVars* gv);

// The section header table of the ELF32 file at `file` in byte order `be`,
// with the size and number of its entries; nullptr when the file header or
// the table does not lie inside the file.
const uint8_t* elf32_shdrtable(const uint8_t* file, unsigned long length, bool be, uint32_t* shentsize,
                               uint32_t* shnum);

// Writers: `endianness` 1 big, 0 little.
void elf32_writeobject(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
void elf32_writeexec(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
void elf32_writeshared(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
// The same for ELF64 (t_elf64.cpp).
unsigned long elf64_headersize(GlobalVars* gv);
void elf64_writeobject(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
void elf64_writeexec(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
void elf64_writeshared(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv);
void elf64_initdynlink(GlobalVars* gv);
void elf64_dyncreate(GlobalVars* gv, const char* pltgot_name);
// The class-generic writers behind both (t_elf32.cpp).
void elf_writeobject_class(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64);
void elf_writeexec_class(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64);

// Encoders of one symbol / relocation entry.
void elf32_initsym(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                   uint16_t shndx, bool be);
void elf32_initreloc(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be);
void elf64_initsym(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                   uint16_t shndx, bool be);
void elf64_initreloc(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be);

// Dynamic linking comes later: these stop the link with an internal error
// that says so. Formats that list initdynlink/dyncreate may point at them.
void elf32_initdynlink(GlobalVars* gv);
void elf32_dyncreate(GlobalVars* gv, const char* pltgot_name);

// The lookup table of the unwinding tables: elf_make_eh_frame_hdr (the
// makesections operation) adds the input section .eh_frame_hdr, sized for
// the frame descriptions of the inputs' .eh_frame, when there are any and
// the layout names an output section .eh_frame_hdr;
// elf_fill_eh_frame_hdr fills it from the relocated output .eh_frame. A
// damaged .eh_frame is warning 145 and gets no table.
void elf_make_eh_frame_hdr(GlobalVars* gv);
void elf_fill_eh_frame_hdr(GlobalVars* gv);

// The build-id note (--build-id): elf_make_build_id adds the input section
// .note.gnu.build-id (namesz 4, descsz, NT_GNU_BUILD_ID, "GNU", the
// descriptor zeroed, or holding the bytes of --build-id=0x...) and
// remembers it in elf_build_id_note; once the whole file is built in
// memory, elf_fill_build_id puts the SHA-1 or MD5 of all its bytes (the
// descriptor still zero), or 16 random bytes for uuid, at `desc_at`.
extern Section* elf_build_id_note;
void elf_make_build_id(GlobalVars* gv);
void elf_fill_build_id(GlobalVars* gv, uint8_t* file, size_t size, size_t desc_at);
// -z relro: elf_measure_relro sets GlobalVars.relro_size/relro_align for
// the built-in layout before the sections are placed; elf_place_relro gives
// the PT_GNU_RELRO entry the addresses of the relro output sections once
// they are placed (.tdata to .got, .got.plt with -z now).
void elf_measure_relro(GlobalVars* gv);
void elf_place_relro(GlobalVars* gv);
// The x86 property notes (.note.gnu.property) of the objects merged into
// one note of the program's properties, held by the first object's note
// section (elf_property_note; the others are emptied); `word` is the
// padding of the properties (8 for ELF64). elf_place_property gives the
// PT_GNU_PROPERTY entry the addresses of the output section.
extern Section* elf_property_note;
void elf_merge_properties(GlobalVars* gv, uint32_t word);
void elf_place_property(GlobalVars* gv);
// The makesections operation of the ELF machines: the build-id note,
// .eh_frame_hdr and the size of the relro part.
void elf_makesections(GlobalVars* gv);

// ---------------------------------------------------------------- built-in layout of Linux programs

// A program starts at _start.
#define ELF_ENTRY "ENTRY(_start)\n"
#define ELF_TEXT_PLT "  .plt : { *(.plt) *(.iplt) }\n"

// The layout of an ELF program or shared object linked without -T, written
// as a linker script that each machine completes with its numbers and its
// own sections:
//   BASE       address of the file header (0 for a shared object)
//   PAGE       the loader's page size; writable data starts on a new page
//   PLT        the procedure linkage table among the code (ELF_TEXT_PLT), or
//              nothing where it lies elsewhere
//   RODATA     machine sections among the read-only data
//   DATA       machine sections between .got.plt and .data
//   SDATA      machine sections behind .data (small data)
//   SBSS       machine sections in front of .bss (small bss, BSS-PLT)
// The headers, .interp and the dynamic tables come first, then code,
// read-only data and unwinding tables (one read+execute segment), then on
// the next page the writable data and the bss (one read+write segment).
// Non-allocated sections (comments, debugging information) follow at
// address 0. Sections the layout does not name are placed beside the
// sections of their kind.
#define ELF_LINUX_LAYOUT(BASE, PAGE, PLT, RODATA, DATA, SDATA, SBSS)                                          \
    "SECTIONS\n"                                                                                                \
    "{\n"                                                                                                       \
    "  PROVIDE(__executable_start = " BASE ");\n"                                                               \
    "  PROVIDE(__ehdr_start = " BASE ");\n"                                                                     \
    "  . = " BASE " + SIZEOF_HEADERS;\n"                                                                        \
    "  .interp : { *(.interp) }\n"                                                                              \
    "  .note.gnu.build-id : { *(.note.gnu.build-id) }\n"                                                      \
    "  .hash : { *(.hash) }\n"                                                                                  \
    "  .gnu.hash : { *(.gnu.hash) }\n"                                                                          \
    "  .dynsym : { *(.dynsym) }\n"                                                                              \
    "  .dynstr : { *(.dynstr) }\n"                                                                              \
    "  .gnu.version : { *(.gnu.version) }\n"                                                                    \
    "  .gnu.version_d : { *(.gnu.version_d) }\n"                                                                \
    "  .gnu.version_r : { *(.gnu.version_r) }\n"                                                                \
    "  .rel.dyn : { *(.rel.dyn .rel.init .rel.text .rel.text.* .rel.fini .rel.rodata .rel.rodata.*\n"           \
    "               .rel.data.rel.ro .rel.data.rel.ro.* .rel.data .rel.data.* .rel.got .rel.bss .rel.bss.*)\n"  \
    "               PROVIDE(__rel_iplt_start = .); *(.rel.iplt) PROVIDE(__rel_iplt_end = .); }\n"              \
    "  .rela.dyn : { *(.rela.dyn .rela.init .rela.text .rela.text.* .rela.fini .rela.rodata .rela.rodata.*\n"   \
    "                .rela.data.rel.ro .rela.data.rel.ro.* .rela.data .rela.data.* .rela.got .rela.got2\n"      \
    "                .rela.sdata .rela.sdata.* .rela.sbss .rela.sbss.* .rela.bss .rela.bss.*)\n"                \
    "                PROVIDE(__rela_iplt_start = .); *(.rela.iplt) PROVIDE(__rela_iplt_end = .); }\n"          \
    "  .rel.plt : { *(.rel.plt) }\n"                                                                            \
    "  .rela.plt : { *(.rela.plt) }\n"                                                                          \
    "  .init : { KEEP(*(.init)) }\n"                                                                            \
    PLT                                                                                                         \
    "  .text : { *(.text.unlikely .text.*_unlikely .text.unlikely.*) *(.text.exit .text.exit.*)\n"              \
    "            *(.text.startup .text.startup.*) *(.text.hot .text.hot.*)\n"                                   \
    "            *(.text .stub .text.* .gnu.linkonce.t.*) *(.gnu.warning) }\n"                                  \
    "  .fini : { KEEP(*(.fini)) }\n"                                                                            \
    "  PROVIDE(__etext = .);\n"                                                                                 \
    "  PROVIDE(_etext = .);\n"                                                                                  \
    "  PROVIDE(etext = .);\n"                                                                                   \
    "  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }\n"                                                  \
    "  .rodata1 : { *(.rodata1) }\n"                                                                            \
    RODATA                                                                                                      \
    "  .eh_frame_hdr : { *(.eh_frame_hdr) }\n"                                                                  \
    "  .eh_frame : { KEEP(*(.eh_frame)) *(.eh_frame.*) }\n"                                                     \
    "  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }\n"                                      \
    "  . = DATA_SEGMENT_ALIGN(" PAGE ", " PAGE ");\n"                                                           \
    "  .tdata : { *(.tdata .tdata.* .gnu.linkonce.td.*) }\n"                                                    \
    "  .tbss : { *(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon) }\n"                                           \
    "  .preinit_array : { PROVIDE(__preinit_array_start = .); KEEP(*(.preinit_array))\n"                        \
    "                     PROVIDE(__preinit_array_end = .); }\n"                                                \
    "  .init_array : { PROVIDE(__init_array_start = .); KEEP(*(SORT(.init_array.*) SORT(.ctors.*)))\n"          \
    "                  KEEP(*(.init_array)) PROVIDE(__init_array_end = .); }\n"                                 \
    "  .fini_array : { PROVIDE(__fini_array_start = .); KEEP(*(SORT(.fini_array.*) SORT(.dtors.*)))\n"          \
    "                  KEEP(*(.fini_array)) PROVIDE(__fini_array_end = .); }\n"                                 \
    "  .ctors : { KEEP(*(.ctors)) }\n"                                                                          \
    "  .dtors : { KEEP(*(.dtors)) }\n"                                                                          \
    "  .jcr : { KEEP(*(.jcr)) }\n"                                                                              \
    "  .data.rel.ro : { *(.data.rel.ro.local .data.rel.ro.local.* .gnu.linkonce.d.rel.ro.local.*)\n"            \
    "                   *(.data.rel.ro .data.rel.ro.* .gnu.linkonce.d.rel.ro.*) }\n"                            \
    "  .dynamic : { *(.dynamic) }\n"                                                                            \
    "  .got : { *(.got) *(.igot) }\n"                                                                           \
    "  . = DATA_SEGMENT_RELRO_END(0, .);\n"                                                                     \
    "  .got.plt : { *(.got.plt) *(.igot.plt) }\n"                                                               \
    DATA                                                                                                        \
    "  .data : { PROVIDE(__data_start = .); PROVIDE(data_start = .);\n"                                         \
    "            *(.data .data.* .gnu.linkonce.d.*) }\n"                                                        \
    "  .data1 : { *(.data1) }\n"                                                                                \
    SDATA                                                                                                       \
    "  _edata = .;\n"                                                                                           \
    "  PROVIDE(edata = .);\n"                                                                                   \
    "  __bss_start = .;\n"                                                                                      \
    SBSS                                                                                                        \
    "  .bss : { *(.dynbss) *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) }\n"                                      \
    "  _end = .;\n"                                                                                             \
    "  PROVIDE(end = .);\n"                                                                                     \
    "  .comment 0 : { *(.comment) }\n"                                                                          \
    "  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }\n"                                                      \
    "  .gnu.attributes 0 : { KEEP(*(.gnu.attributes)) }\n"                                                      \
    "  .debug_aranges 0 : { *(.debug_aranges) }\n"                                                              \
    "  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }\n"                                                 \
    "  .debug_abbrev 0 : { *(.debug_abbrev) }\n"                                                                \
    "  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }\n"                                      \
    "  .debug_frame 0 : { *(.debug_frame) }\n"                                                                  \
    "  .debug_str 0 : { *(.debug_str) }\n"                                                                      \
    "  .debug_loc 0 : { *(.debug_loc) }\n"                                                                      \
    "  .debug_ranges 0 : { *(.debug_ranges) }\n"                                                                \
    "  .debug_line_str 0 : { *(.debug_line_str) }\n"                                                            \
    "  .debug_loclists 0 : { *(.debug_loclists) }\n"                                                            \
    "  .debug_rnglists 0 : { *(.debug_rnglists) }\n"                                                            \
    "}\n"

extern const ElfClassDyn elf32_dyn, elf64_dyn;

// ---------------------------------------------------------------- branch stubs (elf.cpp)

// Where a machine puts the stubs (veneers) of calls that cannot reach their
// target. The members of each calling output section are split into
// groups that span less than its calls reach, with room left for the
// stubs; each group has a code section of the link's own module "branch
// stubs", placed right behind the group's last member (TargetState::behind),
// which serves the calls of the group's members and of the members behind
// it within the same span, as GNU ld groups them. Machines note the calls
// before the sections are joined (makesections), split the output and
// reserve stubs for the calls that need them once it is laid out
// (sizestubs, after which the layout is made again with the groups
// unchanged) and fill them in once it is placed for good (placestubs).
struct ElfStubGroups {
    // On the first layout (later ones keep the groups): splits the output
    // sections that hold `callers`, each given with the reach of its
    // shortest call (its displacement's bound either way, from its PC).
    void split(GlobalVars* gv, const std::vector<std::pair<Section*, int64_t>>& callers);
    bool split_done() const { return made; }
    // The stub section of the group of the calling section `caller`, made
    // on first use with alignment 2^align; null for a section that the
    // first layout did not place.
    Section* section(GlobalVars* gv, const Section* caller, uint8_t align);
    // Grows stub section `sec` by `size` zero bytes and answers the offset
    // they start at (its buffer grows by doubling).
    uint32_t reserve(Section* sec, uint32_t size);
    // The room a group leaves for its stubs in the reach of its calls.
    static int64_t span(int64_t reach) { return reach - reach / 128; }

private:
    struct Group {
        Section* last; // the member the stubs follow
        Section* sec;  // null until a call needs a stub
        uint32_t capacity; // bytes of sec->data
    };
    std::vector<Group> groups;
    std::unordered_map<const Section*, size_t> group_of; // calling section -> group
    std::unordered_map<const Section*, size_t> of_stubs; // stub section -> group
    bool made = false;
};
// The names stubs' targets are listed under in the map: a symbol of the
// target's module defined at `off` in `sec` (a global one first; bit 0,
// ARM's Thumb bit, aside; mapping symbols are no names), else `fallback`.
// Each module's symbols are read once.
struct ElfStubNames {
    const char* find(const Section* sec, int64_t off, const char* fallback);

private:
    struct Name {
        const char* name;
        bool global;
    };
    std::unordered_map<const ObjectUnit*, std::map<std::pair<const Section*, int64_t>, Name>> bymodule;
};
// The name of a call's target `name` for its stub (the map's line, ARM's
// veneer symbol): for a call through the linkage table (`sym` one of its
// slots) the import's name with its version as GNU ld names it
// (strtol@@GLIBC_2.4); else `name`.
const char* elf_stub_target_name(GlobalVars* gv, const Symbol* sym, const char* name);
// Calls f(section, relocation) for every relocation of the code sections of
// the modules the link writes (not shared objects), in link order.
template <class F> void elf_each_code_reloc(GlobalVars* gv, F f)
{
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (sec->type != ST_CODE)
                continue;
            for (list* l : {&sec->relocs, &sec->xrefs})
                for (Reloc* r : each<Reloc>(*l))
                    f(sec, r);
        }
    }
}

// The format-independent model every reader builds and every writer reads:
// files, modules, sections, symbols, relocations, output sections; the one
// GlobalVars record; and the TargetFormat record with the table `fff`.
#pragma once

#include "hashtab.h"
#include "support.h"

#include <cstdint>
#include <cstdio>

struct GlobalVars;
struct ObjectUnit;
struct Section;
struct LinkedSection;
struct Symbol;
struct Reloc;
struct MemoryBlock;
struct Phdr;
struct DeferredMsg;
struct TargetState;
struct ObjSymTab;

// ---------------------------------------------------------------- enumerations

// File types (LinkFile.type and identify results).
enum : uint8_t {
    ID_UNKNOWN = 0,
    ID_OBJECT = 1,
    ID_EXECUTABLE = 2,
    ID_ARTIFICIAL = 3,
    ID_SHAREDOBJ = 4,
    ID_LIBARCH = 8,
};
extern const char* const filetypes[9];

// LinkFile.flags / InputEntry.flags: underscore mangling.
constexpr uint16_t LFF_DELUSCORE = 0x0001;
constexpr uint16_t LFF_ADDUSCORE = 0x0002;
// A shared object named in AS_NEEDED(...): the output records it as a needed
// library only if it defines a symbol that the link uses.
constexpr uint16_t LFF_ASNEEDED = 0x0004;

// Addresses, offsets and sizes are 32-bit: a section may end at 2^32, not
// beyond it.
constexpr int64_t ADDRESS_SPACE_END = 0x100000000LL;

// Section types.
enum : uint8_t { ST_UNDEFINED = 0, ST_CODE = 1, ST_DATA = 2, ST_BSS = 3, ST_TMP = 4 };
extern const char* const sec_names[4];

// Section flags.
constexpr uint8_t SF_ALLOC = 0x01;
constexpr uint8_t SF_UNINITIALIZED = 0x02;
constexpr uint8_t SF_SMALLDATA = 0x04;
constexpr uint8_t SF_TLS = 0x10; // thread-local: part of the template every thread gets a copy of
constexpr uint8_t SF_PORTABLE_MASK = 0x1f; // the bits an output section keeps
constexpr uint8_t SF_EHFPPC = 0x20;
constexpr uint8_t SF_TGT_MASK = 0xe0;

// Protection bits.
constexpr uint8_t SP_READ = 0x01;
constexpr uint8_t SP_WRITE = 0x02;
constexpr uint8_t SP_EXEC = 0x04;
constexpr uint8_t SP_SHARE = 0x08;

// Symbol types, bindings, infos, flags.
enum : uint8_t { SYM_UNDEF = 0, SYM_ABS = 1, SYM_RELOC = 2, SYM_COMMON = 3, SYM_INDIR = 4 };
enum : uint8_t { SYMB_NONE = 0, SYMB_LOCAL = 1, SYMB_GLOBAL = 2, SYMB_WEAK = 3 };
enum : uint8_t { SYMI_NOTYPE = 0, SYMI_OBJECT = 1, SYMI_FUNC = 2, SYMI_SECTION = 3, SYMI_FILE = 4 };
constexpr uint8_t SYMF_LNKSYM = 0x01;
constexpr uint8_t SYMF_REFERENCED = 0x02;
constexpr uint8_t SYMF_PROTECTED = 0x04;
constexpr uint8_t SYMF_PROVIDED = 0x08;
constexpr uint8_t SYMF_SHLIB = 0x10;
constexpr uint8_t SYMF_HIDDEN = 0x20; // visible inside the output only (ELF STV_HIDDEN, STV_INTERNAL): never exported
constexpr uint8_t SYMF_DYNIMPORT = 0x40;
constexpr uint8_t SYMF_DYNEXPORT = 0x80;
// An indirect function (ELF STT_GNU_IFUNC) of the output: its value is a
// resolver that returns the function's address at start-up.
constexpr uint16_t SYMF_IFUNC = 0x100;
// Thread-local data of a shared object: its value is the offset in that
// module's block.
constexpr uint16_t SYMF_TLS = 0x200;
// Assigned by the linker script or -defsym (not PROVIDEd): the value beats
// the definition of an object, as in GNU ld.
constexpr uint16_t SYMF_ASSIGNED = 0x400;
// An assigned symbol that overrides the definition of an object.
constexpr uint16_t SYMF_OVERRIDES = 0x800;
extern const char* const sym_type[5];
extern const char* const sym_bind[4];
extern const char* const sym_info[5];

// Relocation types.
enum : uint8_t {
    R_NONE = 0,
    R_ABS = 1,
    R_PC = 2,
    R_GOT = 3,
    R_GOTPC = 4,
    R_GOTOFF = 5,
    R_GLOBDAT = 6,
    R_PLT = 7,
    R_PLTPC = 8,
    R_PLTOFF = 9,
    R_SD = 10,
    R_UABS = 11,
    R_LOCALPC = 12,
    R_LOADREL = 13,
    R_COPY = 14,
    R_JMPSLOT = 15,
    R_SECOFF = 16,
    LAST_STANDARD_RELOC = R_SECOFF,
    R_SD2 = 32,
    R_SD21 = 33,
    R_MOSDREL = 34,
    R_AOSBREL = 35,
    R_TPOFF = 36,  // S + A - TP: offset from the thread pointer (local-exec)
    R_DTPOFF = 37, // S + A - TLS: offset in the module's thread-local block
    R_DTPMOD = 38, // the module that holds the thread-local data (dynamic tables only)
    LAST_RELOC = R_DTPMOD,
};
const char* reloc_name(int rtype);
bool reloc_is_signed(int rtype);

// Reloc.flags
constexpr uint8_t RELF_WEAK = 0x01;
// The GOT slot the relocation addresses holds the target's offset from the
// thread pointer (initial-exec), not its address.
constexpr uint8_t RELF_TPOFF = 0x08;
// The field's value is checked as signed, or as unsigned (zero-extended),
// whatever its type says (x86-64's 32S and 32).
constexpr uint8_t RELF_SIGNED = 0x02;
constexpr uint8_t RELF_UNSIGNED = 0x04;
constexpr uint8_t RELF_INTERNAL = 0x10;
constexpr uint8_t RELF_FIXUP = 0x20; // the engine calls the registered reloc fix-up (linker.h)
constexpr uint8_t RELF_PLT = 0x40;
constexpr uint8_t RELF_DYN = 0x80;
// xrefname names a local symbol of the referencing module (a GOT reference,
// whose addend belongs to the instruction, so that the slot is the symbol's).
constexpr uint16_t RELF_LOCALNAME = 0x100;
// The GOT entry the relocation addresses is a pair of the module and the
// offset in its thread-local block (general-dynamic) or of the module and
// 0 (local-dynamic), for the TLS resolver (__tls_get_addr).
constexpr uint16_t RELF_TLSGD = 0x200;
constexpr uint16_t RELF_TLSLD = 0x400;

// ObjectUnit.flags
constexpr uint16_t OUF_LINKED = 0x0001;
// A module the linker made whose sections the layout places only right
// behind the sections they follow (TargetState::behind), never by a
// script's patterns or as orphans.
constexpr uint16_t OUF_BEHIND = 0x0002;
constexpr uint16_t OUF_SCRIPT = 0x8000;

// LinkedSection.ld_flags
constexpr uint16_t LSF_NOLOAD = 0x0001;
constexpr uint16_t LSF_PRESERVE = 0x0002;
// What a script's description of the section holds besides input section
// descriptions, and what its second pass decided: an output section that
// receives nothing is left out unless it sets `.` (or holds a command); its
// address counts only when it assigns symbols.
constexpr uint16_t LSF_SETS_DOT = 0x0004;   // an assignment to `.`, or a command
constexpr uint16_t LSF_ASSIGNS = 0x0008;    // a symbol assignment
constexpr uint16_t LSF_IGNORED = 0x0010;    // receives nothing: its address and alignment were passed over
constexpr uint16_t LSF_REACHED = 0x0020;    // the second pass has read its header
constexpr uint16_t LSF_PLACED = 0x0040;     // a description of it has been placed
constexpr uint16_t LSF_RUN_NAMED = 0x0080;  // its description names its run region (`>`)
constexpr uint16_t LSF_LOAD_NAMED = 0x0100; // its description names its load region (AT>)
// Kept in the output though empty: it sets `.` otherwise than to what
// leaves an empty section empty (`. = 0`, `. = . + 0`, `. = ALIGN(. != 0 ?
// n : 1)`, as GNU ld passes these over), holds a command or a data item.
constexpr uint16_t LSF_KEEP_EMPTY = 0x0200;

// Dynamic entry kinds.
// PLT_ADDR_ENTRY: the program takes the address of a function that a shared
// object defines, so its linkage-table entry becomes its address everywhere.
// TPOFF_ENTRY, TPOFF_LOCAL_ENTRY: a GOT slot holding the offset of a
// thread-local symbol (of a section and offset) from the thread pointer.
// IPLT_ENTRY: the linkage-table entry every reference to an indirect
// function goes to, whose slot the program fills at start-up.
// TLSGD_ENTRY, TLSGD_LOCAL_ENTRY, TLSLD_ENTRY: the GOT pair (module,
// offset) of a thread-local symbol (of a section and offset), and the pair
// (module, 0) of the output's own block.
enum { GOT_ENTRY = 1, PLT_ENTRY, BSS_ENTRY, GOT_LOCAL_ENTRY, PLT_LOCAL_ENTRY, STR_ENTRY, SYM_ENTRY, NEEDED_ENTRY,
       PLT_ADDR_ENTRY, TPOFF_ENTRY, TPOFF_LOCAL_ENTRY, IPLT_ENTRY, TLSGD_ENTRY, TLSGD_LOCAL_ENTRY, TLSLD_ENTRY };

constexpr int OBJSYMHTABSIZE = 32;
// A module with this many symbols gets an index by name (smaller ones search a chain).
constexpr uint32_t OBJSYMINDEXMIN = 128;
constexpr int SYMHTABSIZE = 0x10000;
constexpr int LNKSYMHTABSIZE = 16;
constexpr int TRSYMHTABSIZE = 64;
constexpr int FNAMEBUFSIZE = 1024;

// ---------------------------------------------------------------- records

// One input file.
struct LinkFile {
    node n;
    const char* pathname;
    const char* filename;
    const char* objname;
    uint8_t* data;
    uint32_t length;
    uint8_t format;
    uint8_t type;
    uint16_t flags;
};

// One object module.
struct ObjectUnit {
    node n;
    LinkFile* lnkfile;
    const char* objname;
    list sections;
    Section* common;
    Section* scommon;
    ObjSymTab* objsyms;
    list stabs;
    list pripointers;
    uint16_t flags;
    uint8_t min_alignment;
    DeferredMsg* deferred; // diagnostics reported when the module joins the link
};

// A module's symbols: OBJSYMHTABSIZE chains, picked by the low bits of a
// name's ELF hash, each in the order its symbols were entered. Every walk
// over a module's symbols visits them in this order, which reaches the
// output (symbol tables, the order of messages). Appends go through the
// tails; a large module also has an index from each name to its first
// symbol in the chains (all symbols of one name share a chain).
struct ObjSymTab {
    Symbol* chains[OBJSYMHTABSIZE];
    Symbol* tails[OBJSYMHTABSIZE];
    uint32_t count;
    NameTable<Symbol*> names; // empty below OBJSYMINDEXMIN symbols
};

// Target-specific extension of a Section; the target's fields follow.
struct TargetExt {
    TargetExt* next;
    uint8_t id;
    uint8_t subid;
    uint16_t flags;
};

struct RelRef {
    RelRef* next;
    Section* refsec;
};

// One input section.
struct Section {
    node n;
    ObjectUnit* obj;
    LinkedSection* lnksec;
    const char* name;
    int32_t id;
    uint8_t type;
    uint8_t flags;
    uint8_t protection;
    uint8_t alignment;
    uint32_t va;
    uint32_t offset;
    uint8_t* data;
    uint32_t size;
    list relocs;
    list xrefs;
    RelRef* relrefs;
    TargetExt* special;
    uint32_t link;
    uint16_t filldata;
    // A section whose place in its output section follows that of another
    // (ELF's SHF_LINK_ORDER: ARM's unwinding index, kept in code order).
    Section* link_order = nullptr;
    // The COMDAT group of an archive member's section, decided when the
    // member joins the link (decide_section_groups); null: none, or decided.
    const char* group = nullptr;
    // While linker_copy runs: the symbols the section defines, chained
    // through their list nodes (output.cpp).
    Symbol* defined = nullptr;
    // Mergeable contents (ELF's SHF_MERGE): equal entries of entsize bytes,
    // or with SECMERGE_STRINGS zero-terminated strings of entsize-byte
    // characters, may be kept once for the whole link (merge.cpp).
    uint8_t merge = 0; // SECMERGE_*
    uint32_t entsize = 0;
    // Contents with a zero tail: data holds the first size - zerotail bytes,
    // the rest read as zeros and take no memory (a nork section declared
    // larger than the bytes it brings). 0 for every reader that holds all.
    uint32_t zerotail = 0;
};
constexpr uint8_t SECMERGE_ENTRIES = 0x01;
constexpr uint8_t SECMERGE_STRINGS = 0x02;

struct Symbol {
    node n;
    Symbol* glob_chain;
    Symbol* obj_chain;
    const char* name;
    const char* indir_name;
    int64_t value;
    Section* relsect;
    uint8_t type;
    uint16_t flags; // SYMF_*
    uint8_t info;
    uint8_t bind;
    uint32_t size;
    int32_t lnksym_id;
    // For a symbol a shared object defines: the name of the version it is
    // defined under (its default version), which the output records for it;
    // null for unversioned symbols and for all others.
    const char* version = nullptr;
};

// Walk over a module's symbols in chain order:
//   for (Symbol* s : each_objsym(obj)) ...
// The next symbol is taken before the body runs, so the body may move the
// current one out of the table.
struct ObjSymRange {
    const ObjSymTab* t;
    struct iterator {
        const ObjSymTab* t;
        int b;
        Symbol* cur;
        Symbol* nxt;
        void settle()
        {
            while (!cur && ++b < OBJSYMHTABSIZE)
                cur = t->chains[b];
            nxt = cur ? cur->obj_chain : nullptr;
        }
        Symbol* operator*() const { return cur; }
        iterator& operator++()
        {
            cur = nxt;
            settle();
            return *this;
        }
        bool operator!=(const iterator& o) const { return cur != o.cur; }
    };
    iterator begin() const
    {
        iterator i{t, 0, t ? t->chains[0] : nullptr, nullptr};
        if (t)
            i.settle();
        return i;
    }
    iterator end() const { return iterator{t, OBJSYMHTABSIZE, nullptr, nullptr}; }
};
inline ObjSymRange each_objsym(const ObjectUnit* obj) { return ObjSymRange{obj->objsyms}; }

// One bit field of a relocation. The fields of a relocation are a chain
// of these that every relocation with the same fields shares (made by
// reloc_fields, never changed afterwards): a link has millions of
// relocations and a few dozen kinds of fields.
struct RelocInsert {
    const RelocInsert* next;
    uint16_t bpos;
    uint16_t bsiz;
    int64_t mask;
};

// One relocation (xrefname null) or external reference.
struct Reloc {
    node n;
    const char* xrefname;
    union {
        Section* ptr;
        LinkedSection* lnk;
        Symbol* symbol;
        int32_t id;
    } relocsect;
    int64_t addend;
    const RelocInsert* insert; // the fields, shared (reloc_fields); null before addreloc
    uint32_t offset;
    uint16_t flags; // RELF_*
    uint8_t rtype;
};

// One output section.
struct LinkedSection {
    node n;
    int32_t index;
    const char* name;
    uint8_t type;
    uint8_t flags;
    uint8_t protection;
    uint8_t alignment;
    uint16_t ld_flags;
    MemoryBlock* loadmem;
    MemoryBlock* destmem;
    uint32_t copybase;
    uint32_t base;
    uint32_t size;
    uint32_t filesize;
    uint32_t gapsize;
    list sections;
    uint8_t* data;
    list relocs;
    list xrefs;
    list symbols;
    // Contents with a zero tail, as in Section: data holds the first
    // size - zerotail bytes (linker_copy: up to the end of the last contents
    // or relocated field), the rest read as zeros and take no memory (the
    // room `. = . + N` leaves behind the contents, bss members at the end).
    // 0 where data holds all. Read through held_size(), fwrite_contents();
    // whoever changes size or data after linker_copy sets zerotail again so
    // that size - zerotail bytes are in data.
    uint32_t zerotail = 0;
};

// The bytes of a section's contents that are in memory, from its start.
inline uint32_t held_size(const Section* s)
{
    return s->data && s->zerotail < s->size ? s->size - s->zerotail : 0;
}
inline uint32_t held_size(const LinkedSection* ls)
{
    return ls->data && ls->zerotail < ls->size ? ls->size - ls->zerotail : 0;
}

// Writes bytes [from, from + n) of ls's contents: the held ones, zeros
// for the rest (also for a section without data).
void fwrite_contents(FILE* f, const LinkedSection* ls, uint32_t from, uint32_t n);

struct StabEntry {
    node n;
    Section* relsect;
    const char* name;
    uint8_t type;
    uint8_t other;
    uint16_t desc;
    uint32_t value;
};

struct PriPointer {
    node n;
    const char* secname;
    const char* listname;
    int32_t priority;
    const char* xtorname;
    int64_t addend;
};

// A memory region of the linker script with its location counter.
struct MemoryBlock {
    MemoryBlock* next;
    const char* name;
    int64_t origin;
    int64_t length;
    int64_t current;
    // The attributes of a MEMORY entry (MEM_*): an output section that names
    // no region goes to the first region whose attributes it has and whose
    // negated attributes (behind `!`) it lacks.
    uint8_t attributes, negated;
};
constexpr uint8_t MEM_ALLOC = 0x01, MEM_READONLY = 0x02, MEM_DATA = 0x04, MEM_CODE = 0x08, MEM_LOAD = 0x10;

// Phdr.type
enum : uint32_t { PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6,
                  PT_TLS = 7 };
// GNU segment types: the unwinding table index, the permissions of the stack.
constexpr uint32_t PT_GNU_EH_FRAME = 0x6474e550;
constexpr uint32_t PT_GNU_RELRO = 0x6474e552;
constexpr uint32_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PT_GNU_PROPERTY = 0x6474e553;
// ARM EABI: the index of the unwinding tables (.ARM.exidx).
constexpr uint32_t PT_ARM_EXIDX = 0x70000001;
// Phdr.flags
constexpr uint16_t PF_X = 0x0001;
constexpr uint16_t PF_W = 0x0002;
constexpr uint16_t PF_R = 0x0004;
constexpr uint16_t PHDR_USED = 0x0010;
constexpr uint16_t PHDR_FLAGS_GIVEN = 0x0040; // FLAGS(...) of PHDRS: the permissions are as given
constexpr uint16_t PHDR_PHDRS = 0x0400;   // holds the program header table
constexpr uint16_t PHDR_FILEHDR = 0x0800; // holds the file header
constexpr uint16_t PHDR_NESTED = 0x1000; // a PT_LOAD inside an earlier one's image (the ELF writer's)
constexpr uint16_t PHDR_CLOSED = 0x8000;

// One ELF segment.
struct Phdr {
    Phdr* next;
    const char* name;
    MemoryBlock* destmem;
    MemoryBlock* loadmem;
    uint32_t type;
    uint16_t flags;
    uint8_t alignment;
    int64_t start;
    int64_t lma;
    int64_t file_end;
    int64_t mem_end;
    uint32_t offset;
    uint32_t offset_gap;
};

// ---------------------------------------------------------------- command line records

struct SymNames {
    SymNames* next;
    const char* name;
};

struct InputEntry {
    node n;
    const char* name;
    int32_t is_lib;
    int32_t dynamic;
    int32_t so_version;
    uint16_t flags;
};

struct LibPath {
    node n;
    const char* path;
};

// The one record of options and link state.
struct GlobalVars {
    list libpath;
    list inputlist;
    int32_t flavours_cnt;
    int32_t flavours_len;
    const char** flavours;
    // -defsym symbol=expression, in the order given; the first
    // defsyms_front of them came in front of -T (with -T, those behind it
    // follow the script's statements, as in GNU ld).
    int32_t defsyms_cnt;
    int32_t defsyms_front;
    const char** defsyms;
    char* flavour_path;
    const char* dest_name;
    const char* osec_base_name;
    uint8_t dest_format;
    int32_t dest_object;
    int32_t dest_sharedobj;
    int32_t export_dynamic;
    int32_t keep_relocs;
    int32_t alloc_common;
    int32_t alloc_addr;
    int32_t whole_archive;
    uint8_t strip_symbols;
    uint8_t discard_local;
    uint8_t reloctab_format;
    int32_t small_code;
    int32_t small_data;
    int32_t multibase;
    int32_t no_page_align;
    int32_t fix_unnamed;
    int32_t textbaserel;
    int32_t tos_textbased;
    int32_t output_sections;
    uint8_t min_alignment;
    FILE* map_file;
    const char* map_name; // null for standard output
    FILE* trace_file;
    SymNames** trace_syms;
    SymNames* prot_syms;
    SymNames* undef_syms;
    const char* ldscript_name;
    const char* ldscript_text;
    const char* entry_name;
    int64_t text_base;
    const char* soname;
    const char* interpreter;
    list rpaths;
    uint32_t tos_flags;
    int32_t dont_warn;
    int32_t errors_seen;
    int32_t max_errors;
    int32_t error_count;
    int32_t return_code;
    int32_t threads; // -threads: how many threads the parallel phases use; 0 until set
    list linkfiles;
    list selobjects;
    list libobjects;
    list sharedobjects;
    Symbol** symbols;
    Symbol** lnksyms;
    list scriptsymbols;
    list pripointers;
    list lnksecs;
    // Symbols whose output section was left out with no other allocated
    // section to go to: absolute now; formats with TFF_LONESYMS write them.
    list lone_symbols;
    int32_t lnksec_count;
    ObjectUnit* dynobj;
    Section* dummysec;
    Phdr* phdrlist;
    uint16_t filldata;
    int8_t endianness;
    uint8_t collect_ctors_type;
    const char* collect_ctors_secname;
    Symbol* ctor_symbol;
    Symbol* dtor_symbol;
    const char* common_sec_name;
    const char* scommon_sec_name;
    const char* got_base_name;
    const char* plt_base_name;
    int32_t dynamic;
    int32_t use_ldscript;
    // The script asked for SIZEOF_HEADERS: a Linux program then maps its
    // headers in its first segment, on the page in front of the first
    // section when they do not fit on its own.
    int32_t sizeof_headers_used;
    uint8_t pattern_flags;
    TargetState* target_state; // what a format keeps for this link (engine/linker.h), or null
    // The thread-local template of the output (its SF_TLS sections) once
    // the sections are placed: address, size in memory, alignment; all 0
    // without thread-local data.
    uint64_t tls_start, tls_memsz, tls_align;
    // Garbage collection of sections (-gc-sections, GNU --gc-sections):
    // input sections nothing reachable from the roots references are left
    // out; with print_gc_sections each one is named on standard error.
    int32_t gc_sections;
    // -pie (GNU line): the shared object is a program: it gets .interp, its
    // entry and DF_1_PIE, and its undefined references are errors.
    int32_t pie;
    int32_t print_gc_sections;
    // Settings only GNU ld's command line gives (driver/gnuline.cpp).
    uint8_t hash_style;          // HASH_SYSV and/or HASH_GNU: the hash tables asked for
    uint8_t build_id;            // BUILDID_*: the build-id note asked for
    const uint8_t* build_id_hex; // the bytes of --build-id=0x...
    uint32_t build_id_hex_len;
    uint32_t zflags;             // Z_*: the -z keywords that change the output
    list rpath_links;            // -rpath-link: where the libraries shared objects need are looked for first
    SymNames* wrap_syms;         // --wrap names (engine/linker.cpp renames the references)
    // -z relro: the size and alignment (log2) of the part of the data the
    // dynamic linker makes read-only after relocating, as the format finds
    // it before the sections are placed; DATA_SEGMENT_ALIGN then starts the
    // data segment so that this part ends on a page boundary. 0 without it.
    uint32_t relro_size;
    uint8_t relro_align;
    uint32_t relro_after; // of it behind DATA_SEGMENT_RELRO_END (.got.plt with -z now)
};

// hash_style bits; 0 means the System V table alone.
constexpr uint8_t HASH_SYSV = 1;
constexpr uint8_t HASH_GNU = 2;
// build_id values: no note, or its contents: a SHA-1, MD5 or UUID of 16
// random bytes, or the bytes given.
enum : uint8_t { BUILDID_NONE = 0, BUILDID_SHA1 = 1, BUILDID_MD5 = 2, BUILDID_UUID = 3, BUILDID_HEX = 4 };
// zflags bits
constexpr uint32_t Z_NOW = 0x01;         // DF_BIND_NOW, DF_1_NOW: the loader binds every function at start-up
constexpr uint32_t Z_EXECSTACK = 0x02;   // PT_GNU_STACK asks for an executable stack
constexpr uint32_t Z_NOEXECSTACK = 0x04; // PT_GNU_STACK asks for a stack without execute permission
constexpr uint32_t Z_DEFS = 0x08;        // undefined symbols of a shared object are errors
constexpr uint32_t Z_ORIGIN = 0x10;      // DF_ORIGIN, DF_1_ORIGIN: $ORIGIN in the run-time paths
constexpr uint32_t Z_NODELETE = 0x20;    // DF_1_NODELETE
constexpr uint32_t Z_NODLOPEN = 0x40;    // DF_1_NOOPEN
constexpr uint32_t Z_INITFIRST = 0x80;   // DF_1_INITFIRST
constexpr uint32_t Z_RELRO = 0x100;      // PT_GNU_RELRO over the data made read-only after relocation

// reloctab_format values (and TargetFormat's rtab_format, rtab_mask bits)
constexpr uint8_t RTAB_UNDEF = 0;
constexpr uint8_t RTAB_STANDARD = 1;
constexpr uint8_t RTAB_ADDEND = 2;
constexpr uint8_t RTAB_SHORTOFF = 4;

// collect_ctors_type values
enum : uint8_t { CCDT_NONE = 0, CCDT_GNU = 1, CCDT_VBCC = 2, CCDT_VBCC_ELF = 3, CCDT_SASC = 4 };

// ---------------------------------------------------------------- target formats

// Format flags.
constexpr uint32_t TFF_ADDRSEQ = 0x00000001;      // output sections follow each other
constexpr uint32_t TFF_NOINTERSECPC = 0x00000002; // no PC-relative refs between output sections
constexpr uint32_t TFF_SHAREDSTATIC = 0x00000004; // shared-object symbols used without dynamic entries
constexpr uint32_t TFF_SHLIBRELOCS = 0x00000008;  // read relocations of shared objects
constexpr uint32_t TFF_OSEC = 0x00000010;         // supports -osec
constexpr uint32_t TFF_SEGMENTS = 0x00000020;     // writes the script's segments (program headers)
constexpr uint32_t TFF_LINKCLASS = 0x00000040;    // targetlink sees an output section only through its
                                                  // type, flags and linkclass (see TargetFormat)
constexpr uint32_t TFF_ORPHANS = 0x00000080;      // input sections a script does not name are placed
                                                  // beside the output sections of their kind
constexpr uint32_t TFF_GNUSTACK = 0x00000100;     // segments of its own get a PT_GNU_STACK entry
constexpr uint32_t TFF_IFUNC = 0x00000200;        // indirect functions of objects (IPLT_ENTRY)
constexpr uint32_t TFF_LONESYMS = 0x00000400;     // writes absolute symbols that belong to no output section
constexpr uint32_t TFF_JAGRELOC = 0x01000000;     // Jaguar MOVEI relocations

// One output format. A record names the fields it sets, in this order.
// Those without a default must be named in every record: the engine calls
// these operations unconditionally, and an endianness of 0 is little-endian.
struct TargetFormat {
    const char* name;
    const char* exeldscript = nullptr;
    const char* soldscript = nullptr;
    unsigned long (*headersize)(GlobalVars*);
    int (*identify)(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool is_lib);
    void (*readconv)(GlobalVars*, LinkFile*) = nullptr;
    int (*cmpsecflags)(uint8_t lnksec_flags, uint8_t sec_flags) = nullptr;
    int (*targetlink)(GlobalVars*, LinkedSection*, Section*);
    Symbol* (*findsymbol)(GlobalVars*, Section*, const char* name) = nullptr;
    Symbol* (*lnksym)(GlobalVars*, Section*, Reloc*) = nullptr;
    void (*setlnksym)(GlobalVars*, Symbol*) = nullptr;
    void (*initdynlink)(GlobalVars*) = nullptr;
    Symbol* (*dynentry)(GlobalVars*, void* item, int kind) = nullptr;
    void (*dyncreate)(GlobalVars*) = nullptr;
    void (*writeobject)(GlobalVars*, FILE*);
    void (*writeshared)(GlobalVars*, FILE*);
    void (*writeexec)(GlobalVars*, FILE*);
    const char* bssname = nullptr;
    const char* sbssname = nullptr;
    uint32_t page_size = 0;
    int32_t baseoff = 0;
    int32_t gotoff = 0;
    uint32_t machine_id = 0;
    uint8_t rtab_format = RTAB_UNDEF; // RTAB_*: the relocation table written unless -Rxxx picks another
    uint8_t rtab_mask = 0;            // RTAB_* bits: the tables -Rxxx may pick
    int8_t endianness;                // 1 big, 0 little, -1 either (from the inputs, else the host)
    uint8_t addr_bits;
    uint32_t flags = 0;               // TFF_*
    // With TFF_LINKCLASS: a number such that targetlink gives the same answer
    // for any two output sections of equal type, flags and number (null: one
    // number for all). targetlink must then have no visible effect unless its
    // answer is positive, so that the joiner may ask it once per class.
    int (*linkclass)(GlobalVars*, LinkedSection*) = nullptr;
    // Optional: adds the input sections the linker makes itself (an index
    // of the unwinding tables, for instance) before the sections are
    // joined; only for executables and shared objects.
    void (*makesections)(GlobalVars*) = nullptr;
    // Optional: the address of the thread pointer for a thread-local
    // template at `start` of `memsz` bytes aligned to `align` (the machine's
    // TLS variant); null where the format links no thread-local storage.
    uint64_t (*tls_tp)(uint64_t start, uint64_t memsz, uint64_t align) = nullptr;
    // Where module offsets (DTPOFF) count from, behind the template's start
    // (m68k and PowerPC bias them by 0x8000).
    uint32_t tls_dtv_offset = 0;
    // Optional, with placestubs: once the output is placed, reserves room
    // for the branch stubs (veneers) that calls out of reach at these
    // addresses need and have not got yet, in input sections the format
    // makes itself; true when there are any (with `reserve` false it only
    // answers). The engine then lays the output out again, from the state
    // before joining, and asks again, until nothing more is reserved. Stubs
    // are never taken back, so the layouts settle. Only for executables and
    // shared objects.
    bool (*sizestubs)(GlobalVars*, bool reserve) = nullptr;
    // Optional: once the output is placed for good (after joining, before
    // copying), fills in the branch stubs the format reserved and points
    // the calls that need them there; only for executables and shared
    // objects.
    void (*placestubs)(GlobalVars*) = nullptr;
    // Optional: before the sections are joined, for every kind of output:
    // adds the sections that say what the linked modules say together, in
    // place of the modules' own (ARM's merged build attributes).
    void (*mergesections)(GlobalVars*) = nullptr;
};

// The table, null-terminated, in its fixed order. Only `baseoff` is ever
// written (by -baseoff).
extern TargetFormat* fff[];

// Output format of the link.
inline TargetFormat* dest_fmt(GlobalVars* gv) { return fff[gv->dest_format]; }

// Operations for formats or kinds of output a format does not implement:
// each stops the link with an internal error naming the format and the
// operation, never crashes.
[[noreturn]] void target_unsupported(const char* format, const char* operation);

// ---------------------------------------------------------------- model helpers

ObjectUnit* create_objunit(GlobalVars* gv, LinkFile* lnkfile, const char* objname);
ObjectUnit* art_objunit(GlobalVars* gv, const char* name, uint8_t* data, unsigned long length);
void add_objunit(GlobalVars* gv, ObjectUnit* obj, bool convert_ids);
Section* create_section(ObjectUnit* obj, const char* name, uint8_t* data, unsigned long size);
Section* add_section(ObjectUnit* obj, const char* name, uint8_t* data, unsigned long size, uint8_t type,
                     uint8_t flags, uint8_t protection, uint8_t alignment, bool no_id);
Section* common_section(GlobalVars* gv, ObjectUnit* obj);
Section* scommon_section(GlobalVars* gv, ObjectUnit* obj);
Section* abs_section(ObjectUnit* obj);
Section* dummy_section(GlobalVars* gv, ObjectUnit* obj);
LinkedSection* create_lnksect(GlobalVars* gv, const char* name, uint8_t type, uint8_t flags, uint8_t protection,
                              uint8_t alignment);
Reloc* newreloc(GlobalVars* gv, Section* sec, const char* xrefname, Section* target, int32_t target_id,
                unsigned long offset, uint8_t rtype, int64_t addend);
// Appends a field to the relocation's fields; the first one also puts the
// relocation on the section's list (xrefs or relocs).
void addreloc(Section* sec, Reloc* r, uint16_t bpos, uint16_t bsiz, int64_t mask);
// The shared chain of the `n` fields at `fields`, in this order (their
// `next` is not looked at), followed by the shared chain `rest`. Safe to
// call from any thread.
const RelocInsert* reloc_fields(const RelocInsert* fields, size_t n, const RelocInsert* rest = nullptr);
bool isstdreloc(Reloc* r, uint8_t rtype, uint16_t size);
Reloc* findreloc(Section* sec, unsigned long offset);
TargetExt* addtargetext(Section* sec, uint8_t id, uint8_t subid, uint16_t flags, size_t size);
bool checktargetext(LinkedSection* ls, uint8_t id, uint8_t subid);
void addstabs(ObjectUnit* obj, Section* sec, const char* name, uint8_t type, int8_t other, int16_t desc,
              uint32_t value);
void fixstabs(ObjectUnit* obj);
Section* find_sect_type(ObjectUnit* obj, uint8_t type, uint8_t protection);
Section* find_sect_id(ObjectUnit* obj, int id);
Section* find_sect_name(ObjectUnit* obj, const char* name);
Section* find_first_bss_sec(LinkedSection* ls);
LinkedSection* find_lnksec(GlobalVars* gv, const char* name, uint8_t type, uint8_t flags, uint8_t flags_mask,
                           uint8_t protection);
const char* protstring(int protection);
const char* getobjname(ObjectUnit* obj);

// Placeholders for operations a format does not have yet. identify answers
// 0, targetlink leaves the decision to the generic rules; all others stop
// with target_unsupported() naming the format.
unsigned long unimpl_headersize(GlobalVars* gv);
int unimpl_identify(GlobalVars* gv, const char* filename, uint8_t* data, unsigned long length, bool is_lib);
void unimpl_readconv(GlobalVars* gv, LinkFile* lf);
int unimpl_targetlink(GlobalVars* gv, LinkedSection* ls, Section* sec);
void unimpl_writeobject(GlobalVars* gv, FILE* f);
void unimpl_writeshared(GlobalVars* gv, FILE* f);
void unimpl_writeexec(GlobalVars* gv, FILE* f);

// Empties the lists of the link's files, modules, sections and symbols
// (linkfiles ... lone_symbols), so that every phase is safe to run.
void init_link_lists(GlobalVars* gv);

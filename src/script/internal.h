// What the files of the linker script share among themselves: the state of
// the two passes, the memory regions and segments, the reading of output
// section descriptions, and the pattern matching. The engine sees only
// ldscript.h.
#pragma once

#include "expr.h"
#include "ldscript.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr int64_t MAXADDR = 0x7fffffffffffffffLL;

// What the input section description read last said (GlobalVars::pattern_flags).
constexpr uint8_t PAT_KEEP = 0x01;          // inside KEEP
constexpr uint8_t PAT_SORT_FILES = 0x02;    // SORT around the file pattern
constexpr uint8_t PAT_SORT_SECTIONS = 0x04; // SORT among the section patterns

// How the sections a pattern takes are sorted (SectionPattern::sort: the
// low four bits first, the high four for what those find equal).
enum : uint8_t { SORT_UNSORTED = 0, SORT_BY_NAME = 1, SORT_BY_ALIGNMENT = 2, SORT_BY_INIT_PRIORITY = 3 };

// The flags INPUT_SECTION_FLAGS can ask for, in terms of the model.
constexpr uint8_t ISF_WRITE = 0x01; // protection writable
constexpr uint8_t ISF_ALLOC = 0x02; // SF_ALLOC
constexpr uint8_t ISF_EXEC = 0x04;  // protection executable
constexpr uint8_t ISF_TLS = 0x08;   // SF_TLS
constexpr uint8_t ISF_MERGE = 0x10;      // mergeable contents (Section::merge)
constexpr uint8_t ISF_STRINGS = 0x20;    // mergeable strings
constexpr uint8_t ISF_LINK_ORDER = 0x40; // ordered by the section it names (Section::link_order)


// One section pattern of an input section description.
struct SectionPattern {
    const char* pattern;
    char** exclude; // EXCLUDE_FILE in front of it: files whose sections it does not take (null-terminated), or null
    uint8_t sort;   // SORT_BY_* (and a second in the high four bits)
};

// One input section description.
struct InputDesc {
    const char* file;
    char** file_exclude; // EXCLUDE_FILE in front of the file pattern, or null
    SectionPattern* secs;
    int nsecs;
    uint8_t file_sort;                // SORT around the file pattern: files in name order
    uint8_t flags_with, flags_without; // INPUT_SECTION_FLAGS (ISF_ bits)
    bool keep;
};

// Phdr flags only the script sets, beside the PF_ permissions and PHDR_ bits
// (PHDR_FLAGS_GIVEN among them): what a PHDRS entry gave.
constexpr uint16_t PHDR_AT_GIVEN = 0x0080; // AT(...)

// The state of the script as its passes read it, shared by its files.
struct ScriptState {
    const char* base;          // the script text; null when there is none
    const char* name;          // its name in messages
    ObjectUnit* obj;           // the script's own module: its symbols and anchor sections
    int preparse;              // 1 during the first pass
    int level;                 // 0 top level, 1 in SECTIONS, 2 inside an output section's braces
    LinkedSection* current_ls; // the output section the second pass places
    bool discarding;           // the second pass reads the contents of /DISCARD/
    bool load_address;         // the second pass evaluates an AT() address

    // The SECTIONS body as the first pass found it, where the second pass starts.
    bool sections_read;
    const char* secblkbase;
    int secblkline;
    int trailer_line; // line of the closing brace of the description read last

    MemoryBlock* defmem;   // "default"
    MemoryBlock* atdefmem; // "lmadefault"
    MemoryBlock* vdefmem;  // current default run region
    MemoryBlock* ldefmem;  // current default load region
};
extern ScriptState script;

// A copy in the arena ("" for null).
inline char* copy(const char* s) { return allocstring(s ? s : ""); }

// ---------------------------------------------------------------- ldscript.cpp

// What check_command does with a command: carry it out (everywhere in the
// first pass, and in the second between the output sections and in their
// placement reading), or pass over it in silence (the attribute reading of
// the second pass, before the placement reading of the same text).
enum CommandUse : uint8_t { RUN_COMMANDS, PASS_OVER_COMMANDS };

// Carries out or passes over the command `word`; 0 when it is none.
int check_command(GlobalVars* gv, const char* word, CommandUse use);
// Carries out `name = expression;` after the operator (op as assignment_op
// returns it); flag is SYMF_PROVIDED for PROVIDE, SYMF_HIDDEN for HIDDEN.
void symbol_assignment(GlobalVars* gv, const char* name, uint8_t flag, int op = '=');

// The second pass evaluates the statements outside SECTIONS: those in front
// of SECTIONS before the placement, the others behind it; then every
// assignment once more with the final addresses, and the ASSERTs.
void script_statements_in_front(GlobalVars* gv);
void script_statements_behind(GlobalVars* gv);
// While on, SIZEOF_HEADERS is read for the final values of the statements,
// not for placing (script_headers_answered leaves it out).
void sizeofheaders_final(bool on);

// The orphans that follow the output section placed last, placed now (in
// front of the next output section or of an assignment to `.` between them).
void place_pending_followers(GlobalVars* gv);

// The join placed the allocated output section ls: symbols assigned between
// output sections behind it belong to it, and so do those in front of it
// that have no section before them. sections_placed: behind the last one.
void section_placed(LinkedSection* ls);
void sections_placed();
// True when the reading under way has assigned the script's symbol sym
// already (DEFINED sees an assignment only behind it).
bool assigned_before(const Symbol* sym);
// True when a name the script assigns still means the object's definition
// the assignment overrides: in the readings before the final one, in front
// of the assignment (as GNU ld's first evaluation sees it).
bool sees_overridden(const Symbol* sym);

// What startofsecdef found in an output section header.
constexpr int SD_VALID = 1;
constexpr int SD_ADDRESS = 2;
constexpr int SD_AT = 4;

// What an output section header said besides its address and load address
// (startofsecdef fills it).
struct SecHeader {
    bool readonly;   // (READONLY)
    int64_t type;    // (TYPE = ...), 0 when not given
    int64_t align;   // ALIGN(n) behind the `:`, 0 when not given (second pass only)
    int64_t subalign; // SUBALIGN(n), likewise
    char constraint; // 'O' ONLY_IF_RO, 'W' ONLY_IF_RW, 0 none
    bool align_with_input; // ALIGN_WITH_INPUT: the load address moves as the run address is aligned
};
extern SecHeader last_header;

// True when the read position holds the output section name /DISCARD/; it
// is then consumed.
bool take_discard();
int startofsecdef(int64_t* address, char* typebuf, int64_t* lma);
Phdr** endofsecdef(GlobalVars* gv, LinkedSection* ls);
// An input section description behind `word (`; null when it is broken.
InputDesc* parse_pattern(uint8_t* flags, const char* word);
// A file name written without a section list: all its sections.
InputDesc* whole_file(const char* name);

// What one pass does with the statements of the SECTIONS body.
// walk_sections reads them in order up to the `}` (not consumed): commands
// and symbol assignments are carried out, /DISCARD/ and the output section
// descriptions go to the action.
struct SectionsAction {
    // /DISCARD/, called behind its name.
    virtual void discard(GlobalVars* gv) = 0;
    // An output section description, called behind its name; true ends the
    // walk there.
    virtual bool output_section(GlobalVars* gv, const char* name) = 0;

protected:
    ~SectionsAction() = default;
};
// True when the action ended the walk, false at the end of the body.
bool walk_sections(GlobalVars* gv, SectionsAction& act);

// What one pass does with the statements inside an output section's braces.
// walk_contents reads them in order up to the `}` (not consumed): a command
// goes to check_command, carried out or passed over as the pass says, every
// other statement to the action for its kind. The defaults are what most
// passes do.
struct ContentsAction {
    CommandUse commands;
    bool mute_descriptions; // the messages of the descriptions belong to another reading
    explicit ContentsAction(CommandUse use, bool mute = false) : commands(use), mute_descriptions(mute) {}

    // `name = expression;` (or `+=` ...), called behind the operator.
    virtual void assignment(GlobalVars* gv, const char* name, int op) { symbol_assignment(gv, name, 0, op); }
    // An input section description; true ends the walk there (the pass
    // returns to its caller with the description).
    virtual bool description(GlobalVars* gv, InputDesc* d) = 0;
    // A data statement behind its keyword: BYTE, SHORT, LONG, QUAD or SQUAD
    // of `size` bytes with its `(expression)`, or ASCIZ "text" (size 0).
    // Passed over unless the pass places it.
    virtual void data(GlobalVars* gv, int size);
    // A command was carried out or passed over.
    virtual void command(const char*) {}

protected:
    ~ContentsAction() = default;
};
// True when the action ended the walk at a description, false at the end of
// the contents. Inside the braces script.level is 2, behind them 1 again.
bool walk_contents(GlobalVars* gv, ContentsAction& act);

// After the placement: every reference that a NOCROSSREFS or NOCROSSREFS_TO
// forbids is an error.
void check_crossrefs(GlobalVars* gv);

// ---------------------------------------------------------------- expand.cpp

// The script text with its INCLUDE commands replaced by the files they name
// and its OVERLAY statements written out as the output sections they stand
// for; the text itself when it has neither. A script with INSERT AFTER or
// BEFORE is joined with the built-in script `deflt` (null: none).
const char* expand_script(GlobalVars* gv, const char* name, const char* text, const char* deflt);

// ---------------------------------------------------------------- placement.cpp

// No output section entered, nothing discarded yet.
void reset_placement();
// The first pass read an input section description of ls (null: /DISCARD/).
void record_description(LinkedSection* ls, InputDesc* d);
// The steps of the second pass that linker_join_script drives.
void init_secdef_parse(GlobalVars* gv);
LinkedSection* next_secdef(GlobalVars* gv);
// The attribute reading of the contents of the output section next_secdef
// returned: 1 with the next input section description, 0 at the `}`.
int test_pattern(GlobalVars* gv, InputDesc** d);
// The placement reading of the same contents: 1 with the next description;
// 0 behind the description's trailer, the section assigned to its segments.
int next_pattern(GlobalVars* gv, InputDesc** d);

// ---------------------------------------------------------------- regions.cpp

// No regions, no segments of the script's own: the regions "default" and
// "lmadefault" made afresh.
void reset_regions();

// Memory regions.
MemoryBlock* add_memblock(const char* name, int64_t origin, int64_t length);
// The first region of that name or REGION_ALIAS name, or null.
MemoryBlock* find_memblock(const char* name);
// The regions in the order they were made (MemoryBlock.next).
MemoryBlock* first_memblock();
void add_region_alias(const char* alias, MemoryBlock* m);
MemoryBlock* script_default_region();
void change_address(MemoryBlock* block, int64_t address);
void update_address(MemoryBlock* vblock, MemoryBlock* lblock, uint32_t n);
void update_address64(MemoryBlock* vblock, MemoryBlock* lblock, uint64_t n);
void align_address(MemoryBlock* vblock, MemoryBlock* lblock, uint8_t alignment);
// The load counter alone.
void align_load_address(MemoryBlock* lblock, uint8_t alignment);

// Segments.
Phdr* add_phdr(GlobalVars* gv, const char* name, uint32_t type, uint16_t flags, int64_t lma, MemoryBlock* destmem,
               MemoryBlock* loadmem);
Phdr* find_phdr(Phdr* list, const char* name, MemoryBlock* destmem, MemoryBlock* loadmem);
void use_segment(GlobalVars* gv, const char* name, uint32_t type, MemoryBlock* destmem, MemoryBlock* loadmem);
uint32_t guess_special_segment(const char* sectionname, const char** segmentname, uint8_t alignment = 0);
// An output section that will have contents, with the type of its first
// input section and the protection of them all.
struct FilledSection {
    LinkedSection* ls;
    uint8_t type;
    uint8_t protection;
    uint8_t alignment; // the largest of its input sections (log2)
};
// Before the second pass: which of its own segments the output gets, so
// that SIZEOF_HEADERS counts the program headers that will be written: the
// text and data segments the output sections that will have contents
// (`filled`) go into, their special segments, PT_GNU_STACK.
void prepare_own_segments(GlobalVars* gv, const std::vector<FilledSection>& filled);

// The MEMORY and PHDRS blocks, read behind their keyword.
void memory_block(GlobalVars* gv);
void phdrs_block(GlobalVars* gv);

// First pass: marks the segments an output section uses; trailer is the
// null-terminated list of segments its description named with `:`.
void predefine_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer);
// Second pass: assigns the output section just placed to its segments
// (trailer null after an error in the description's trailer).
void assign_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer);

// ---------------------------------------------------------------- pmatch.cpp

// Wildcard matching.
int pattern_match(const char* pattern, const char* name);
int portable_pattern_match(const char* pattern, const char* name);
int patternlist_match(char** patterns, const char* name);
// The index of the first section pattern of d that takes sec of a module
// read from `filename`, or -1. The caller has matched d's file pattern (by
// base name or path).
int desc_match(const InputDesc* d, const char* filename, const Section* sec);

// ---------------------------------------------------------------- a layout made again

// What the second pass changes in the state of each file (see
// script_keep_layout): kept now, put back by the function returned.
std::function<void()> keep_regions(GlobalVars* gv);
std::function<void()> keep_statements(GlobalVars* gv);
std::function<void()> keep_placement(GlobalVars* gv);

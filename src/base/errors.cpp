// The message table, the program's whole vocabulary for problems, and the
// routines that report them: error() by number and level, ierror() for the
// linker's own faults.
#include "support.h"
#include "model.h"
#include "parallel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include <termios.h>
#include <unistd.h>
// Turns a message number and its printf arguments into text on standard error and into changes to
// the link: exit status, error count, or the end of the program. error(), fatal(), verror() and
// error_text() lead to vreport(), which acts at once or, when the calling thread has a MessageLog,
// keeps the formatted message there. replay_messages() later feeds the kept messages through
// vreport() again, in order, and only then do they count. The log and the fatal flags belong to
// one thread, while the function set by before_messages() is shared. ierror() bypasses all this
// and ends the program.
#define QUARN_POSIX 1
#endif

namespace {
// The level decides what vreport() does: a warning is only printed, an error also sets the exit
// status and counts towards max_errors, and a fatal error ends the program. Level 0, which the
// empty entry 0 carries, is none of these and leads to ierror().
constexpr int WARN = 1;
constexpr int ERR = 2;
constexpr int FATAL = 3;
} // namespace

// The array index is the message number, so entries must keep their places and new ones go at the
// end, with NUM_ERRORS raised to match. If the list were shorter than NUM_ERRORS, the last entries
// would have a null text and level 0. Each text is a printf format whose conversions must agree in
// order and type with the arguments of the calls that use the number. Changing a FATAL level also
// affects callers, because fatal() refuses numbers of another level.
const ErrorMsg errors[NUM_ERRORS] = {
    /*   0 */ {"", 0},
    /*   1 */ {"Out of memory", FATAL},
    /*   2 */ {"Unrecognized option '%s'", WARN},
    /*   3 */ {"Unknown link mode: %s", WARN},
    /*   4 */ {"Unknown argument for option -d: %c", WARN},
    /*   5 */ {"Option '-%c' requires an argument", FATAL},
    /*   6 */ {"No input files", FATAL},
    /*   7 */ {"File \"%s\" has a read error", FATAL},
    /*   8 */ {"Cannot open \"%s\": %s", FATAL},
    /*   9 */ {"Invalid target format \"%s\"", FATAL},
    /*  10 */ {"Directory \"%s\" could not be examined", ERR},
    /*  11 */ {"%s: File format not recognized", FATAL},
    /*  12 */ {"\"%s\" is already an executable file", WARN},
    /*  13 */ {"%s: File format corrupted", FATAL},
    /*  14 */ {"%s (%s): Illegal relocation type %d at %s+%x", FATAL},
    /*  15 */ {"%s: Unexpected end of section %s in %s", FATAL},
    /*  16 */ {"%s: %s appeared twice in %s", FATAL},
    /*  17 */ {"%s: Misplaced %s in %s", FATAL},
    /*  18 */ {"%s: Symbol definition %s in %s uses unsupported type %d", FATAL},
    /*  19 */ {"%s: Global symbol %s from %s is already defined in %s", ERR},
    /*  20 */ {"%s: Unresolved reference to symbol %s in %s uses unsupported type %d", FATAL},
    /*  21 */ {"%s (%s+0x%x): Reference to undefined symbol %s", ERR},
    /*  22 */ {"Attributes of section %s were changed from %s in %s to %s in %s", WARN},
    /*  23 */ {"%s: %s expected", FATAL},
    /*  24 */ {"%s (%s+0x%x): Illegal relative reference to %s+0x%llx", ERR},
    /*  25 */ {"%s (%s+0x%x): %dbit %s reference to %s+0x%llx (value to write: 0x%llx) out of range", ERR},
    /*  26 */ {"%s (%s+0x%x): Referenced absolute symbol %s=0x%llx + 0x%llx (value to write: 0x%llx) doesn't fit into %d bits", ERR},
    /*  27 */ {"%s (%s+0x%x): Illegal relative reference to symbol %s", ERR},
    /*  28 */ {"%s (%s+0x%x): Relative reference to relocatable symbol %s=0x%llx + 0x%llx (value to write: 0x%llx) doesn't fit into %d bits", ERR},
    /*  29 */ {"Can't create output file %s", ERR},
    /*  30 */ {"%s (%s+0x%x): Absolute reference to relocatable symbol %s=0x%llx + 0x%llx (value to write: 0x%llx) doesn't fit into %d bits", ERR},
    /*  31 */ {"Error while writing to %s", FATAL},
    /*  32 */ {"Target %s: Unsupported relocation type %s (offset=%d, size=%d, mask=%llx) at %s+0x%x", ERR},
    /*  33 */ {"Target %s: Can't reproduce symbol %s, which is a %s%s%s", ERR},
    /*  34 */ {"Option '%s' requires an argument", FATAL},
    /*  35 */ {"%s (%s+0x%x): Calculated value 0x%llx doesn't fit into relocation type %s (offset=%d, size=%d, mask=0x%llx)", ERR},
    /*  36 */ {"%s (%s+0x%x): Base relative reference to relocatable symbol %s=0x%llx + 0x%llx (value to write: 0x%llx) doesn't fit into %d bits", ERR},
    /*  37 */ {"%s: Malformatted archive member %s", FATAL},
    /*  38 */ {"%s: Empty archive ignored", WARN},
    /*  39 */ {"%s: %s doesn't support shared objects in library archives", FATAL},
    /*  40 */ {"%s: %s doesn't support executables in library archives", FATAL},
    /*  41 */ {"%s (%s): Illegal format / file corrupted", FATAL},
    /*  42 */ {"%s: Consistency check for archive member %s failed", FATAL},
    /*  43 */ {"%s: Invalid ELF section header index (%d) in %s", FATAL},
    /*  44 */ {"%s: ELF section header #%d has illegal offset in %s", FATAL},
    /*  45 */ {"%s: ELF section header string table has illegal type in %s", ERR},
    /*  46 */ {"%s: ELF section header string table has illegal offset in %s", ERR},
    /*  47 */ {"%s: ELF program header table in %s was ignored", WARN},
    /*  48 */ {"%s: ELF section header type %d in %s is not needed in relocatable objects", WARN},
    /*  49 */ {"%s: Illegal section offset for %s in %s", FATAL},
    /*  50 */ {"%s: ELF %s table has illegal type in %s", FATAL},
    /*  51 */ {"%s: ELF %s table has illegal offset in %s", FATAL},
    /*  52 */ {"%s: %s in %s defines relocations relative to a non-existing section with index=%d", FATAL},
    /*  53 */ {"%s: Symbol %s, defined in %s, has an invalid reference to a non-existing section with index=%d", FATAL},
    /*  54 */ {"%s: Illegal symbol type %d for %s in %s", ERR},
    /*  55 */ {"%s: Symbol %s has illegal binding type %d in %s", ERR},
    /*  56 */ {"%s: Symbol %s in %s is multiply defined", ERR},
    /*  57 */ {"%s: Merging a code section with name \"__MERGED\"", WARN},
    /*  58 */ {"Relative references between %s section \"%s\" and %s section \"%s\" (%s) force a combination of the two", WARN},
    /*  59 */ {"Can't define %s as ctors/dtors label. Symbol already exists.", ERR},
    /*  60 */ {"%s: ELF section header type %d in %s is not needed in shared objects", WARN},
    /*  61 */ {"%s: Endianess differs from previous objects", FATAL},
    /*  62 */ {"Target file format doesn't support relocatable objects", ERR},
    /*  63 */ {"Predefined limits of destination memory region %s for section %s were exceeded (0x%llx)", FATAL},
    /*  64 */ {"Section %s(%s) was not recognized by target linker script", WARN},
    /*  65 */ {"%s line %d: Unknown keyword <%s> ignored", ERR},
    /*  66 */ {"%s line %d: '%c' expected", ERR},
    /*  67 */ {"%s line %d: Absolute number expected", ERR},
    /*  68 */ {"%s line %d: Keyword <%s> expected", ERR},
    /*  69 */ {"%s line %d: GNU command <%s> ignored", WARN},
    /*  70 */ {"%s line %d: Unknown memory region <%s>", ERR},
    /*  71 */ {"%s line %d: Multiple constructor types in output file", ERR},
    /*  72 */ {"UNUSED %s line %d: Syntax error", ERR},
    /*  73 */ {"%s line %d: Assertion failed: %s", FATAL},
    /*  74 */ {"%s line %d: SECTIONS block defined twice", ERR},
    /*  75 */ {"%s line %d: Segment %s is closed and can't be reused", ERR},
    /*  76 */ {"%s line %d: Address overrides specified %cMA memory region", WARN},
    /*  77 */ {"%s line %d: Segment %s must include both, FILEHDR and PHDR", ERR},
    /*  78 */ {"%s line %d: Missing argument", ERR},
    /*  79 */ {"%s line %d: Undefined section: <%s>", ERR},
    /*  80 */ {"%s line %d: Section %s was assigned to more than one PT_LOAD segment", ERR},
    /*  81 */ {"UNUSED First ELF segment (%s) doesn't contain first section (%s)", FATAL},
    /*  82 */ {"Intermediate uninitialized sections in ELF segment <%s> (first=<%s>, last=<%s>) will be turned into initialized", WARN},
    /*  83 */ {"Section <%s> (0x%llx-0x%llx) conflicts with ELF segment <%s> (currently: 0x%llx-0x%llx)", ERR},
    /*  84 */ {"%s: QMAGIC is deprecated and will no longer be supported", ERR},
    /*  85 */ {"%s: a.out %s table has illegal offset or size in %s", FATAL},
    /*  86 */ {"%s: a.out %s table size in <%s> is not a multiple of %d", ERR},
    /*  87 */ {"%s: a.out symbol name has illegal offset %ld in %s", FATAL},
    /*  88 */ {"%s: a.out symbol %s has illegal binding type %d in %s", ERR},
    /*  89 */ {"%s: a.out relocations without an appropriate section in %s", FATAL},
    /*  90 */ {"%s: illegal a.out relocation in section %s of %s at offset 0x%08lx: <pcrel=%d len=%d ext=%d brel=%d jmptab=%d rel=%d copy=%d>", ERR},
    /*  91 */ {"%s: illegal a.out external reference to symbol %s in %s, which is no external symbol", ERR},
    /*  92 */ {"%s: illegal nlist type %lu in a.out relocation in section %s of %s at offset 0x%08lx", ERR},
    /*  93 */ {"Target %s: Common symbol %s is unreferenced and will disappear", WARN},
    /*  94 */ {"Target file format doesn't support executable files", ERR},
    /*  95 */ {"%s: a.out relocation <pcrel=%d len=%d ext=%d brel=%d jmptab=%d rel=%d copy=%d> is treated as a normal relocation in section %s of %s at offset 0x%08lx", WARN},
    /*  96 */ {"%s: size %d for a.out symbol %s in %s was ignored", WARN},
    /*  97 */ {"Target %s: %s section must not be absent for a valid executable file", FATAL},
    /*  98 */ {"Target %s: Section %s is overlapping %s", FATAL},
    /*  99 */ {"%s line %d: Illegal PHDR type: <%s>", ERR},
    /* 100 */ {"%s line %d: <%s> behind SECTIONS ignored", ERR},
    /* 101 */ {"%s line %d: Address symbol '.' invalid outside SECTIONS block", ERR},
    /* 102 */ {"%s line %d: Reference to non-absolute symbol <%s> outside SECTIONS", ERR},
    /* 103 */ {"%s line %d: Division by zero", ERR},
    /* 104 */ {"%s line %d: Unknown symbol or function: <%s>", ERR},
    /* 105 */ {"%s line %d: No function-calls allowed here", ERR},
    /* 106 */ {"%s line %d: Symbol <%s> is not yet assigned", ERR},
    /* 107 */ {"%s line %d: Command <%s> not allowed outside SECTIONS block", ERR},
    /* 108 */ {"%s line %d: Address symbol '.' cannot be provided", ERR},
    /* 109 */ {"UNUSED %s line %d: Symbol <%s> already defined", ERR},
    /* 110 */ {"%s line %d: Only absolute expressions may be assigned outside SECTIONS block", ERR},
    /* 111 */ {"%s line %d: Unknown PHDR: <%s>", ERR},
    /* 112 */ {"%s (%s+0x%x): Cannot resolve reference to %s, because section %s was not recognized by the linker script", ERR},
    /* 113 */ {"%s (%s): %d bits per byte are not supported", FATAL},
    /* 114 */ {"%s (%s): %d bytes per target-address are not supported", FATAL},
    /* 115 */ {"%s (%s): Relocation type %d (offset=%lld, bit-offset=%d bit-size=%d mask=0x%llx refering to symbol <%s> (type %d) is not supported", ERR},
    /* 116 */ {"%s (%s): Symbol type %d for <%s> in section %s is not suported", FATAL},
    /* 117 */ {"%s (%s+0x%x): Cannot resolve %s reference to %s, because host section %s is invalid", ERR},
    /* 118 */ {"%s: Malformatted ELF %s section in %s", FATAL},
    /* 119 */ {"%s: Ignoring junk at end of ELF %s section in %s", WARN},
    /* 120 */ {"%s (%s+0x%x): Relocation based on missing %s section", ERR},
    /* 121 */ {"%s (%s+0x%x): Base-relative reference to code section", WARN},
    /* 122 */ {"Relocation table format not supported by selected output format - reverting to %s's standard", WARN},
    /* 123 */ {"Unknown relocation table format '%s' ignored", WARN},
    /* 124 */ {"Target %s: multiple small-data sections not allowed", ERR},
    /* 125 */ {".ctors/.dtors spread over multiple sections", ERR},
    /* 126 */ {"Dynamic symbol reference not supported by target %s", ERR},
    /* 127 */ {"%s: ELF symbol name has illegal offset 0x%lx in %s", FATAL},
    /* 128 */ {"%s: Unkown endianess defaults to %s-endian. Consider using -EB/-EL", WARN},
    // Cases the classic table has no text for.
    /* 129 */ {"Target file format doesn't support shared objects", ERR},
    /* 130 */ {"%s (%s+0x%x): Unsupported ELF relocation type %d ignored", WARN},
    /* 131 */ {"Indirect symbol %s refers to itself through a loop", ERR},
    /* 132 */ {"Target %s: Relocation at program offset 0 can't be expressed in the relocation table", ERR},
    /* 133 */ {"Output file name \"%s\" made from a section or segment name is not allowed", ERR},
    /* 134 */ {"%s line %d: Expression nested more than %d levels deep", ERR},
    /* 135 */ {"%s (%s+0x%x): Branch to %s switches between ARM and Thumb code and needs a veneer, which quarn does not make (%s)", ERR},
    /* 136 */ {"%s: Symbol %s in %s is thread-local, and quarn does not support thread-local storage", ERR},
    /* 137 */ {"%s (%s+0x%x): Reference to section %s, which is not allocated and is left out of the output file", ERR},
    /* 138 */ {"%s: ELF symbol version section %s in %s is damaged: %s", FATAL},
    /* 139 */ {"%s: Symbol %s in %s has version index %d, which the file does not define", ERR},
    /* 140 */ {"%s line %d: Syntax error in linker script given as input file: %s", FATAL},
    /* 141 */ {"%s line %d: Cannot open \"%s\": No such file or directory", FATAL},
    /* 142 */ {"%s: Linker scripts given as input files nest more than %d levels deep", FATAL},
    /* 143 */ {"%s (%s+0x%x): ELF relocation type %d is not supported", ERR},
    /* 144 */ {"%s: Reference to undefined symbol %s in shared object %s", ERR},
    /* 145 */ {"%s: Damaged .eh_frame at offset 0x%x (%s): no .eh_frame_hdr lookup table is made", WARN},
    /* 146 */ {"Dynamic linking table %s is not part of the output file %s: the linker script places no section named so", ERR},
    /* 147 */ {"%s (%s+0x%x): Thread-local reference to %s, which is not thread-local data", ERR},
    /* 148 */ {"%s (%s+0x%x): Thread-local reference to %s cannot be linked for %s", ERR},
    /* 149 */ {"%s: Indirect function %s cannot be linked into a shared object of %s, whose linkage-table entries jump through absolute addresses", ERR},
    /* 150 */ {"%s (%s+0x%x): Reference to thread-local %s by an address or distance, which it has none of", ERR},
    /* 151 */ {"%s (%s+0x%x): A relocatable output cannot keep the GOT reference to local symbol %s, whose addend %lld belongs to the instruction", ERR},
    /* 152 */ {"Option -threads needs a number of threads of at least 1, not '%s'", FATAL},
    // The GNU ld script language.
    /* 153 */ {"%s line %d: Unknown constant <%s> (MAXPAGESIZE or COMMONPAGESIZE expected)", ERR},
    /* 154 */ {"%s line %d: Region alias <%s> is already the name of a memory region", ERR},
    /* 155 */ {"%s line %d: Unknown section flag <%s> in INPUT_SECTION_FLAGS", ERR},
    /* 156 */ {"%s line %d: Alignment %lld is no power of 2", ERR},
    /* 157 */ {"%s line %d: %s cannot sort file names, only SORT, SORT_BY_NAME and SORT_NONE can", ERR},
    // GNU ld's command line, garbage collection of sections, build-id.
    /* 158 */ {"Unrecognized option '%s' (GNU ld command line; --help lists the options)", FATAL},
    /* 159 */ {"Unrecognised emulation mode: %s (quarn knows %s)", FATAL},
    /* 160 */ {"Invalid argument '%s' of option %s", FATAL},
    /* 161 */ {"Response file \"%s\" is nested more than %d levels deep", FATAL},
    /* 162 */ {"-z %s ignored: quarn does not know this keyword", WARN},
    /* 163 */ {"Cannot create map file \"%s\"", FATAL},
    /* 164 */ {"--pop-state without a --push-state before it", FATAL},
    /* 165 */ {"UNUSED --defsym %s: symbol definitions on the command line are not supported", FATAL},
    /* 166 */ {"-R %s names a file: linking with only the symbols of a file is not supported", FATAL},
    // The script language: comments, -defsym.
    /* 167 */ {"%s line %d: Comment not closed before the end of the script", ERR},
    /* 168 */ {"-defsym %s: symbol=expression expected", FATAL},
    // Layout by scripts written for GNU ld.
    /* 169 */ {"%s line %d: Location counter in section %s moved backwards from 0x%llx to 0x%llx", ERR},
    /* 170 */ {"%s line %d: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them", ERR},
    /* 171 */ {"%s line %d: Nonconstant expression for the load address of section %s: section %s is placed behind it", ERR},
    // Mergeable sections.
    /* 172 */ {"%s (%s+0x%x): the reference to the mergeable section %s of %s at offset %lld lies outside it", ERR},
    // Reliability: files that are never destroyed, input that never reaches an
    // internal error.
    /* 173 */ {"Output file \"%s\" is also an input file", FATAL},
    /* 174 */ {"-minalign %ld: the alignment must be at most %d (2^%d bytes)", FATAL},
    /* 175 */ {"%s: %s in %s: overlay files are not supported", FATAL},
    /* 176 */ {"%s (%s+0x%x): Branch to %s needs a stub, but the stub at 0x%llx is out of its reach as well", ERR},
    /* 177 */ {"%s (%s+0x%x): Branch to %s, which is %s, is out of reach and gets no stub", ERR},
    /* 178 */ {"%s (%s+0x%x): Relocation refers to section %s, which a.out output has no place for (only text, data and bss)", ERR},
    /* 179 */ {"%s line %d: A second description of output section %s follows other sections: its contents would lie over them", ERR},
    // INCLUDE, OVERLAY, NOCROSSREFS.
    /* 180 */ {"%s line %d: INCLUDE: file %s not found", FATAL},
    /* 181 */ {"%s line %d: INCLUDE: %s includes itself", FATAL},
    /* 182 */ {"%s line %d: %s: %s expected", FATAL},
    /* 183 */ {"%s line %d: NOCROSSREFS_TO needs the section referred to and at least one section referring to it", ERR},
    /* 184 */ {"%s (%s+0x%llx): prohibited cross reference from %s to %s in %s", ERR},
    /* 185 */ {"%s line %d: INSERT: output section %s is not in the built-in script", FATAL},
    // Addresses that wrap around the end of the 32-bit address space.
    /* 186 */ {"Section %s: its %s addresses 0x%llx-0x%llx wrap around the end of the address space", FATAL},
    /* 187 */ {"%s line %d: Location counter in section %s set to 0x%llx, beyond the end of the address space", ERR},
    /* 188 */ {"Section %s reaches 0x%llx, beyond the end of the address space", FATAL},
    /* 189 */ {"ELF segment %s: its sections do not lie in the file where the segment needs them (offset 0x%lx, not 0x%lx); place them in the order of their addresses", FATAL},
    // Branch stubs.
    /* 190 */ {"Branch stubs did not settle after %d layouts: calls still out of reach get no stub", ERR},
    /* 191 */ {"Cannot make the build-id of %s: %s", ERR},
    /* 192 */ {"%s: an LTO object (%s): quarn does no link-time optimization; compile it without -flto, or with -ffat-lto-objects", ERR},
    /* 193 */ {"Build attributes of %s cannot be merged with those of the objects before it: %s", ERR},
    /* 194 */ {"Build attributes of %s: %s", WARN},
    /* 195 */ {"Build attributes of %s are damaged at offset 0x%x; the rest of them is ignored", WARN},
    // Program headers.
    /* 196 */ {"The program headers take %lu bytes, more than the %lu bytes SIZEOF_HEADERS left for them after %d layouts", ERR},
    // Scripts GNU ld refuses.
    /* 197 */ {"%s line %d: ALIGN_WITH_INPUT and ALIGN() exclude each other in an output section header", ERR},
    /* 198 */ {"%s line %d: REGION_ALIAS: %s names the default memory region, which cannot be an alias", ERR},
    /* 199 */ {"%s line %d: Invalid character '%c' in the attributes of memory region %s", ERR},
};

// `text` is the message already formatted (a diagnostic that was kept for
// later), or null to format the table's text with `ap`.
static void print_message(const char* prefix, int number, const char* text, va_list ap)
{
    // The map goes to standard output; keep it in order with the messages.
    fflush(stdout);
    // Standard error is unbuffered: a message that fits the buffer is put
    // together first and written at once, rather than in three pieces.
    char line[1024];
    // snprintf returns the length the whole text would need, so a result at or above the space
    // left means it was cut off, and the long way below is taken.
    int head = snprintf(line, sizeof line, "%s %d: ", prefix, number);
    if (head > 0 && static_cast<size_t>(head) < sizeof line) {
        size_t room = sizeof line - static_cast<size_t>(head);
        int body;
        if (text) {
            body = snprintf(line + head, room, "%s", text);
        } else {
            va_list copy;
            // Formats from a copy, because a va_list can be walked only once and the fallback
            // below still needs ap.
            va_copy(copy, ap);
            body = vsnprintf(line + head, room, errors[number].text, copy);
            va_end(copy);
        }
        // Two more bytes are needed for the full stop and the newline; the terminator is
        // overwritten and not written out. For message 6 the head "Fatal error 6: " has 15
        // characters and the body 14, so room is 1009 and 31 bytes go out in one fwrite.
        if (body >= 0 && static_cast<size_t>(body) + 2 < room) {
            size_t n = static_cast<size_t>(head) + static_cast<size_t>(body);
            line[n++] = '.';
            line[n++] = '\n';
            fwrite(line, 1, n, stderr);
            return;
        }
    }
    // Nothing has been written yet at this point, so the message is printed from its start, in
    // pieces but at full length.
    fprintf(stderr, "%s %d: ", prefix, number);
    // A finished text goes out with fputs and not as a format, since it may hold a '%' that came
    // from a file or symbol name.
    if (text)
        fputs(text, stderr);
    else
        vfprintf(stderr, errors[number].text, ap);
    fputs(".\n", stderr);
}

// After max_errors errors the user decides whether the link goes on.
static bool ask_continue()
{
    fputs("Do you want to continue (y/n) ? ", stdout);
    // The prompt has no newline, so it might stay in the buffer while getchar() waits.
    fflush(stdout);
#ifdef QUARN_POSIX
    // Drops keys typed before the question appeared, so that an old keystroke can't answer it.
    // Input from a pipe or a file is left alone, and prepared answers still arrive.
    if (isatty(STDIN_FILENO))
        tcflush(STDIN_FILENO, TCIFLUSH);
#endif
    int c = getchar();
    // Only n or N stops the link; another character, a bare newline included, lets it go on.
    return c != 'n' && c != 'N';
}

// The log the calling thread's messages go to, if any (parallel.h).
static thread_local MessageLog* message_log;

// Sets the log for the calling thread only; null makes its messages take effect at once again.
// Only the pointer is kept, so the log must stay alive until it is replaced here.
void log_messages(MessageLog* log) { message_log = log; }

// Whether a fatal error of the calling thread's parallel work is logged and
// thrown (StoppedByFatal).
static thread_local bool fatal_stops;
static thread_local bool fatal_logged; // one was logged, not yet thrown

// With this on, a fatal message that is logged makes the thread throw StoppedByFatal; with it off,
// log_message() treats such a message as an internal error. It makes no difference without a log
// or with a serial one, where a fatal message exits at once.
void stop_at_fatal(bool on) { fatal_stops = on; }

// A plain pointer shared by all threads without a lock, so it must be set while no other thread
// can report.
static void (*before_fn)();

void before_messages(void (*fn)()) { before_fn = fn; }

// Runs the work whose messages come before one the calling thread reports now.
static void messages_before()
{
    // The function is not called from parallel work. It stays set and runs again before each later
    // message, so it must cope with having nothing left to do, and with being entered again if it
    // reports a message itself.
    if (before_fn && !in_parallel_work())
        before_fn();
}

// Queues an action among the kept messages, so that it happens at its proper place when the log is
// replayed. False means that no log is set and nothing was stored: the caller then has to act
// itself, and the messages that come earlier have already been brought out.
bool defer_message_call(void (*call)(void*, unsigned long), void* arg, unsigned long n)
{
    if (!message_log) {
        messages_before();
        return false;
    }
    // The number -1 marks an entry that is a call and not a message; replay_messages() tests for
    // it. Only the pointer arg is stored, so what it points to must live until the replay.
    message_log->entries.push_back({-1, {}, call, arg, n});
    return true;
}

// Keeps a message of parallel work, formatted; what it does to the link
// state (the error count, the exit status) happens when it is replayed.
static void log_message(int number, const char* text, va_list ap)
{
    bool stop = errors[number].level == FATAL && fatal_stops;
    // A fatal message can be kept only if the thread has asked for StoppedByFatal, because the
    // code behind the report must not go on as if nothing had happened. Without that, or for an
    // entry with no valid level, ierror() ends the program.
    if (errors[number].level != WARN && errors[number].level != ERR && !stop)
        ierror("error(): message %d cannot be reported from parallel work", number);
    std::string s;
    if (text) {
        s = text;
    } else {
        va_list copy;
        va_copy(copy, ap);
        // The first pass only measures, on a copy of ap so that the second can still read the
        // arguments. The string is made one longer for the terminator vsnprintf writes and then
        // cut back: message 6 gives n = 14, a size of 15, then 14. An empty or failed format
        // leaves s empty.
        int n = vsnprintf(nullptr, 0, errors[number].text, copy);
        va_end(copy);
        if (n > 0) {
            s.resize(static_cast<size_t>(n) + 1);
            vsnprintf(s.data(), s.size(), errors[number].text, ap);
            s.resize(static_cast<size_t>(n));
        }
    }
    // Stores the finished text and not the arguments, which may be gone by the time of the replay.
    message_log->entries.push_back({number, std::move(s), nullptr, nullptr, 0});
    // Or-ed in, so that a later warning doesn't clear a fatal error that still waits to be thrown.
    fatal_logged |= stop;
}

// After a message is reported: a fatal error that was logged stops the
// piece of parallel work (thrown once the arguments are done with).
void stop_if_fatal_logged()
{
    // The flag is cleared before the throw; otherwise the thread's next harmless message would
    // throw again after the exception was caught.
    if (fatal_logged) {
        fatal_logged = false;
        throw StoppedByFatal{};
    }
}

// The one place where a numbered message takes effect. The order of the steps matters: the number
// is checked before it indexes the table, logging is decided before anything is printed or
// counted, and earlier messages are brought out before this one. It returns after a warning, after
// an error the user lets pass, and after a message that was logged, so callers can't take a return
// to mean that the message has been printed.
static void vreport(int number, const char* text, va_list ap)
{
    if (number < 0 || number >= NUM_ERRORS)
        ierror("error(): Illegal error number %d", number);
    // With a serial log a fatal message ends the program right here, so the kept messages are
    // replayed first or they would be lost. The log is detached before that, because
    // replay_messages() refuses to run while one is set and because this message must be printed
    // and not logged. It isn't attached again, as the FATAL case below exits.
    if (message_log && message_log->serial && errors[number].level == FATAL) {
        MessageLog* kept = message_log;
        message_log = nullptr;
        replay_messages(*kept);
    }
    if (message_log) {
        log_message(number, text, ap);
        return;
    }
    // Comes before the level is looked at, so it happens even for a warning that dont_warn then
    // suppresses.
    messages_before();
    GlobalVars* gv = &gvars;
    switch (errors[number].level) {
    case WARN:
        if (!gv->dont_warn)
            print_message("Warning", number, text, ap);
        break;
    case ERR:
        // Set before the question below, because the exit() there passes it on as the program's
        // status.
        gv->return_code = 1;
        print_message("Error", number, text, ap);
        // A max_errors of 0 means no limit. With max_errors 2 the second error brings the
        // question; if the user goes on, the count restarts at 0 and the question returns after
        // two more errors.
        if (++gv->error_count >= gv->max_errors && gv->max_errors > 0) {
            gv->error_count = 0;
            if (!ask_continue())
                exit(gv->return_code);
        }
        // Unlike error_count, this isn't reset when the user goes on, so it still shows that there
        // was an error.
        gv->errors_seen = 1;
        break;
    case FATAL:
        gv->return_code = 1;
        print_message("Fatal error", number, text, ap);
        fputs("Aborting.\n", stderr);
        exit(1);
    // Reached by number 0, which passes the range check but has level 0.
    default:
        ierror("Illegal error type %d", errors[number].level);
    }
}

// For callers that hold a va_list themselves. It doesn't throw StoppedByFatal for a fatal error
// that was logged; that takes a call of stop_if_fatal_logged() after the caller's va_end, as in
// error().
void verror(int number, va_list ap) { vreport(number, nullptr, ap); }

void error(int number, ...)
{
    va_list ap;
    va_start(ap, number);
    vreport(number, nullptr, ap);
    // Must come before stop_if_fatal_logged(), whose exception would leave the function without
    // va_end.
    va_end(ap);
    stop_if_fatal_logged();
}

// Never returns. Without a log, or with a serial one, vreport() exits; otherwise the message is
// logged and stop_if_fatal_logged() throws, so callers in parallel work must be ready to be
// unwound. The level check keeps this promise, since vreport() can come back from a warning or an
// error.
void fatal(int number, ...)
{
    if (number < 0 || number >= NUM_ERRORS || errors[number].level != FATAL)
        ierror("fatal(): message %d is not a fatal error", number);
    va_list ap;
    va_start(ap, number);
    vreport(number, nullptr, ap);
    va_end(ap);
    stop_if_fatal_logged();
    exit(1); // vreport ends a fatal message with exit(1); say so to the compiler
}

// Gives vreport() the va_list it asks for, although no arguments follow. ap stays unread because
// text is set, so text must not be null: the table's format would then fetch arguments that don't
// exist.
static void report_text(int number, const char* text, ...)
{
    va_list ap;
    va_start(ap, text);
    vreport(number, text, ap);
    va_end(ap);
}

// Formats a message without reporting it: nothing is printed, counted or logged, whatever its
// level. The result is a string from alloc(), empty if the format yields nothing or fails. The
// number is checked here as well, because this path doesn't pass through vreport().
char* verror_text(int number, va_list ap)
{
    if (number < 0 || number >= NUM_ERRORS)
        ierror("error(): Illegal error number %d", number);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, errors[number].text, copy);
    va_end(copy);
    size_t size = n > 0 ? static_cast<size_t>(n) + 1 : 1;
    char* text = static_cast<char*>(alloc(size));
    text[0] = 0;
    if (n > 0)
        vsnprintf(text, size, errors[number].text, ap);
    return text;
}

// Reports a finished text, such as verror_text() returns, under its number, so that the level
// still decides what happens. Like verror(), it leaves the throw for a logged fatal error to
// stop_if_fatal_logged().
void error_text(int number, const char* text) { report_text(number, text); }

void replay_messages(MessageLog& log)
{
    // With a log set on this thread, the replayed messages would be logged again instead of taking
    // effect, possibly into the very entries being walked.
    if (message_log)
        ierror("replay_messages(): messages are still being logged");
    // Keeps the order of logging, with calls and messages mixed. A kept fatal message, or an error
    // at which the user stops the link, exits from inside the loop, and the entries after it are
    // not reported.
    for (const LoggedMessage& m : log.entries) {
        if (m.number < 0)
            m.call(m.arg, m.n);
        else
            report_text(m.number, m.text.c_str());
    }
    // Emptied so that a second replay of the same log reports nothing twice.
    log.entries.clear();
}

// Reports a broken assumption of the program itself and never returns. It takes its own printf
// format, not a message number, and writes straight to standard error even in a thread that is
// logging. It must not go through vreport(), which calls it for bad numbers and levels and could
// lead back here. Messages still kept in a log are not replayed by it.
void ierror(const char* format, ...)
{
    fflush(stdout);
    va_list ap;
    va_start(ap, format);
    fputs("\nINTERNAL ERROR: ", stderr);
    vfprintf(stderr, format, ap);
    fputs(".\nAborting.\n", stderr);
    va_end(ap);
    gvars.return_code = 1;
    exit(1);
}

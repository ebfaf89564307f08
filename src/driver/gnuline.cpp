// GNU ld's command line, translated word by word into quarn's own: what
// both lines can say becomes quarn words and goes through the one option
// parser, so the two lines make the same link; the few settings only GNU's
// line has go straight into the link state.
#include "gnuline.h"

#include "fff.h"
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// ---------------------------------------------------------------- names of formats

// GNU ld's emulations for quarn's ELF formats, with the dynamic linker a
// program of that machine asks for when the line names none.
struct Emulation {
    // Matched as a whole word by find_emulation(); also the text that -V, --help and message 159
    // list.
    const char* name;
    // A FormatIndex, used by Translator::run() to pick the record in `fff`.
    int format;
    // Becomes quarn's -interp word unless the line has -dynamic-linker or -I.
    const char* interpreter;
};
// Several names may share one format: the three elf32ppc spellings differ in nothing else, while
// the ARM entries differ in their interpreter. The order here is the order in which -V and --help
// print the names.
constexpr Emulation emulations[] = {
    {"elf_i386", FMT_ELF32I386, "/lib/ld-linux.so.2"},
    {"elf32ppclinux", FMT_ELF32PPCBE, "/lib/ld.so.1"},
    {"elf32ppc", FMT_ELF32PPCBE, "/lib/ld.so.1"},
    {"elf32ppcsim", FMT_ELF32PPCBE, "/lib/ld.so.1"},
    {"m68kelf", FMT_ELF32M68K, "/lib/ld.so.1"},
    {"armelf_linux_eabi", FMT_ELF32ARMLE, "/lib/ld-linux.so.3"},
    {"armelf_linux", FMT_ELF32ARMLE, "/lib/ld-linux.so.2"},
    {"armelf", FMT_ELF32ARMLE, "/lib/ld-linux.so.3"},
    {"elf_x86_64", FMT_ELF64X86, "/lib64/ld-linux-x86-64.so.2"},
};

// GNU's BFD target names of quarn formats, for --oformat.
struct BfdName {
    const char* name;
    int format;
};
// Searched by gnu_oformat_format() only after quarn's own format names, so an equal name in `fff`
// would win over an entry here.
constexpr BfdName bfd_names[] = {
    {"elf32-i386", FMT_ELF32I386},
    {"elf32-powerpc", FMT_ELF32PPCBE},
    {"elf32-m68k", FMT_ELF32M68K},
    {"elf32-littlearm", FMT_ELF32ARMLE},
    {"elf64-x86-64", FMT_ELF64X86},
    {"a.out-sunos-big", FMT_AOUTSUN020},
    {"a.out-m68k-netbsd", FMT_AOUTBSD68K},
    {"a.out-m68k4k-netbsd", FMT_AOUTBSD68K4K},
    {"a.out-i386-netbsd", FMT_AOUTBSDI386},
    {"amiga", FMT_AMIGAHUNK},
    {"binary", FMT_RAWBIN1},
    {"srec", FMT_SREC37},
    {"ihex", FMT_IHEX},
};

// The machine a program name like i686-linux-gnu-ld is for, by its first
// word; a bare "ld" links for the machine quarn runs on.
struct Machine {
    // Tested with starts_with against the text before the first dash, so "arm" also takes a name
    // such as armv7l-linux-gnueabi-ld.
    const char* prefix;
    // Must be a name from `emulations`: run() looks it up there, and a name not found would leave
    // the link without a default format and interpreter.
    const char* emulation;
};
constexpr Machine machines[] = {
    {"i386", "elf_i386"}, {"i486", "elf_i386"}, {"i586", "elf_i386"},      {"i686", "elf_i386"},
    {"x86_64", "elf_x86_64"}, {"powerpc", "elf32ppclinux"}, {"m68k", "m68kelf"}, {"arm", "armelf_linux_eabi"},
};

// Needs a non-null name, since strcmp reads it. The result points into the constant table and
// stays valid for the whole run; null means that no entry has exactly this name.
const Emulation* find_emulation(const char* name)
{
    for (const Emulation& e : emulations)
        if (!strcmp(e.name, name))
            return &e;
    return nullptr;
}

// The choice is made by the preprocessor, so it is the machine quarn was built for. On a machine
// without a branch here the result is null, and run() then adds neither -b nor -interp by itself.
const char* host_emulation()
{
#if defined(__x86_64__)
    return "elf_x86_64";
#elif defined(__i386__)
    return "elf_i386";
#elif defined(__powerpc__) && !defined(__powerpc64__)
    return "elf32ppclinux";
#elif defined(__m68k__)
    return "m68kelf";
#elif defined(__arm__)
    return "armelf_linux_eabi";
#else
    return nullptr;
#endif
}

// The emulation a program name implies, or null.
const char* emulation_of_name(const char* argv0)
{
    // For "/usr/bin/i686-linux-gnu-ld" the base is "i686-linux-gnu-ld" and the first word "i686",
    // which gives elf_i386. The directory is cut off first because a dash in it would otherwise
    // end the first word too early.
    const char* base = strrchr(argv0, '/');
    base = base ? base + 1 : argv0;
    const char* dash = strchr(base, '-');
    // Without a dash, as in "ld" or "ld.quarn", the name has no machine part.
    if (!dash)
        return host_emulation();
    std::string_view first(base, static_cast<size_t>(dash - base));
    for (const Machine& m : machines)
        if (first.starts_with(m.prefix))
            return m.emulation;
    // A first word that names no known machine is taken as a plain prefix of the program name, not
    // as an error.
    return host_emulation();
}

// ---------------------------------------------------------------- options

enum Id {
    // Spellings of the same option share one Id, so Translator::apply() handles each meaning once.
    // O_STATIC, for example, stands for -static, -Bstatic, -dn and -non_shared.
    O_OUTPUT, O_LIBPATH, O_LIBRARY, O_EMULATION, O_OFORMAT, O_ENTRY, O_UNDEFINED, O_SCRIPT, O_TRACESYM,
    O_TRACE, O_PRINTMAP, O_MAP, O_STRIPALL, O_STRIPDEBUG, O_DISCARDALL, O_DISCARDLOCALS, O_RELOCATABLE,
    O_EMITRELOCS, O_NMAGIC, O_COMMON, O_EB, O_EL, O_TTEXT, O_INTERP, O_PIE, O_NOPIE, O_STATIC, O_DYNAMIC,
    O_SHARED, O_SYMBOLIC, O_SONAME, O_RPATH, O_RPATHLINK, O_SYSROOT, O_STARTGROUP, O_ENDGROUP, O_ASNEEDED,
    O_NOASNEEDED, O_PUSHSTATE, O_POPSTATE, O_EHFRAMEHDR, O_NOEHFRAMEHDR, O_HASHSTYLE, O_BUILDID,
    O_NOBUILDID, O_Z, O_PLUGIN, O_PLUGINOPT, O_EXPORTDYN, O_NOEXPORTDYN, O_DEFSYM, O_WRAP, O_GC, O_NOGC,
    O_PRINTGC, O_NOPRINTGC, O_VERSION, O_V, O_VEMUL, O_HELP, O_NOSTDLIB, O_OPTIMIZE, O_PPCPLT, O_NOUNDEF,
    O_SHLIBUNDEF, O_DTAGS, O_THREADS, O_NOTHREADS, O_NOWARN, O_NOWARNSEG,
};

// REQ takes its argument attached or from the next word. OPT takes it only after '=', so in
// "--build-id main.o" the second word remains an input file.
enum Arg : uint8_t { NONE, REQ, OPT };

// One option of the line. `name` is the long name (with one or two dashes
// on the line) or, for a single character, the short option, whose argument
// may be attached. `help` is what --help says.
struct Opt {
    // Its length decides how it is looked up: one character is seen only by find_short(), longer
    // names only by find_long(). It must not be empty, because both read name[1].
    const char* name;
    Arg arg;
    Id id;
    // Null for a further spelling of an option described in another entry; print_gnu_help() skips
    // those.
    const char* help;
};

// A new option needs an entry for each spelling and a case in Translator::apply(). Whether an
// argument is consumed depends on `arg` alone, so even an ignored option must state it correctly,
// or its argument would be taken for an input file.
constexpr Opt options[] = {
    {"o", REQ, O_OUTPUT, "-o FILE, --output=FILE: output file name"},
    {"output", REQ, O_OUTPUT, nullptr},
    {"L", REQ, O_LIBPATH, "-L DIR, --library-path=DIR: add DIR to the library search path (=DIR: under --sysroot)"},
    {"library-path", REQ, O_LIBPATH, nullptr},
    {"l", REQ, O_LIBRARY, "-l NAME, --library=NAME: link libNAME.so or libNAME.a; -l:FILE links FILE"},
    {"library", REQ, O_LIBRARY, nullptr},
    {"m", REQ, O_EMULATION, "-m EMULATION: output format by GNU's emulation name (-V lists them)"},
    {"oformat", REQ, O_OFORMAT, "--oformat=FORMAT: output format by quarn's or GNU's name"},
    {"e", REQ, O_ENTRY, "-e SYMBOL, --entry=SYMBOL: entry point"},
    {"entry", REQ, O_ENTRY, nullptr},
    {"u", REQ, O_UNDEFINED, "-u SYMBOL, --undefined=SYMBOL: start with SYMBOL undefined"},
    {"undefined", REQ, O_UNDEFINED, nullptr},
    {"T", REQ, O_SCRIPT, "-T FILE, --script=FILE: linker script"},
    {"script", REQ, O_SCRIPT, nullptr},
    {"y", REQ, O_TRACESYM, "-y SYMBOL, --trace-symbol=SYMBOL: trace SYMBOL"},
    {"trace-symbol", REQ, O_TRACESYM, nullptr},
    {"t", NONE, O_TRACE, "-t, --trace: trace file accesses"},
    {"trace", NONE, O_TRACE, nullptr},
    {"M", NONE, O_PRINTMAP, "-M, --print-map: print the map on standard output"},
    {"print-map", NONE, O_PRINTMAP, nullptr},
    {"Map", REQ, O_MAP, "-Map=FILE: write the map to FILE"},
    {"s", NONE, O_STRIPALL, "-s, --strip-all: strip all symbols"},
    {"strip-all", NONE, O_STRIPALL, nullptr},
    {"S", NONE, O_STRIPDEBUG, "-S, --strip-debug: strip debugging symbols"},
    {"strip-debug", NONE, O_STRIPDEBUG, nullptr},
    {"x", NONE, O_DISCARDALL, "-x, --discard-all: discard all local symbols"},
    {"discard-all", NONE, O_DISCARDALL, nullptr},
    {"X", NONE, O_DISCARDLOCALS, "-X, --discard-locals: discard temporary local symbols"},
    {"discard-locals", NONE, O_DISCARDLOCALS, nullptr},
    {"r", NONE, O_RELOCATABLE, "-r, -i, --relocatable: write a relocatable object"},
    {"i", NONE, O_RELOCATABLE, nullptr},
    {"relocatable", NONE, O_RELOCATABLE, nullptr},
    {"q", NONE, O_EMITRELOCS, "-q, --emit-relocs: keep relocations in the output"},
    {"emit-relocs", NONE, O_EMITRELOCS, nullptr},
    {"n", NONE, O_NMAGIC, "-n, --nmagic: no page alignment"},
    {"nmagic", NONE, O_NMAGIC, nullptr},
    {"d", NONE, O_COMMON, "-d, -dc, -dp: allocate common symbols even with -r"},
    {"dc", NONE, O_COMMON, nullptr},
    {"dp", NONE, O_COMMON, nullptr},
    {"EB", NONE, O_EB, "-EB, -EL: big-endian or little-endian output"},
    {"EL", NONE, O_EL, nullptr},
    {"Ttext", REQ, O_TTEXT, "-Ttext=ADDRESS: address of the first section"},
    {"dynamic-linker", REQ, O_INTERP, "-dynamic-linker FILE, -I FILE: the program interpreter"},
    {"I", REQ, O_INTERP, nullptr},
    {"pie", NONE, O_PIE,
     "-pie, --pic-executable: a position-independent program (ET_DYN with relative relocations, PT_INTERP, "
     "DF_1_PIE)"},
    {"pic-executable", NONE, O_PIE, nullptr},
    {"no-pie", NONE, O_NOPIE, "-no-pie: a position-dependent program (the default)"},
    {"static", NONE, O_STATIC, "-static, -Bstatic, -dn, -non_shared: the -l that follow take static archives"},
    {"Bstatic", NONE, O_STATIC, nullptr},
    {"dn", NONE, O_STATIC, nullptr},
    {"non_shared", NONE, O_STATIC, nullptr},
    {"Bdynamic", NONE, O_DYNAMIC, "-Bdynamic, -dy, -call_shared: the -l that follow may take shared libraries"},
    {"dy", NONE, O_DYNAMIC, nullptr},
    {"call_shared", NONE, O_DYNAMIC, nullptr},
    {"shared", NONE, O_SHARED, "-shared, -Bshareable: write a shared object"},
    {"Bshareable", NONE, O_SHARED, nullptr},
    {"Bsymbolic", NONE, O_SYMBOLIC, "-Bsymbolic, -Bsymbolic-functions: accepted, no effect"},
    {"Bsymbolic-functions", NONE, O_SYMBOLIC, nullptr},
    {"soname", REQ, O_SONAME, "-soname NAME, -h NAME: the shared object's DT_SONAME"},
    {"h", REQ, O_SONAME, nullptr},
    {"rpath", REQ, O_RPATH, "-rpath DIR, -R DIR: run-time search path (DT_RUNPATH)"},
    {"R", REQ, O_RPATH, nullptr},
    {"rpath-link", REQ, O_RPATHLINK, "-rpath-link DIR: look for the libraries shared objects need in DIR first"},
    {"sysroot", REQ, O_SYSROOT, "--sysroot=DIR: -L=PATH and -L$SYSROOT/PATH name PATH under DIR"},
    {"start-group", NONE, O_STARTGROUP,
     "--start-group, --end-group, -( -): accepted; quarn searches all archives again until no reference is left"},
    {"(", NONE, O_STARTGROUP, nullptr},
    {"end-group", NONE, O_ENDGROUP, nullptr},
    {")", NONE, O_ENDGROUP, nullptr},
    {"as-needed", NONE, O_ASNEEDED,
     "--as-needed, --no-as-needed: accepted; quarn records a shared library as needed only when the link uses it"},
    {"no-as-needed", NONE, O_NOASNEEDED, nullptr},
    {"push-state", NONE, O_PUSHSTATE, "--push-state, --pop-state: save and restore -Bstatic/-Bdynamic"},
    {"pop-state", NONE, O_POPSTATE, nullptr},
    {"eh-frame-hdr", NONE, O_EHFRAMEHDR,
     "--eh-frame-hdr, --no-eh-frame-hdr: accepted; quarn makes .eh_frame_hdr wherever the layout has one"},
    {"no-eh-frame-hdr", NONE, O_NOEHFRAMEHDR, nullptr},
    {"hash-style", REQ, O_HASHSTYLE, "--hash-style=sysv|gnu|both: the dynamic symbol hash tables: System V .hash (DT_HASH, the default), "
     "GNU .gnu.hash (DT_GNU_HASH) or both"},
    {"build-id", OPT, O_BUILDID, "--build-id[=sha1|md5|uuid|0xHEX|none], --no-build-id: write a .note.gnu.build-id note holding the SHA-1 "
     "(the default) or MD5 of the output file, 16 random bytes, or the bytes given"},
    {"no-build-id", NONE, O_NOBUILDID, nullptr},
    {"z", REQ, O_Z, "-z KEYWORD: see the keywords below"},
    {"plugin", REQ, O_PLUGIN, "-plugin FILE, -plugin-opt OPT: accepted; quarn does no link-time optimization: GCC's slim LTO objects "
     "and LLVM bitcode are error 192"},
    {"plugin-opt", REQ, O_PLUGINOPT, nullptr},
    {"E", NONE, O_EXPORTDYN, "-E, --export-dynamic: export all global symbols"},
    {"export-dynamic", NONE, O_EXPORTDYN, nullptr},
    {"no-export-dynamic", NONE, O_NOEXPORTDYN, nullptr},
    {"defsym", REQ, O_DEFSYM, "--defsym SYMBOL=EXPRESSION: define SYMBOL as the value of EXPRESSION"},
    {"wrap", REQ, O_WRAP, "--wrap=SYMBOL: undefined references to SYMBOL go to __wrap_SYMBOL, those to __real_SYMBOL to SYMBOL"},
    {"gc-sections", NONE, O_GC, "--gc-sections, --no-gc-sections: drop unreferenced input sections"},
    {"no-gc-sections", NONE, O_NOGC, nullptr},
    {"print-gc-sections", NONE, O_PRINTGC, "--print-gc-sections: name the dropped sections on standard error"},
    {"no-print-gc-sections", NONE, O_NOPRINTGC, nullptr},
    {"version", NONE, O_VERSION, "--version: print the version and exit"},
    {"v", NONE, O_V, "-v: print the version (and link, if there are inputs)"},
    {"V", NONE, O_VEMUL, "-V: print the version and the emulations (and link, if there are inputs)"},
    {"help", NONE, O_HELP, "--help: print this text and exit"},
    {"nostdlib", NONE, O_NOSTDLIB, "-nostdlib: accepted (quarn has no built-in library path)"},
    {"O", REQ, O_OPTIMIZE, "-O LEVEL: accepted, no effect"},
    {"secure-plt", NONE, O_PPCPLT, "--secure-plt, --bss-plt: accepted (PowerPC); quarn writes its own PLT"},
    {"bss-plt", NONE, O_PPCPLT, nullptr},
    {"no-undefined", NONE, O_NOUNDEF, "--no-undefined: as -z defs"},
    {"allow-shlib-undefined", NONE, O_SHLIBUNDEF,
     "--[no-]allow-shlib-undefined: accepted; what shared objects need is always checked"},
    {"no-allow-shlib-undefined", NONE, O_SHLIBUNDEF, nullptr},
    {"enable-new-dtags", NONE, O_DTAGS, "--enable-new-dtags, --disable-new-dtags: accepted; -rpath is DT_RUNPATH"},
    {"disable-new-dtags", NONE, O_DTAGS, nullptr},
    {"threads", OPT, O_THREADS, "--threads[=N], --no-threads: accepted; quarn links on one thread"},
    {"no-threads", NONE, O_NOTHREADS, nullptr},
    {"w", NONE, O_NOWARN, "-w, --no-warnings: no warnings"},
    {"no-warnings", NONE, O_NOWARN, nullptr},
    {"no-warn-execstack", NONE, O_NOWARNSEG, "--no-warn-execstack, --no-warn-rwx-segments: accepted"},
    {"no-warn-rwx-segments", NONE, O_NOWARNSEG, nullptr},
};

// The -z keywords: those that change the output set a bit of zflags; the
// others are accepted with the meaning given.
struct ZWord {
    // A name that ends in '=' is matched as a prefix and whatever follows is ignored; others must
    // match completely.
    const char* name;
    // Bits to turn on and off in gv->zflags. Opposite keywords clear each other's bits, so the
    // later one on the line wins.
    uint32_t set, clear;
    const char* help;
};
// execstack and noexecstack have a bit each instead of sharing one, so a line that gives neither
// can be told from both. Entries with 0, 0 exist so that zword() accepts the keyword without a
// message.
constexpr ZWord zwords[] = {
    {"now", Z_NOW, 0, "bind every function at start-up (DF_BIND_NOW, DF_1_NOW)"},
    {"lazy", 0, Z_NOW, "bind functions on first call (the default)"},
    {"execstack", Z_EXECSTACK, Z_NOEXECSTACK, "PT_GNU_STACK asks for an executable stack"},
    {"noexecstack", Z_NOEXECSTACK, Z_EXECSTACK, "PT_GNU_STACK asks for a stack that is not executable"},
    {"origin", Z_ORIGIN, 0, "the run-time paths use $ORIGIN (DF_ORIGIN, DF_1_ORIGIN)"},
    {"nodelete", Z_NODELETE, 0, "the shared object is never unloaded (DF_1_NODELETE)"},
    {"nodlopen", Z_NODLOPEN, 0, "the shared object cannot be opened by dlopen (DF_1_NOOPEN)"},
    {"initfirst", Z_INITFIRST, 0, "the shared object is initialised first (DF_1_INITFIRST)"},
    {"defs", Z_DEFS, 0, "undefined symbols of a shared object are errors"},
    {"undefs", 0, Z_DEFS, "undefined symbols of a shared object are left to the loader (the default)"},
    {"relro", Z_RELRO, 0,
     "PT_GNU_RELRO: the dynamic linker (the C library itself in a static program) makes .init_array, "
     ".fini_array, .data.rel.ro, .dynamic and .got (and .got.plt with -z now) read-only after relocating; the "
     "data segment starts so that they end on a page (the default of this command line)"},
    {"norelro", 0, Z_RELRO, "no PT_GNU_RELRO"},
    {"separate-code", 0, 0, "accepted; the built-in layout decides which pages hold code"},
    {"noseparate-code", 0, 0, "accepted, as separate-code"},
    {"text", 0, 0, "accepted; dynamic relocations are made where the code needs them"},
    {"notext", 0, 0, "accepted, as text"},
    {"combreloc", 0, 0, "accepted; the dynamic relocations are kept in one table"},
    {"nocombreloc", 0, 0, "accepted, as combreloc"},
    {"nocopyreloc", 0, 0, "accepted; data of shared objects is copied as the code needs it"},
    {"ibt", 0, 0, "accepted, no effect (x86 property notes are not merged)"},
    {"shstk", 0, 0, "accepted, no effect (x86 property notes are not merged)"},
    {"max-page-size=", 0, 0, "accepted; the built-in layout's page size is used"},
    {"common-page-size=", 0, 0, "accepted; the built-in layout's page size is used"},
};

// Compares the complete name, so abbreviations are not recognised. The test of o.name[1] leaves
// out the one-character entries: "--o" is not another way to write -o. The view lets the caller
// pass a name that is followed by "=value".
const Opt* find_long(std::string_view name)
{
    for (const Opt& o : options)
        if (o.name[1] && name == o.name)
            return &o;
    return nullptr;
}

// Also finds the parentheses of -( and -), which are ordinary one-character entries.
const Opt* find_short(char c)
{
    for (const Opt& o : options)
        if (o.name[0] == c && !o.name[1])
            return &o;
    return nullptr;
}

// ---------------------------------------------------------------- @file

constexpr int kMaxResponseDepth = 32;

// The words of a response file: separated by white space; ' and " quote,
// a backslash takes the next character as it is.
void read_response_file(const char* path, int depth, std::vector<std::string>* out);

// Appends one word to `out`, or in its place the words of the file it names. It and
// read_response_file() call each other, `depth` being the number of response files the word is
// nested in: 0 for the command line itself. A lone "@" is an ordinary word.
void expand_word(const char* w, int depth, std::vector<std::string>* out)
{
    if (w[0] == '@' && w[1]) {
        // Ends a response file that names itself, directly or through others, which would
        // otherwise recurse until the stack is used up. Files may nest 32 deep; an @word inside
        // the 32nd is fatal, whether or not its file exists.
        if (depth >= kMaxResponseDepth)
            fatal(161, w + 1, kMaxResponseDepth);
        // Only a probe for whether the file can be opened; read_response_file() maps it again for
        // its contents.
        if (uint8_t* data = mapfile(w + 1)) {
            (void)data;
            read_response_file(w + 1, depth + 1, out);
            return;
        }
        // an @word that names no file is an input file of that name
    }
    out->push_back(w);
}

// The file must be one that mapfile() has just opened, as expand_word() ensures, because a null
// result is not handled here. The text is split completely before any word is expanded, and nested
// files put their words in the place of the @word, so the order of the line is kept.
void read_response_file(const char* path, int depth, std::vector<std::string>* out)
{
    uint8_t* data = mapfile(path);
    uint64_t len = mapped_length(data);
    std::vector<std::string> words;
    std::string cur;
    // True once the current word has begun, even if it has no characters yet: a pair of quotes
    // with nothing between them yields an empty word, while a run of blanks yields none.
    bool have = false;
    char quote = 0;
    for (uint64_t k = 0; k < len; k++) {
        char c = static_cast<char>(data[k]);
        if (c == '\\' && k + 1 < len) {
            cur += static_cast<char>(data[++k]);
            have = true;
        } else if (quote) {
            // Only the quote character that opened the quotation closes it; the other kind is
            // text, so "it's" in double quotes gives it's.
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '\'' || c == '"') {
            // A quotation does not start a new word: a"b c"d is read as the single word "ab cd".
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (have)
                words.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    // The last word may end at the end of the file without white space behind it.
    if (have)
        words.push_back(cur);
    // Quotes and backslashes are already gone here, so a quoted word that begins with '@' is
    // expanded like an unquoted one.
    for (const std::string& w : words)
        expand_word(w.c_str(), depth, out);
}

// ---------------------------------------------------------------- texts

void print_gnu_version(bool emulations_too)
{
    show_version();
    printf("GNU ld command line: quarn as the linker of a compiler driver; `quarn -h` shows its own line\n");
    if (emulations_too) {
        printf("  Supported emulations:\n");
        for (const Emulation& e : emulations)
            printf("   %s\n", e.name);
    }
}

// Must not return: the O_HELP case in Translator::apply() has no break and relies on the exit
// here.
[[noreturn]] void print_gnu_help(const char* argv0)
{
    printf("Usage: %s [options] file...\nOptions:\n", argv0);
    for (const Opt& o : options)
        if (o.help)
            printf("  %s\n", o.help);
    printf("-z keywords:\n");
    for (const ZWord& z : zwords)
        if (z.help)
            printf("  -z %s: %s\n", z.name, z.help);
    printf("Emulations:");
    for (const Emulation& e : emulations)
        printf(" %s", e.name);
    printf("\nOutput formats (--oformat): the names quarn -v lists, and");
    for (const BfdName& b : bfd_names)
        printf(" %s", b.name);
    printf("\n");
    exit(0);
}

// ---------------------------------------------------------------- translation

struct Translator {
    // Must be set before run(), which writes to zflags before it reads the first option.
    GlobalVars* gv = nullptr;
    // args[0] is the program name, used for the implied emulation and the usage text; options
    // start at args[1].
    std::vector<std::string> args; // after @file expansion
    // Index in `args` of the word being handled. It is a member because argument() moves it on
    // when it takes the next word, which makes the loop in run() skip that word.
    size_t i = 0;
    // Keeps the order of the GNU line, which matters where an option affects what follows it, as
    // -Bstatic does for the -l behind it.
    std::vector<std::string> words; // quarn's line, without the program name
    // Found by run() before any option is applied; stays empty without --sysroot or for "/".
    std::string sysroot;
    // Points to the name in `emulations`, or is null without -m; a later -m replaces it.
    const char* emulation = nullptr;
    // A FormatIndex, or -1 while no --oformat was seen.
    int format = -1;       // --oformat
    bool interp = false;   // -dynamic-linker given
    // Without any, run() ends with fatal error 6, or quietly after printing the version for -v or
    // -V.
    bool inputs = false;   // input files or -l given
    bool version = false;  // -v or -V: print the version before linking
    bool vemul = false;
    bool dynamic = true;   // -Bstatic/-Bdynamic now
    bool gc = false;       // --gc-sections, unless a later --no-gc-sections
    bool pie = false;      // -pie, unless a later -no-pie
    // Makes run() ignore `pie`, wherever on the line the two options stand.
    bool shared = false;   // -shared or -r
    // Values of `dynamic` saved by --push-state, the last one on top.
    std::vector<bool> states;

    void word(std::string w) { words.push_back(std::move(w)); }
    // Option and argument stay two separate words, so the argument needs no escaping whatever
    // characters it contains.
    void word(const char* a, const std::string& b)
    {
        words.push_back(a);
        words.push_back(b);
    }

    // -L=path and -L$SYSROOT/path are under the system root.
    std::string under_sysroot(const std::string& dir) const
    {
        // With --sysroot=/opt/root, "=/usr/lib" becomes "/opt/root/usr/lib". Without a system root
        // only the prefix is dropped, which leaves "/usr/lib".
        if (dir.starts_with("="))
            return sysroot + dir.substr(1);
        // 8 is the length of "$SYSROOT"; the slash behind it remains as the separator.
        if (dir.starts_with("$SYSROOT"))
            return sysroot + dir.substr(8);
        return dir;
    }

    // The only place that changes `dynamic`, so the flag and the last -Bstatic or -Bdynamic in
    // `words` agree, which O_POPSTATE depends on.
    void set_static(bool s)
    {
        dynamic = !s;
        word(s ? "-Bstatic" : "-Bdynamic");
    }

    // Applies one -z keyword at once, so keywords take effect in the order of the line. An unknown
    // one is reported by error 162 and leaves zflags as it was.
    void zword(const std::string& z)
    {
        for (const ZWord& w : zwords) {
            size_t n = strlen(w.name);
            // "max-page-size=0x1000" matches its entry by prefix, while "nowx" does not match
            // "now". Reading the last character requires that no name in the table is empty.
            if (w.name[n - 1] == '=' ? z.starts_with(w.name) : z == w.name) {
                // "-z now -z lazy" first sets Z_NOW, and then the second keyword clears it again.
                // Bits that an entry does not name are kept.
                gv->zflags = (gv->zflags | w.set) & ~w.clear;
                return;
            }
        }
        error(162, z.c_str());
    }

    // Assigns the whole set instead of adding to it: after "--hash-style=gnu --hash-style=sysv"
    // only the System V table is left. To get both tables the line has to say "both".
    void hash_style(const std::string& s)
    {
        if (s == "sysv")
            gv->hash_style = HASH_SYSV;
        else if (s == "gnu")
            gv->hash_style = HASH_GNU;
        else if (s == "both")
            gv->hash_style = HASH_SYSV | HASH_GNU;
        else
            fatal(160, s.c_str(), "--hash-style");
    }

    void build_id(const std::string& s)
    {
        // Drops the bytes of an earlier --build-id=0x..., so a later option of another kind leaves
        // no old ones behind.
        gv->build_id_hex = nullptr;
        gv->build_id_hex_len = 0;
        // A bare --build-id arrives here with no text and selects the default; "tree" is accepted
        // as another word for the same digest.
        if (s.empty() || s == "sha1" || s == "tree")
            gv->build_id = BUILDID_SHA1;
        else if (s == "md5")
            gv->build_id = BUILDID_MD5;
        else if (s == "uuid")
            gv->build_id = BUILDID_UUID;
        else if (s == "none")
            gv->build_id = BUILDID_NONE;
        else if (s.starts_with("0x") || s.starts_with("0X")) {
            std::string hex;
            // Dashes and colons may group the digits: "0x12-34:ab" leaves "1234ab".
            for (char c : s.substr(2))
                if (c != '-' && c != ':')
                    hex += c;
            // Checked before the conversion, because strtoul would quietly stop at a bad
            // character. An odd number of digits is refused as well, since the digits are taken in
            // pairs and the buffer holds half as many bytes.
            if (hex.empty() || hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fatal(160, s.c_str(), "--build-id");
            // Taken from alloc() because gv keeps the pointer after this function has returned.
            uint8_t* b = static_cast<uint8_t*>(alloc(hex.size() / 2));
            // Each step turns two digits into one byte: "1234ab" gives 0x12, 0x34, 0xab and a
            // length of 3.
            for (size_t k = 0; k < hex.size(); k += 2)
                b[k / 2] = static_cast<uint8_t>(strtoul(hex.substr(k, 2).c_str(), nullptr, 16));
            gv->build_id = BUILDID_HEX;
            gv->build_id_hex = b;
            gv->build_id_hex_len = static_cast<uint32_t>(hex.size() / 2);
        } else
            fatal(160, s.c_str(), "--build-id");
    }

    // Copies the path, since the caller's string does not last, and adds at the tail so that the
    // directories keep the order of the line.
    void add_list(list* l, const std::string& path)
    {
        LibPath* p = newrec<LibPath>();
        p->path = allocstring(path.c_str());
        addtail(l, &p->n);
    }

    // Carries out one option whose argument has already been fetched. Options that quarn's line
    // has too are added to `words`, settings only GNU's line has go into `gv`, and choices that a
    // later option may reverse, or that depend on the whole line, are noted in members for run()
    // to settle at the end.
    void apply(const Opt& o, const std::string& a)
    {
        // Lists every Id and has no default label, so a compiler that warns about switches can
        // point out a new Id without a case.
        switch (o.id) {
        case O_OUTPUT: word("-o", a); break;
        case O_LIBPATH: word("-L", under_sysroot(a)); break;
        case O_LIBRARY:
            word("-l", a);
            // A library counts as an input, so a line with nothing but -l options still links.
            inputs = true;
            break;
        case O_EMULATION:
            // Refused at once, with the known names in the message. A mistyped -m must not fall
            // through to the emulation that the program name implies.
            if (!find_emulation(a.c_str())) {
                std::string known;
                for (const Emulation& e : emulations)
                    known += std::string(known.empty() ? "" : " ") + e.name;
                fatal(159, a.c_str(), known.c_str());
            }
            // Takes the table's copy of the name because `a` does not outlive this option.
            emulation = find_emulation(a.c_str())->name;
            break;
        case O_OFORMAT:
            format = gnu_oformat_format(a.c_str());
            if (format < 0)
                fatal(9, a.c_str());
            break;
        case O_ENTRY: word("-e", a); break;
        case O_UNDEFINED: word("-u", a); break;
        case O_SCRIPT: word("-T", a); break;
        case O_TRACESYM: word("-y", a); break;
        case O_TRACE: word("-t"); break;
        case O_PRINTMAP: word("-M"); break;
        case O_MAP: {
            // The file is opened while the line is being read, so a map that cannot be created
            // stops the link before any work is done.
            FILE* f = create_output(a.c_str());
            if (!f)
                fatal(163, a.c_str());
            gv->map_file = f;
            gv->map_name = allocstring(a.c_str());
            break;
        }
        case O_STRIPALL: word("-s"); break;
        case O_STRIPDEBUG: word("-S"); break;
        case O_DISCARDALL: word("-x"); break;
        case O_DISCARDLOCALS: word("-X"); break;
        case O_RELOCATABLE:
            word("-r");
            shared = true; // neither is a program
            break;
        case O_EMITRELOCS: word("-q"); break;
        case O_NMAGIC: word("-n"); break;
        case O_COMMON: word("-d"); break;
        case O_EB: word("-EB"); break;
        case O_EL: word("-EL"); break;
        case O_TTEXT: word("-Ttext", a); break;
        case O_INTERP:
            word("-interp", a);
            interp = true;
            break;
        case O_STATIC: set_static(true); break;
        case O_DYNAMIC: set_static(false); break;
        case O_SHARED:
            word("-shared");
            shared = true;
            break;
        case O_SYMBOLIC: word("-Bsymbolic"); break;
        case O_SONAME: word("-soname", a); break;
        // -R shares this Id with -rpath, but only the spelling -R is checked for a file. mapfile()
        // returns null for a directory, so "-R /usr/lib" passes as a search path, while an
        // argument that can be opened as a file is fatal error 166.
        case O_RPATH:
            // -R FILE would link with the symbols of FILE only
            if (o.name[0] == 'R' && !o.name[1] && mapfile(a.c_str()))
                fatal(166, a.c_str());
            word("-rpath", a);
            break;
        case O_RPATHLINK: add_list(&gv->rpath_links, a); break;
        // Saves only the choice between static and dynamic; other options between push and pop
        // stay in effect.
        case O_PUSHSTATE: states.push_back(dynamic); break;
        case O_POPSTATE:
            if (states.empty())
                fatal(164);
            // Writes a word only if the state really changes: "--push-state -Bstatic -lfoo
            // --pop-state" gives -Bstatic, -l foo, -Bdynamic, whereas a pair with nothing between
            // them adds no word.
            if (states.back() != dynamic)
                set_static(!states.back());
            states.pop_back();
            break;
        case O_HASHSTYLE: hash_style(a); break;
        case O_BUILDID: build_id(a); break;
        case O_NOBUILDID: gv->build_id = BUILDID_NONE; break;
        case O_Z: zword(a); break;
        case O_EXPORTDYN: word("-export-dynamic"); break;
        case O_DEFSYM: defsym(a); break;
        case O_WRAP: add_symnames(&gv->wrap_syms, allocstring(a.c_str())); break;
        case O_GC: gc = true; break;
        case O_NOGC: gc = false; break;
        case O_PRINTGC: gv->print_gc_sections = 1; break;
        case O_NOPRINTGC: gv->print_gc_sections = 0; break;
        case O_VERSION:
            // Leaves at once, so words behind --version are not looked at; -v and -V only set
            // flags and let the line be read to its end.
            print_gnu_version(false);
            exit(0);
        case O_V: version = true; break;
        case O_VEMUL: version = vemul = true; break;
        case O_HELP: print_gnu_help(args.empty() ? "ld" : args[0].c_str());
        case O_NOSTDLIB: word("-nostdlib"); break;
        // Uses the same bit as -z defs, so a later "-z undefs" takes it back.
        case O_NOUNDEF: gv->zflags |= Z_DEFS; break;
        case O_NOWARN: word("-w"); break;
        case O_PIE: pie = true; break;
        case O_NOPIE: pie = false; break;
        case O_SYSROOT: // taken before the other options
        case O_STARTGROUP:
        case O_ENDGROUP:
        case O_ASNEEDED:
        case O_NOASNEEDED:
        case O_EHFRAMEHDR:
        case O_NOEHFRAMEHDR:
        // The plugin options have no effect here, but argument() has already consumed the file or
        // text that belongs to them.
        case O_PLUGIN:
        case O_PLUGINOPT:
        case O_NOEXPORTDYN:
        case O_OPTIMIZE:
        case O_PPCPLT:
        case O_SHLIBUNDEF:
        case O_DTAGS:
        case O_THREADS:
        case O_NOTHREADS:
        case O_NOWARNSEG:
            break;
        }
    }

    // --defsym SYMBOL=EXPRESSION
    void defsym(const std::string& a) { word("-defsym", a); }

    // The argument of option `o` given as `word`, of which `rest` (after the
    // name) is what is attached: "=value" for long options, the remaining
    // characters for short ones.
    std::string argument(const Opt& o, const std::string& w, const char* rest, bool is_long)
    {
        // Nothing can be lost here: option() refuses "=value" on a long option without an argument
        // and extra characters on a short one.
        if (o.arg == NONE)
            return "";
        if (is_long && rest[0] == '=')
            return rest + 1;
        // An '=' is part of a short option's argument. "-L=/usr/lib" therefore yields "=/usr/lib",
        // which is what under_sysroot() looks for.
        if (!is_long && rest[0])
            return rest;
        if (o.arg == OPT)
            return "";
        // The option was the last word of the line, so its argument is missing.
        if (i + 1 >= args.size())
            fatal(34, w.c_str());
        // Takes the next word whatever it looks like, even if it begins with a dash, and moves `i`
        // past it.
        return args[++i];
    }

    // Tries the long names before the short ones, so -static is not read as -s with something
    // attached. "-lfoo" is no long name and becomes -l with "foo". Needs a word of at least two
    // characters that begins with a dash, as run() checks.
    void option(const std::string& w)
    {
        bool two = w[1] == '-';
        const char* name = w.c_str() + (two ? 2 : 1);
        const char* eq = strchr(name, '=');
        // The name ends at the first '=', so "--entry=start" is looked up as "entry".
        std::string_view lname(name, eq ? static_cast<size_t>(eq - name) : strlen(name));
        // A long option with one dash, but not one that begins with 'o' (that
        // is -o with an attached file name).
        if (const Opt* o = find_long(lname); o && (two || name[0] != 'o')) {
            if (eq && o->arg == NONE)
                fatal(158, w.c_str());
            // What is passed as the rest begins at the '=' or is empty, which is how argument()
            // tells an attached value from one in the next word.
            apply(*o, argument(*o, w, name + lname.size(), true));
            return;
        }
        // -Ttext ADDRESS, -Ttext=ADDRESS
        if (!two && !strncmp(name, "Ttext", 5) && (!name[5] || name[5] == '=')) {
            apply(*find_long("Ttext"), argument(*find_long("Ttext"), w, name + 5, true));
            return;
        }
        if (!two && name[0]) {
            // Letters without an argument cannot be joined: "-sx" is fatal error 158, not -s and
            // -x. Letters with one may have it attached, as in "-O2".
            if (const Opt* o = find_short(name[0]); o && (o->arg != NONE || !name[1])) {
                apply(*o, argument(*o, w, name + 1, false));
                return;
            }
        }
        fatal(158, w.c_str());
    }

    // Works in a fixed order: find the system root, set the defaults, apply the options from left
    // to right, settle what depends on the whole line, then put format and interpreter in front.
    // It is meant for one pass over `args`, as it adds to `words` and the flags without resetting
    // them.
    void run()
    {
        // --sysroot applies to every -L, also to those in front of it.
        for (size_t k = 1; k < args.size(); k++) {
            // If --sysroot is given more than once the last one counts, for every -L on the line.
            const std::string& a = args[k];
            if (a.starts_with("--sysroot="))
                sysroot = a.substr(10);
            else if ((a == "--sysroot" || a == "-sysroot") && k + 1 < args.size())
                sysroot = args[k + 1];
        }
        // Otherwise "=/usr/lib" would turn into "//usr/lib".
        if (sysroot == "/")
            sysroot.clear();
        // GNU ld on Linux writes PT_GNU_RELRO unless -z norelro
        gv->zflags |= Z_RELRO;
        // Runs after Z_RELRO was set, so that -z norelro on the line can clear it.
        for (i = 1; i < args.size(); i++) {
            const std::string& w = args[i];
            // A lone "-" is passed on as an input word, not treated as an option.
            if (w.size() > 1 && w[0] == '-')
                option(w);
            else {
                word(w);
                inputs = true;
            }
        }
        // Decided only now because the last of --gc-sections and --no-gc-sections counts, and the
        // words already written are not taken back.
        if (gc)
            word("-gc-sections");
        // a position-independent program is linked as a shared object that
        // has an interpreter and an entry
        if (pie && !shared) {
            word("-shared");
            // Tells this link from a plain -shared one, which has the same word in `words`.
            gv->pie = 1;
        }
        if (version)
            print_gnu_version(vemul);
        if (!inputs) {
            // Asking only for the version is a success, not a link without input files.
            if (version)
                exit(0);
            fatal(6);
        }
        // The output format and the default interpreter go in front: the
        // emulation named, else the one the program name implies; --oformat
        // wins over both.
        std::vector<std::string> front;
        const Emulation* e = find_emulation(emulation ? emulation : "");
        if (!e) {
            // May be null on a machine without a default emulation; then there is no -b word
            // unless --oformat gave a format.
            const char* implied = emulation_of_name(args.empty() ? "ld" : args[0].c_str());
            e = implied ? find_emulation(implied) : nullptr;
        }
        // --oformat replaces only the format. With "-m elf_i386 --oformat binary" the -b word
        // names the record at FMT_RAWBIN1, while the default interpreter still comes from
        // elf_i386.
        int fmt = format >= 0 ? format : e ? e->format : -1;
        if (fmt >= 0) {
            front.push_back("-b");
            // Indexing works because `fff` is kept in the order of FormatIndex.
            front.push_back(fff[fmt]->name);
        }
        if (e && !interp) {
            front.push_back("-interp");
            front.push_back(e->interpreter);
        }
        words.insert(words.begin(), front.begin(), front.end());
    }
};

} // namespace

// True for names such as "/usr/bin/ld", "i686-linux-gnu-ld", "ld.quarn" and
// "x86_64-linux-gnu-ld.bfd". Only the part behind the last slash counts, so a directory called ld
// makes no difference. A null name is not GNU's.
bool is_gnu_ld_name(const char* argv0)
{
    if (!argv0)
        return false;
    const char* base = strrchr(argv0, '/');
    base = base ? base + 1 : argv0;
    size_t n = strlen(base);
    // The length is tested first because base + n - 2 would point in front of a shorter name.
    if (n >= 2 && !strcmp(base + n - 2, "ld"))
        return true;
    // ld.quarn, ld.bfd: a program called ld with a suffix
    return !strncmp(base, "ld.", 3) || (n > 3 && (strstr(base, "-ld.") != nullptr));
}

// Returns an index into `fff`, or -1 for an unknown name. Here an unknown name is no error, unlike
// in the -m case of Translator::apply().
int gnu_emulation_format(const char* name)
{
    const Emulation* e = find_emulation(name);
    return e ? e->format : -1;
}

int gnu_oformat_format(const char* name)
{
    // Stops at the null that ends `fff`. The position found is itself the FormatIndex, since the
    // table has that order.
    for (int k = 0; fff[k]; k++)
        if (!strcmp(fff[k]->name, name))
            return k;
    for (const BfdName& b : bfd_names)
        if (!strcmp(b.name, name))
            return b.format;
    return -1;
}

// Returns quarn's words without the program name. The words are only part of the result: settings
// such as zflags, the build ID and the map file have already been stored in `gv`, so a caller
// needs both.
std::vector<std::string> translate_gnu_options(GlobalVars* gv, int argc, const char* const argv[])
{
    Translator t;
    t.gv = gv;
    t.args.push_back(argc > 0 && argv[0] ? argv[0] : "ld");
    // Starts behind the program name, which is never expanded as a response file.
    for (int k = 1; k < argc; k++)
        expand_word(argv[k], 0, &t.args);
    t.run();
    return t.words;
}

void parse_gnu_options(GlobalVars* gv, int argc, const char* const argv[])
{
    std::vector<std::string> words = translate_gnu_options(gv, argc, argv);
    std::vector<const char*> qargv;
    qargv.push_back(argc > 0 ? argv[0] : "ld");
    // Copied because `words` ends with this function, while the copies remain for anything that
    // keeps a pointer to an argument.
    for (const std::string& w : words)
        qargv.push_back(allocstring(w.c_str()));
    qargv.push_back(nullptr);
    // The count leaves out the closing null, as main's argc does: three words make five entries in
    // qargv and a count of 4.
    parse_options(gv, static_cast<int>(qargv.size() - 1), qargv.data());
}

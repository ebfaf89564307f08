// The command-line parser. Options are applied left to right, so a later
// option overrides an earlier one, and the settings that apply to inputs
// (underscore flags, -Bstatic/-Bdynamic, -V) affect only what follows them.
#include "options.h"

#include "fff.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Replaces the whole of *gv, so it has to run before the first option is applied; anything stored
// earlier is lost. The lists are set up after that assignment because it wipes their heads too.
void set_default_options(GlobalVars* gv)
{
    *gv = GlobalVars{};
    initlist(&gv->libpath);
    initlist(&gv->inputlist);
    initlist(&gv->rpaths);
    initlist(&gv->rpath_links);
    // The link phases make these again; empty lists keep every phase safe
    // to run even before that.
    init_link_lists(gv);
    gv->dest_name = "a.out";
    gv->interpreter = "/usr/lib/ld.so.1";
    gv->max_errors = 999999;
    // Neither byte order is chosen yet: -EB stores 1 and -EL stores 0, so -1 tells that no option
    // was given.
    gv->endianness = -1;
    gv->dynamic = 1;
    // Stands until -b picks another entry; the value is an index into the fff table, as in
    // select_format.
    gv->dest_format = FMT_AMIGAHUNK;
}

namespace {

// Longest name read_list_file keeps, without the terminating zero; its buffer is one byte larger.
constexpr size_t kMaxListName = 255;
// -minalign takes a power of 2; beyond 2^24 the gaps between sections
// alone would make outputs of gigabytes.
constexpr long kMaxMinAlign = 24;

// The cursor over the command line and the state that lasts from one word to the next. A handler
// that takes its argument from the next word moves i onto that word, and the loop in parse_options
// then steps past it.
struct Parser {
    GlobalVars* gv;
    int argc;
    const char* const* argv;
    int i;               // index of the word being examined
    uint16_t uflags;     // underscore flags for the inputs that follow
    int32_t so_version;  // pending -V for the next -l

    const char* word() const { return argv[i]; }

    // The argument of a one-letter option: attached, or the next word when
    // that is not an option (a '-' followed by a digit is a negative number).
    const char* option_arg()
    {
        const char* w = word();
        // The attached form wins: -Lfoo gives "foo" and the next word stays an option or input of
        // its own.
        if (w[2])
            return w + 2;
        if (i + 1 < argc) {
            const char* n = argv[i + 1];
            // With -V, a next word of -5 is accepted as the argument, while -x is not, and neither
            // is a lone "-".
            if (n[0] != '-' || isdigit(static_cast<unsigned char>(n[1]))) {
                i++;
                return n;
            }
        }
        // The message gets the option's letter. There is no value to return here, so this relies
        // on fatal not coming back.
        fatal(5, static_cast<int>(static_cast<unsigned char>(w[1])));
    }

    // The argument of a long option: always the next word, never an option.
    const char* next_arg()
    {
        // Stricter than option_arg: a negative number is refused here too, because any leading '-'
        // counts as an option.
        if (i + 1 < argc && argv[i + 1][0] != '-')
            return argv[++i];
        fatal(34, word());
    }

    // Reported with error, not fatal: the callers carry on with the next word.
    void unrecognized() { error(2, word()); }

    // Numbers are decimal, octal with a leading 0 or hex with 0x. A text that
    // is no number leaves the setting unchanged.
    bool number(const char* text, long* out)
    {
        long v;
        // %li picks the base from the prefix: 16 gives 16, 0x10 gives 16 and 020 gives 16. *out is
        // written only on success, so callers must test the result before using their variable.
        if (sscanf(text, "%li", &v) == 1) {
            *out = v;
            return true;
        }
        error(2, text);
        return false;
    }

    // Appends one input in command-line order. The current flags are copied into the entry, and
    // for a library the -Bstatic/-Bdynamic state as well, which is why a later option can't change
    // inputs already listed.
    void add_input(const char* name, int32_t is_lib)
    {
        InputEntry* e = newrec<InputEntry>();
        e->name = name;
        e->is_lib = is_lib;
        e->flags = uflags;
        if (is_lib) {
            e->dynamic = gv->dynamic;
            e->so_version = so_version;
            // A version serves one library only: after -V 3 -lfoo -lbar, foo has 3 and bar has 0.
            // A plain file in between leaves the pending version alone.
            so_version = 0;
        }
        addtail(&gv->inputlist, &e->n);
    }

    // Shared by -L and -rpath, which pass different lists; adding at the tail keeps the order of
    // the command line.
    void add_libpath(list* l, const char* path)
    {
        LibPath* p = newrec<LibPath>();
        p->path = path;
        addtail(l, &p->n);
    }

    // -set-<flag> / -clr-<flag>
    void underscore_flag(bool set)
    {
        // "-set-" and "-clr-" are both five characters long, so one offset finds the flag name for
        // either.
        const char* f = word() + 5;
        uint16_t bit;
        if (!strcmp(f, "deluscore"))
            bit = LFF_DELUSCORE;
        else if (!strcmp(f, "adduscore"))
            bit = LFF_ADDUSCORE;
        else {
            unrecognized();
            return;
        }
        // The two bits are independent, so both can be on at once. The change reaches only inputs
        // added from here on.
        if (set)
            uflags |= bit;
        else
            uflags &= static_cast<uint16_t>(~bit);
    }

    void select_format()
    {
        // Two alternative names are mapped to table names first, so the search below needs to know
        // only the names in fff.
        const char* name = option_arg();
        if (!strcmp(name, "elf32amiga"))
            name = "elf32powerup";
        else if (!strcmp(name, "amigaos"))
            name = "amigahunk";
        for (int k = 0; fff[k]; k++)
            if (!strcmp(fff[k]->name, name)) {
                // The position in fff is the format number itself, so the table's order has to
                // agree with the FMT_ constants. A null entry ends the table.
                gv->dest_format = static_cast<uint8_t>(k);
                return;
            }
        fatal(9, name);
    }

    void add_flavour(const char* f)
    {
        // Grows by one pointer per flavour; the strings themselves are not copied.
        gv->flavours = static_cast<const char**>(
            re_alloc(gv->flavours, sizeof(const char*) * static_cast<size_t>(gv->flavours_cnt + 1)));
        gv->flavours[gv->flavours_cnt++] = f;
        // Each flavour counts its length plus one byte: "a" and "bc" add up to 2 + 3 = 5.
        // prepare_flavours sizes its buffer from this sum.
        gv->flavours_len += static_cast<int32_t>(strlen(f) + 1);
    }

    // -defsym symbol=expression: an assignment the linker script reads in
    // front of its own statements, or behind them when it follows -T.
    void defsym(const char* a)
    {
        const char* eq = strchr(a, '=');
        const char* p = a;
        while (p < eq && *p == ' ')
            p++;
        // Refuses a text without '=', one with nothing but blanks before it, and a comparison:
        // "=5", " =5" and "a==5" all end here.
        if (!eq || p == eq || eq[1] == '=')
            fatal(168, a);
        gv->defsyms = static_cast<const char**>(
            re_alloc(gv->defsyms, sizeof(const char*) * static_cast<size_t>(gv->defsyms_cnt + 1)));
        gv->defsyms[gv->defsyms_cnt++] = a;
        // Counts the assignments made before a script was named. With -defsym a=1 -T s -defsym b=2
        // the count ends at 2 and defsyms_front at 1, so only a=1 goes in front of the script.
        if (!gv->ldscript_name)
            gv->defsyms_front = gv->defsyms_cnt;
    }

    void trace_symbol(const char* name)
    {
        // The table is made at the first -y, so a null trace_syms means that no symbol is traced.
        if (!gv->trace_syms)
            gv->trace_syms = reinterpret_cast<SymNames**>(alloc_hashtable(TRSYMHTABSIZE));
        // The mask selects a bucket correctly only while TRSYMHTABSIZE is a power of 2.
        add_symnames(&gv->trace_syms[elf_hash(name) & (TRSYMHTABSIZE - 1)], name);
    }

    void linker_script(const char* name)
    {
        uint8_t* text = mapfile(name);
        if (!text)
            cannot_open(name);
        // Setting the name also ends the front group of defsym. A second -T replaces both name and
        // text.
        gv->ldscript_name = name;
        gv->ldscript_text = reinterpret_cast<const char*>(text);
    }

    void option_s()
    {
        // Chooses by the third character, then compares the rest of the word from w + 3. A match
        // returns at once; a break leads to the unrecognized() at the end.
        const char* w = word();
        switch (w[2]) {
        case 0:
            // The stronger of two levels in one field: -S stores 1, so whichever of -s and -S
            // comes last decides.
            gv->strip_symbols = 2;
            return;
        case 'c':
            gv->small_code = 1;
            return;
        case 'd':
            gv->small_data = 1;
            return;
        case 'e':
            if (!strncmp(w + 3, "t-", 2)) {
                underscore_flag(true);
                return;
            }
            break;
        case 'h':
            if (!strcmp(w + 3, "ared")) {
                gv->dest_sharedobj = 1;
                return;
            }
            break;
        case 'o':
            if (!strcmp(w + 3, "name")) {
                gv->soname = next_arg();
                return;
            }
            break;
        case 't':
            if (!strcmp(w + 3, "atic")) {
                // Same switch as -Bstatic, so it too governs only the -l options behind it.
                gv->dynamic = 0;
                return;
            }
            break;
        }
        unrecognized();
    }

    // -threads <n>: a whole number from 1 on, nothing after it
    void threads()
    {
        const char* a = next_arg();
        char* end;
        // strtol sets errno on overflow but never clears it, so a value left by an earlier call
        // would reject a good number.
        errno = 0;
        long v = strtol(a, &end, 10);
        // "8" and "1024" pass; "0", "1025", "8x" and an empty text are fatal. The base is fixed at
        // 10, so 010 means 10 here, unlike in number().
        if (end == a || *end || errno || v < 1 || v > 1024)
            fatal(152, a);
        gv->threads = static_cast<int32_t>(v);
    }

    void option_t()
    {
        const char* w = word();
        long v;
        if (!strcmp(w, "-t"))
            gv->trace_file = stderr;
        else if (!strcmp(w, "-threads"))
            threads();
        else if (!strcmp(w, "-textbaserel"))
            gv->textbaserel = 1;
        else if (!strcmp(w, "-tos-flags")) {
            // Replaces all the flags, so the single-flag options count only when they follow it.
            // The memory protection options rewrite just the two bits of 0x30: after -tos-flags 7,
            // -tos-super gives 0x27, and a later -tos-global gives 0x17.
            if (number(next_arg(), &v))
                gv->tos_flags = static_cast<uint32_t>(v);
        } else if (!strcmp(w, "-tos-fastload"))
            gv->tos_flags |= 1;
        else if (!strcmp(w, "-tos-fastram"))
            gv->tos_flags |= 2;
        else if (!strcmp(w, "-tos-fastalloc"))
            gv->tos_flags |= 4;
        else if (!strcmp(w, "-tos-private"))
            gv->tos_flags &= ~0x30u;
        else if (!strcmp(w, "-tos-global"))
            gv->tos_flags = (gv->tos_flags & ~0x30u) | 0x10;
        else if (!strcmp(w, "-tos-super"))
            gv->tos_flags = (gv->tos_flags & ~0x30u) | 0x20;
        else if (!strcmp(w, "-tos-readable"))
            gv->tos_flags = (gv->tos_flags & ~0x30u) | 0x30;
        else if (!strcmp(w, "-tos-textbased"))
            gv->tos_textbased = 1;
        else
            unrecognized();
    }

    // Dispatches on the letter after the '-'. Where a letter has both long words and a one-letter
    // form with an argument, the long words are compared first, since option_arg would take their
    // tail as an attached argument. A lone "-" has no letter and ends in the default case.
    void option()
    {
        const char* w = word();
        long v;
        switch (w[1]) {
        case 'B': {
            // Going through option_arg allows both -Bstatic and -B static. "symbolic" is accepted
            // without effect.
            const char* m = option_arg();
            if (!strcmp(m, "static"))
                gv->dynamic = 0;
            else if (!strcmp(m, "dynamic"))
                gv->dynamic = 1;
            else if (!strcmp(m, "shareable"))
                gv->dest_sharedobj = 1;
            else if (!strcmp(m, "forcearchive"))
                gv->whole_archive = 1;
            else if (!strcmp(m, "symbolic"))
                ;
            else
                error(3, m);
            break;
        }
        case 'b':
            if (!strcmp(w, "-baseoff")) {
                if (number(next_arg(), &v))
                    dest_fmt(gv)->baseoff = static_cast<int32_t>(v);
            } else
                select_format();
            break;
        case 'C': {
            // A word not listed here selects CCDT_NONE without a message, where -B and -R report
            // an error.
            const char* t = option_arg();
            if (!strcmp(t, "gnu"))
                gv->collect_ctors_type = CCDT_GNU;
            else if (!strcmp(t, "tosk"))
                gv->collect_ctors_type = CCDT_VBCC;
            else if (!strcmp(t, "toskelf"))
                gv->collect_ctors_type = CCDT_VBCC_ELF;
            else if (!strcmp(t, "sasc"))
                gv->collect_ctors_type = CCDT_SASC;
            else
                gv->collect_ctors_type = CCDT_NONE;
            break;
        }
        case 'c':
            if (!strncmp(w, "-clr-", 5))
                underscore_flag(false);
            else
                unrecognized();
            break;
        case 'd':
            if (!strcmp(w, "-defsym"))
                defsym(next_arg());
            else if (w[2] == 0 || w[2] == 'c' || w[2] == 'p')
                gv->alloc_common = 1;
            else if (w[2] == 'a')
                gv->alloc_addr = 1;
            else
                unrecognized();
            break;
        case 'E':
            if (w[2] == 'B')
                gv->endianness = 1;
            else if (w[2] == 'L')
                gv->endianness = 0;
            else
                unrecognized();
            break;
        case 'e':
            // Without this test first, the word would set the entry symbol to "xport-dynamic".
            if (!strcmp(w, "-export-dynamic"))
                gv->export_dynamic = 1;
            else
                gv->entry_name = option_arg();
            break;
        case 'F': {
            const char* path = option_arg();
            // The listed names join the inputs at this point of the command line, with the
            // underscore flags in force now.
            read_list_file(gv, path, uflags);
            break;
        }
        case 'f':
            if (!strcmp(w, "-fixunnamed"))
                gv->fix_unnamed = 1;
            else
                add_flavour(option_arg());
            break;
        case 'g':
            if (!strcmp(w, "-gc-sections"))
                gv->gc_sections = 1;
            else
                unrecognized();
            break;
        case 'h':
            if (w[2])
                unrecognized();
            else
                show_usage();
            break;
        case 'i':
            if (!strcmp(w, "-interp"))
                gv->interpreter = next_arg();
            else
                unrecognized();
            break;
        case 'L':
            add_libpath(&gv->libpath, option_arg());
            break;
        case 'l':
            add_input(option_arg(), 1);
            break;
        case 'M':
            if (w[2])
                unrecognized();
            else
                gv->map_file = stdout;
            break;
        case 'm':
            if (!strcmp(w, "-minalign")) {
                if (number(next_arg(), &v)) {
                    // The range is checked on the long, before the cast: 256 would otherwise
                    // shrink to 0 in the uint8_t. The value is an exponent, so 4 stands for 16
                    // bytes.
                    if (v < 0 || v > kMaxMinAlign)
                        fatal(174, v, kMaxMinAlign, kMaxMinAlign);
                    gv->min_alignment = static_cast<uint8_t>(v);
                }
            } else if (!strcmp(w, "-multibase"))
                gv->multibase = 1;
            else
                unrecognized();
            break;
        case 'n':
            // -n acts, -nostdlib is accepted and does nothing, and other words starting with -n
            // are errors.
            if (!w[2])
                gv->no_page_align = 1;
            else if (strcmp(w, "-nostdlib"))
                unrecognized();
            break;
        case 'o':
            // "-osec" and "-osec=name" are taken before the output name, so a file called "sec"
            // has to be given as a separate word: -o sec.
            if (!strcmp(w, "-osec"))
                gv->output_sections = 1;
            else if (!strncmp(w, "-osec=", 6) && w[6]) {
                gv->output_sections = 1;
                gv->osec_base_name = w + 6;
            } else
                gv->dest_name = option_arg();
            break;
        case 'P':
            add_symnames(&gv->prot_syms, option_arg());
            break;
        case 'q':
            if (w[2])
                unrecognized();
            else
                gv->keep_relocs = 1;
            break;
        case 'R': {
            const char* f = option_arg();
            if (!strcmp(f, "std"))
                gv->reloctab_format = RTAB_STANDARD;
            else if (!strcmp(f, "add"))
                gv->reloctab_format = RTAB_ADDEND;
            else if (!strcmp(f, "short"))
                gv->reloctab_format = RTAB_SHORTOFF;
            else
                error(123, f);
            break;
        }
        case 'r':
            if (!w[2])
                gv->dest_object = 1;
            else if (!strcmp(w, "-rpath"))
                add_libpath(&gv->rpaths, next_arg());
            else
                unrecognized();
            break;
        case 'S':
            if (w[2])
                unrecognized();
            else
                gv->strip_symbols = 1;
            break;
        case 's':
            option_s();
            break;
        case 'T':
            if (!strcmp(w, "-Ttext")) {
                // Takes the next word directly, since next_arg would refuse a base with a leading
                // '-'. The 64-bit conversion accepts the same prefixes as number().
                if (i + 1 >= argc) {
                    fatal(5, static_cast<int>('T'));
                }
                long long tb;
                const char* a = argv[++i];
                if (sscanf(a, "%lli", &tb) == 1)
                    gv->text_base = tb;
                else
                    error(2, a);
            } else
                linker_script(option_arg());
            break;
        case 't':
            option_t();
            break;
        case 'u':
            add_symnames(&gv->undef_syms, option_arg());
            break;
        case 'V':
            // Kept until the next -l uses it up; a text that is no number gives 0.
            so_version = atoi(option_arg());
            break;
        case 'v':
            if (w[2])
                unrecognized();
            else
                show_version_and_targets(gv);
            break;
        case 'w':
            if (w[2])
                unrecognized();
            else
                gv->dont_warn = 1;
            break;
        case 'X':
            // -X and -x share one field with the levels 1 and 2, so the last one given holds.
            if (w[2])
                unrecognized();
            else
                gv->discard_local = 1;
            break;
        case 'x':
            if (w[2])
                unrecognized();
            else
                gv->discard_local = 2;
            break;
        case 'y':
            trace_symbol(option_arg());
            break;
        default:
            unrecognized();
            break;
        }
    }
};

} // namespace

// Fills *gv from the words. Many settings keep pointers into argv instead of copies, so the
// strings have to outlive the link, also when the words come from translated GNU options.
void parse_options(GlobalVars* gv, int argc, const char* const argv[])
{
    if (argc < 2 || (argc == 2 && argv[1][0] == '?'))
        show_usage();
    Parser p{gv, argc, argv, 0, 0, 0};
    // A handler leaves i on the last word it used. For -o out a.o, option_arg moves i from 1 to 2,
    // and the increment then lands on a.o at 3.
    for (p.i = 1; p.i < argc; p.i++) {
        const char* w = argv[p.i];
        if (w[0] != '-')
            p.add_input(w, 0);
        else
            p.option();
    }
}

// Adds the names in a file to the inputs. They are separated by blanks or control characters, and
// quotes protect a name that contains them. Options are not recognised here: a name starting with
// '-' is listed as a file.
void read_list_file(GlobalVars* gv, const char* path, uint16_t flags)
{
    uint8_t* data = mapfile(path);
    if (!data)
        cannot_open(path);
    uint64_t len = mapped_length(data);
    char name[kMaxListName + 1];
    size_t n = 0;
    // Characters beyond the limit are dropped, which keeps n within the buffer and leaves room for
    // the zero emit writes.
    auto put = [&](uint8_t c) {
        if (n < kMaxListName)
            name[n++] = static_cast<char>(c);
    };
    // Ends the current name and starts a new one. An empty name adds nothing, so runs of
    // separators and blank lines do no harm.
    auto emit = [&]() {
        name[n] = 0;
        if (!name[0]) { // nothing, or a quoted name that starts with a NUL
            n = 0;
            return;
        }
        InputEntry* e = newrec<InputEntry>();
        // The buffer is reused for the next name, so the entry needs its own copy.
        e->name = allocstring(name);
        e->flags = flags;
        addtail(&gv->inputlist, &e->n);
        n = 0;
    };
    for (uint64_t k = 0; k < len; k++) {
        uint8_t c = data[k];
        // Covers space, tab, line ends and all other control characters.
        if (c <= 32)
            emit();
        else if (c == '"') {
            // The quoted part replaces what came before it in this name.
            n = 0;
            // Stops on the closing quote, which the outer loop's increment skips, or at the end of
            // the file if there is none. The quote doesn't end the name: "a b"c gives a bc.
            for (k++; k < len && data[k] != '"'; k++)
                put(data[k]);
        } else
            put(c);
    }
    // The last name may lack a separator behind it.
    emit();
}

static int compare_flavours(const void* a, const void* b)
{
    // qsort passes pointers to the array elements, which are string pointers themselves, hence the
    // extra dereference.
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// Has to follow the whole command line, because both the buffer size and the sort depend on the
// complete set of flavours.
void prepare_flavours(GlobalVars* gv)
{
    // Room for every flavour with one extra byte each, plus a final one: 6 bytes for "a" and "bc".
    // It starts as an empty string.
    gv->flavour_path = static_cast<char*>(alloczero(static_cast<size_t>(gv->flavours_len) + 1));
    // Sorting makes the order of the -f options irrelevant: -fb -fa and -fa -fb give the same
    // array. With no flavours the array may be null, and qsort is not called.
    if (gv->flavours_cnt > 1)
        qsort(gv->flavours, static_cast<size_t>(gv->flavours_cnt), sizeof(const char*), compare_flavours);
}

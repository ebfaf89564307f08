// Memory images without object structure: raw binaries (rawbin1, rawbin2,
// amsdos, cbmprg) and text records for EPROM programmers and monitors
// (srec19, srec28, srec37, ihex, oilhex). The layout always comes from a
// linker script; every relocation is resolved into the contents, and the
// output sections are written by ascending load address.
#include "t_raw.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- built-in scripts

static const char defaultscript[] =
    "SECTIONS {\n"
    "  .text: { *(.text CODE text) *(seg*) *(.rodata*) }\n"
    "  .data: { *(.data DATA data) }\n"
    "  .bss: { *(.bss BSS bss) *(COMMON) }\n"
    "  .comment 0 : { *(.comment) }\n"
    "}\n";

// Region m runs from the -Ttext address to the end of the 64 KB address
// space; c4..c7 run in one of four 16 KB banks but are loaded behind "bin".
static const char amsdosscript[] =
    "MEMORY {\n"
    "  m: org=., len=0x10000-.\n"
    "  b1: org=0x4000, len=0x4000\n"
    "  b2: org=0x4000, len=0x4000\n"
    "  b3: org=0x4000, len=0x4000\n"
    "  b4: org=0x4000, len=0x4000\n"
    "}\n"
    "SECTIONS {\n"
    "  bin: { *(.text) *(.rodata*) *(.data*) *(.bss) *(COMMON) } > m\n"
    "  c4 : { *(.c4) } > b1 AT> m\n"
    "  c5 : { *(.c5) } > b2 AT> m\n"
    "  c6 : { *(.c6) } > b3 AT> m\n"
    "  c7 : { *(.c7) } > b4 AT> m\n"
    "}\n";

// ---------------------------------------------------------------- operations shared by all

static unsigned long rawbin_headersize(GlobalVars*) { return 0; }
static unsigned long amsdos_headersize(GlobalVars*) { return 128; }
static unsigned long cbmprg_headersize(GlobalVars*) { return 2; }

// No input file is ever taken for these formats.
static int rawbin_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }

static void rawbin_readconv(GlobalVars*, LinkFile*) { ierror("rawbin_readconv(): Can't read raw-binaries"); }

// The built-in script places every section, so normally nobody asks. A -T
// script without MEMORY, PHDRS or SECTIONS leaves the layout to the generic
// joining rules; they decide alone then.
static int rawbin_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }

static void rawbin_writeobject(GlobalVars*, FILE*) { error(62); }
static void rawbin_writeshared(GlobalVars*, FILE*) { error(129); }

// ---------------------------------------------------------------- common frame

// An output section takes part in the image when it has a size, is allocated
// and is not NOLOAD.
static bool is_written(const LinkedSection* ls)
{
    return ls->size != 0 && (ls->flags & SF_ALLOC) && !(ls->ld_flags & LSF_NOLOAD);
}

// The output sections by ascending load address; of equal ones the earlier in
// the list comes first. Sorting once keeps this O(n log n) for many sections.
static std::vector<LinkedSection*> sections_by_load_address(GlobalVars* gv)
{
    std::vector<LinkedSection*> v;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        v.push_back(ls);
    std::stable_sort(v.begin(), v.end(),
                     [](const LinkedSection* a, const LinkedSection* b) { return a->copybase < b->copybase; });
    return v;
}

// The sections a raw image holds, by ascending load address. Space without
// contents is written as zeros only where it directly follows written
// contents (but for the padding to its alignment): a section that is all
// uninitialized and begins a stretch of load addresses of its own (a .bss in RAM far above the flash image) has nothing
// to load and is left out. With -osec every section is a file of its own.
static std::vector<LinkedSection*> image_sections(GlobalVars* gv)
{
    std::vector<LinkedSection*> image;
    uint64_t end = 0;
    for (LinkedSection* ls : sections_by_load_address(gv)) {
        if (!is_written(ls))
            continue;
        uint64_t unit = uint64_t(1) << std::min<uint8_t>(ls->alignment, 32);
        // (and only where it runs where it is loaded: a .bss that follows
        // the flash image only in its load addresses is loaded by nobody)
        bool follows = !image.empty() && ls->copybase <= ((end + unit - 1) & ~(unit - 1)) && ls->copybase == ls->base;
        if (!gv->output_sections && ls->filesize == 0 && !follows)
            continue;
        image.push_back(ls);
        end = std::max(end, uint64_t(ls->copybase) + ls->size);
    }
    return image;
}

// Only -osec makes the writers create all files themselves; otherwise the
// output driver hands them the opened output file.
static void need_stream(const FILE* f, const char* writer)
{
    if (!f)
        ierror("%s(): no output file to write to", writer);
}

static void trace_base(GlobalVars* gv, const LinkedSection* ls)
{
    if (gv->trace_file)
        fprintf(gv->trace_file, "Base address = 0x%08lx.\n", static_cast<unsigned long>(ls->copybase));
}

// The layout is checked before anything is written, because both problems
// end the link at once: sections whose bytes would overlap (a raw image cannot
// hold both, and records would give one address two values), and bytes above
// the address space of a format with narrow addresses (the address fields
// would wrap and put them elsewhere). The output file the engine opened never
// takes its name after a fatal error.
// initialized_only: only the initialized part is emitted (record formats).
// addr_bits 0: the format places nothing by address.
static void check_layout(GlobalVars* gv, const std::vector<LinkedSection*>& secs, int addr_bits,
                         bool initialized_only)
{
    TargetFormat* tf = dest_fmt(gv);
    const uint64_t limit = addr_bits ? uint64_t(1) << addr_bits : UINT64_MAX;
    uint64_t hiend = 0;
    const LinkedSection* hisec = nullptr;
    for (LinkedSection* ls : secs) {
        if (!is_written(ls))
            continue;
        uint64_t n = initialized_only ? std::min(ls->filesize, ls->size) : ls->size;
        uint64_t end = uint64_t(ls->copybase) + n;
        if (end > limit) {
            fatal(63, tf->name, ls->name, static_cast<unsigned long long>(end));
        }
        if (n == 0)
            continue;
        // With -osec every section has a file of its own.
        if (hisec && ls->copybase < hiend && !gv->output_sections) {
            fatal(98, tf->name, ls->name, hisec->name);
        }
        if (end > hiend) {
            hiend = end;
            hisec = ls;
        }
    }
}

// ---------------------------------------------------------------- raw images

enum class Header { none, amsdos, cbmprg };

// The 128-byte AMSDOS header for the section that begins a file: the lengths
// and the load address describe that section alone.
static void make_amsdos_header(uint8_t h[128], const LinkedSection* ls, int64_t entry)
{
    memset(h, 0, 128);
    memset(h + 1, ' ', 11); // file name and extension
    h[18] = 2;              // binary file
    write16le(h + 19, static_cast<uint16_t>(ls->filesize));
    write16le(h + 21, static_cast<uint16_t>(ls->copybase));
    h[23] = 0xff;
    write16le(h + 24, static_cast<uint16_t>(ls->filesize));
    write16le(h + 26, static_cast<uint16_t>(entry));
    h[64] = static_cast<uint8_t>(ls->filesize);
    h[65] = static_cast<uint8_t>(ls->filesize >> 8);
    h[66] = static_cast<uint8_t>(ls->filesize >> 16);
    unsigned sum = 0;
    for (int i = 0; i < 67; i++)
        sum += h[i];
    write16le(h + 67, static_cast<uint16_t>(sum));
}

static void rawbin_writeheader(FILE* f, const LinkedSection* ls, Header header, int64_t entry)
{
    if (header == Header::amsdos) {
        uint8_t h[128];
        make_amsdos_header(h, ls, entry);
        fwritex(f, h, sizeof h);
    } else if (header == Header::cbmprg) {
        fwrite16le(f, static_cast<uint16_t>(ls->copybase));
    }
}

// The initialized part from the contents, the uninitialized tail as zeros.
static void write_contents(FILE* f, const LinkedSection* ls)
{
    uint32_t init = std::min(ls->filesize, ls->size);
    fwrite_contents(f, ls, 0, init);
    rawout::write_zeros(f, ls->size - init);
}

// single: gaps of any size are filled with zeros (one file). Otherwise a gap
// of more than 15 bytes starts a new file named after the section behind it.
// With -osec every section gets a file of its own.
static void rawbin_writeexec(GlobalVars* gv, FILE* stream, bool single, Header header)
{
    TargetFormat* tf = dest_fmt(gv);
    if (!gv->output_sections)
        need_stream(stream, "rawbin_writeexec");
    std::vector<LinkedSection*> secs = image_sections(gv);
    check_layout(gv, secs, header != Header::none ? tf->addr_bits : 0, false);
    const int64_t entry = header == Header::amsdos ? entry_address(gv) : 0;

    rawout::FileSet files;
    FILE* cur = stream;
    std::string curpath;
    bool first = true;
    uint64_t end = 0; // check_layout made sure that no section starts below it
    auto close_own = [&] {
        if (cur && cur != stream)
            rawout::FileSet::close(cur, curpath);
        cur = nullptr;
    };
    // Opens a file of its own and writes the section's header into it.
    auto open_own = [&](const char* base, const LinkedSection* ls) {
        close_own();
        if (!rawout::make_file_name(base, ls->name, curpath))
            return false;
        cur = files.create(curpath);
        if (!cur)
            return false;
        rawbin_writeheader(cur, ls, header, entry);
        return true;
    };

    for (LinkedSection* ls : secs) {
        if (!is_written(ls))
            continue;
        calc_relocs(gv, ls);
        if (gv->output_sections) {
            if (gv->trace_file)
                fprintf(gv->trace_file, "Base address section %s = 0x%08lx.\n", ls->name,
                        static_cast<unsigned long>(ls->copybase));
            if (!open_own(gv->osec_base_name, ls))
                break;
        } else if (first) {
            trace_base(gv, ls);
            rawbin_writeheader(cur, ls, header, entry);
            first = false;
        } else if (single || ls->copybase - end <= 15) {
            rawout::write_zeros(cur, ls->copybase - end);
        } else if (!open_own(gv->dest_name, ls)) {
            break;
        }
        write_contents(cur, ls);
        end = uint64_t(ls->copybase) + ls->size;
    }
    close_own();
}

static void rawbin_writesingle(GlobalVars* gv, FILE* f) { rawbin_writeexec(gv, f, true, Header::none); }
static void rawbin_writemultiple(GlobalVars* gv, FILE* f) { rawbin_writeexec(gv, f, false, Header::none); }
static void amsdos_write(GlobalVars* gv, FILE* f) { rawbin_writeexec(gv, f, false, Header::amsdos); }
static void cbmprg_write(GlobalVars* gv, FILE* f) { rawbin_writeexec(gv, f, false, Header::cbmprg); }

// ---------------------------------------------------------------- text records

// One output line, assembled in memory and written in one piece so that a
// failing stream is reported (fatal error 31) rather than ignored.
class Line {
public:
    void text(const char* s) { append(s, strlen(s)); }
    void hex8(unsigned v)
    {
        static const char digits[] = "0123456789ABCDEF";
        char b[2] = {digits[(v >> 4) & 15], digits[v & 15]};
        append(b, 2);
    }
    void put(FILE* f)
    {
        fwritex(f, buf, len);
        len = 0;
    }

private:
    void append(const char* s, size_t n)
    {
        if (len + n > sizeof buf)
            ierror("Line::append(): record longer than %d characters", static_cast<int>(sizeof buf));
        memcpy(buf + len, s, n);
        len += n;
    }
    char buf[160];
    size_t len = 0;
};

static constexpr uint32_t kChunk = 32; // data bytes per record

// The frame of the record writers: written sections by ascending load
// address, each completed with calc_relocs, its initialized part cut into
// chunks of at most 32 bytes (and, with split64k, never across a 64 KB
// boundary); emit(address, bytes, n) writes one record.
template <class Emit>
static void for_each_chunk(GlobalVars* gv, int addr_bits, bool split64k, Emit emit)
{
    std::vector<LinkedSection*> secs = sections_by_load_address(gv);
    check_layout(gv, secs, addr_bits, true);
    bool first = true;
    for (LinkedSection* ls : secs) {
        if (!is_written(ls))
            continue;
        if (first) {
            trace_base(gv, ls);
            first = false;
        }
        calc_relocs(gv, ls);
        uint32_t n = std::min(ls->filesize, ls->size);
        if (n == 0 || !ls->data)
            continue;
        uint32_t addr = ls->copybase;
        const uint32_t held = held_size(ls);
        static const uint8_t zeros[kChunk] = {};
        for (uint32_t pos = 0; pos < n;) {
            uint32_t len = std::min(kChunk, n - pos);
            if (split64k && (addr & 0xffff) + len > 0x10000)
                len = 0x10000 - (addr & 0xffff);
            if (pos < held && len > held - pos)
                len = held - pos; // a chunk ends where the held bytes do
            emit(addr, pos < held ? ls->data + pos : zeros, len);
            pos += len;
            addr += len;
        }
    }
}

// One Motorola S-record: type, count of the bytes that follow (address, data,
// checksum), the bytes, and the one's complement of their sum with the count.
static void SRecOut(FILE* f, int type, const uint8_t* bytes, unsigned n)
{
    Line line;
    char head[3] = {'S', static_cast<char>('0' + type), 0};
    line.text(head);
    unsigned sum = n + 1;
    line.hex8(n + 1);
    for (unsigned i = 0; i < n; i++) {
        line.hex8(bytes[i]);
        sum += bytes[i];
    }
    line.hex8(~sum & 0xff);
    line.text("\n");
    line.put(f);
}

static void srec_write(GlobalVars* gv, FILE* f, int addrbytes)
{
    if (addrbytes < 2 || addrbytes > 4)
        ierror("srec_write(): Illegal SRec-type: %d", addrbytes);
    need_stream(f, "srec_write");

    // Header record: address 0, then the output file name (at most 38 characters).
    uint8_t rec[4 + kChunk];
    const char* name = gv->dest_name ? gv->dest_name : "";
    size_t namelen = std::min<size_t>(strlen(name), 38);
    uint8_t head[2 + 38] = {0, 0};
    memcpy(head + 2, name, namelen);
    SRecOut(f, 0, head, static_cast<unsigned>(2 + namelen));

    for_each_chunk(gv, addrbytes * 8, false, [&](uint32_t addr, const uint8_t* data, uint32_t n) {
        for (int i = 0; i < addrbytes; i++)
            rec[i] = static_cast<uint8_t>(addr >> (8 * (addrbytes - 1 - i)));
        memcpy(rec + addrbytes, data, n);
        SRecOut(f, addrbytes - 1, rec, addrbytes + n);
    });

    // The end record carries address 0, not the entry address.
    uint8_t zeros[4] = {};
    SRecOut(f, 11 - addrbytes, zeros, addrbytes);
}

static void srec19_write(GlobalVars* gv, FILE* f) { srec_write(gv, f, 2); }
static void srec28_write(GlobalVars* gv, FILE* f) { srec_write(gv, f, 3); }
static void srec37_write(GlobalVars* gv, FILE* f) { srec_write(gv, f, 4); }

// Intel HEX: data records within 64 KB pages, an extended linear address
// record whenever the upper half of the address changes.
static void ihex_write(GlobalVars* gv, FILE* f)
{
    need_stream(f, "ihex_write");
    uint32_t announced = 0;
    Line line;
    for_each_chunk(gv, 32, true, [&](uint32_t addr, const uint8_t* data, uint32_t n) {
        uint32_t upper = addr >> 16;
        if (upper != announced) {
            unsigned hi = upper >> 8, lo = upper & 0xff;
            line.text(":02000004");
            line.hex8(hi);
            line.hex8(lo);
            line.hex8(-(0x02 + 0x04 + hi + lo) & 0xff);
            line.text("\n");
            line.put(f);
            announced = upper;
        }
        unsigned sum = n + ((addr >> 8) & 0xff) + (addr & 0xff);
        line.text(":");
        line.hex8(n);
        line.hex8(addr >> 8);
        line.hex8(addr);
        line.text("00");
        for (uint32_t i = 0; i < n; i++) {
            line.hex8(data[i]);
            sum += data[i];
        }
        line.hex8(-sum & 0xff);
        line.text("\n");
        line.put(f);
    });
    line.text(":00000001FF\n");
    line.put(f);
}

// A plain hex dump: load address, number of 4-byte words, the words.
static void shex1_write(GlobalVars* gv, FILE* f)
{
    need_stream(f, "shex1_write");
    Line line;
    for_each_chunk(gv, 32, false, [&](uint32_t addr, const uint8_t* data, uint32_t n) {
        char head[32];
        snprintf(head, sizeof head, "%06lX %u", static_cast<unsigned long>(addr), (n + 3) / 4);
        line.text(head);
        uint32_t padded = (n + 3) & ~3u;
        for (uint32_t i = 0; i < padded; i++) {
            if (i % 4 == 0)
                line.text(" ");
            line.hex8(i < n ? data[i] : 0);
        }
        line.text("\n");
        line.put(f);
    });
    line.text("000000 0\n");
    line.put(f);
}

// ---------------------------------------------------------------- the records

TargetFormat default_rawbin1 = {
    .name = "rawbin1",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = rawbin_writesingle,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_OSEC | TFF_ORPHANS,
};

TargetFormat default_rawbin2 = {
    .name = "rawbin2",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = rawbin_writemultiple,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_OSEC | TFF_ORPHANS,
};

TargetFormat default_amsdos = {
    .name = "amsdos",
    .exeldscript = amsdosscript,
    .headersize = amsdos_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = amsdos_write,
    .endianness = 0,
    .addr_bits = 16,
    .flags = TFF_OSEC | TFF_ORPHANS,
};

TargetFormat default_cbmprg = {
    .name = "cbmprg",
    .exeldscript = defaultscript,
    .headersize = cbmprg_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = cbmprg_write,
    .endianness = 0,
    .addr_bits = 16,
    .flags = TFF_OSEC | TFF_ORPHANS,
};

TargetFormat default_srec19 = {
    .name = "srec19",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = srec19_write,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ORPHANS,
};

TargetFormat default_srec28 = {
    .name = "srec28",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = srec28_write,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ORPHANS,
};

TargetFormat default_srec37 = {
    .name = "srec37",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = srec37_write,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ORPHANS,
};

TargetFormat default_ihex = {
    .name = "ihex",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = ihex_write,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ORPHANS,
};

TargetFormat default_oilhex = {
    .name = "oilhex",
    .exeldscript = defaultscript,
    .headersize = rawbin_headersize,
    .identify = rawbin_identify,
    .readconv = rawbin_readconv,
    .targetlink = rawbin_targetlink,
    .writeobject = rawbin_writeobject,
    .writeshared = rawbin_writeshared,
    .writeexec = shex1_write,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_ORPHANS,
};

// Raw segments: one raw image file per loadable segment and a control file
// listing them with load address and size, for loaders that place each
// segment themselves. With -q the images stay relocatable: 32-bit absolute
// references hold offsets into their target segment, and a relocation file
// per pair of segments lists the places to adjust.
#include "t_raw.h"

#include "../engine/linker.h"

#include <cstring>
#include <unordered_map>

static const char defaultscript[] =
    "PHDRS {\n"
    "  text PT_LOAD;\n"
    "  data PT_LOAD;\n"
    "}\n"
    "SECTIONS {\n"
    "  .text: { *(.text*) *(CODE*) *(text*) *(seg*) } :text\n"
    "  .data: { *(.data*) *(DATA*) *(data*) } :data\n"
    "  .bss: { *(.bss*) *(BSS*) *(bss*) }\n"
    "}\n";

static unsigned long rawseg_headersize(GlobalVars*) { return 0; }
static int rawseg_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }
static void rawseg_readconv(GlobalVars*, LinkFile*) { ierror("rawseg_readconv(): Can't read raw-binaries"); }

// The built-in script places every section; a -T script without MEMORY,
// PHDRS or SECTIONS leaves the layout to the generic joining rules alone.
static int rawseg_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }

static void rawseg_writeobject(GlobalVars*, FILE*) { error(62); }
static void rawseg_writeshared(GlobalVars*, FILE*) { error(129); }

static bool is_written(const Phdr* p)
{
    return p->type == PT_LOAD && (p->flags & PHDR_USED) && p->start != -1 && p->lma != -1;
}

// Membership is judged by load addresses, as 32-bit unsigned values.
static bool lies_in(const LinkedSection* ls, const Phdr* p)
{
    uint32_t lma = static_cast<uint32_t>(p->lma);
    uint32_t end = static_cast<uint32_t>(p->mem_end);
    return (ls->flags & SF_ALLOC) && ls->copybase >= lma && uint64_t(ls->copybase) + ls->size <= end;
}

// A place in a segment image that gets the real start of a target segment added.
struct SegReloc {
    Phdr* target;
    uint32_t offset;
};

// Reports error 32 for a relocation the relocatable images cannot express.
static void unsupported_reloc(GlobalVars* gv, const LinkedSection* ls, const Reloc* r)
{
    error(32, dest_fmt(gv)->name, reloc_name(r->rtype), r->insert->bpos, r->insert->bsiz,
          static_cast<unsigned long long>(r->insert->mask), ls->name, r->offset);
}

// With -q: every plain 32-bit absolute relocation of `ls` (in segment `seg`)
// is written relative to the segment that holds its target, and its place is
// recorded in `out`.
static void keep_relocs(GlobalVars* gv, LinkedSection* ls, Phdr* seg, std::vector<SegReloc>& out)
{
    for (Reloc* r : each<Reloc>(ls->relocs)) {
        const RelocInsert* ri = r->insert;
        if (!ri)
            continue;
        if (!(r->rtype == R_ABS && ri->bpos == 0 && ri->bsiz == 32)) {
            unsupported_reloc(gv, ls, r);
            continue;
        }
        LinkedSection* target = r->relocsect.lnk;
        if (!target) {
            if (r->flags & (RELF_PLT | RELF_DYN))
                continue;
            ierror("rawseg_writeexec(): Reloc type %d (%s) at %s+0x%lx (addend 0x%llx) is missing a relocsect.lnk",
                   r->rtype, reloc_name(r->rtype), ls->name, static_cast<unsigned long>(r->offset),
                   static_cast<unsigned long long>(r->addend));
        }
        Phdr* q = nullptr;
        for (Phdr* p = gv->phdrlist; p && !q; p = p->next)
            if (is_written(p) && lies_in(target, p))
                q = p;
        if (!q) {
            // The target is in no segment file (not allocated, or outside
            // every segment): no loader could relocate this place.
            unsupported_reloc(gv, ls, r);
            continue;
        }
        if (uint64_t(r->offset) + 4 > held_size(ls))
            ierror("rawseg_writeexec(): relocation at %s+0x%lx lies outside the section", ls->name,
                   static_cast<unsigned long>(r->offset));
        int64_t value = r->addend + (int64_t(target->copybase) - int64_t(static_cast<uint32_t>(q->lma)));
        if (writesection(gv, ls->data + r->offset, r, value) != 0) {
            error(35, gv->dest_name, ls->name, r->offset, static_cast<unsigned long long>(value),
                  reloc_name(r->rtype), ri->bpos, ri->bsiz, static_cast<unsigned long long>(ri->mask));
            continue;
        }
        out.push_back({q, ls->copybase + r->offset - static_cast<uint32_t>(seg->lma)});
    }
}

// The relocation files of one segment: for each target segment, in list
// order, a 32-bit count followed by the offsets, in the link's byte order.
static void write_reloc_files(GlobalVars* gv, rawout::FileSet& files, const std::string& segpath,
                              const std::vector<SegReloc>& relocs)
{
    std::unordered_map<const Phdr*, std::vector<uint32_t>> by_target;
    for (const SegReloc& e : relocs)
        by_target[e.target].push_back(e.offset);
    const bool be = gv->endianness == 1;
    for (Phdr* q = gv->phdrlist; q; q = q->next) {
        auto it = by_target.find(q);
        if (it == by_target.end())
            continue;
        std::string clean;
        std::string path = segpath + ".rel";
        if (!rawout::clean_name_part(q->name, clean)) {
            error(133, (path + (q->name ? q->name : "")).c_str());
            continue;
        }
        path += clean;
        FILE* f = files.create(path);
        if (!f)
            continue;
        const std::vector<uint32_t>& offs = it->second;
        be ? fwrite32be(f, static_cast<uint32_t>(offs.size())) : fwrite32le(f, static_cast<uint32_t>(offs.size()));
        for (uint32_t o : offs)
            be ? fwrite32be(f, o) : fwrite32le(f, o);
        rawout::FileSet::close(f, path);
    }
}

// Sections of one segment that overlap end the link (fatal error 98). That is
// checked before any file is written; the control file the engine opened
// never takes its name after a fatal error.
static void check_overlaps(GlobalVars* gv)
{
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (!is_written(p))
            continue;
        uint64_t end = 0;
        const LinkedSection* prev = nullptr;
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
            if (!lies_in(ls, p))
                continue;
            if (prev && ls->copybase < end) {
                fatal(98, dest_fmt(gv)->name, ls->name, prev->name);
            }
            end = uint64_t(ls->copybase) + ls->size;
            prev = ls;
        }
    }
}

static void rawseg_writeexec(GlobalVars* gv, FILE* stream)
{
    if (!stream)
        ierror("rawseg_writeexec(): no control file to write to");
    check_overlaps(gv);
    rawout::FileSet files;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (!is_written(p))
            continue;
        std::string path;
        if (!rawout::make_file_name(gv->dest_name, p->name, path))
            continue;
        FILE* f = files.create(path);
        if (!f)
            continue;
        char numbers[64];
        snprintf(numbers, sizeof numbers, " 0x%llx 0x%llx\n", static_cast<unsigned long long>(p->lma),
                 static_cast<unsigned long long>(p->mem_end - p->lma));
        std::string line = "\"" + path + "\"" + numbers;
        fwritex(stream, line.data(), line.size());

        // The image starts at the segment's load address, so that positions
        // in the file are load address minus lma, as the relocation files say.
        std::vector<SegReloc> relocs;
        uint64_t end = static_cast<uint32_t>(p->lma);
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
            if (!lies_in(ls, p))
                continue;
            if (gv->keep_relocs)
                keep_relocs(gv, ls, p, relocs);
            else
                calc_relocs(gv, ls);
            if (ls->copybase > end)
                rawout::write_zeros(f, ls->copybase - end);
            fwrite_contents(f, ls, 0, ls->size);
            end = uint64_t(ls->copybase) + ls->size;
        }
        rawout::FileSet::close(f, path);
        if (!relocs.empty())
            write_reloc_files(gv, files, path, relocs);
    }
}

TargetFormat default_rawseg = {
    .name = "rawseg",
    .exeldscript = defaultscript,
    .headersize = rawseg_headersize,
    .identify = rawseg_identify,
    .readconv = rawseg_readconv,
    .targetlink = rawseg_targetlink,
    .writeobject = rawseg_writeobject,
    .writeshared = rawseg_writeshared,
    .writeexec = rawseg_writeexec,
    .baseoff = 0x8000,
    .endianness = -1,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS,
};

// The relocation engine: inserting values into (and reading them back from)
// the bit fields of a relocation, the relocation phase that resolves what the
// output needs no longer carry, and the helpers writers use for what is left.
#include "linker.h"

#include <cinttypes>
#include <cstring>

// ================================================================ bit fields

// A field of `bsiz` bits at bit position `bpos` touches this many bytes,
// starting with byte bpos / 8.
static unsigned field_bytes(unsigned bpos, unsigned bsiz)
{
    return ((bpos % 8) + bsiz + 7) / 8;
}

static uint64_t low_mask(unsigned bits)
{
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Both byte orders are walked the same way: `i` counts the touched bytes
// from the one holding the field's least significant bit, and `sh` is how
// far above that byte's bit 0 the field starts. On a big-endian target
// that byte is the last one touched; on a little-endian target the first.
struct FieldLayout {
    uint8_t* base;  // first touched byte
    unsigned n;     // bytes touched
    int sh;         // field start above bit 0 of the lowest byte
    bool be;
    uint8_t* byte(unsigned i) const { return be ? base + (n - 1 - i) : base + i; }
};

static FieldLayout layout(bool be, uint8_t* p, unsigned bpos, unsigned bsiz)
{
    FieldLayout f;
    f.base = p + bpos / 8;
    f.n = field_bytes(bpos, bsiz);
    f.be = be;
    f.sh = be ? static_cast<int>((0u - (bpos % 8 + bsiz)) & 7) : static_cast<int>(bpos % 8);
    return f;
}

// Bits of `v` that land in bits 0..7 of byte i: field bit (8i - sh + j)
// goes to bit j of the byte.
static uint8_t byte_part(uint64_t v, int lo)
{
    if (lo >= 64)
        return 0;
    return static_cast<uint8_t>(lo >= 0 ? v >> lo : v << -lo);
}

static void put_field(bool be, uint8_t* p, unsigned bpos, unsigned bsiz, uint64_t value)
{
    FieldLayout f = layout(be, p, bpos, bsiz);
    uint64_t fmask = low_mask(bsiz);
    value &= fmask;
    for (unsigned i = 0; i < f.n; i++) {
        int lo = static_cast<int>(8 * i) - f.sh;
        uint8_t m = byte_part(fmask, lo);
        uint8_t* b = f.byte(i);
        *b = static_cast<uint8_t>((*b & ~m) | (byte_part(value, lo) & m));
    }
}

static uint64_t get_field(bool be, const uint8_t* p, unsigned bpos, unsigned bsiz)
{
    FieldLayout f = layout(be, const_cast<uint8_t*>(p), bpos, bsiz);
    uint64_t v = 0;
    for (unsigned i = 0; i < f.n; i++) {
        int lo = static_cast<int>(8 * i) - f.sh;
        uint64_t b = *f.byte(i);
        if (lo >= 64)
            break;
        v |= lo >= 0 ? b << lo : b >> -lo;
    }
    return v & low_mask(bsiz);
}

static bool link_is_be(GlobalVars* gv)
{
    return gv->endianness == 1;
}

// The fix-up of a marked relocation: the one of the format that marked it.
static reloc_fixup_fn reloc_fixup(GlobalVars* gv, const Reloc* r)
{
    return (r->flags & RELF_FIXUP) && gv->target_state ? gv->target_state->reloc_fixup : nullptr;
}

bool reloc_fixup_value(GlobalVars* gv, Reloc* r, uint8_t* field, int64_t* value, const FixupPlace& place)
{
    reloc_fixup_fn fixup = reloc_fixup(gv, r);
    return !fixup || fixup(gv, r, field, value, &place);
}

// Chained inserts split one value over several fields. When an insert
// covers exactly the bits of the one before it (a high half plus the carry
// out of the low half, as in a high-adjusted 16-bit immediate) the field
// receives the running sum of the pieces; an insert on other bits (the two
// halves of a split branch displacement) receives its own piece. The range
// check always applies to what is written.
int64_t writesection(GlobalVars* gv, uint8_t* dest, Reloc* r, int64_t value)
{
    if (r->rtype == R_NONE)
        return 0;
    if (!r->insert)
        ierror("writesection(): Reloc (type=%d offs=%lu add=%lld) without  insert field def.\n", r->rtype,
               static_cast<unsigned long>(r->offset), static_cast<long long>(r->addend));
    bool is_signed = reloc_is_signed(r->rtype);
    bool be = link_is_be(gv);
    if (reloc_fixup_fn fixup = reloc_fixup(gv, r))
        fixup(gv, r, dest, &value, nullptr);
    int64_t sum = 0;
    const RelocInsert* prev = nullptr;
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next) {
        int64_t piece = (value & ri->mask) >> lshiftcnt(static_cast<uint64_t>(ri->mask));
        if (is_signed && ri->mask >= 0)
            piece = sign_extend(piece, ri->bsiz);
        if (prev && prev->bpos == ri->bpos && prev->bsiz == ri->bsiz)
            sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(piece));
        else
            sum = piece;
        if (ri->bsiz) {
            if (!checkrange(sum, is_signed, ri->bsiz))
                return sum;
            put_field(be, dest, ri->bpos, ri->bsiz, static_cast<uint64_t>(sum));
        }
        prev = ri;
    }
    return 0;
}

int64_t readsection(GlobalVars* gv, uint8_t rtype, uint8_t* src, uint16_t bpos, uint16_t bsiz, int64_t mask)
{
    if (bsiz == 0)
        return 0;
    int sh = lshiftcnt(static_cast<uint64_t>(mask));
    uint64_t v = get_field(link_is_be(gv), src, bpos, bsiz);
    v &= static_cast<uint64_t>(mask >> sh);
    int64_t s = static_cast<int64_t>(v);
    if (rtype != R_SD && rtype != R_SD2 && rtype != R_SD21)
        s = sign_extend(s, bsiz);
    return static_cast<int64_t>(static_cast<uint64_t>(s) << sh);
}

// True when every field of the relocation lies inside `avail` bytes from
// the relocation offset.
static bool reloc_fits(const Reloc* r, uint64_t avail)
{
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next)
        if (ri->bsiz && uint64_t(ri->bpos / 8) + field_bytes(ri->bpos, ri->bsiz) > avail)
            return false;
    return true;
}

// ================================================================ sorting

// Merge sort of a list of relocations by offset, O(n log n), stable.
static Reloc* merge_runs(Reloc* a, Reloc* b)
{
    Reloc head;
    Reloc* tail = &head;
    while (a && b) {
        Reloc** pick = b->offset < a->offset ? &b : &a;
        tail->n.next = &(*pick)->n;
        tail = *pick;
        *pick = reinterpret_cast<Reloc*>((*pick)->n.next);
    }
    tail->n.next = &(a ? a : b)->n;
    return reinterpret_cast<Reloc*>(head.n.next);
}

void sort_relocs(list* l)
{
    if (l->empty() || l->first()->next == &l->tail)
        return;
    // Unlink into a chain through n.next (null-terminated), then merge
    // runs bottom-up with a small array of partial results.
    Reloc* chain = nullptr;
    Reloc* last = nullptr;
    while (node* nd = remhead(l)) {
        Reloc* r = reinterpret_cast<Reloc*>(nd);
        r->n.next = nullptr;
        if (last)
            last->n.next = &r->n;
        else
            chain = r;
        last = r;
    }
    Reloc* bins[64] = {};
    while (chain) {
        Reloc* run = chain;
        chain = reinterpret_cast<Reloc*>(chain->n.next);
        run->n.next = nullptr;
        int i = 0;
        for (; i < 63 && bins[i]; i++) {
            run = merge_runs(bins[i], run);
            bins[i] = nullptr;
        }
        bins[i] = run;
    }
    Reloc* result = nullptr;
    for (int i = 0; i < 64; i++)
        if (bins[i])
            result = result ? merge_runs(bins[i], result) : bins[i];
    while (result) {
        Reloc* next = reinterpret_cast<Reloc*>(result->n.next);
        addtail(l, &result->n);
        result = next;
    }
}

// ================================================================ calc_relocs

void calc_relocs(GlobalVars* gv, LinkedSection* ls)
{
    for (Reloc* r : each<Reloc>(ls->relocs)) {
        if (!r->relocsect.lnk) {
            if (r->flags & (RELF_PLT | RELF_DYN))
                continue;
            ierror("calc_relocs: Reloc type %d (%s) at %s+0x%lx (addend 0x%llx) is missing a relocsect.lnk",
                   r->rtype, reloc_name(r->rtype), ls->name, static_cast<unsigned long>(r->offset),
                   static_cast<long long>(r->addend));
        }
        int64_t value;
        switch (r->rtype) {
        case R_NONE:
            continue;
        case R_ABS:
        case R_UABS:
            value = int64_t(r->relocsect.lnk->base) + r->addend;
            break;
        case R_PC:
            value = int64_t(r->relocsect.lnk->base) + r->addend - (int64_t(ls->base) + r->offset);
            break;
        default:
            ierror("%sReloc type %d (%s) is currently not supported", "calc_reloc(): ", r->rtype,
                   reloc_name(r->rtype));
        }
        if (!r->insert || !ls->data || r->offset > ls->size || !reloc_fits(r, ls->size - r->offset))
            ierror("calc_relocs(): relocation at %s+0x%lx lies outside the section", ls->name,
                   static_cast<unsigned long>(r->offset));
        FixupPlace place{gv->dest_name, ls->name, r->offset, r->relocsect.lnk->name, ls->size - r->offset, true};
        if (!reloc_fixup_value(gv, r, ls->data + r->offset, &value, place))
            continue;
        if (writesection(gv, ls->data + r->offset, r, value) != 0)
            error(35, gv->dest_name, ls->name, static_cast<unsigned>(r->offset),
                  static_cast<unsigned long long>(value), reloc_name(r->rtype), r->insert->bpos, r->insert->bsiz,
                  static_cast<unsigned long long>(r->insert->mask));
    }
}

// ================================================================ linker_relocate

namespace {

// What the phase needs to know about the link, looked up once.
struct RelocContext {
    GlobalVars* gv;
    Symbol* sdabase;
    Symbol* sda2base;
    Symbol* gotbase;
    Symbol* pltbase;
    Symbol* r13init;
    bool nointersecpc;
    bool relocatable;
    LinkedSection* datasec; // output section ".data", looked up on first use
    bool datasec_known;
};

// The one relocation being handled, with what every message needs.
struct Site {
    LinkedSection* L;
    Section* S;
    Reloc* r;
    uint32_t soff; // offset within S
    int64_t P;     // address of the field
};

} // namespace

static unsigned first_bits(const Reloc* r)
{
    return r->insert ? r->insert->bsiz : 0;
}

static LinkedSection* data_lnksec(RelocContext& c)
{
    if (!c.datasec_known) {
        c.datasec = find_lnksec(c.gv, ".data", 0, 0, 0, 0);
        c.datasec_known = true;
    }
    return c.datasec;
}

// An error about the relocation at `s`: the function it lies in first, then
// the message, which begins with the module, section and offset.
template <class... Args> static void site_error(const Site& s, int number, Args... args)
{
    print_function_name(s.S, s.soff);
    error(number, getobjname(s.S->obj), s.S->name, s.soff, args...);
}

// Reports a missing base symbol of a base-relative relocation.
static void missing_base(const Site& s, const char* name)
{
    site_error(s, 21, name);
}

// Writes the final `value` into the field of a relocation to `target` (a
// name for messages; null where an error was reported and a placeholder is
// written); returns the failing sum (0 on success). The field was checked
// to lie inside the output section beforehand.
static int64_t put(RelocContext& c, const Site& s, int64_t value, const char* target)
{
    uint8_t* field = s.L->data + s.r->offset;
    if (target) {
        FixupPlace place{getobjname(s.S->obj), s.S->name, s.soff, target, s.L->size - s.r->offset, true};
        if (!reloc_fixup_value(c.gv, s.r, field, &value, place))
            return 0;
    }
    return writesection(c.gv, field, s.r, value);
}

// The base-register field of an EABI small-data instruction and the base
// for its value, chosen by the name of the target's output section.
// Returns false when the section is no small-data section.
static bool sd21_base(RelocContext& c, const Site& s, const char* secname, int64_t* base, bool* missing,
                      const char** basename)
{
    int reg;
    Symbol* bs;
    *missing = false;
    *basename = nullptr;
    if (!strcmp(secname, ".sdata") || !strcmp(secname, ".sbss")) {
        reg = 13;
        bs = c.sdabase;
        *basename = "_SDA_BASE_";
    } else if (!strcmp(secname, ".sdata2") || !strcmp(secname, ".sbss2")) {
        reg = 2;
        bs = c.sda2base;
        *basename = "_SDA2_BASE_";
    } else if (!strcmp(secname, ".PPC.EMB.sdata0") || !strcmp(secname, ".PPC.EMB.sbss0")) {
        reg = 0;
        bs = nullptr;
    } else {
        return false;
    }
    uint8_t* b = s.L->data + s.r->offset + 1;
    *b = static_cast<uint8_t>((*b & 0xe0) | reg);
    if (*basename && !bs) {
        *missing = true;
        *base = 0;
    } else {
        *base = bs ? bs->value : 0;
    }
    return true;
}

// The base symbol a base-relative type is measured from.
static Symbol* base_symbol(RelocContext& c, uint8_t rtype, const char** name)
{
    switch (rtype) {
    case R_GOT:
    case R_GOTOFF:
        *name = c.gv->got_base_name;
        return c.gotbase;
    case R_SD:
        *name = "_SDA_BASE_";
        return c.sdabase;
    case R_SD2:
        *name = "_SDA2_BASE_";
        return c.sda2base;
    case R_MOSDREL:
        *name = "__r13_init";
        return c.r13init;
    default:
        *name = nullptr;
        return nullptr;
    }
}

// A section-relative relocation of member S, already made relative to L.
// Returns true when it stays in the output (on L.relocs).
static bool relocate_sectionrel(RelocContext& c, const Site& s, LinkedSection* T)
{
    GlobalVars* gv = c.gv;
    Reloc* r = s.r;
    int64_t A = r->addend;
    int64_t value = 0;

    if (r->flags & (RELF_PLT | RELF_DYN))
        return true; // left for the dynamic linker

    switch (r->rtype) {
    case R_NONE:
    case R_ABS:
    case R_UABS:
        return true;
    case R_GOTPC:
    case R_PLTPC:
        if (c.relocatable)
            return true;
        r->rtype = R_PC;
        [[fallthrough]];
    case R_PC:
    case R_LOCALPC:
        if (T != s.L && c.nointersecpc) {
            site_error(s, 24, T->name, static_cast<unsigned long long>(A));
            return true;
        }
        // Between two output sections the distance is only known once the
        // output is placed for good: keep the relocation for -q and -r.
        if (T != s.L && (gv->keep_relocs || c.relocatable))
            return true;
        value = int64_t(T->base) + A - s.P;
        break;
    case R_GOT:
    case R_GOTOFF:
    case R_SD:
    case R_SD2:
    case R_MOSDREL: {
        if (c.relocatable)
            return true;
        const char* bname;
        Symbol* bs = base_symbol(c, r->rtype, &bname);
        if (!bs) {
            missing_base(s, bname);
            return true;
        }
        value = int64_t(T->base) + A - bs->value;
        break;
    }
    case R_SECOFF:
        if (c.relocatable)
            return true;
        value = A;
        break;
    case R_SD21: {
        if (c.relocatable)
            return true;
        int64_t base;
        bool missing;
        const char* bname;
        if (!sd21_base(c, s, T->name, &base, &missing, &bname)) {
            site_error(s, 117, reloc_name(r->rtype), T->name, T->name);
            return true;
        }
        if (missing) {
            missing_base(s, bname);
            return true;
        }
        value = int64_t(T->base) + A - base;
        break;
    }
    case R_AOSBREL: {
        if (c.relocatable)
            return true;
        LinkedSection* d = data_lnksec(c);
        if (!d) {
            site_error(s, 120, ".data");
            return true;
        }
        value = int64_t(T->base) + A - int64_t(d->base);
        break;
    }
    default:
        if (c.relocatable)
            return true; // a relocatable output carries what it cannot compute
        ierror("%sReloc type %d (%s) is not yet supported", "linker_relocate(): ", r->rtype,
               reloc_name(r->rtype));
    }

    int64_t fail = put(c, s, value, T->name);
    if (fail) {
        site_error(s, 25, first_bits(r), reloc_name(r->rtype), T->name, static_cast<unsigned long long>(A),
                   static_cast<unsigned long long>(fail));
    }
    return false;
}

enum XrefFate { XREF_DROP, XREF_RELOCS, XREF_XREFS };

// Turns an external reference into a relocation relative to output
// section T with addend W.
static XrefFate to_sectionrel(Reloc* r, LinkedSection* T, int64_t W)
{
    r->xrefname = nullptr;
    r->relocsect.lnk = T;
    r->addend = W;
    return XREF_RELOCS;
}

static void report_base_range(const Site& s, Symbol* sym, int64_t fail)
{
    site_error(s, 36, sym->name, static_cast<unsigned long long>(sym->value),
               static_cast<unsigned long long>(s.r->addend), static_cast<unsigned long long>(fail), first_bits(s.r));
}

static XrefFate relocate_absolute(RelocContext& c, const Site& s, Symbol* sym)
{
    int64_t fail = put(c, s, sym->value + s.r->addend, sym->name);
    if (fail) {
        site_error(s, 26, sym->name, static_cast<unsigned long long>(sym->value),
                   static_cast<unsigned long long>(s.r->addend), static_cast<unsigned long long>(fail),
                   first_bits(s.r));
    }
    return XREF_DROP;
}

static bool pc_relative(uint8_t rtype)
{
    return rtype == R_PC || rtype == R_LOCALPC || rtype == R_GOTPC || rtype == R_PLTPC;
}

// A PC-relative reference to a fixed address: the distance from the field
// to it. In a relocatable output the distance is not known yet, so the
// reference stays by name; in a format whose sections are placed by the
// loader (no PC-relative references between sections) it has no value.
static XrefFate relocate_pc_to_absolute(RelocContext& c, const Site& s, Symbol* sym)
{
    Reloc* r = s.r;
    if (c.relocatable)
        return XREF_XREFS;
    if (c.nointersecpc) {
        site_error(s, 27, sym->name);
        return XREF_DROP;
    }
    if (r->rtype != R_LOCALPC)
        r->rtype = R_PC;
    int64_t fail = put(c, s, sym->value + r->addend - s.P, sym->name);
    if (fail) {
        site_error(s, 28, sym->name, static_cast<unsigned long long>(sym->value),
                   static_cast<unsigned long long>(r->addend), static_cast<unsigned long long>(fail), first_bits(r));
    }
    return XREF_DROP;
}

static XrefFate relocate_xref(RelocContext& c, const Site& s)
{
    GlobalVars* gv = c.gv;
    Reloc* r = s.r;
    Symbol* sym = r->relocsect.symbol;

    if (!sym || (r->flags & (RELF_PLT | RELF_DYN)))
        return XREF_XREFS;

    // A weak reference that nothing defines was bound to a symbol of the
    // linker's dummy section, which stands for address 0: it has no output
    // section a relocation could name, so it is resolved like an absolute.
    bool dummy = sym->relsect && gv->dummysec && sym->relsect == gv->dummysec;

    switch (sym->type) {
    case SYM_COMMON:
        if (c.relocatable && !gv->alloc_common)
            return XREF_XREFS;
        ierror("%s Referenced symbol has type %d", "linker_relocate(): ", sym->type);
    case SYM_ABS:
        if (pc_relative(r->rtype))
            return relocate_pc_to_absolute(c, s, sym);
        return relocate_absolute(c, s, sym);
    case SYM_RELOC:
        if (dummy) {
            if (pc_relative(r->rtype) && !c.nointersecpc && !c.relocatable)
                return relocate_pc_to_absolute(c, s, sym);
            return relocate_absolute(c, s, sym);
        }
        // In a relocatable output a reference to a weak definition stays a
        // reference by name, so that a strong definition met in a later link
        // takes it over (also for the defining module's own references).
        if (c.relocatable && sym->bind == SYMB_WEAK && r->rtype != R_NONE)
            return XREF_XREFS;
        // The fix-up of a marked reference needs to know its symbol when
        // the value is computed: the next link must still see the name.
        if (c.relocatable && (r->flags & RELF_FIXUP) && sym->bind == SYMB_GLOBAL && sym->relsect &&
            sym->relsect->lnksec != s.L)
            return XREF_XREFS;
        break;
    default:
        ierror("%s Referenced symbol has type %d", "linker_relocate(): ", sym->type);
    }

    LinkedSection* T = sym->relsect ? sym->relsect->lnksec : nullptr;
    if (!T) {
        site_error(s, 112, sym->name, sym->relsect ? sym->relsect->name : check_name(nullptr));
        put(c, s, 0, nullptr);
        return XREF_DROP;
    }
    int64_t W = sym->value + r->addend - int64_t(T->base);
    int64_t value = 0;
    Symbol* base = nullptr; // set for the base-relative types

    switch (r->rtype) {
    case R_NONE:
        return XREF_DROP;
    case R_ABS:
    case R_UABS:
        return to_sectionrel(r, T, W);
    case R_GOTPC:
    case R_PLTPC:
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        r->rtype = R_PC;
        [[fallthrough]];
    case R_PC:
    case R_LOCALPC:
        if (c.nointersecpc) {
            if (T != s.L) {
                site_error(s, 27, sym->name);
                return XREF_DROP;
            }
        } else if (T != s.L && (c.relocatable || gv->keep_relocs)) {
            return to_sectionrel(r, T, W);
        }
        value = r->addend + sym->value - s.P;
        if (int64_t fail = put(c, s, value, sym->name)) {
            site_error(s, 28, sym->name, static_cast<unsigned long long>(sym->value),
                       static_cast<unsigned long long>(r->addend), static_cast<unsigned long long>(fail),
                       first_bits(r));
        }
        return XREF_DROP;
    case R_GOT:
    case R_GOTOFF:
    case R_SD:
    case R_SD2:
    case R_MOSDREL: {
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        const char* bname;
        base = base_symbol(c, r->rtype, &bname);
        if (!base) {
            missing_base(s, bname);
            put(c, s, W, nullptr);
            return XREF_DROP;
        }
        value = sym->value + r->addend - base->value;
        break;
    }
    case R_SECOFF:
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        value = W;
        break;
    case R_SD21: {
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        int64_t b;
        bool missing;
        const char* bname;
        if (!sd21_base(c, s, T->name, &b, &missing, &bname)) {
            site_error(s, 117, reloc_name(r->rtype), sym->name, T->name);
            return XREF_DROP;
        }
        if (missing) {
            missing_base(s, bname);
            put(c, s, W, nullptr);
            return XREF_DROP;
        }
        value = sym->value + r->addend - b;
        break;
    }
    case R_AOSBREL: {
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        LinkedSection* d = data_lnksec(c);
        if (!d) {
            site_error(s, 120, ".data");
            return XREF_DROP;
        }
        value = sym->value + r->addend - int64_t(d->base);
        break;
    }
    default:
        if (c.relocatable)
            return to_sectionrel(r, T, W);
        ierror("%sXRef reloc type %d (%s) is not yet supported", "linker_relocate(): ", r->rtype,
               reloc_name(r->rtype));
    }

    if (int64_t fail = put(c, s, value, sym->name))
        report_base_range(s, sym, fail);
    return XREF_DROP;
}

// A relocation whose fields leave the output section can only come from a
// damaged input that its reader let through.
static void check_inside(const Site& s)
{
    uint64_t avail = s.r->offset <= s.L->size ? s.L->size - s.r->offset : 0;
    bool fits = s.L->data && s.r->offset <= s.L->size && reloc_fits(s.r, avail);
    if (fits && s.r->rtype == R_SD21 && avail < 2)
        fits = false;
    if (!fits)
        error(13, getobjname(s.S->obj));
}

void linker_relocate(GlobalVars* gv)
{
    RelocContext c = {};
    c.gv = gv;
    c.sdabase = find_any_symbol(gv, nullptr, "_SDA_BASE_");
    c.sda2base = find_any_symbol(gv, nullptr, "_SDA2_BASE_");
    c.gotbase = find_any_symbol(gv, nullptr, gv->got_base_name);
    c.pltbase = find_any_symbol(gv, nullptr, gv->plt_base_name);
    c.r13init = find_any_symbol(gv, nullptr, "__r13_init");
    c.nointersecpc = (dest_fmt(gv)->flags & TFF_NOINTERSECPC) != 0;
    c.relocatable = gv->dest_object != 0;

    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs)) {
        if (L->size == 0)
            continue;
        if (gv->trace_file)
            fprintf(gv->trace_file, "Relocating %s:\n", L->name);
        for (Section* S : each<Section>(L->sections)) {
            while (node* nd = remhead(&S->relocs)) {
                Reloc* r = reinterpret_cast<Reloc*>(nd);
                Section* target = r->relocsect.ptr;
                if (!target)
                    ierror("linker_relocate(): relocation at %s+0x%lx of %s has no target section", S->name,
                           static_cast<unsigned long>(r->offset), getobjname(S->obj));
                Site s{L, S, r, r->offset, 0};
                r->offset += S->offset;
                s.P = int64_t(L->base) + r->offset;
                LinkedSection* T = target->lnksec;
                if (!T) {
                    // The target section was left out of the output.
                    print_function_name(S, s.soff);
                    error(112, getobjname(S->obj), S->name, s.soff, target->name, target->name);
                    continue;
                }
                r->relocsect.lnk = T;
                r->addend += target->offset;
                if (r->rtype != R_NONE)
                    check_inside(s);
                if (relocate_sectionrel(c, s, T))
                    addtail(&L->relocs, &r->n);
            }
            while (node* nd = remhead(&S->xrefs)) {
                Reloc* r = reinterpret_cast<Reloc*>(nd);
                Site s{L, S, r, r->offset, 0};
                r->offset += S->offset;
                s.P = int64_t(L->base) + r->offset;
                if (r->rtype != R_NONE && r->relocsect.symbol && !(r->flags & (RELF_PLT | RELF_DYN)))
                    check_inside(s);
                switch (relocate_xref(c, s)) {
                case XREF_RELOCS:
                    addtail(&L->relocs, &r->n);
                    break;
                case XREF_XREFS:
                    addtail(&L->xrefs, &r->n);
                    break;
                case XREF_DROP:
                    break;
                }
            }
        }
    }
}

// The relocation engine: inserting values into (and reading them back from)
// the bit fields of a relocation, the relocation phase that resolves what the
// output needs no longer carry, and the helpers writers use for what is left.
#include "linker.h"
#include "../base/parallel.h"

#include <cinttypes>
#include <algorithm>
#include <cstring>
#include <vector>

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
    bool is_signed = (reloc_is_signed(r->rtype) || (r->flags & RELF_SIGNED)) && !(r->flags & RELF_UNSIGNED);
    bool zero_extended = (r->flags & RELF_UNSIGNED) != 0;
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
            if (!checkrange(sum, is_signed, ri->bsiz) || (zero_extended && sum < 0))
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

// ================================================================ the value

namespace {
// The operands of a relocation in the psABI's notation. A reference through
// the GOT or the PLT was redirected to its entry before this phase, so for
// those types S already is the entry (G, or L where there is a slot).
struct RelocOperands {
    int64_t S = 0;   // the target: a symbol's address, or a section-relative relocation's output section
    int64_t A = 0;   // addend; for a section-relative relocation it includes the member's offset
    int64_t P = 0;   // place: the address of the field
    int64_t B = 0;   // base of a base-relative type (find_base); unused by the others
    int64_t SEC = 0; // output section holding the target; unused for a fixed address
    int64_t TP = 0;  // the thread pointer, for a thread-local template at TLS
    int64_t TLS = 0;
};
} // namespace

// The value a relocation of `rtype` gives its field, for every type the
// linker resolves itself. The sums wrap in 64 bits, as the fields do.
static int64_t reloc_value(uint8_t rtype, const RelocOperands& o)
{
    const uint64_t S = uint64_t(o.S), A = uint64_t(o.A), P = uint64_t(o.P), B = uint64_t(o.B), SEC = uint64_t(o.SEC);
    switch (rtype) {
    case R_ABS:
    case R_UABS:
        return int64_t(S + A);
    case R_PC:
    case R_LOCALPC:
        return int64_t(S + A - P);
    case R_GOT:     // S is the entry: its offset from the GOT base
    case R_GOTOFF:  // from the GOT base
    case R_SD:      // from _SDA_BASE_
    case R_SD2:     // from _SDA2_BASE_
    case R_SD21:    // from the base of the small-data area the target lies in
    case R_MOSDREL: // from __r13_init
    case R_AOSBREL: // from the output section .data
        return int64_t(S + A - B);
    case R_SECOFF:
        return int64_t(S + A - SEC);
    case R_TPOFF:
        return int64_t(S + A - uint64_t(o.TP));
    case R_DTPOFF:
        return int64_t(S + A - uint64_t(o.TLS));
    default:
        ierror("reloc_value(): relocation type %d (%s) has no value of its own", rtype, reloc_name(rtype));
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
        switch (r->rtype) {
        case R_NONE:
            continue;
        case R_ABS:
        case R_UABS:
        case R_PC:
            break;
        default:
            ierror("%sReloc type %d (%s) is currently not supported", "calc_reloc(): ", r->rtype,
                   reloc_name(r->rtype));
        }
        int64_t value = reloc_value(r->rtype, {.S = r->relocsect.lnk->base,
                                               .A = r->addend,
                                               .P = int64_t(ls->base) + r->offset});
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

// The phase decides the fate of each relocation of a member section: the
// output carries it (as it is, or turned relative to an output section),
// its value is written, or it is refused with a message. Every number it
// computes on the way comes from reloc_value.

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
    int64_t tp, tls; // the thread pointer and the thread-local template
};

// The one relocation being handled, with what every message needs.
struct Site {
    LinkedSection* L;
    Section* S;
    Reloc* r;
    uint32_t soff; // offset within S
    int64_t P;     // address of the field
};

// What becomes of a relocation.
enum Fate {
    FATE_DONE,   // resolved and written, a pure reference, or refused with a message
    FATE_RELOCS, // the output carries it, relative to an output section (L.relocs)
    FATE_XREFS,  // the output carries it as a reference by name (L.xrefs)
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

// Writes the final `value` into the field of a relocation to `target` (a
// name for messages; null where an error was reported and a placeholder is
// written); returns the failing sum (0 on success). The field was checked
// to lie inside the output section beforehand.
static int64_t put(RelocContext& c, const Site& s, int64_t value, const char* target)
{
    uint8_t* field = s.L->data + s.r->offset;
    if (target && (s.r->flags & RELF_FIXUP)) {
        FixupPlace place{getobjname(s.S->obj), s.S->name, s.soff, target, s.L->size - s.r->offset, true};
        if (!reloc_fixup_value(c.gv, s.r, field, &value, place))
            return 0;
    }
    return writesection(c.gv, field, s.r, value);
}

// ---------------------------------------------------------------- bases

namespace {
// The small-data areas of the PowerPC EABI. An R_SD21 instruction names its
// base register, which the linker chooses by the output section of the
// target; the value is then measured like R_SD or R_SD2, or from address 0
// for r0.
struct SmallDataArea {
    const char* data;
    const char* bss;
    uint8_t reg;
    uint8_t like; // the type whose base it is measured from; R_NONE: address 0
};
} // namespace
static constexpr SmallDataArea small_data_areas[] = {
    {".sdata", ".sbss", 13, R_SD},
    {".sdata2", ".sbss2", 2, R_SD2},
    {".PPC.EMB.sdata0", ".PPC.EMB.sbss0", 0, R_NONE},
};

static const SmallDataArea* small_data_area(const char* secname)
{
    for (const SmallDataArea& a : small_data_areas)
        if (!strcmp(secname, a.data) || !strcmp(secname, a.bss))
            return &a;
    return nullptr;
}

// The base symbol of a base-relative type, and its name for messages.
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
        ierror("base_symbol(): relocation type %d (%s) has no base symbol", rtype, reloc_name(rtype));
    }
}

namespace {
enum BaseFound {
    BASE_FOUND,
    BASE_UNDEFINED, // its symbol is not defined (message 21)
    BASE_REFUSED,   // no small-data area (117) or no .data (120)
};
} // namespace

// Finds the base B a base-relative relocation to output section T is
// measured from, and reports why there is none. `target` names what the
// relocation refers to in messages.
static BaseFound find_base(RelocContext& c, const Site& s, LinkedSection* T, const char* target, int64_t* B)
{
    uint8_t rtype = s.r->rtype;
    if (rtype == R_AOSBREL) {
        LinkedSection* d = data_lnksec(c);
        if (!d) {
            site_error(s, 120, ".data");
            return BASE_REFUSED;
        }
        *B = d->base;
        return BASE_FOUND;
    }
    if (rtype == R_SD21) {
        const SmallDataArea* a = small_data_area(T->name);
        if (!a) {
            site_error(s, 117, reloc_name(rtype), target, T->name);
            return BASE_REFUSED;
        }
        // The register is the rA field of the instruction, in its second byte.
        uint8_t* b = s.L->data + s.r->offset + 1;
        *b = static_cast<uint8_t>((*b & 0xe0) | a->reg);
        if (a->like == R_NONE) {
            *B = 0;
            return BASE_FOUND;
        }
        rtype = a->like;
    }
    const char* name;
    Symbol* bs = base_symbol(c, rtype, &name);
    if (!bs) {
        site_error(s, 21, name);
        return BASE_UNDEFINED;
    }
    *B = bs->value;
    return BASE_FOUND;
}

// ---------------------------------------------------------------- fates

// A section-relative relocation of member S, already made relative to its
// target's output section T. One that has no value stays on L.relocs after
// its message.
// A thread-pointer or module offset needs thread-local data as its target
// and an output whose format knows its thread pointer; false after the
// message.
static bool tls_target_ok(RelocContext& c, const Site& s, const LinkedSection* T, const char* name)
{
    if (!(T->flags & SF_TLS)) {
        site_error(s, 147, name);
        return false;
    }
    if (!dest_fmt(c.gv)->tls_tp || (c.gv->dest_sharedobj && !c.gv->pie && s.r->rtype == R_TPOFF)) {
        site_error(s, 148, name, c.gv->dest_sharedobj ? "shared objects" : dest_fmt(c.gv)->name);
        return false;
    }
    return true;
}

// Thread-local data has no address of its own in loaded contents: every
// thread has its copy. An absolute or PC-relative reference to it from
// loaded contents of a program or shared object is refused (debugging
// information may name it).
static bool plain_tls_reference(RelocContext& c, const Site& s, const LinkedSection* T, const char* name)
{
    uint8_t t = s.r->rtype;
    if (c.relocatable || !(T->flags & SF_TLS) || !(s.S->flags & SF_ALLOC) || (s.S->flags & SF_TLS) ||
        (t != R_ABS && t != R_UABS && t != R_PC))
        return false;
    site_error(s, 150, name);
    return true;
}

// A marked relocation the format keeps in a relocatable output although
// the link could resolve it (TargetState::reloc_stays).
static bool stays_for_next_link(RelocContext& c, const Site& s)
{
    const TargetState* ts = c.gv->target_state;
    if (!c.relocatable || !(s.r->flags & RELF_FIXUP) || !ts || !ts->reloc_stays || !s.L->data ||
        s.r->offset > s.L->size)
        return false;
    return ts->reloc_stays(c.gv, s.r, s.L->data + s.r->offset, s.L->size - s.r->offset);
}

static Fate relocate_sectionrel(RelocContext& c, const Site& s, LinkedSection* T)
{
    Reloc* r = s.r;
    if (r->flags & (RELF_PLT | RELF_DYN))
        return FATE_RELOCS; // left for the dynamic linker
    if (plain_tls_reference(c, s, T, T->name))
        return FATE_DONE;
    // The output carries absolute relocations for its loader, or resolves
    // them itself once it is placed for good (calc_relocs).
    if (r->rtype == R_NONE || r->rtype == R_ABS || r->rtype == R_UABS)
        return FATE_RELOCS;
    // A relocatable output carries what it does not resolve: all but the
    // PC-relative relocations, whose distance within an output section is
    // fixed already.
    if (c.relocatable && r->rtype != R_PC && r->rtype != R_LOCALPC)
        return FATE_RELOCS;

    RelocOperands o{.S = T->base, .A = r->addend, .P = s.P, .SEC = T->base, .TP = c.tp, .TLS = c.tls};
    switch (r->rtype) {
    case R_TPOFF:
    case R_DTPOFF:
        if (!tls_target_ok(c, s, T, T->name))
            return FATE_DONE;
        break;
    case R_GOTPC:
    case R_PLTPC:
        r->rtype = R_PC; // S is the GOT entry or PLT slot where there is one
        [[fallthrough]];
    case R_PC:
    case R_LOCALPC:
        if (T != s.L && c.nointersecpc) {
            site_error(s, 24, T->name, static_cast<unsigned long long>(r->addend));
            return FATE_RELOCS;
        }
        // Between two output sections the distance is only known once the
        // output is placed for good: keep the relocation for -q and -r.
        if (T != s.L && (c.gv->keep_relocs || c.relocatable))
            return FATE_RELOCS;
        if (stays_for_next_link(c, s))
            return FATE_RELOCS;
        break;
    case R_GOT:
    case R_GOTOFF:
    case R_SD:
    case R_SD2:
    case R_SD21:
    case R_MOSDREL:
    case R_AOSBREL:
        if (find_base(c, s, T, T->name, &o.B) != BASE_FOUND)
            return FATE_RELOCS;
        break;
    case R_SECOFF:
        break;
    default:
        ierror("%sReloc type %d (%s) is not yet supported", "linker_relocate(): ", r->rtype,
               reloc_name(r->rtype));
    }

    if (int64_t fail = put(c, s, reloc_value(r->rtype, o), T->name)) {
        site_error(s, 25, first_bits(r), reloc_name(r->rtype), T->name, static_cast<unsigned long long>(r->addend),
                   static_cast<unsigned long long>(fail));
    }
    return FATE_DONE;
}

// Turns an external reference into a relocation relative to the output
// section T of its target; the addend becomes the target's offset in T.
static Fate to_sectionrel(Reloc* r, LinkedSection* T, const RelocOperands& o)
{
    r->xrefname = nullptr;
    r->relocsect.lnk = T;
    r->addend = reloc_value(R_SECOFF, o);
    return FATE_RELOCS;
}

// Writes the value of a reference to `sym`; `number` is the message for a
// value its field cannot hold.
static void write_ref(RelocContext& c, const Site& s, Symbol* sym, int64_t value, int number)
{
    if (int64_t fail = put(c, s, value, sym->name)) {
        site_error(s, number, sym->name, static_cast<unsigned long long>(sym->value),
                   static_cast<unsigned long long>(s.r->addend), static_cast<unsigned long long>(fail),
                   first_bits(s.r));
    }
}

// A reference to a fixed address gets the address itself, whatever base its
// type would be measured from.
static Fate relocate_absolute(RelocContext& c, const Site& s, Symbol* sym)
{
    switch (s.r->rtype) {
    case R_GOTOFF: { // a fixed address relative to the GOT (glibc's __ehdr_start@GOTOFF)
        if (c.relocatable)
            return FATE_XREFS;
        int64_t B = 0;
        if (find_base(c, s, nullptr, sym->name, &B) != BASE_FOUND)
            return FATE_DONE;
        write_ref(c, s, sym, reloc_value(R_GOTOFF, {.S = sym->value, .A = s.r->addend, .B = B}), 36);
        return FATE_DONE;
    }
    case R_TPOFF:
    case R_DTPOFF:
        // thread-local data that a weak reference finds nowhere: the code
        // checks for it before it uses the offset
        if (sym->relsect && sym->relsect == c.gv->dummysec) {
            write_ref(c, s, sym, 0, 36);
            return FATE_DONE;
        }
        site_error(s, 147, sym->name);
        return FATE_DONE;
    default:
        break;
    }
    write_ref(c, s, sym, reloc_value(R_ABS, {.S = sym->value, .A = s.r->addend}), 26);
    return FATE_DONE;
}

static bool pc_relative(uint8_t rtype)
{
    return rtype == R_PC || rtype == R_LOCALPC || rtype == R_GOTPC || rtype == R_PLTPC;
}

// A PC-relative reference to a fixed address: the distance from the field
// to it. In a relocatable output the distance is not known yet, so the
// reference stays by name; in a format whose sections are placed by the
// loader (no PC-relative references between sections) it has no value.
static Fate relocate_pc_to_absolute(RelocContext& c, const Site& s, Symbol* sym)
{
    Reloc* r = s.r;
    if (c.relocatable)
        return FATE_XREFS;
    if (c.nointersecpc) {
        site_error(s, 27, sym->name);
        return FATE_DONE;
    }
    if (r->rtype != R_LOCALPC)
        r->rtype = R_PC;
    int64_t value = reloc_value(r->rtype, {.S = sym->value, .A = r->addend, .P = s.P});
    // A branch to a weak function that nothing defines is never taken (the
    // caller tests the address first, as crti.o does for __gmon_start__);
    // like GNU ld, quarn writes the distance to 0 cut to the field instead
    // of refusing a program far from 0.
    if (sym->relsect && sym->relsect == c.gv->dummysec && r->insert && !r->insert->next && r->insert->bsiz) {
        // the field holds bsiz bits of the value from bit `shift` on (a
        // branch field drops the low two bits)
        const RelocInsert* ri = r->insert;
        int shift = lshiftcnt(static_cast<uint64_t>(ri->mask));
        int bits = ri->bsiz + shift;
        uint64_t below = (uint64_t(1) << shift) - 1;
        if (bits < 64 && (uint64_t(ri->mask) | below) == ~uint64_t(0))
            value = sign_extend(int64_t(uint64_t(value) & ((uint64_t(1) << bits) - 1)), bits);
    }
    write_ref(c, s, sym, value, 28);
    return FATE_DONE;
}

static Fate relocate_xref(RelocContext& c, const Site& s)
{
    GlobalVars* gv = c.gv;
    Reloc* r = s.r;
    Symbol* sym = r->relocsect.symbol;

    if (!sym || (r->flags & (RELF_PLT | RELF_DYN)))
        return FATE_XREFS;

    // A weak reference that nothing defines was bound to a symbol of the
    // linker's dummy section, which stands for address 0: it has no output
    // section a relocation could name, so it is resolved like an absolute.
    bool dummy = sym->relsect && sym->relsect == gv->dummysec;

    switch (sym->type) {
    case SYM_COMMON:
        if (c.relocatable && !gv->alloc_common)
            return FATE_XREFS;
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
            return FATE_XREFS;
        // The fix-up of a marked reference needs to know its symbol when
        // the value is computed: the next link must still see the name.
        if (c.relocatable && (r->flags & RELF_FIXUP) && sym->bind == SYMB_GLOBAL && sym->relsect &&
            (sym->relsect->lnksec != s.L || stays_for_next_link(c, s)))
            return FATE_XREFS;
        // A GOT slot or thread-local pair is the symbol's, and its addend
        // belongs to the instruction: the next link must see the name.
        if (c.relocatable && sym->bind != SYMB_LOCAL &&
            (r->rtype == R_GOT || r->rtype == R_GOTPC || (r->flags & (RELF_TPOFF | RELF_TLSGD | RELF_TLSLD))))
            return FATE_XREFS;
        break;
    default:
        ierror("%s Referenced symbol has type %d", "linker_relocate(): ", sym->type);
    }

    LinkedSection* T = sym->relsect ? sym->relsect->lnksec : nullptr;
    if (!T) {
        site_error(s, 112, sym->name, sym->relsect ? sym->relsect->name : check_name(nullptr));
        put(c, s, 0, nullptr);
        return FATE_DONE;
    }
    if (r->rtype == R_NONE)
        return FATE_DONE;
    if (plain_tls_reference(c, s, T, sym->name))
        return FATE_DONE;
    RelocOperands o{.S = sym->value, .A = r->addend, .P = s.P, .SEC = T->base, .TP = c.tp, .TLS = c.tls};
    // As for section-relative relocations, what the output carries (absolute
    // references, and in a relocatable output all but the PC-relative ones)
    // becomes relative to the target's output section.
    if (r->rtype == R_ABS || r->rtype == R_UABS || (c.relocatable && r->rtype != R_PC && r->rtype != R_LOCALPC))
        return to_sectionrel(r, T, o);

    int number; // the message for a value that does not fit
    switch (r->rtype) {
    case R_TPOFF:
    case R_DTPOFF:
        if (!tls_target_ok(c, s, T, sym->name))
            return FATE_DONE;
        number = 36;
        break;
    case R_GOTPC:
    case R_PLTPC:
        r->rtype = R_PC; // S is the GOT entry or PLT slot where there is one
        [[fallthrough]];
    case R_PC:
    case R_LOCALPC:
        if (T != s.L) {
            if (c.nointersecpc) {
                site_error(s, 27, sym->name);
                return FATE_DONE;
            }
            if (c.relocatable || gv->keep_relocs)
                return to_sectionrel(r, T, o);
        }
        number = 28;
        break;
    case R_GOT:
    case R_GOTOFF:
    case R_SD:
    case R_SD2:
    case R_SD21:
    case R_MOSDREL:
    case R_AOSBREL:
        switch (find_base(c, s, T, sym->name, &o.B)) {
        case BASE_FOUND:
            break;
        case BASE_UNDEFINED:
            // The field gets the target's offset in its output section,
            // which is what the value would be with a base at its start.
            put(c, s, reloc_value(R_SECOFF, o), nullptr);
            return FATE_DONE;
        case BASE_REFUSED:
            return FATE_DONE;
        }
        number = 36;
        break;
    case R_SECOFF:
        number = 36;
        break;
    default:
        ierror("%sXRef reloc type %d (%s) is not yet supported", "linker_relocate(): ", r->rtype,
               reloc_name(r->rtype));
    }

    write_ref(c, s, sym, reloc_value(r->rtype, o), number);
    return FATE_DONE;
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
        fatal(13, getobjname(s.S->obj));
}

// The relocations of one member section, handled on their own: what the
// output carries goes to the section's own lists (in the order the serial
// phase would put it on its output section's), and in parallel work the
// messages go to its log.
struct SectionWork {
    LinkedSection* L;
    Section* S;
    bool fits = false;     // every field lies inside S
    bool parallel = false; // relocated in parallel work (the sections of L are independent)
    list relocs; // for L.relocs
    list xrefs;  // for L.xrefs
    MessageLog messages;
};

// Puts a relocation the output carries on the list its fate names.
static void file_reloc(SectionWork& w, Reloc* r, Fate fate)
{
    if (fate == FATE_RELOCS)
        addtail(&w.relocs, &r->n);
    else if (fate == FATE_XREFS)
        addtail(&w.xrefs, &r->n);
}

static void relocate_section(RelocContext& c, SectionWork& w)
{
    LinkedSection* L = w.L;
    Section* S = w.S;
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
        file_reloc(w, r, relocate_sectionrel(c, s, T));
    }
    // (the symbols and their sections are asked for ahead of use)
    node* ahead[2] = {S->xrefs.first(), S->xrefs.first()};
    for (int i = 0; i < 8; i++)
        ahead[0] = prefetch_xref(ahead[0], 1);
    for (int i = 0; i < 4; i++)
        ahead[1] = prefetch_xref(ahead[1], 1);
    while (node* nd = remhead(&S->xrefs)) {
        ahead[0] = prefetch_xref(ahead[0], 1);
        ahead[1] = prefetch_xref(ahead[1], 2);
        Reloc* r = reinterpret_cast<Reloc*>(nd);
        Site s{L, S, r, r->offset, 0};
        r->offset += S->offset;
        s.P = int64_t(L->base) + r->offset;
        if (r->rtype != R_NONE && r->relocsect.symbol && !(r->flags & (RELF_PLT | RELF_DYN)))
            check_inside(s);
        file_reloc(w, r, relocate_xref(c, s));
    }
}

// Whether every field of the relocations on `l` lies inside `size` bytes
// (offsets still relative to the member section).
static bool fields_inside(const list& l, uint64_t size)
{
    for (Reloc* r : each<Reloc>(l)) {
        if (r->rtype == R_NONE)
            continue;
        uint64_t avail = r->offset <= size ? size - r->offset : 0;
        if (r->offset > size || !reloc_fits(r, avail) || (r->rtype == R_SD21 && avail < 2))
            return false;
    }
    return true;
}

// Relocations of different member sections are independent when each one
// writes only the bytes of its own section: the sections of L must not
// overlap, and no field may leave its section (damaged input, which
// check_inside refuses in order, with the messages before it). A format's
// fix-up keeps state of its own, so its links are relocated serially.
static bool independent_sections(RelocContext& c, const SectionWork* w, size_t count)
{
    if (c.gv->target_state && c.gv->target_state->reloc_fixup)
        return false;
    uint64_t end = 0;
    for (size_t k = 0; k < count; k++) {
        const Section* S = w[k].S;
        if (!w[k].fits || !w[k].L->data || S->offset < end || S->offset + S->size > w[k].L->size)
            return false;
        end = S->offset + S->size;
    }
    return true;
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
    data_lnksec(c); // looked up now: the context is read-only in parallel work
    // the thread-local template: the placed TLS sections, end to end
    gv->tls_start = gv->tls_memsz = gv->tls_align = 0;
    uint64_t tls_end = 0;
    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs)) {
        if ((L->flags & (SF_TLS | SF_ALLOC)) != (SF_TLS | SF_ALLOC))
            continue;
        uint64_t a = L->alignment < 64 ? uint64_t(1) << L->alignment : 1;
        if (!gv->tls_align || L->base < gv->tls_start)
            gv->tls_start = L->base;
        tls_end = std::max<uint64_t>(tls_end, uint64_t(L->base) + L->size);
        gv->tls_align = std::max(gv->tls_align, a);
    }
    if (gv->tls_align) {
        gv->tls_memsz = tls_end - gv->tls_start;
        c.tls = int64_t(gv->tls_start) + dest_fmt(gv)->tls_dtv_offset;
        if (dest_fmt(gv)->tls_tp)
            c.tp = int64_t(dest_fmt(gv)->tls_tp(gv->tls_start, gv->tls_memsz, gv->tls_align));
    }

    // One piece of work per member section of the output sections with
    // contents, in output order.
    size_t count = 0;
    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs))
        if (L->size != 0)
            for (node* n = L->sections.first(); n->next; n = n->next)
                count++;
    std::vector<SectionWork> work(count); // never resized: the lists point into it
    size_t k = 0;
    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs)) {
        if (L->size == 0)
            continue;
        for (Section* S : each<Section>(L->sections)) {
            SectionWork& w = work[k++];
            w.L = L;
            w.S = S;
            initlist(&w.relocs);
            initlist(&w.xrefs);
        }
    }
    // On one thread all is relocated in order, without the checks.
    size_t checked = thread_count() > 1 ? count : 0;
    constexpr size_t grain = 16; // member sections a chunk
    parallel_for(checked, grain, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; i++)
            work[i].fits = fields_inside(work[i].S->relocs, work[i].S->size) &&
                           fields_inside(work[i].S->xrefs, work[i].S->size);
    });
    for (size_t b = 0; b < checked;) {
        size_t e = b;
        while (e < count && work[e].L == work[b].L)
            e++;
        bool p = independent_sections(c, &work[b], e - b);
        for (size_t i = b; i < e; i++)
            work[i].parallel = p;
        b = e;
    }
    parallel_for(checked, grain, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; i++) {
            if (!work[i].parallel)
                continue;
            log_messages(&work[i].messages);
            relocate_section(c, work[i]);
            log_messages(nullptr);
        }
    });

    // In output order: the messages, and what the output carries.
    k = 0;
    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs)) {
        if (L->size == 0)
            continue;
        if (gv->trace_file)
            fprintf(gv->trace_file, "Relocating %s:\n", L->name);
        for (; k < count && work[k].L == L; k++) {
            SectionWork& w = work[k];
            if (w.parallel)
                replay_messages(w.messages);
            else
                relocate_section(c, w);
            appendlist(&L->relocs, &w.relocs);
            appendlist(&L->xrefs, &w.xrefs);
        }
    }
}

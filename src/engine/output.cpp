// Output driver: the map file (-M), building the contents of the output
// sections and placing symbols, the linker-defined symbols, and handing the
// result to the output format's writer.
#include "linker.h"
#include "../script/ldscript.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

static bool is_common_name(GlobalVars* gv, const char* name)
{
    return (gv->common_sec_name && !strcmp(name, gv->common_sec_name)) ||
           (gv->scommon_sec_name && !strcmp(name, gv->scommon_sec_name));
}

static bool is_script_module(ObjectUnit* obj)
{
    return (obj->flags & OUF_SCRIPT) || is_ld_script(obj);
}

static bool is_archive_member(ObjectUnit* obj)
{
    return obj->lnkfile && obj->lnkfile->type == ID_LIBARCH;
}

static Section* first_member(LinkedSection* ls)
{
    return ls && !ls->sections.empty() ? reinterpret_cast<Section*>(ls->sections.first()) : nullptr;
}

// ================================================================ print_symbol

template <size_t N>
static const char* text_of(const char* const (&table)[N], unsigned i)
{
    return i < N ? table[i] : "";
}

// The map lists every symbol of the link, so its lines are put together by
// hand rather than by fprintf, which costs several times more per line. A
// line with names too long for the buffer is printed by fprintf.
namespace {
struct MapLine {
    char buf[512];
    char* p = buf;
    void text(const char* s, size_t n)
    {
        memcpy(p, s, n);
        p += n;
    }
    void text(const char* s) { text(s, strlen(s)); }
    void dec(int v)
    {
        char t[12];
        char* e = t + sizeof t;
        char* q = e;
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do
            *--q = static_cast<char>('0' + u % 10);
        while (u /= 10);
        if (v < 0)
            *--q = '-';
        text(q, static_cast<size_t>(e - q));
    }
    void hex(unsigned v)
    {
        char t[8];
        char* e = t + sizeof t;
        char* q = e;
        do
            *--q = "0123456789abcdef"[v & 15];
        while (v >>= 4);
        text(q, static_cast<size_t>(e - q));
    }
};
} // namespace

void print_symbol(FILE* f, Symbol* sym)
{
    const char* bind = text_of(sym_bind, sym->bind);
    const char* info = text_of(sym_info, sym->info);
    const char* indir = sym->type == SYM_INDIR ? check_name(sym->indir_name) : "";
    const char* type = sym->type == SYM_COMMON ? "common" : text_of(sym_type, sym->type);
    size_t name_len = strlen(sym->name);
    if (name_len + strlen(indir) + strlen(bind) + strlen(info) + strlen(type) > sizeof(MapLine::buf) - 64) {
        switch (sym->type) {
        case SYM_COMMON:
            fprintf(f, "  %s: %s%s%s, alignment %d, size %d\n", sym->name, bind, type, info,
                    static_cast<int>(sym->value), static_cast<int>(sym->size));
            break;
        case SYM_INDIR:
            fprintf(f, "  %s: %s%s%s, referencing %s\n", sym->name, bind, "indirect", info, indir);
            break;
        default:
            fprintf(f, "  %s: %s%s%s, value 0x%x, size %d\n", sym->name, bind, type, info,
                    static_cast<unsigned>(sym->value), static_cast<int>(sym->size));
            break;
        }
        return;
    }
    MapLine l;
    l.text("  ", 2);
    l.text(sym->name, name_len);
    l.text(": ", 2);
    l.text(bind);
    switch (sym->type) {
    case SYM_COMMON:
        l.text(type);
        l.text(info);
        l.text(", alignment ");
        l.dec(static_cast<int>(sym->value));
        l.text(", size ");
        l.dec(static_cast<int>(sym->size));
        break;
    case SYM_INDIR:
        l.text("indirect");
        l.text(info);
        l.text(", referencing ");
        l.text(indir);
        break;
    default:
        l.text(type);
        l.text(info);
        l.text(", value 0x");
        l.hex(static_cast<unsigned>(sym->value));
        l.text(", size ");
        l.dec(static_cast<int>(sym->size));
        break;
    }
    l.text("\n", 1);
    fwrite(l.buf, 1, static_cast<size_t>(l.p - l.buf), f);
}

// ================================================================ linker_mapfile

// Text of the map put together in a buffer and written in large pieces:
// the file and section lists have a line for every section of the link.
// Nothing else writes to the map while one is in use.
namespace {
class MapText {
public:
    explicit MapText(FILE* f) : f_(f) {}
    ~MapText() { flush(); }
    void text(const char* s, size_t n)
    {
        if (used_ + n > sizeof buf_) {
            flush();
            if (n > sizeof buf_) {
                fwrite(s, 1, n, f_);
                return;
            }
        }
        memcpy(buf_ + used_, s, n);
        used_ += n;
    }
    // (a missing name reads as fprintf prints it)
    void text(const char* s) { s ? text(s, strlen(s)) : text("(null)", 6); }
    void ch(char c) { text(&c, 1); }
    // lower-case hexadecimal, at least `width` digits (printf's %0*lx)
    void hex(unsigned long v, int width = 1)
    {
        char t[2 * sizeof v];
        char* e = t + sizeof t;
        char* q = e;
        do
            *--q = "0123456789abcdef"[v & 15];
        while (v >>= 4);
        while (e - q < width && q > t)
            *--q = '0';
        text(q, static_cast<size_t>(e - q));
    }
    void flush()
    {
        if (used_)
            fwrite(buf_, 1, used_, f_);
        used_ = 0;
    }

private:
    FILE* f_;
    size_t used_ = 0;
    char buf_[1 << 16];
};
} // namespace

void linker_mapfile(GlobalVars* gv)
{
    FILE* f = gv->map_file;
    if (!f)
        return;

    // Members of output sections per module, in output order, gathered in
    // one pass so that the file list costs no more than the sections.
    std::unordered_map<ObjectUnit*, std::vector<Section*>> members;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        for (Section* sec : each<Section>(ls->sections))
            if (!is_common_name(gv, sec->name))
                members[sec->obj].push_back(sec);

    MapText m(f);
    m.text("\nFiles:\n");
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (is_script_module(obj))
            continue;
        m.text("  ");
        if (is_archive_member(obj)) {
            m.text(obj->lnkfile->pathname);
            m.text(" (");
            m.text(obj->objname);
            m.text("):");
        } else {
            m.text(obj->objname);
            m.ch(':');
        }
        bool listed = false;
        if (!(obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)) {
            auto it = members.find(obj);
            if (it != members.end())
                for (Section* sec : it->second) {
                    m.ch(listed ? ',' : ' ');
                    m.ch(' ');
                    m.text(sec->name);
                    m.ch(' ');
                    m.hex(sec->va);
                    m.ch('(');
                    m.hex(sec->size);
                    m.ch(')');
                    listed = true;
                }
        }
        m.text(listed ? " hex\n" : "  symbols only\n");
    }

    m.text("\n\nSection mapping (numbers in hex):\n");
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!ls->size && ls->relocs.empty() && ls->symbols.empty() && !(ls->ld_flags & LSF_PRESERVE))
            continue;
        m.text("------------------------------\n  ");
        m.hex(ls->copybase, 8);
        m.ch(' ');
        m.text(ls->name);
        m.text("  (size ");
        m.hex(ls->size);
        if (ls->filesize < ls->size) {
            m.text(", allocated ");
            m.hex(ls->filesize);
        }
        m.text(")\n");
        for (Section* sec : each<Section>(ls->sections)) {
            if (is_script_module(sec->obj))
                continue;
            m.text("           ");
            m.hex(sec->va, 8);
            m.text(" - ");
            m.hex(static_cast<unsigned long>(sec->va + sec->size), 8);
            m.ch(' ');
            m.text(sec->obj->objname);
            m.ch('(');
            m.text(sec->name);
            m.text(")\n");
        }
    }
}

// ================================================================ linker_copy

// Places a symbol into an output section and lists it in the map.
static void place_symbol(GlobalVars* gv, LinkedSection* ls, Symbol* sym)
{
    if (gv->map_file && ls->symbols.empty())
        fprintf(gv->map_file, "\nSymbols of %s:\n", ls->name);
    addtail(&ls->symbols, &sym->n);
    if (gv->map_file)
        print_symbol(gv->map_file, sym);
}

// An allocated section that runs past the end of the 32-bit address space
// (.text at 0xfffffff0 with 0x20 bytes) would wrap to address 0: fatal 186,
// as GNU ld refuses it, before any writer lays out gigabytes of padding for
// it. A section may end exactly at 2^32.
static void check_address_wrap(GlobalVars* gv)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_ALLOC) || !ls->size)
            continue;
        if (int64_t(ls->base) + ls->size > ADDRESS_SPACE_END)
            error(186, ls->name, "run", static_cast<unsigned long long>(ls->base),
                  static_cast<unsigned long long>(ls->base) + ls->size - 1);
        else if (int64_t(ls->copybase) + ls->size > ADDRESS_SPACE_END)
            error(186, ls->name, "load", static_cast<unsigned long long>(ls->copybase),
                  static_cast<unsigned long long>(ls->copybase) + ls->size - 1);
    }
}

static bool has_contents(const Section* m)
{
    return m->data && !(m->flags & SF_UNINITIALIZED) && m->size;
}

// Bytes from the start of a relocation's section to the end of its last
// field.
static uint64_t field_end(const Reloc* r)
{
    uint64_t end = r->offset;
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next)
        if (ri->bsiz)
            end = std::max(end, r->offset + (uint64_t(ri->bpos) + ri->bsiz + 7) / 8);
    if (r->rtype == R_SD21)
        end = std::max(end, uint64_t(r->offset) + 2); // its register field is the second byte
    return end;
}

// How many bytes of ls linker_copy holds in memory: up to the end of the
// last contents, or further to the end of the last field a relocation of a
// member will write (relocation and the writers patch fields only in held
// bytes, and check fields against the section's size). The rest of ls,
// up to its size, are zeros that no one writes.
static uint32_t contents_to_hold(const LinkedSection* ls)
{
    uint64_t need = 0;
    for (Section* m : each<Section>(ls->sections))
        if (has_contents(m))
            need = std::max(need, uint64_t(m->offset) + held_size(m));
    if (need < ls->size)
        for (Section* m : each<Section>(ls->sections)) {
            for (const Reloc* r : each<Reloc>(m->relocs))
                need = std::max(need, m->offset + field_end(r));
            for (const Reloc* r : each<Reloc>(m->xrefs))
                need = std::max(need, m->offset + field_end(r));
        }
    return static_cast<uint32_t>(std::min<uint64_t>(need, ls->size));
}

// The number of every member of an output section, by its address: an
// open-addressing table of a fixed size, at most two thirds full.
namespace {
class MemberNumbers {
public:
    void reserve(uint32_t n)
    {
        size_t cap = 16;
        while (cap < size_t(n) + n / 2 + 1)
            cap *= 2;
        slots_.assign(cap, Slot{nullptr, 0});
        mask_ = cap - 1;
    }
    void add(const Section* sec, uint32_t number)
    {
        size_t i = at(sec);
        while (slots_[i].sec && slots_[i].sec != sec)
            i = (i + 1) & mask_;
        slots_[i] = Slot{sec, number};
    }
    bool find(const Section* sec, uint32_t* number) const
    {
        for (size_t i = at(sec); slots_[i].sec; i = (i + 1) & mask_)
            if (slots_[i].sec == sec) {
                *number = slots_[i].number;
                return true;
            }
        return false;
    }

private:
    struct Slot {
        const Section* sec;
        uint32_t number;
    };
    size_t at(const Section* sec) const
    {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sec)) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 32) & mask_;
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};
} // namespace

void linker_copy(GlobalVars* gv)
{
    check_address_wrap(gv);
    if (gv->trace_file)
        fputc('\n', gv->trace_file);
    if (gv->map_file)
        fputc('\n', gv->map_file);

    // The symbols each member of an output section defines, in its module's
    // hash-bucket order, collected once instead of searching a module's
    // table per member (a symbol of a merged string may lie in another
    // module's section). With few symbols a member, each section's are
    // chained backwards through their list nodes from its `defined` and the
    // chain is turned round when the section is copied. With many, walking
    // those chains is mostly waiting for symbols anywhere in memory: the
    // symbols are numbered by member in output order instead, sorted by
    // that number (keeping their order), and placing them walks the array,
    // asking for the symbols some places ahead; the symbols of sections in
    // no output section are chained as before (nobody takes them).
    uint32_t members = 0;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        for (node* n = ls->sections.first(); n->next; n = n->next)
            members++;
    uint64_t symbols = 0; // about as many as the modules' tables hold
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        if (const ObjSymTab* t = obj->objsyms)
            symbols += t->names.slots ? t->names.count : t->count;
    const bool by_array = symbols >= 4 * uint64_t(members);

    std::vector<uint32_t> first_of; // index into by_member of each member's first symbol
    std::vector<Symbol*> by_member;
    if (by_array) {
        MemberNumbers member_number;
        member_number.reserve(members);
        members = 0;
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            for (Section* m : each<Section>(ls->sections))
                member_number.add(m, members++);
        // The member number of each symbol with a section, in module order
        // (kNone: in no output section), then the symbols sorted by it
        // in a second walk over the modules in the same order.
        constexpr uint32_t kNone = UINT32_MAX;
        std::vector<uint32_t> number_of;
        number_of.reserve(symbols);
        std::vector<Symbol*> unplaced;
        const Section* last_sec = nullptr; // a module's symbols lie in few sections: the last one looked up
        uint32_t last_number = 0;
        bool last_placed = false;
        first_of.assign(members + 1, 0);
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Symbol* sym : each_objsym(obj)) {
                if (!sym->relsect)
                    continue;
                if (sym->relsect != last_sec) {
                    last_sec = sym->relsect;
                    last_placed = member_number.find(sym->relsect, &last_number);
                }
                if (last_placed) {
                    number_of.push_back(last_number);
                    first_of[last_number + 1]++;
                } else {
                    number_of.push_back(kNone);
                    unplaced.push_back(sym);
                }
            }
        for (Symbol* sym : unplaced)
            sym->relsect->defined = nullptr;
        for (Symbol* sym : unplaced) {
            sym->n.next = reinterpret_cast<node*>(sym->relsect->defined);
            sym->relsect->defined = sym;
        }
        for (uint32_t k = 0; k < members; k++)
            first_of[k + 1] += first_of[k];
        by_member.resize(first_of[members]);
        std::vector<uint32_t> next(first_of.begin(), first_of.end() - 1);
        size_t at = 0;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Symbol* sym : each_objsym(obj)) {
                if (!sym->relsect)
                    continue;
                if (uint32_t num = number_of[at++]; num != kNone)
                    by_member[next[num]++] = sym;
            }
    } else {
        // (every chain starts empty, also of a section that is not copied)
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Symbol* sym : each_objsym(obj))
                if (sym->relsect)
                    sym->relsect->defined = nullptr;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Symbol* sym : each_objsym(obj))
                if (sym->relsect) {
                    sym->n.next = reinterpret_cast<node*>(sym->relsect->defined);
                    sym->relsect->defined = sym;
                }
    }
    auto place = [&](LinkedSection* ls, Section* m, Symbol* sym) {
        sym->n.next = nullptr;
        if ((sym->flags & SYMF_PROVIDED) && !(sym->flags & SYMF_REFERENCED))
            return;
        if (sym->type == SYM_RELOC)
            sym->value += m->va;
        place_symbol(gv, ls, sym);
    };

    LinkedSection* home = nullptr;
    uint32_t homesize = 0;
    uint32_t number = 0; // of the member being copied
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (gv->trace_file && !ls->sections.empty() && ls->size)
            fprintf(gv->trace_file, "Copying %s:\n", ls->name);
        if (ls->size > homesize || homesize == 0) {
            home = ls;
            homesize = ls->size;
        }

        // Every byte is written once: the members' contents, the fill
        // in front of each, zeros behind the last. Only what is held takes
        // memory (contents_to_hold): an uninitialized output section without
        // contents none at all (4 GB of .bss are a size in a header), and
        // the zeros behind the last contents neither.
        bool contents = false;
        for (Section* m : each<Section>(ls->sections))
            contents |= has_contents(m);
        bool uninitialized = ls->type == ST_BSS || (ls->flags & SF_UNINITIALIZED);
        ls->data = nullptr;
        ls->zerotail = 0;
        uint32_t held = 0;
        if (contents || !uninitialized) {
            held = contents_to_hold(ls);
            ls->data = static_cast<uint8_t*>(alloc(held ? held : 1));
            ls->zerotail = ls->size - held;
        }
        uint32_t pos = 0;
        for (Section* m : each<Section>(ls->sections)) {
            if (has_contents(m)) {
                if (uint64_t(m->offset) + m->size > ls->size || m->offset < pos)
                    ierror("linker_copy(): section %s of %s does not fit at offset 0x%lx into %s", m->name,
                           getobjname(m->obj), static_cast<unsigned long>(m->offset), ls->name);
                // (held reaches at least to the end of m's own held bytes)
                if (m->offset > pos)
                    memset16(gv, ls->data + pos, m->filldata, static_cast<long>(m->offset - pos));
                uint32_t own = held_size(m);
                memcpy(ls->data + m->offset, m->data, own);
                uint32_t end = m->offset + m->size < held ? m->offset + m->size : held;
                if (end > m->offset + own)
                    memset(ls->data + m->offset + own, 0, end - (m->offset + own)); // m's zero tail
                pos = m->offset + m->size;
            }
            if (by_array) {
                constexpr uint32_t AHEAD = 16;
                for (uint32_t i = first_of[number]; i < first_of[number + 1]; i++) {
                    if (i + AHEAD < by_member.size())
                        __builtin_prefetch(by_member[i + AHEAD]);
                    place(ls, m, by_member[i]);
                }
                number++;
            } else {
                Symbol* chain = nullptr;
                while (Symbol* sym = m->defined) {
                    m->defined = reinterpret_cast<Symbol*>(sym->n.next);
                    sym->n.next = reinterpret_cast<node*>(chain);
                    chain = sym;
                }
                while (Symbol* sym = chain) {
                    chain = reinterpret_cast<Symbol*>(sym->n.next);
                    place(ls, m, sym);
                }
            }
        }
        if (ls->data && pos < held)
            memset(ls->data + pos, 0, held - pos);
    }

    if ((gv->use_ldscript || gv->defsyms_cnt) && home) {
        if (gv->map_file)
            fprintf(gv->map_file, "\nLinker symbols:\n");
        Section* sec = first_member(home);
        for (Symbol* sym : each<Symbol>(gv->scriptsymbols)) {
            if ((sym->flags & SYMF_PROVIDED) && !(sym->flags & SYMF_REFERENCED))
                continue;
            remnode(&sym->n);
            if (sec)
                sym->relsect = sec;
            addtail(&home->symbols, &sym->n);
            if (gv->map_file)
                print_symbol(gv->map_file, sym);
        }
    }

    fixlnksymbols(gv, home);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        fixstabs(obj);
}

// ================================================================ fixlnksymbols

void fixlnksymbols(GlobalVars* gv, LinkedSection* home)
{
    if (!gv->lnksyms)
        return;
    TargetFormat* tf = dest_fmt(gv);
    for (int b = 0; b < LNKSYMHTABSIZE; b++) {
        Symbol* next;
        for (Symbol* sym = gv->lnksyms[b]; sym; sym = next) {
            next = sym->obj_chain;
            sym->obj_chain = nullptr;
            if (!(sym->flags & SYMF_LNKSYM) || !tf->setlnksym)
                continue; // dropped
            tf->setlnksym(gv, sym);
            if (!sym->relsect)
                sym->relsect = first_member(home);
            if (!sym->relsect) {
                // Nothing to be relative to: the link has no output section
                // member at all. The value the target gave stays as an
                // absolute value, which every reference can still use.
                if (sym->type == SYM_RELOC)
                    sym->type = SYM_ABS;
                continue;
            }
            if (sym->type == SYM_RELOC)
                sym->value += sym->relsect->va;
            if (sym->bind == SYMB_GLOBAL || sym->bind == SYMB_WEAK)
                addglobsym(gv, sym);
            if (sym->relsect->lnksec)
                place_symbol(gv, sym->relsect->lnksec, sym);
        }
        gv->lnksyms[b] = nullptr;
    }
}

// ================================================================ entry_address

int64_t entry_address(GlobalVars* gv)
{
    if (const char* name = gv->entry_name) {
        Symbol* sym = findsymbol(gv, nullptr, name);
        if (sym && sym->type != SYM_UNDEF)
            return sym->value;
        long long n;
        if (isdigit(static_cast<unsigned char>(name[0])) && sscanf(name, "%lli", &n) == 1)
            return n;
    }
    if (Symbol* sym = findsymbol(gv, nullptr, "_start"))
        if (sym->type != SYM_UNDEF)
            return sym->value;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (ls->type == ST_CODE && (ls->flags & SF_ALLOC) && !(ls->flags & SF_UNINITIALIZED) &&
            (ls->protection & SP_READ) && (ls->protection & SP_EXEC))
            return ls->base;
    return 0;
}

// ================================================================ bss_entry

Symbol* bss_entry(ObjectUnit* obj, const char* secname, Symbol* sym)
{
    if (!sym->size)
        return nullptr;
    unlink_objsymbol(sym);
    Section* sec = add_section(obj, secname, nullptr, sym->size, ST_BSS, SF_ALLOC | SF_UNINITIALIZED,
                               SP_READ | SP_WRITE, 2, true);
    sym->value = 0;
    sym->relsect = sec;
    sym->obj_chain = nullptr;
    add_objsymbol(obj, sym);
    return sym;
}

// ================================================================ linker_write

// An output section that carries nothing is left out, unless a symbol in it
// is still wanted.
static bool is_useless(GlobalVars* gv, LinkedSection* ls, const std::unordered_set<const LinkedSection*>& targets)
{
    if (ls->size || !ls->relocs.empty() || (ls->ld_flags & LSF_PRESERVE) || targets.count(ls))
        return false;
    // A script keeps an empty output section by setting `.` in it (`. = .;`).
    if (gv->use_ldscript && (ls->ld_flags & LSF_KEEP_EMPTY))
        return false;
    // A relocatable output passes the inputs' word on the stack on to the
    // final link, where it decides the PT_GNU_STACK entry.
    if (gv->dest_object && !strcmp(ls->name, ".note.GNU-stack"))
        return false;
    for (Symbol* sym : each<Symbol>(ls->symbols))
        if (!discard_symbol(gv, sym) || ((sym->flags & SYMF_REFERENCED) && sym->type != SYM_ABS))
            return false;
    return true;
}

// An output section of a script that received nothing and sets no `.` is
// left out even when symbols are defined in it, the script's or a module's,
// as in GNU ld: they keep their values and go to the nearest allocated
// section that stays, the one before it or else the one behind. With no
// such section at all they become absolute, where the format can write
// symbols without a section.
static void rehome_symbols_of_empty(GlobalVars* gv, const std::unordered_set<const LinkedSection*>& targets)
{
    auto stays = [&](LinkedSection* ls) {
        return (ls->flags & SF_ALLOC) && ls->size && !ls->sections.empty();
    };
    auto drops = [&](LinkedSection* ls) {
        return !ls->size && ls->relocs.empty() && !(ls->ld_flags & (LSF_PRESERVE | LSF_KEEP_EMPTY)) &&
               !targets.count(ls) && !ls->symbols.empty();
    };
    LinkedSection* before = nullptr;
    std::vector<LinkedSection*> waiting; // dropped ones with nothing before them
    auto move = [](LinkedSection* from, LinkedSection* to) {
        Section* home = reinterpret_cast<Section*>(to->sections.first());
        while (node* nd = remhead(&from->symbols)) {
            Symbol* sym = reinterpret_cast<Symbol*>(nd);
            if (sym->type == SYM_RELOC)
                sym->relsect = home;
            addtail(&to->symbols, nd);
        }
    };
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (stays(ls)) {
            before = ls;
            for (LinkedSection* w : waiting)
                move(w, ls);
            waiting.clear();
        } else if (drops(ls)) {
            if (before)
                move(ls, before);
            else
                waiting.push_back(ls);
        }
    }
    if (!(dest_fmt(gv)->flags & TFF_LONESYMS))
        return;
    // Symbol values are addresses by now: a relocatable one keeps its value.
    for (LinkedSection* w : waiting)
        while (node* nd = remhead(&w->symbols)) {
            Symbol* sym = reinterpret_cast<Symbol*>(nd);
            if (sym->type == SYM_RELOC) {
                sym->type = SYM_ABS;
                sym->relsect = nullptr;
            }
            addtail(&gv->lone_symbols, nd);
        }
}

// Hands the output to the format's writer for what is being made: a shared
// object, a relocatable object or an executable. `f` is null when every
// output section goes into a file of its own.
static void write_kind(GlobalVars* gv, TargetFormat* tf, FILE* f)
{
    if (gv->dest_sharedobj)
        tf->writeshared(gv, f);
    else if (gv->dest_object)
        tf->writeobject(gv, f);
    else
        tf->writeexec(gv, f);
}

// The output file that becomes executable when it is renamed into place.
static FILE* executable_output;

void linker_write(GlobalVars* gv)
{
    TargetFormat* tf = dest_fmt(gv);

    // An empty section that relocations the output keeps are relative to
    // stays (PowerPC's empty .got2, whose address +0x8000 is the GOT base
    // of -fPIC code).
    std::unordered_set<const LinkedSection*> targets;
    if (gv->dest_object || gv->keep_relocs)
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            for (Reloc* r : each<Reloc>(ls->relocs))
                if (r->relocsect.lnk)
                    targets.insert(r->relocsect.lnk);
    if (gv->use_ldscript && !gv->dest_object)
        rehome_symbols_of_empty(gv, targets);
    int32_t index = 0;
    LinkedSection* first = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (is_useless(gv, ls, targets)) {
            remnode(&ls->n);
            continue;
        }
        if (first && !ls->size && is_common_name(gv, ls->name)) {
            while (node* nd = remhead(&ls->symbols))
                addtail(&first->symbols, nd);
            remnode(&ls->n);
            continue;
        }
        ls->index = index++;
        if (!first)
            first = ls;
    }

    if (gv->errors_seen)
        return;

    if (gv->output_sections) {
        if (gv->trace_file)
            fprintf(gv->trace_file, "\nCreating output files for each section (%s).\n", tf->name);
        if (!(tf->flags & TFF_OSEC)) {
            error(29, "with sections");
            return;
        }
        write_kind(gv, tf, nullptr);
        return;
    }

    release_global_index();
    if (gv->trace_file)
        fprintf(gv->trace_file, "\nCreating output file %s (%s).\n", gv->dest_name, tf->name);
    // The file is written aside and renamed into place by finish_link():
    // a writer that stops the program leaves the old file as it was.
    FILE* f = create_output(gv->dest_name);
    executable_output = (!gv->dest_sharedobj || gv->pie) && !gv->dest_object ? f : nullptr;
    if (!f) {
        error(29, gv->dest_name);
        return;
    }
    write_kind(gv, tf, f);
    if (!finish_output(f))
        fatal(31, gv->dest_name);
}

// A stream of the link's own text (the map, the traces) that could not be
// written fails the link like the output.
static void check_stream(FILE* f, const char* name)
{
    if (f && (fflush(f) != 0 || ferror(f)))
        fatal(31, name);
}

void linker_finish(GlobalVars* gv)
{
    const char* map_name = gv->map_file == stdout ? "standard output" : gv->map_name ? gv->map_name : "map file";
    check_stream(gv->map_file, map_name);
    check_stream(gv->trace_file, "standard error");
    if (gv->errors_seen) {
        discard_outputs();
        return;
    }
    if (!commit_outputs(executable_output))
        fatal(31, gv->dest_name ? gv->dest_name : "");
}

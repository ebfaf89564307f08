// Mergeable sections: equal strings and constants are kept once.
//
// Runs after resolution and garbage collection, before joining. As in GNU
// ld, the input sections that will lie in one output section, of one kind,
// entry size and alignment form a group whatever their names (with a
// script, the output section its descriptions give; without one, where the
// format joins by name, the section's name); every
// entry is kept by the first section (in link order) that has it, and a
// string that ends another one shares its tail (GNU ld's tail merging,
// with its order of comparison, so both linkers give the same contents).
// A section keeps its place in the link and shrinks to the entries it
// owns; one that owns none becomes empty. References into a group's
// sections then name the owner of their entry and its new offset.
//
// A section with relocations of its own, whose size is not a multiple of
// its entry size, or whose alignment does not fit its entries, is left as
// it is. Relocatable output merges nothing: its sections stay mergeable.
#include "linker.h"
#include "../script/ldscript.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    const uint8_t* p;
    uint32_t len;      // with the terminator of a string
    uint32_t align;    // 0: not kept (a tail of another, or moved)
    Section* owner;    // the section that writes it
    uint32_t index;    // offset in the owner
    Entry* suffix;     // a kept entry this one is the tail of
    Entry* moved;      // a copy with the alignment a later use needs
    std::string_view key() const { return {reinterpret_cast<const char*>(p), len}; }
};

struct Piece {
    uint32_t in_off;
    Entry* e;
};

struct Group {
    std::vector<Section*> sections;
    std::vector<Entry*> entries; // in the order they were first seen
    std::unordered_map<std::string_view, Entry*> table;
    bool strings;
    uint32_t entsize;
};

struct Target {
    Section* sec;
    uint32_t old_size;
    std::vector<Piece> pieces;
};

std::unordered_map<const Reloc*, int64_t> symbol_refs;

bool mergeable(const Section* s)
{
    if (!s->merge || !s->entsize || !s->data || !s->size || s->size % s->entsize || !s->relocs.empty() ||
        !s->xrefs.empty() || s->alignment >= 31)
        return false;
    uint32_t align = 1u << s->alignment;
    uint32_t es = s->entsize;
    // Characters of a string smaller than the alignment must be a power of
    // two; constants must be a multiple of the alignment.
    if (es < align && ((es & (es - 1)) || s->merge != SECMERGE_STRINGS))
        return false;
    if (es > align && (es & (align - 1)))
        return false;
    if (s->merge == SECMERGE_STRINGS)
        for (uint32_t k = 0; k < es; k++)
            if (s->data[s->size - es + k])
                return false; // the last string has no terminator
    return true;
}

bool zero_char(const uint8_t* p, uint32_t es)
{
    for (uint32_t k = 0; k < es; k++)
        if (p[k])
            return false;
    return true;
}

Entry* add_entry(Group& g, Section* s, const uint8_t* p, uint32_t len, uint32_t align)
{
    std::string_view key(reinterpret_cast<const char*>(p), len);
    auto it = g.table.find(key);
    if (it != g.table.end()) {
        Entry* old = it->second;
        if (old->align >= align)
            return old;
        // Kept once more, with the alignment this use needs.
        Entry* e = new Entry{p, len, align, s, 0, nullptr, nullptr};
        old->align = 0;
        old->moved = e;
        g.entries.push_back(e);
        it->second = e;
        return e;
    }
    Entry* e = new Entry{p, len, align, s, 0, nullptr, nullptr};
    g.entries.push_back(e);
    g.table.emplace(key, e);
    return e;
}

void record(Group& g, Target& t)
{
    Section* s = t.sec;
    const uint8_t* d = s->data;
    uint32_t size = s->size, es = s->entsize;
    if (!g.strings) {
        for (uint32_t off = 0; off < size; off += es)
            t.pieces.push_back({off, add_entry(g, s, d + off, es, 1)});
        return;
    }
    uint32_t mask = (1u << s->alignment) - 1;
    Entry* nul = nullptr;
    uint32_t off = 0;
    while (off < size) {
        // a string's alignment is that of its offset, at most the section's
        uint32_t a = off & (~off + 1);
        if (!a || a > mask)
            a = mask + 1;
        uint32_t end = off;
        while (!zero_char(d + end, es))
            end += es;
        Entry* e = add_entry(g, s, d + off, end + es - off, a);
        t.pieces.push_back({off, e});
        off = end + es;
        // Zeros behind a string are padding, but one empty string is kept
        // for an aligned one; every later zero means that empty string.
        while (off < size && zero_char(d + off, es)) {
            if (!nul && !(off & mask))
                nul = add_entry(g, s, d + off, es, mask + 1);
            if (nul)
                t.pieces.push_back({off, nul});
            off += es;
        }
    }
}

// Strings compared from their last character (terminators left out); the
// shorter of two where one ends the other comes first.
struct RevLess {
    uint32_t es;
    uint32_t align; // nonzero: all entries have this alignment, above es
    bool operator()(const Entry* A, const Entry* B) const
    {
        uint32_t la = A->len - es, lb = B->len - es;
        if (align) {
            int tail = static_cast<int>(la & (align - 1)) - static_cast<int>(lb & (align - 1));
            if (tail)
                return tail < 0;
        }
        uint32_t l = std::min(la, lb);
        for (uint32_t k = 1; k <= l; k++) {
            uint8_t x = A->p[la - k], y = B->p[lb - k];
            if (x != y)
                return x < y;
        }
        return la < lb;
    }
};

bool is_suffix(const Entry* a, const Entry* b)
{
    return a->len > b->len && !memcmp(a->p + (a->len - b->len), b->p, b->len);
}

void merge_tails(Group& g)
{
    std::vector<Entry*> v;
    uint32_t align = 0;
    bool mixed = false;
    for (Entry* e : g.entries)
        if (e->align) {
            v.push_back(e);
            if (!align)
                align = e->align;
            else if (align != e->align)
                mixed = true;
        }
    if (v.empty())
        return;
    std::sort(v.begin(), v.end(), RevLess{g.entsize, !mixed && align > g.entsize ? align : 0});
    Entry* e = v.back();
    for (size_t i = v.size() - 1; i-- > 0;) {
        Entry* c = v[i];
        if (e->align >= c->align && !((e->len - c->len) & (c->align - 1)) && is_suffix(e, c)) {
            c->suffix = e;
            c->align = 0;
        } else {
            e = c;
        }
    }
}

Entry* kept(Entry* e)
{
    while (e->moved)
        e = e->moved;
    return e;
}

// Where the entry ends up: its owner and offset there.
void place(Entry* e, Section** owner, uint32_t* index)
{
    e = kept(e);
    uint32_t back = 0;
    while (e->suffix) {
        Entry* s = kept(e->suffix);
        back += s->len - e->len;
        e = s;
    }
    *owner = e->owner;
    *index = e->index + back;
}

void layout(Group& g)
{
    if (g.strings)
        merge_tails(g);
    std::unordered_map<Section*, uint32_t> sizes;
    for (Entry* e : g.entries) {
        if (!e->align)
            continue;
        uint32_t& size = sizes[e->owner];
        size = (size + e->align - 1) & ~(e->align - 1);
        e->index = size;
        size += e->len;
    }
    for (Section* s : g.sections) {
        auto it = sizes.find(s);
        uint32_t size = it == sizes.end() ? 0 : it->second;
        uint8_t* data = size ? static_cast<uint8_t*>(alloczero(size)) : nullptr;
        for (Entry* e : g.entries)
            if (e->align && e->owner == s)
                memcpy(data + e->index, e->p, e->len);
        s->data = data;
        s->size = size;
        if (!size)
            s->alignment = 0; // an empty section moves nothing
    }
}

// The new place of offset `off` of a group's input section.
bool remap(const Target& t, int64_t off, Section** owner, int64_t* newoff)
{
    if (off < 0 || off > t.old_size)
        return false;
    if (off == t.old_size || t.pieces.empty()) {
        *owner = t.sec;
        *newoff = t.sec->size;
        return true;
    }
    auto it = std::upper_bound(t.pieces.begin(), t.pieces.end(), static_cast<uint32_t>(off),
                               [](uint32_t o, const Piece& p) { return o < p.in_off; });
    --it; // the first piece starts at 0
    uint32_t index;
    place(it->e, owner, &index);
    *newoff = index + (off - it->in_off);
    return true;
}

} // namespace

// (called by readers on any thread)
static std::mutex symbol_refs_lock;
void merge_note_symbol(const Reloc* r, int64_t value)
{
    std::lock_guard<std::mutex> hold(symbol_refs_lock);
    symbol_refs[r] = value;
}

void linker_merge(GlobalVars* gv)
{
    if (gv->dest_object) {
        symbol_refs.clear();
        return;
    }
    using Key = std::tuple<std::string_view, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t>;
    std::map<Key, size_t> index;
    std::vector<Group> groups;
    std::unordered_map<Section*, Target> targets;
    std::unordered_map<const Section*, const char*> dest;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        for (Section* s : each<Section>(obj->sections))
            if (mergeable(s))
                dest.emplace(s, s->name);
    if (dest.empty()) {
        symbol_refs.clear();
        return;
    }
    if (gv->use_ldscript)
        script_destinations(gv, dest);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        for (Section* s : each<Section>(obj->sections)) {
            if (!mergeable(s))
                continue;
            Key k{dest[s], s->merge, s->entsize, s->alignment, s->flags, s->protection, s->type};
            auto [it, added] = index.emplace(k, groups.size());
            if (added) {
                groups.emplace_back();
                groups.back().strings = s->merge == SECMERGE_STRINGS;
                groups.back().entsize = s->entsize;
            }
            Group& g = groups[it->second];
            g.sections.push_back(s);
            Target& t = targets[s];
            t.sec = s;
            t.old_size = s->size;
            record(g, t);
        }
    if (groups.empty()) {
        symbol_refs.clear();
        return;
    }
    for (Group& g : groups)
        layout(g);

    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        for (Section* s : each<Section>(obj->sections))
            for (Reloc* r : each<Reloc>(s->relocs)) {
                auto t = targets.find(r->relocsect.ptr);
                if (t == targets.end())
                    continue;
                auto note = symbol_refs.find(r);
                int64_t key = note != symbol_refs.end() ? note->second : r->addend;
                Section* owner;
                int64_t newoff;
                if (!remap(t->second, key, &owner, &newoff)) {
                    error(172, getobjname(obj), s->name, static_cast<unsigned>(r->offset), t->second.sec->name,
                          getobjname(t->second.sec->obj), static_cast<long long>(key));
                    continue;
                }
                r->relocsect.ptr = owner;
                r->addend = newoff + (r->addend - key);
            }
        for (Symbol* sym : each_objsym(obj)) {
            if (!sym->relsect || sym->type == SYM_ABS)
                continue;
            auto t = targets.find(sym->relsect);
            if (t == targets.end())
                continue;
            Section* owner;
            int64_t newoff;
            if (remap(t->second, sym->value, &owner, &newoff)) {
                sym->relsect = owner;
                sym->value = newoff;
            }
        }
    }
    symbol_refs.clear();
}

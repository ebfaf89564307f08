// An open-addressing hash table from NUL-terminated names to small values,
// for every table whose size grows with the input (string tables, the
// global name index, large modules' symbols). A name's hash is kept
// in its slot, so that a probe compares keys only when the hashes agree.
// Slots hold 32 bits of the hash: the index uses the low bits, and a false
// agreement only costs one string comparison.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

// A hash of a name: 64-bit FNV-1a over its bytes, then a final mix so that
// the low bits used as the slot index depend on every character.
inline uint32_t name_hash(const char* name)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        h = (h ^ *p) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// Fatal error 1, like every other allocation that fails (support.cpp).
[[noreturn]] void hashtab_out_of_memory();

// Zero-filled memory for a table of `bytes`, never null (fatal error 1),
// and its release with the same size (support.cpp). A large block gets
// pages of its own, huge ones where the system grants them, so that
// random lookups do not miss the TLB.
void* alloc_pages(size_t bytes);
void free_pages(void* p, size_t bytes);

// The table of `cap` slots (a power of two) that an open-addressing table
// of mask + 1 `slots` (null: none yet) grows to: its used slots, those for
// which `used` is true, moved to where their `hash` field leads; the old
// slots given back.
template <class Slot, class Used> Slot* rehash_slots(Slot* slots, uint32_t mask, uint32_t cap, Used used)
{
    Slot* fresh = static_cast<Slot*>(alloc_pages(size_t(cap) * sizeof(Slot)));
    for (uint32_t j = 0; slots && j <= mask; j++) {
        if (!used(slots[j]))
            continue;
        uint32_t i = slots[j].hash & (cap - 1);
        while (used(fresh[i]))
            i = (i + 1) & (cap - 1);
        fresh[i] = slots[j];
    }
    if (slots)
        free_pages(slots, (size_t(mask) + 1) * sizeof(Slot));
    return fresh;
}

// Names are not copied: a key must stay valid as long as the table (names
// point into mapped input files or the arena). A zero-filled NameTable is
// an empty one, so the table can live in records made by alloczero; it
// grows by doubling at three quarters full and never shrinks. Entries are
// never removed; a value can say "none left" instead.
template <class V>
struct NameTable {
    struct Slot {
        const char* name; // null: an empty slot
        uint32_t hash;
        V value;
    };
    Slot* slots;
    uint32_t mask; // capacity - 1, once there are slots
    uint32_t count;

    // The value stored for `name`, or null.
    V* find(const char* name, uint32_t hash) const
    {
        if (!slots)
            return nullptr;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (!s.name)
                return nullptr;
            if (s.hash == hash && !strcmp(s.name, name))
                return &s.value;
        }
    }
    V* find(const char* name) const { return find(name, name_hash(name)); }

    // Hints for a walk that looks up many names in turn, each lookup
    // missing the cache on its slot and then on the key it compares:
    // prefetch_slot asks for the slot a lookup of `hash` starts at, and
    // some lookups later, once it has arrived, probe gives the slot that
    // lookup stops at unless keys of equal hashes differ (one holding the
    // hash, or an empty one), whose key and value can then be asked for.
    void prefetch_slot(uint32_t hash) const
    {
        if (slots)
            __builtin_prefetch(&slots[hash & mask]);
    }
    const Slot* probe(uint32_t hash) const
    {
        if (!slots)
            return nullptr;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask)
            if (!slots[i].name || slots[i].hash == hash)
                return &slots[i];
    }

    // The value stored for `name`; a value-initialised one is entered when
    // the name is absent, and `*added` says which happened.
    V& insert(const char* name, uint32_t hash, bool* added = nullptr)
    {
        if (!slots || (count + 1) * 4 > (mask + 1) * 3)
            grow();
        uint32_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (!s.name)
                break;
            if (s.hash == hash && !strcmp(s.name, name)) {
                if (added)
                    *added = false;
                return s.value;
            }
        }
        count++;
        slots[i].name = name;
        slots[i].hash = hash;
        slots[i].value = V{};
        if (added)
            *added = true;
        return slots[i].value;
    }
    V& insert(const char* name, bool* added = nullptr) { return insert(name, name_hash(name), added); }

    // Back to the empty table, its memory given back.
    void release()
    {
        if (slots)
            free_pages(slots, (size_t(mask) + 1) * sizeof(Slot));
        slots = nullptr;
        mask = 0;
        count = 0;
    }

private:
    void grow()
    {
        uint32_t cap = slots ? 2 * (mask + 1) : 16;
        slots = rehash_slots(slots, mask, cap, [](const Slot& s) { return s.name != nullptr; });
        mask = cap - 1;
    }
};

// Section joining: input sections of the selected modules become members of
// output sections by the format's rule, -sc/-sd, PC-relative ties, small
// data and names; then addresses are assigned and common symbols allocated.
// Also the helpers writers use to find their text, data and bss sections.
#include "linker.h"
#include "../base/parallel.h"
#include "../script/ldscript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

static bool is_common_name(GlobalVars* gv, const char* name)
{
    return (gv->common_sec_name && !strcmp(name, gv->common_sec_name)) ||
           (gv->scommon_sec_name && !strcmp(name, gv->scommon_sec_name));
}

static bool is_data_or_bss(uint8_t type)
{
    return type == ST_DATA || type == ST_BSS;
}

static const char* type_name(uint8_t type)
{
    return type < 4 ? sec_names[type] : "";
}

// ================================================================ join state

namespace {

// What linker_join keeps while it runs, so that matching a section does
// not have to search every output section or every member.
struct JoinState {
    // Output sections by name, in list order (used when names alone decide).
    std::unordered_map<std::string_view, std::vector<LinkedSection*>> byname;
    // For each section, the sections that reference it PC-relatively.
    std::unordered_map<Section*, std::vector<Section*>> referrers;
    // Most recently added member of each output section.
    std::unordered_map<LinkedSection*, Section*> last_added;

    // When the output format's joining rule sees an output section only
    // through its type, flags and class (TFF_LINKCLASS), and always for a
    // relocatable output, every output section that is neither tied to the
    // section being matched nor named like it gets the same answer as the
    // others of its class key: only the first one of each key needs asking.
    bool by_class = false;
    struct ByIndex {
        bool operator()(const LinkedSection* a, const LinkedSection* b) const { return a->index < b->index; }
    };
    std::unordered_map<uint64_t, std::set<LinkedSection*, ByIndex>> classes;
    std::unordered_map<LinkedSection*, uint64_t> keyof;
};

JoinState* join_state;

// Common symbols grouped by their section, in global-table bucket order;
// built on the first allocation of a link.
struct CommonGroups {
    Symbol** table = nullptr;
    std::unordered_map<Section*, std::vector<Symbol*>> bysec;
};

CommonGroups* common_groups;

} // namespace

static void note_member(LinkedSection* ls, Section* sec)
{
    if (join_state)
        join_state->last_added[ls] = sec;
}

static Section* last_added_member(LinkedSection* ls)
{
    if (join_state) {
        auto it = join_state->last_added.find(ls);
        if (it != join_state->last_added.end())
            return it->second;
    }
    return ls->sections.empty() ? nullptr : reinterpret_cast<Section*>(ls->sections.last());
}

// Everything of an output section that the matching rules look at, apart
// from its name, its members' references and (for a relocatable output,
// where it is not asked) the format's rule.
static uint64_t class_key(GlobalVars* gv, LinkedSection* ls)
{
    TargetFormat* tf = dest_fmt(gv);
    uint32_t cls = !gv->dest_object && tf->linkclass ? static_cast<uint32_t>(tf->linkclass(gv, ls)) : 0;
    return static_cast<uint64_t>(cls) << 32 | static_cast<uint64_t>(ls->ld_flags & LSF_NOLOAD) << 16 |
           static_cast<uint64_t>(ls->flags) << 8 | ls->type;
}

static void enter_class(GlobalVars* gv, LinkedSection* ls)
{
    if (!join_state || !join_state->by_class)
        return;
    uint64_t key = class_key(gv, ls);
    auto& members = join_state->classes[key];
    // New output sections have the highest index so far: the hint makes
    // their insertion constant time.
    members.insert(members.end(), ls);
    join_state->keyof[ls] = key;
}

static void leave_class(LinkedSection* ls)
{
    if (!join_state || !join_state->by_class)
        return;
    auto it = join_state->keyof.find(ls);
    if (it == join_state->keyof.end())
        return;
    auto cl = join_state->classes.find(it->second);
    cl->second.erase(ls);
    if (cl->second.empty())
        join_state->classes.erase(cl);
    join_state->keyof.erase(it);
}

// After an output section's attributes may have changed.
static void rekey(GlobalVars* gv, LinkedSection* ls)
{
    if (!join_state || !join_state->by_class)
        return;
    auto it = join_state->keyof.find(ls);
    if (it != join_state->keyof.end() && it->second == class_key(gv, ls))
        return;
    leave_class(ls);
    enter_class(gv, ls);
}

// ================================================================ attributes

int cmpsecflags(GlobalVars* gv, LinkedSection* ls, uint8_t secflags)
{
    if (ls->ld_flags & LSF_NOLOAD)
        secflags &= static_cast<uint8_t>(~SF_ALLOC);
    else if ((ls->flags ^ secflags) & SF_ALLOC)
        return -1;
    TargetFormat* tf = dest_fmt(gv);
    if (tf->cmpsecflags)
        return tf->cmpsecflags(ls->flags, secflags);
    return ls->flags | secflags;
}

static bool must_not(int flags)
{
    return (flags & 0xff) == 0xff;
}

void merge_sec_attrs(LinkedSection* ls, Section* sec, uint8_t upper_flags)
{
    if (ls->type == ST_UNDEFINED) {
        ls->type = sec->type;
        ls->flags = sec->flags;
    } else {
        if (ls->type == ST_BSS && sec->type == ST_DATA)
            ls->type = ST_DATA;
        ls->flags = static_cast<uint8_t>((ls->flags & SF_PORTABLE_MASK) | (sec->flags & SF_SMALLDATA) |
                                         (upper_flags & SF_TGT_MASK));
    }
    if (ls->protection != sec->protection) {
        Section* last = last_added_member(ls);
        // A script's anchor section is no member a user put there: an output
        // section that a script fills with code and data on purpose is not
        // warned about.
        if (last && is_ld_script(last->obj))
            last = nullptr;
        if (ls->protection && (ls->protection & sec->protection) != sec->protection && last) {
            char oldprot[8];
            snprintf(oldprot, sizeof oldprot, "%s", protstring(ls->protection));
            char lastobj[FNAMEBUFSIZE];
            snprintf(lastobj, sizeof lastobj, "%s", getobjname(last->obj));
            error(22, ls->name, oldprot, lastobj, protstring(sec->protection), getobjname(sec->obj));
        }
        ls->protection |= sec->protection;
    }
    if (sec->alignment > ls->alignment)
        ls->alignment = sec->alignment;
}

// ================================================================ matching

namespace {
enum Verdict { V_NO, V_MATCH, V_TAKE }; // V_TAKE: join without merging attributes
}

// What the rules need to know about the section being matched, worked out
// once instead of once per candidate output section.
struct Candidate {
    Section* sec;
    LinkedSection* exclude;
    TargetFormat* tf;
    bool unnamed;
    bool common_name;
    bool code;
    bool data_or_bss;
    bool smalldata;
    // Output sections tied to sec by PC-relative references in either
    // direction, sorted for lookup.
    std::vector<LinkedSection*> ties;
    // While linker_join runs: the output sections named like sec, in list
    // order, and how far the scan of the list has come through them.
    const std::vector<LinkedSection*>* same_name = nullptr;
    size_t next_same = 0;
};

// Whether ls has sec's name. Candidates are tried in list order, so with
// the name index a cursor answers without comparing strings.
static bool same_name(Candidate& c, LinkedSection* ls)
{
    if (!join_state)
        return !strcmp(c.sec->name, ls->name);
    if (c.same_name && c.next_same < c.same_name->size() && (*c.same_name)[c.next_same] == ls) {
        c.next_same++;
        return true;
    }
    return false;
}

static void tied_sections(Candidate& c)
{
    Section* sec = c.sec;
    for (RelRef* rr = sec->relrefs; rr; rr = rr->next)
        if (rr->refsec && rr->refsec->lnksec)
            c.ties.push_back(rr->refsec->lnksec);
    if (join_state) {
        auto it = join_state->referrers.find(sec);
        if (it != join_state->referrers.end())
            for (Section* y : it->second)
                if (y->lnksec)
                    c.ties.push_back(y->lnksec);
    }
    std::sort(c.ties.begin(), c.ties.end());
    c.ties.erase(std::unique(c.ties.begin(), c.ties.end()), c.ties.end());
}

static bool is_tied(const Candidate& c, LinkedSection* ls)
{
    if (join_state)
        return !c.ties.empty() && std::binary_search(c.ties.begin(), c.ties.end(), ls);
    if (std::binary_search(c.ties.begin(), c.ties.end(), ls))
        return true;
    // Outside linker_join there is no index of referrers: look at the members.
    for (Section* m : each<Section>(ls->sections))
        for (RelRef* rr = m->relrefs; rr; rr = rr->next)
            if (rr->refsec == c.sec)
                return true;
    return false;
}

// The format's rule is asked only where the flags allow the join and the
// output is not relocatable.
static bool asks_targetlink(GlobalVars* gv, int flags)
{
    return !must_not(flags) && !gv->dest_object;
}

// The matching rules for one candidate, given the flag answer `f` and,
// where it was asked, the format's answer `t`. `tied` says whether a
// PC-relative reference ties ls and sec (only asked when the rules get
// there), `named_alike` whether ls has sec's name.
template <class Tied>
static Verdict rules(GlobalVars* gv, LinkedSection* ls, Candidate& c, int f, int t, Tied tied, bool named_alike)
{
    Section* sec = c.sec;
    if (must_not(f))
        return V_NO;

    if (!gv->dest_object) {
        if (t > 0)
            return V_MATCH;
        if (t < 0)
            return V_NO;
        bool sd_test = true;
        if (gv->small_code && ls->type == ST_CODE) {
            if (c.code)
                return V_MATCH;
            sd_test = false;
        }
        if (sd_test && gv->small_data && c.data_or_bss && is_data_or_bss(ls->type))
            return V_MATCH;
        if (tied()) {
            if ((ls->type == ST_CODE) != c.code)
                error(58, type_name(ls->type), ls->name, type_name(sec->type), sec->name, getobjname(sec->obj));
            return V_MATCH;
        }
        if (!gv->multibase && c.smalldata && (ls->flags & SF_SMALLDATA))
            return V_MATCH;
    }
    if (c.exclude)
        return V_NO;

    if (named_alike) {
        if (sec->type == ls->type)
            return V_MATCH;
        if (c.unnamed && sec->size == 0)
            return V_TAKE;
    } else if (c.unnamed) {
        if (sec->type == ls->type)
            return V_MATCH;
        if (sec->size == 0)
            return V_TAKE;
    }
    if (!gv->dest_object && c.common_name && ls->type == ST_BSS && (ls->flags & SF_UNINITIALIZED))
        return V_MATCH;
    return V_NO;
}

// Applies the matching rules to one candidate; *flags gets the flag answer.
static Verdict judge(GlobalVars* gv, LinkedSection* ls, Candidate& c, int* flags)
{
    bool named_alike = same_name(c, ls); // keeps the cursor in step with the scan
    int f = cmpsecflags(gv, ls, c.sec->flags);
    *flags = f;
    int t = asks_targetlink(gv, f) ? c.tf->targetlink(gv, ls, c.sec) : 0;
    return rules(gv, ls, c, f, t, [&] { return is_tied(c, ls); }, named_alike);
}

static LinkedSection* accept(GlobalVars* gv, LinkedSection* ls, Section* sec, Verdict v, int flags)
{
    if (v == V_MATCH) {
        merge_sec_attrs(ls, sec, static_cast<uint8_t>(flags & SF_TGT_MASK));
        rekey(gv, ls);
    }
    return ls;
}

// The scan of all output sections, made short by the class index: an
// output section that is neither tied to sec nor named like it gets the
// answer of the first output section of its class key, so only the first
// of each key (skipping `exclude`), the tied ones and the ones of sec's
// name are tried, in list order. The format's rule and the flag test are
// asked once per key, at the first output section of the key that the
// scan reaches, which is one the full scan asks too; later ones of the key
// would get the same answers.
static LinkedSection* match_by_class(GlobalVars* gv, Candidate& c)
{
    JoinState& js = *join_state;
    static std::vector<LinkedSection*> tries;
    tries.clear();
    for (auto& [key, members] : js.classes) {
        auto it = members.begin();
        if (it != members.end() && *it == c.exclude)
            ++it;
        if (it != members.end())
            tries.push_back(*it);
    }
    for (LinkedSection* ls : c.ties)
        if (ls != c.exclude && js.keyof.count(ls))
            tries.push_back(ls);
    bool names_count = !c.exclude && !c.unnamed && c.same_name;
    if (names_count)
        for (LinkedSection* ls : *c.same_name)
            if (js.keyof.count(ls))
                tries.push_back(ls);
    std::sort(tries.begin(), tries.end(), JoinState::ByIndex());
    tries.erase(std::unique(tries.begin(), tries.end()), tries.end());

    struct Asked {
        uint64_t key;
        int f, t;
    };
    static std::vector<Asked> asked;
    asked.clear();
    for (LinkedSection* ls : tries) {
        uint64_t key = js.keyof[ls];
        const Asked* a = nullptr;
        for (const Asked& x : asked)
            if (x.key == key)
                a = &x;
        if (!a) {
            int f = cmpsecflags(gv, ls, c.sec->flags);
            int t = asks_targetlink(gv, f) ? c.tf->targetlink(gv, ls, c.sec) : 0;
            asked.push_back(Asked{key, f, t});
            a = &asked.back();
        }
        // A sec without a name matches an unnamed output section by the same
        // rule as a named one, so only named secs look at names.
        bool named_alike = names_count && !strcmp(ls->name, c.sec->name);
        Verdict v = rules(gv, ls, c, a->f, a->t, [&] { return is_tied(c, ls); }, named_alike);
        if (v != V_NO)
            return accept(gv, ls, c.sec, v, a->f);
    }
    return nullptr;
}

LinkedSection* get_matching_lnksec(GlobalVars* gv, Section* sec, LinkedSection* exclude)
{
    Candidate c;
    c.sec = sec;
    c.exclude = exclude;
    c.tf = dest_fmt(gv);
    c.unnamed = sec->name[0] == 0;
    c.common_name = is_common_name(gv, sec->name);
    c.code = sec->type == ST_CODE;
    c.data_or_bss = is_data_or_bss(sec->type);
    c.smalldata = (sec->flags & SF_SMALLDATA) != 0;
    if (!gv->dest_object)
        tied_sections(c);
    if (join_state) {
        auto it = join_state->byname.find(sec->name);
        if (it != join_state->byname.end())
            c.same_name = &it->second;
    }
    int flags = 0;

    // A relocatable output consults neither the format's rule nor the
    // reference-based rules, so for a named section only output sections of
    // the same name can match: look them up instead of trying them all.
    if (gv->dest_object && join_state) {
        if (exclude)
            return nullptr;
        if (!c.unnamed) {
            auto it = join_state->byname.find(sec->name);
            if (it == join_state->byname.end())
                return nullptr;
            for (LinkedSection* ls : it->second) {
                Verdict v = judge(gv, ls, c, &flags);
                if (v != V_NO)
                    return accept(gv, ls, sec, v, flags);
            }
            return nullptr;
        }
    }

    if (join_state && join_state->by_class && (gv->dest_object || (c.tf->flags & TFF_LINKCLASS)))
        return match_by_class(gv, c);

    // Otherwise the format's joining rule must be asked for every output
    // section in turn, as it may join sections of any name.
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (ls == exclude)
            continue;
        Verdict v = judge(gv, ls, c, &flags);
        if (v != V_NO)
            return accept(gv, ls, sec, v, flags);
    }
    return nullptr;
}

// ================================================================ commons

static CommonGroups& commons(GlobalVars* gv)
{
    if (!common_groups)
        common_groups = new CommonGroups;
    if (common_groups->table != gv->symbols) {
        common_groups->bysec.clear();
        common_groups->table = gv->symbols;
        if (gv->symbols)
            for (int b = 0; b < SYMHTABSIZE; b++) {
                if (!global_bucket_has_commons(gv, b))
                    continue;
                for (Symbol* sym = gv->symbols[b]; sym; sym = sym->glob_chain)
                    if (sym->type == SYM_COMMON && sym->relsect)
                        common_groups->bysec[sym->relsect].push_back(sym);
            }
    }
    return *common_groups;
}

// Forgets the grouping, so that the next allocation sees the table as it is.
static void reset_commons()
{
    if (common_groups) {
        common_groups->table = nullptr;
        common_groups->bysec.clear();
    }
}

unsigned long allocate_common(GlobalVars* gv, Section* sec, unsigned long address)
{
    CommonGroups& cg = commons(gv);
    auto it = cg.bysec.find(sec);
    if (it == cg.bysec.end())
        return 0;
    uint64_t bytes = 0;
    for (Symbol* sym : it->second) {
        if (sym->type != SYM_COMMON || sym->relsect != sec)
            continue;
        // The value of a common symbol is its alignment; 0 means none.
        uint64_t alignment = sym->value > 0 ? static_cast<uint64_t>(sym->value) : 1;
        uint64_t at = address + bytes;
        uint64_t pad = (alignment - at % alignment) % alignment;
        sym->type = SYM_RELOC;
        sym->value = static_cast<int64_t>(pad + at - sec->va);
        if (gv->map_file)
            fprintf(gv->map_file, "Allocating common %s: %x at %llx hex\n", sym->name, static_cast<unsigned>(sym->size),
                    static_cast<unsigned long long>(at + pad));
        bytes += pad + sym->size;
    }
    cg.bysec.erase(it);
    sec->size += static_cast<uint32_t>(bytes);
    return static_cast<unsigned long>(bytes);
}

// ================================================================ linker_join

static void add_member(LinkedSection* ls, Section* sec)
{
    addtail(&ls->sections, &sec->n);
    sec->lnksec = ls;
    note_member(ls, sec);
}

static LinkedSection* new_output_section(GlobalVars* gv, Section* sec)
{
    LinkedSection* ls = create_lnksect(gv, sec->name, sec->type, sec->flags, sec->protection, sec->alignment);
    join_state->byname[ls->name].push_back(ls);
    enter_class(gv, ls);
    return ls;
}

// While output sections are merged: where each member stands in its output
// section, as a number that grows along the member list (appended members
// get a number far above the last; members put in front of the first
// uninitialized member the next one above the member before it), and the
// members not tried yet, in list order.
namespace {
constexpr uint64_t LABEL_STEP = uint64_t(1) << 32;
struct MergeState {
    uint64_t last = 0;          // number of the last member
    uint64_t head = 0;          // number of the member in front of first_bss
    Section* first_bss = nullptr;
    std::map<uint64_t, Section*> untried;
};
} // namespace

// Empties `from` into `into`: initialized members go in front of the first
// uninitialized member of `into`, the others to its end. Gives the moved
// members their numbers and keeps the untried ones untried.
static void empty_into(GlobalVars* gv, LinkedSection* into, LinkedSection* from, MergeState& to,
                       std::unordered_map<Section*, uint64_t>& label, const std::unordered_set<Section*>& tried)
{
    uint8_t upper = from->flags & SF_TGT_MASK;
    while (node* nd = remhead(&from->sections)) {
        Section* sec = reinterpret_cast<Section*>(nd);
        merge_sec_attrs(into, sec, upper);
        uint64_t at;
        if (!(sec->flags & SF_UNINITIALIZED) && to.first_bss) {
            insertbefore(&sec->n, &to.first_bss->n);
            sec->lnksec = into;
            note_member(into, sec);
            at = ++to.head;
        } else {
            add_member(into, sec);
            at = to.last += LABEL_STEP;
            if ((sec->flags & SF_UNINITIALIZED) && !to.first_bss) {
                to.first_bss = sec;
                to.head = at - LABEL_STEP;
            }
        }
        label[sec] = at;
        if (!tried.count(sec))
            to.untried.emplace(at, sec);
    }
    remnode(&from->n);
    leave_class(from);
    rekey(gv, into);
}

// Output sections whose members tie them to another output section (the
// format's rule, -sc, -sd, PC-relative references, small data) are merged,
// the later-made one into the earlier, and after each merge the search
// starts again with the first output section. Instead of trying every
// member again, the search keeps the members that matched nothing: such a
// member can only come to match the output section that has just received
// members, and only when that one's attributes changed (with a format whose
// rule sees classes; with any other format, always) or when it is tied to
// a member that moved. Those members are tried again, from their place in
// list order; the others still match nothing.
static void merge_output_sections(GlobalVars* gv)
{
    bool by_class = join_state->by_class && (dest_fmt(gv)->flags & TFF_LINKCLASS);
    std::map<int32_t, LinkedSection*> pending;
    std::unordered_map<LinkedSection*, MergeState> state;
    std::unordered_map<LinkedSection*, uint64_t> checked_key; // attributes the tried members failed against
    std::unordered_map<Section*, uint64_t> label;
    std::unordered_set<Section*> tried;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        pending.emplace(ls->index, ls);
        checked_key[ls] = class_key(gv, ls);
        MergeState& st = state[ls];
        for (Section* m : each<Section>(ls->sections)) {
            st.last += LABEL_STEP;
            label[m] = st.last;
            st.untried.emplace(st.last, m);
            if ((m->flags & SF_UNINITIALIZED) && !st.first_bss) {
                st.first_bss = m;
                st.head = st.last - LABEL_STEP;
            }
        }
    }
    std::vector<Section*> moved;

    auto try_again = [&](Section* m, LinkedSection* into) {
        if (m->lnksec && m->lnksec != into && tried.erase(m)) {
            state[m->lnksec].untried.emplace(label[m], m);
            pending.emplace(m->lnksec->index, m->lnksec);
        }
    };

    while (!pending.empty()) {
        LinkedSection* C = pending.begin()->second;
        MergeState& cs = state[C];
        LinkedSection* D = nullptr;
        while (!cs.untried.empty()) {
            Section* m = cs.untried.begin()->second;
            D = get_matching_lnksec(gv, m, C);
            if (D)
                break;
            cs.untried.erase(cs.untried.begin());
            tried.insert(m);
        }
        if (!D) {
            pending.erase(pending.begin());
            continue;
        }
        LinkedSection* into = C->index < D->index ? C : D;
        LinkedSection* from = into == C ? D : C;
        moved.clear();
        for (Section* m : each<Section>(from->sections))
            moved.push_back(m);
        empty_into(gv, into, from, state[into], label, tried);
        state.erase(from);
        pending.erase(from->index);
        checked_key.erase(from);
        pending.emplace(into->index, into);
        auto& names = join_state->byname[from->name];
        names.erase(std::remove(names.begin(), names.end(), from), names.end());

        uint64_t key = class_key(gv, into);
        if (!by_class || key != checked_key[into]) {
            std::vector<Section*> all(tried.begin(), tried.end());
            for (Section* m : all)
                try_again(m, into);
            checked_key[into] = key;
        } else {
            for (Section* x : moved) {
                for (RelRef* rr = x->relrefs; rr; rr = rr->next)
                    if (rr->refsec)
                        try_again(rr->refsec, into);
                auto it = join_state->referrers.find(x);
                if (it != join_state->referrers.end())
                    for (Section* y : it->second)
                        try_again(y, into);
            }
        }
    }
}

static void assign_addresses(GlobalVars* gv)
{
    bool sequential = (dest_fmt(gv)->flags & TFF_ADDRSEQ) != 0;
    bool commons_now = !gv->dest_object || gv->alloc_common;
    uint32_t addr = 0;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        ls->copybase = ls->base = addr;
        ls->size = 0;
        ls->filesize = 0;
        for (Section* m : each<Section>(ls->sections)) {
            uint32_t pad = align(ls->base + ls->size, m->alignment);
            m->lnksec = ls;
            m->offset = ls->size + pad;
            m->va = ls->base + m->offset;
            ls->size += pad + m->size;
            if (!(m->flags & SF_UNINITIALIZED))
                ls->filesize = ls->size;
            if (commons_now && is_common_name(gv, m->name))
                ls->size += static_cast<uint32_t>(allocate_common(gv, m, m->va + m->size));
        }
        if (sequential)
            addr = ls->base + ls->size;
    }
}

static void join_generic(GlobalVars* gv)
{
    if (gv->trace_file)
        fprintf(gv->trace_file, "Joining selected sections:\n");

    // The class index needs the list in creation order, which it is unless
    // something made output sections in another order before the join.
    join_state->by_class = true;
    int32_t last = -1;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        join_state->byname[ls->name].push_back(ls);
        if (ls->index <= last)
            join_state->by_class = false;
        last = ls->index;
    }
    if (join_state->by_class)
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            enter_class(gv, ls);

    // Take the sections out of their modules, one work list per type, in
    // module order and section order.
    list work[5];
    for (list& l : work)
        initlist(&l);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            for (RelRef* rr = sec->relrefs; rr; rr = rr->next)
                if (rr->refsec)
                    join_state->referrers[rr->refsec].push_back(sec);
            remnode(&sec->n);
            addtail(&work[sec->type < 5 ? sec->type : 4], &sec->n);
        }
    }

    for (list& l : work)
        while (node* nd = remhead(&l)) {
            Section* sec = reinterpret_cast<Section*>(nd);
            LinkedSection* ls = get_matching_lnksec(gv, sec, nullptr);
            if (!ls)
                ls = new_output_section(gv, sec);
            add_member(ls, sec);
        }

    if (!gv->dest_object)
        merge_output_sections(gv);
    assign_addresses(gv);
}

// Sections that follow the order of the sections they describe (ARM's
// unwinding index, whose entries the unwinder searches by address;
// __patchable_function_entries) are sorted by the load addresses of those
// sections once everything has its place, as GNU ld sorts them: within the
// sections one input description placed (a run), those without a link
// first, in their order, then those with one by their partner's address.
// The run is laid out again from its first section's place; a new order
// that would need more room than the run had is not taken (the sections
// behind it are placed already).
static void order_run(LinkedSection* ls, Section* first, Section* last, std::vector<Section*>& run)
{
    run.clear();
    bool linked = false;
    for (node* nd = &first->n;; nd = nd->next) {
        if (nd == &ls->sections.tail)
            return; // not a run of this output section
        Section* m = reinterpret_cast<Section*>(nd);
        if (m->lnksec != ls || m->type == ST_BSS || m->alignment >= 32)
            return;
        linked |= m->link_order != nullptr;
        run.push_back(m);
        if (m == last)
            break;
    }
    if (!linked || run.size() < 2)
        return;
    auto key = [](const Section* m) {
        const Section* t = m->link_order;
        return t->lnksec ? uint64_t(t->lnksec->copybase) + t->offset : UINT64_MAX;
    };
    std::stable_sort(run.begin(), run.end(), [&](const Section* x, const Section* y) {
        if (!x->link_order || !y->link_order)
            return !x->link_order && y->link_order;
        return key(x) < key(y);
    });
    const uint64_t end = uint64_t(last->offset) + last->size;
    uint64_t at = first->offset;
    for (const Section* m : run) {
        const uint64_t unit = uint64_t(1) << m->alignment;
        at = (at + unit - 1) & ~(unit - 1);
        at += m->size;
    }
    if (at > end)
        return;
    node* pred = first->n.pred;
    at = first->offset;
    for (Section* m : run)
        remnode(&m->n);
    for (Section* m : run) {
        const uint64_t unit = uint64_t(1) << m->alignment;
        at = (at + unit - 1) & ~(unit - 1);
        insertbehind(pred, &m->n);
        pred = &m->n;
        m->offset = static_cast<uint32_t>(at);
        m->va = ls->base + m->offset;
        at += m->size;
    }
}

static void order_linked_sections(GlobalVars* gv)
{
    std::vector<Section*> run;
    if (gv->use_ldscript) {
        for (const auto& [first, last] : script_linked_runs())
            if (first->lnksec && first->lnksec == last->lnksec)
                order_run(first->lnksec, first, last, run);
        return;
    }
    // Without a script an output section is one run.
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (!ls->sections.empty())
            order_run(ls, reinterpret_cast<Section*>(ls->sections.first()),
                      reinterpret_cast<Section*>(ls->sections.last()), run);
}

static void join_once(GlobalVars* gv)
{
    reset_commons();
    if (gv->use_ldscript) {
        linker_join_script(gv);
    } else {
        // The state is left to the end of the process, like the records:
        // freeing its tables node by node costs more than building them.
        join_state = new JoinState;
        join_generic(gv);
        join_state = nullptr;
    }
    reset_commons();
}

// ---------------------------------------------------------------- a layout made again

// Branch stubs take room in the sections they are placed among, which moves
// what follows them, so their number is only known once the output is laid
// out with them: the layout is made again from the state before joining
// until the format reserves no more stubs (TargetFormat::sizestubs). The
// same holds for the program headers when placing the sections started
// segments that SIZEOF_HEADERS did not count. What
// joining changes in the model is kept for that: which sections each module
// and output section holds, in order, the members' places, the output
// sections themselves, the common symbols it allocates, and the script's
// own state. Sizes are the format's to grow, except those of the sections
// that receive common symbols.
namespace {
struct KeptSection {
    Section* sec;
    LinkedSection* lnksec;
    uint32_t va, offset, size;
    uint8_t alignment;
    uint16_t filldata;
};
struct KeptLayout {
    std::vector<std::pair<ObjectUnit*, size_t>> modules; // with their number of sections
    // each with its number of members, which follow the modules' sections
    std::vector<std::tuple<LinkedSection*, LinkedSection, size_t>> lnksecs;
    std::vector<KeptSection> sections;
    int32_t lnksec_count = 0;
    std::vector<std::tuple<Symbol*, uint8_t, int64_t>> commons;
    std::function<void()> script;
};
} // namespace

static KeptLayout keep_layout(GlobalVars* gv)
{
    KeptLayout k;
    auto keep = [&](Section* s) {
        k.sections.push_back({s, s->lnksec, s->va, s->offset, s->size, s->alignment, s->filldata});
    };
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        size_t n = 0;
        for (Section* s : each<Section>(obj->sections)) {
            keep(s);
            n++;
        }
        k.modules.push_back({obj, n});
    }
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        size_t n = 0;
        for (Section* s : each<Section>(ls->sections)) {
            keep(s);
            n++;
        }
        k.lnksecs.emplace_back(ls, *ls, n);
    }
    k.lnksec_count = gv->lnksec_count;
    for (int b = 0; b < SYMHTABSIZE; b++)
        for (Symbol* sym = gv->symbols[b]; sym; sym = sym->glob_chain)
            if (sym->type == SYM_COMMON)
                k.commons.emplace_back(sym, sym->type, sym->value);
    if (gv->use_ldscript)
        k.script = script_keep_layout(gv);
    return k;
}

static void restore_layout(GlobalVars* gv, const KeptLayout& k)
{
    size_t i = 0;
    auto put_back = [&](list* into) {
        const KeptSection& ks = k.sections[i++];
        Section* s = ks.sec;
        addtail(into, &s->n);
        s->lnksec = ks.lnksec;
        s->va = ks.va;
        s->offset = ks.offset;
        s->alignment = ks.alignment;
        s->filldata = ks.filldata;
        if (is_common_name(gv, s->name))
            s->size = ks.size;
    };
    for (const auto& [obj, n] : k.modules) {
        initlist(&obj->sections);
        for (size_t j = 0; j < n; j++)
            put_back(&obj->sections);
    }
    initlist(&gv->lnksecs);
    for (const auto& [ls, copy, n] : k.lnksecs) {
        *ls = copy;
        initlist(&ls->sections);
        addtail(&gv->lnksecs, &ls->n);
    }
    for (const auto& [ls, copy, n] : k.lnksecs)
        for (size_t j = 0; j < n; j++)
            put_back(&ls->sections);
    gv->lnksec_count = k.lnksec_count;
    for (const auto& [sym, type, value] : k.commons) {
        sym->type = type;
        sym->value = value;
    }
    if (k.script)
        k.script();
}

// The text a layout wrote to the map (common symbols it allocated) is kept
// aside until the layout is known to be the last one.
static void copy_stream(FILE* from, FILE* to)
{
    rewind(from);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, from)) > 0;)
        fwrite(buf, 1, n, to);
}

// The room the program headers take once the layout is made, when it is
// more than SIZEOF_HEADERS answered while it was made (0 when it fits):
// the first section then lies over the end of the headers, and a loader
// would not find them mapped.
static uint64_t headers_outgrown(GlobalVars* gv)
{
    if (!gv->use_ldscript || !(dest_fmt(gv)->flags & TFF_SEGMENTS))
        return 0;
    uint64_t asked = script_headers_answered();
    uint64_t need = dest_fmt(gv)->headersize(gv);
    return asked && need > asked ? need : 0;
}

static void join_until_settled(GlobalVars* gv)
{
    // Every layout but the last reserves more stubs or more room for the
    // headers than the one before, so they settle; the bound keeps a
    // pathological link from taking long: the last layout it allows stands
    // whatever its calls need, and headers that still do not fit are an
    // error.
    constexpr int MAX_LAYOUTS = 64;
    FILE* const map = gv->map_file;
    const TargetFormat* tf = dest_fmt(gv);
    uint64_t headers = 0;
    for (int layout = 1;; layout++) {
        KeptLayout kept = keep_layout(gv);
        MessageLog log;
        log.serial = true;
        FILE* text = map ? std::tmpfile() : nullptr;
        if (text)
            gv->map_file = text;
        log_messages(&log);
        if (gv->use_ldscript)
            script_reserve_headers(headers);
        join_once(gv);
        log_messages(nullptr);
        gv->map_file = map;
        const bool bounded = layout == MAX_LAYOUTS;
        const bool stubs = tf->sizestubs && tf->sizestubs(gv, !bounded);
        const uint64_t outgrown = headers_outgrown(gv);
        if ((!stubs && !outgrown) || bounded) {
            replay_messages(log);
            if (text) {
                copy_stream(text, map);
                fclose(text);
            }
            if (stubs)
                error(190, MAX_LAYOUTS);
            if (outgrown)
                error(196, static_cast<unsigned long>(outgrown), static_cast<unsigned long>(script_headers_answered()),
                      MAX_LAYOUTS);
            return;
        }
        if (text)
            fclose(text);
        headers = std::max(headers, outgrown);
        restore_layout(gv, kept);
    }
}

void linker_join(GlobalVars* gv)
{
    drop_undef_references(gv);
    if (dest_fmt(gv)->mergesections)
        dest_fmt(gv)->mergesections(gv);
    if (!gv->dest_object && dest_fmt(gv)->makesections)
        dest_fmt(gv)->makesections(gv);
    // Stubs and the room of the program headers are known only once the
    // output is laid out; segments a script lists itself (PHDRS) are known
    // before.
    if (!gv->dest_object && (dest_fmt(gv)->sizestubs || (gv->use_ldscript && (dest_fmt(gv)->flags & TFF_SEGMENTS))))
        join_until_settled(gv);
    else
        join_once(gv);
    if (!gv->dest_object)
        order_linked_sections(gv);
    if (!gv->use_ldscript)
        linker_script_statements(gv);
}

// ================================================================ helpers for writers

LinkedSection* smalldata_section(GlobalVars* gv)
{
    LinkedSection* last_data = nullptr;
    LinkedSection* first_bss = nullptr;
    LinkedSection* first_any = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_ALLOC) || ls->sections.empty())
            continue;
        if (ls->flags & SF_SMALLDATA)
            return ls;
        if (ls->type == ST_DATA)
            last_data = ls;
        else if (ls->type == ST_BSS && !first_bss)
            first_bss = ls;
        if (!first_any)
            first_any = ls;
    }
    if (last_data)
        return last_data;
    if (first_bss)
        return first_bss;
    return first_any;
}

void get_text_data_bss(GlobalVars* gv, LinkedSection** result)
{
    result[0] = result[1] = result[2] = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_ALLOC))
            continue;
        if (ls->type == ST_UNDEFINED) {
            ls->flags &= static_cast<uint8_t>(~SF_ALLOC);
            continue;
        }
        if (ls->type < ST_CODE || ls->type > ST_BSS)
            ierror("%sIllegal section type %d (%s)", "get_text_data_bss(): ", ls->type, ls->name);
        int i = ls->type - ST_CODE;
        if (result[i]) {
            if (i == 0)
                ierror("%sMultiple code sections (%s)", "get_text_data_bss(): ", ls->name);
            if (i == 1)
                ierror("%sMultiple data sections (%s)", "get_text_data_bss(): ", ls->name);
            ierror("%sMultiple bss sections (%s)", "get_text_data_bss(): ", ls->name);
        }
        result[i] = ls;
    }
}

void text_data_bss_gaps(LinkedSection** sections)
{
    LinkedSection* text = sections[0];
    LinkedSection* data = sections[1];
    LinkedSection* bss = sections[2];
    if (text) {
        if (data && data->base)
            text->gapsize = data->base - text->base - text->size;
        else if (!data && bss && bss->base)
            text->gapsize = bss->base - text->base - text->size;
    }
    if (data && bss)
        data->gapsize = bss->base - data->filesize - data->base;
}

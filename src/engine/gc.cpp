// Garbage collection of sections (-gc-sections): after resolution, the
// input sections that nothing reachable from the roots refers to are taken
// out of their modules, so that joining never sees them. Roots: the entry
// point, the -u symbols, the symbols the output exports (a shared object's,
// -export-dynamic, those shared objects use), the sections the dynamic
// linker or the start-up code finds by name (.init, .fini, .init_array,
// .fini_array, .preinit_array, .ctors, .dtors, notes), those a linker
// script keeps (KEEP), the sections the linker makes, and every section
// named like a C identifier that a reachable section reaches through its
// __start_ and __stop_ symbols.
#include "linker.h"
#include "../script/internal.h"
#include "../script/ldscript.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool starts(const char* s, const char* prefix) { return !strncmp(s, prefix, strlen(prefix)); }

// Sections the loader or the start-up code finds by their names.
bool root_by_name(const char* n)
{
    static const char* const names[] = {".init", ".fini", ".preinit_array", ".init_array", ".fini_array", ".ctors",
                                        ".dtors", ".jcr"};
    for (const char* r : names) {
        size_t l = strlen(r);
        if (!strncmp(n, r, l) && (n[l] == 0 || n[l] == '.'))
            return true;
    }
    return starts(n, ".note");
}

bool c_identifier(const char* n)
{
    if (!*n || isdigit(static_cast<unsigned char>(*n)))
        return false;
    for (; *n; n++)
        if (!isalnum(static_cast<unsigned char>(*n)) && *n != '_')
            return false;
    return true;
}

// The section patterns inside KEEP(...) of a linker script's text: the
// words inside the innermost parentheses, e.g. .init of KEEP(*(.init)).
std::vector<std::string> keep_patterns(const char* text)
{
    std::vector<std::string> pats;
    if (!text)
        return pats;
    for (const char* p = strstr(text, "KEEP"); p; p = strstr(p + 4, "KEEP")) {
        const char* q = p + 4;
        while (*q == ' ' || *q == '\t')
            q++;
        if (*q != '(')
            continue;
        int depth = 0;
        std::string word;
        for (; *q; q++) {
            char c = *q;
            if (c == '(') {
                depth++;
                word.clear();
            } else if (c == ')' || isspace(static_cast<unsigned char>(c))) {
                // a word inside file(...) is a section pattern; SORT and
                // friends stand before their own parenthesis
                if (!word.empty() && depth >= 2)
                    pats.push_back(word);
                word.clear();
                if (c == ')' && --depth == 0)
                    break;
            } else
                word += c;
        }
    }
    return pats;
}

struct Collector {
    GlobalVars* gv;
    std::unordered_set<Section*> live;
    std::vector<Section*> work;
    std::unordered_map<Section*, std::vector<Section*>> followers; // SHF_LINK_ORDER sections of a section
    std::unordered_map<std::string, std::vector<Section*>> by_name; // C-identifier sections

    void mark(Section* sec)
    {
        if (sec && live.insert(sec).second)
            work.push_back(sec);
    }

    void mark_symbol(Symbol* sym)
    {
        if (sym && sym->type != SYM_UNDEF && sym->type != SYM_ABS)
            mark(sym->relsect);
    }

    // The unwinding tables describe every function and are kept whole, but
    // they do not keep the code they describe alive; what they refer to by
    // symbol (personality routines) and the data they point to (language
    // tables) are kept.
    static bool unwind_table(const Section* sec) { return !strcmp(sec->name, ".eh_frame"); }

    void trace(Section* sec)
    {
        // debugging information describes what there is; it keeps nothing
        if (!(sec->flags & SF_ALLOC))
            return;
        bool unwind = unwind_table(sec);
        for (Reloc* r : each<Reloc>(sec->relocs))
            if (Section* t = r->relocsect.ptr; t && !(unwind && t->type == ST_CODE))
                mark(t);
        for (Reloc* x : each<Reloc>(sec->xrefs)) {
            // a reference through a GOT or PLT slot names the slot; its
            // target is the symbol of the name
            mark_symbol(x->relocsect.symbol);
            if (const char* n = x->xrefname) {
                if (!(x->flags & RELF_LOCALNAME))
                    mark_symbol(findsymbol(gv, sec, n));
                else
                    mark_symbol(findlocsymbol(gv, sec->obj, n));
                const char* rest = starts(n, "__start_") ? n + 8 : starts(n, "__stop_") ? n + 7 : nullptr;
                if (rest)
                    if (auto it = by_name.find(rest); it != by_name.end())
                        for (Section* s : it->second)
                            mark(s);
            }
        }
        if (auto it = followers.find(sec); it != followers.end())
            for (Section* s : it->second)
                mark(s);
    }

    bool output_module(ObjectUnit* obj) const
    {
        return obj->lnkfile && obj->lnkfile->type != ID_SHAREDOBJ && obj->lnkfile->type != ID_ARTIFICIAL &&
               !is_ld_script(obj);
    }

    void roots()
    {
        const char* script = gv->ldscript_text;
        if (!script) {
            TargetFormat* tf = dest_fmt(gv);
            script = gv->dest_sharedobj && tf->soldscript ? tf->soldscript : tf->exeldscript;
        }
        std::vector<std::string> keep = keep_patterns(script);
        bool exports = (gv->dest_sharedobj && !gv->pie) || gv->export_dynamic;
        bool first = true;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
            for (Section* sec : each<Section>(obj->sections)) {
                if (sec->link_order)
                    followers[sec->link_order].push_back(sec);
                if (c_identifier(sec->name))
                    by_name[sec->name].push_back(sec);
                if (!output_module(obj) || !(sec->flags & SF_ALLOC) || unwind_table(sec) || root_by_name(sec->name))
                    mark(sec);
                // a program without an entry symbol starts at its first section
                else if (first && sec->size) {
                    mark(sec);
                    first = false;
                }
                for (const std::string& p : keep)
                    if (pattern_match(p.c_str(), sec->name))
                        mark(sec);
            }
            if (!output_module(obj))
                continue;
            for (Symbol* s : each_objsym(obj))
                if ((s->flags & SYMF_DYNEXPORT) ||
                    (exports && s->bind != SYMB_LOCAL && !(s->flags & SYMF_HIDDEN)))
                    mark_symbol(s);
        }
        mark_symbol(findsymbol(gv, nullptr, gv->entry_name ? gv->entry_name : "_start"));
        for (SymNames* u = gv->undef_syms; u; u = u->next)
            mark_symbol(findsymbol(gv, nullptr, u->name));
    }

    // What is kept but not traced (unwinding tables, debugging sections)
    // may still point into a dropped section: those references go, and the
    // fields keep what the input has.
    void drop_dead_references(Section* sec)
    {
        for (Reloc* r : each<Reloc>(sec->relocs))
            if (Section* t = r->relocsect.ptr; t && !live.count(t) && output_module(t->obj))
                remnode(&r->n);
        for (Reloc* x : each<Reloc>(sec->xrefs))
            if (Symbol* s = x->relocsect.symbol;
                s && s->relsect && s->type != SYM_ABS && !live.count(s->relsect) && output_module(s->relsect->obj))
                remnode(&x->n);
    }
};

} // namespace

void linker_gc(GlobalVars* gv)
{
    if (!gv->gc_sections || gv->dest_object)
        return;
    Collector c{gv, {}, {}, {}, {}};
    c.roots();
    while (!c.work.empty()) {
        Section* sec = c.work.back();
        c.work.pop_back();
        c.trace(sec);
    }
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (!c.output_module(obj))
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (c.live.count(sec)) {
                c.drop_dead_references(sec);
                continue;
            }
            if (gv->print_gc_sections)
                fprintf(stderr, "Removing unused section '%s' in file '%s'\n", sec->name, getobjname(obj));
            remnode(&sec->n);
        }
    }
}

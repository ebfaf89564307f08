// The link phases in their fixed order. main() calls them one after the
// other; each one's work is here or one step away in the engine's other
// files: loading (this file and load.cpp), resolution (this file and
// symbols.cpp), joining (joining.cpp), map and copy (output.cpp),
// relocation (relocation.cpp), writing (output.cpp).
#include "linker.h"
#include "../script/ldscript.h"
#include "../base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <vector>

// ================================================================ linker_init

void linker_init(GlobalVars* gv)
{
    init_link_lists(gv);
    gv->symbols = reinterpret_cast<Symbol**>(alloc_hashtable(SYMHTABSIZE));
    gv->got_base_name = "__GLOBAL_OFFSET_TABLE_";
    gv->plt_base_name = "__PROCEDURE_LINKAGE_TABLE_";
    set_thread_count(gv->threads);
    if (thread_count() > 1)
        prepare_record_chunks();

    // A requested relocation table format the writer cannot produce falls
    // back to the format's own.
    TargetFormat* tf = dest_fmt(gv);
    if (!(gv->reloctab_format && (tf->rtab_mask & gv->reloctab_format))) {
        if (gv->reloctab_format)
            error(122, tf->name);
        gv->reloctab_format = tf->rtab_format;
    }

    // A shared object needs dynamic symbol entries; a format that cannot
    // make them cannot write one. Say so once, before loading, and go on as
    // for an executable so that the link's other problems are reported too
    // (no file is written after the error).
    if (gv->dest_sharedobj && !tf->dynentry) {
        error(129);
        gv->dest_sharedobj = 0;
    }
}

// ================================================================ linker_load

// Offers a file to every format in table order; the first non-zero answer
// wins. Returns the format index, or -1 with *type 0 when none claims it.
static int identify_file(GlobalVars* gv, const char* base, uint8_t* data, unsigned long len, bool is_lib,
                         int* type)
{
    for (int i = 0; fff[i]; i++) {
        int t = fff[i]->identify(gv, base, data, len, is_lib);
        if (t) {
            *type = t;
            return i;
        }
    }
    *type = 0;
    return -1;
}

// Reads one input file, found at `path` and mapped at `data`.
static void load_mapped(GlobalVars* gv, InputEntry* ie, const char* path, uint8_t* data)
{
    const char* pathname = allocstring(path);
    const char* base = base_name(pathname);
    unsigned long len = mapped_length(data);

    int type;
    int fmt = identify_file(gv, base, data, len, ie->is_lib != 0, &type);
    if (fmt < 0) {
        // Text that names the files to link instead (libc.so)
        if (load_input_script(gv, ie, pathname, data, len, load_mapped))
            return;
        // LLVM's bitcode, bare or in its wrapper
        if (len >= 4 && (!memcmp(data, "BC\xc0\xde", 4) || read32le(data) == 0x0b17c0de)) {
            error(192, pathname, "LLVM bitcode");
            return;
        }
        fatal(11, base);
    }
    if (type < 0)
        return; // the format asked to skip this file silently
    if (type != ID_OBJECT && type != ID_EXECUTABLE && type != ID_SHAREDOBJ && type != ID_LIBARCH)
        ierror("linker_load(): format %s identified %s as file type %d", fff[fmt]->name, base, type);

    TargetFormat* tf = fff[fmt];
    if (gv->endianness < 0)
        gv->endianness = tf->endianness;
    else if (tf->endianness >= 0 && tf->endianness != gv->endianness)
        fatal(61, base);

    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = pathname;
    lf->filename = base;
    lf->format = static_cast<uint8_t>(fmt);
    lf->data = data;
    lf->length = static_cast<uint32_t>(len);
    lf->type = static_cast<uint8_t>(type);
    lf->flags = ie->flags;
    if (gv->trace_file)
        fprintf(gv->trace_file, "%s (%s %s)\n", pathname, tf->name, filetypes[type]);
    tf->readconv(gv, lf);
    addtail(&gv->linkfiles, &lf->n);
}

static void load_file(GlobalVars* gv, InputEntry* ie)
{
    uint8_t* data;
    const char* path;
    if (ie->is_lib) {
        data = maplibrary(gv, ie);
        if (!data) {
            char what[FNAMEBUFSIZE + 4];
            snprintf(what, sizeof what, "-l%s", ie->name);
            fatal(8, what, "No such file or directory");
        }
        path = lib_found_path();
    } else {
        data = mapfile(ie->name);
        if (!data)
            cannot_open(ie->name);
        path = ie->name;
    }
    load_mapped(gv, ie, path, data);
}

// The module of the -u references, while it is needed.
static ObjectUnit* undef_module;

// -u names become R_NONE references from an artificial module, so that
// resolution pulls in their definitions like for any other reference.
static void add_undef_syms(GlobalVars* gv)
{
    ObjectUnit* model = nullptr;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        if (!obj->sections.empty()) {
            model = obj;
            break;
        }
    if (!model)
        ierror("add_undef_syms(): no objects or no sections on command line");
    Section* first = reinterpret_cast<Section*>(model->sections.first());

    uint8_t* zero = static_cast<uint8_t*>(alloczero(4));
    ObjectUnit* obj = art_objunit(gv, "UNDEFSYMBOLS", zero, 4);
    obj->flags |= OUF_LINKED;
    Section* sec = add_section(obj, first->name, zero, 4, first->type, first->flags, first->protection, 0, false);
    addtail(&gv->selobjects, &obj->n);
    undef_module = obj;
    for (SymNames* u = gv->undef_syms; u; u = u->next) {
        Reloc* r = newreloc(gv, sec, u->name, nullptr, 0, 0, R_NONE, 0);
        addreloc(sec, r, 0, 32, -1);
    }
}

void drop_undef_references(GlobalVars* gv)
{
    // What it pulled in stays; a relocatable output keeps the names as
    // references for the final link.
    if (!undef_module || gv->dest_object)
        return;
    while (remhead(&undef_module->sections))
        ;
    undef_module = nullptr;
}

void linker_load(GlobalVars* gv)
{
    // An output that is also an input would be replaced by a link that reads
    // it: refused before any input is read. Libraries and files named by
    // scripts are checked when they are opened.
    if (!gv->output_sections) {
        protect_output(gv->dest_name);
        if (gv->ldscript_name && names_protected_output(gv->ldscript_name))
            fatal(173, gv->ldscript_name);
        for (InputEntry* ie : each<InputEntry>(gv->inputlist))
            if (!ie->is_lib && names_protected_output(ie->name))
                fatal(173, ie->name);
    }
    init_ld_script(gv);
    if (gv->inputlist.empty())
        fatal(6);

    TargetFormat* tf = dest_fmt(gv);
    if (gv->use_ldscript) {
        gv->common_sec_name = "COMMON";
        gv->scommon_sec_name = ".scommon";
    } else {
        gv->common_sec_name = tf->bssname ? tf->bssname : "COMMON";
        gv->scommon_sec_name = tf->sbssname ? tf->sbssname : ".scommon";
    }

    if (gv->trace_file)
        fprintf(gv->trace_file, "\nLoading files:\n\n");
    // Readers may keep the work that nothing read later depends on for
    // all threads at once (not while the files read are traced, as that
    // output would come in between).
    allow_later(!gv->trace_file);
    for (InputEntry* ie : each<InputEntry>(gv->inputlist))
        load_file(gv, ie);
    allow_later(false);
    // (what the link makes from here on fills a few chunks at most)
    finish_record_chunks();

    if (gv->endianness < 0) {
        gv->endianness = tf->endianness;
        if (gv->endianness < 0)
            gv->endianness = static_cast<int8_t>(host_endianess());
    }
    collect_constructors(gv);
    if (gv->undef_syms)
        add_undef_syms(gv);
}

// ================================================================ linker_resolve

// Where the modules that the current module pulls in go: directly behind
// it, each new one behind the one pulled in before, so that they keep the
// order in which they were needed.
struct PullCursor {
    node* insert_after;
};

static void pull_in(GlobalVars* gv, PullCursor* pc, ObjectUnit* dobj)
{
    if (dobj->n.next)
        remnode(&dobj->n);
    insertbehind(pc->insert_after, &dobj->n);
    pc->insert_after = &dobj->n;
    dobj->flags |= OUF_LINKED;
    decide_section_groups(gv, dobj);
    report_obj_errors(dobj);
}

static void start_dynlink(GlobalVars* gv)
{
    if (!gv->dynamic) {
        gv->dynamic = 1;
        init_dynlink(gv);
    }
}

// A shared object joins the link: the program needs it at run time.
static void use_shared_object(GlobalVars* gv, PullCursor* pc, ObjectUnit* dobj, const char* why)
{
    if (gv->map_file)
        fprintf(gv->map_file, "%s%s%s\n", dobj->lnkfile->pathname, " needed due to ", why);
    pull_in(gv, pc, dobj);
    add_priptrs(gv, dobj);
    reenter_global_objsyms(gv, dobj);
    if (!(dest_fmt(gv)->flags & TFF_SHAREDSTATIC)) {
        start_dynlink(gv);
        dyn_entry(gv, const_cast<char*>(dobj->objname), NEEDED_ENTRY);
    }
}

static void use_archive_member(GlobalVars* gv, PullCursor* pc, ObjectUnit* dobj, const char* why)
{
    if (gv->map_file)
        fprintf(gv->map_file, "%s (%s)%s%s\n", dobj->lnkfile->pathname, dobj->objname, " needed due to ", why);
    pull_in(gv, pc, dobj);
    add_priptrs(gv, dobj);
    reenter_global_objsyms(gv, dobj);
}

// Brings the module that defines `sym` into the link if it is not yet part
// of it, and asks for the dynamic entries a shared-object symbol needs.
static void select_defining_module(GlobalVars* gv, PullCursor* pc, Reloc* x, Symbol*& sym)
{
    ObjectUnit* dobj = sym->relsect->obj;
    TargetFormat* tf = dest_fmt(gv);
    switch (dobj->lnkfile->type) {
    case ID_SHAREDOBJ:
        if (!(dobj->flags & OUF_LINKED))
            use_shared_object(gv, pc, dobj, x->xrefname);
        if (!(tf->flags & TFF_SHAREDSTATIC) && !gv->dest_object) {
            uint8_t t = x->rtype;
            bool tls = (x->flags & (RELF_TPOFF | RELF_TLSGD | RELF_TLSLD)) || t == R_TPOFF || t == R_DTPOFF ||
                       (sym->flags & SYMF_TLS);
            if (tls || (t >= R_GOT && t <= R_PLTOFF) || t == R_COPY || t == R_JMPSLOT) {
                // these already say how the dynamic linker reaches the
                // symbol (thread-local data: by its GOT slots)
            } else if (t == R_ABS || t == R_PC) {
                sym = dyn_ext_entry(gv, sym, &x->rtype, sym->info == SYMI_FUNC ? PLT_ENTRY : BSS_ENTRY);
            } else {
                ierror("linker_resolve(): Unsupported reloc %s referencing shared object symbol %s",
                       reloc_name(t), sym->name);
            }
        }
        break;
    case ID_LIBARCH:
        if (!(dobj->flags & OUF_LINKED))
            use_archive_member(gv, pc, dobj, x->xrefname);
        break;
    case ID_ARTIFICIAL:
        if (!(dobj->flags & OUF_LINKED)) {
            if (gv->map_file)
                fprintf(gv->map_file, "artificial object (%s) created due to %s\n", dobj->objname, x->xrefname);
            pull_in(gv, pc, dobj);
            dobj->lnkfile->type = ID_OBJECT;
        }
        break;
    default:
        break;
    }
}

// A definition that is part of the program: of a module in the link or
// made by the linker.
static bool in_program(Symbol* s, void*)
{
    ObjectUnit* o = s->relsect ? s->relsect->obj : nullptr;
    return !o || !o->lnkfile || (o->flags & OUF_LINKED);
}

// The imports made for weak references that nothing defines, by name.
static std::unordered_map<std::string_view, Symbol*> weak_imports;

// Thread-local data of a shared object is reached only through the GOT
// slots the dynamic linker fills, and only by thread-local references;
// false after the message.
static bool shared_tls_reference_ok(GlobalVars* gv, Section* sec, Reloc* x, Symbol* sym)
{
    if (!sym->relsect || !sym->relsect->obj || !sym->relsect->obj->lnkfile ||
        sym->relsect->obj->lnkfile->type != ID_SHAREDOBJ || gv->dest_object)
        return true;
    bool slot = x->flags & (RELF_TPOFF | RELF_TLSGD | RELF_TLSLD);
    bool tls_ref = slot || x->rtype == R_TPOFF || x->rtype == R_DTPOFF;
    bool tls_def = sym->flags & SYMF_TLS;
    unsigned at = static_cast<unsigned>(x->offset);
    if (tls_ref && !tls_def)
        error(147, getobjname(sec->obj), sec->name, at, sym->name);
    else if (!tls_ref && tls_def && (sec->flags & SF_ALLOC))
        error(150, getobjname(sec->obj), sec->name, at, sym->name);
    else if (tls_ref && !slot)
        error(148, getobjname(sec->obj), sec->name, at, sym->name, "symbols of shared objects");
    else
        return true;
    return false;
}

// Weak references whose only definition is in an archive member not in
// the link: they pull no member in, and are resolved once every module is
// walked, to the definition if its member joined the link meanwhile.
static std::vector<std::pair<Section*, Reloc*>> deferred_weak;
static bool weak_refs_final = false;

static bool in_unlinked_member(const Symbol* sym)
{
    const ObjectUnit* o = sym->relsect ? sym->relsect->obj : nullptr;
    return o && o->lnkfile && o->lnkfile->type == ID_LIBARCH && !(o->flags & OUF_LINKED);
}

// --wrap SYMBOL: a reference to SYMBOL that its module does not define
// itself names __wrap_SYMBOL instead, one to __real_SYMBOL names SYMBOL,
// as in GNU ld. The names by what a reference names; the references
// renamed already (a deferred weak one is resolved twice).
static std::unordered_map<std::string_view, const char*> wrap_names;
static std::unordered_set<const Reloc*> wrapped;

static void start_wrapping(GlobalVars* gv)
{
    wrap_names.clear();
    wrapped.clear();
    for (SymNames* w = gv->wrap_syms; w; w = w->next) {
        std::string to = std::string("__wrap_") + w->name;
        std::string from = std::string("__real_") + w->name;
        wrap_names[w->name] = allocstring(to.c_str());
        const char* real = allocstring(from.c_str());
        wrap_names[real] = w->name;
    }
}

static void wrap_reference(GlobalVars* gv, Section* sec, Reloc* x)
{
    auto it = wrap_names.find(x->xrefname);
    if (it == wrap_names.end() || wrapped.count(x))
        return;
    bool real = !strncmp(x->xrefname, "__real_", 7) && wrap_names.count(x->xrefname + 7);
    if (!real) {
        Symbol* own = findlocsymbol(gv, sec->obj, x->xrefname);
        if (own && own->type != SYM_UNDEF && own->relsect)
            return; // its own definition
    }
    x->xrefname = it->second;
    wrapped.insert(x);
}

// `known`: what findsymbol answers for the reference's name, found ahead
// (frozen_findsymbol) while the global table is unchanged; otherwise
// &global_unknown_answer.
static void resolve_xref(GlobalVars* gv, PullCursor* pc, Section* sec, Reloc* x,
                         Symbol* known = &global_unknown_answer)
{
    if (x->rtype == R_LOADREL)
        return;
    if (!wrap_names.empty() && !(x->flags & RELF_LOCALNAME)) {
        const char* before = x->xrefname;
        wrap_reference(gv, sec, x);
        if (x->xrefname != before)
            known = &global_unknown_answer; // (found ahead for the name before)
    }
    const char* name = x->xrefname;
    Symbol* sym;
    if (x->flags & RELF_LOCALNAME)
        sym = findlocsymbol(gv, sec->obj, name);
    else if (known != &global_unknown_answer && (!known || known->type != SYM_INDIR))
        sym = known;
    else
        sym = findsymbol(gv, sec, name);
    // A definition the program has already (a member's own weak or COMDAT
    // copy, say) answers the reference: an archive member is pulled in only
    // for a name nothing in the link defines.
    // (A format with a lookup of its own decides itself.)
    if (sym && !dest_fmt(gv)->findsymbol && sym->relsect && sym->relsect->obj && sym->relsect->obj->lnkfile &&
        sym->relsect->obj->lnkfile->type == ID_LIBARCH && !(sym->relsect->obj->flags & OUF_LINKED)) {
        Symbol* own = findlocsymbol(gv, sec->obj, name);
        if (own && own->relsect && own->bind != SYMB_LOCAL)
            sym = own;
        else if (Symbol* linked = find_global_entry(gv, name, in_program, nullptr); linked && linked->relsect &&
                                                                                    linked->relsect->obj)
            sym = linked;
    }
    if (sym && (x->flags & RELF_WEAK) && !dest_fmt(gv)->findsymbol && in_unlinked_member(sym)) {
        if (!weak_refs_final) {
            deferred_weak.emplace_back(sec, x);
            return;
        }
        sym = nullptr;
    }
    // A reference local to the output (PowerPC's @local of a hidden
    // function) resolves to a definition of the output, never of a shared
    // object.
    if (sym && x->rtype == R_LOCALPC && sym->relsect && sym->relsect->obj && sym->relsect->obj->lnkfile &&
        sym->relsect->obj->lnkfile->type == ID_SHAREDOBJ)
        sym = nullptr;
    if (!sym)
        sym = findlnksymbol(gv, name);
    if (!sym && dest_fmt(gv)->lnksym)
        sym = dest_fmt(gv)->lnksym(gv, sec, x);

    if (!sym) {
        // (a weak one of a position-independent program too: the dynamic
        // linker may find it, as it does for a shared object)
        if (gv->dest_object || (gv->dest_sharedobj && (!gv->pie || (x->flags & RELF_WEAK))))
            return;
        if (!(x->flags & RELF_WEAK)) {
            print_function_name(sec, x->offset);
            error(21, getobjname(sec->obj), sec->name, static_cast<unsigned>(x->offset), name);
            return;
        }
        // In a dynamic program a weak reference through the GOT or the PLT
        // that nothing defines stays open for the dynamic linker, which may
        // find the name in a shared object (__gmon_start__ of the start
        // files); else the slot holds 0.
        uint8_t t = x->rtype;
        if (gv->dynamic && !gv->dest_object && (t == R_GOT || t == R_GOTPC || t == R_PLT || t == R_PLTPC)) {
            Symbol*& imp = weak_imports[name];
            if (!imp) {
                imp = newrec<Symbol>();
                imp->name = name;
                imp->type = SYM_UNDEF;
                imp->bind = SYMB_WEAK;
                imp->info = t == R_PLT || t == R_PLTPC ? SYMI_FUNC : SYMI_NOTYPE;
            }
            Symbol* e = dyn_entry(gv, imp, t == R_GOT || t == R_GOTPC ? GOT_ENTRY : PLT_ENTRY);
            if (e) {
                x->relocsect.symbol = e;
                e->flags |= SYMF_REFERENCED;
                return;
            }
        }
        // A weak reference that nothing defines resolves to address 0. The
        // symbol is made for this reference only, so that a strong
        // reference to the same name is still reported as undefined.
        sym = newrec<Symbol>();
        sym->name = name;
        sym->type = SYM_RELOC;
        sym->bind = SYMB_LOCAL;
        sym->relsect = dummy_section(gv, sec->obj);
    }

    if (trace_sym_access(gv, name))
        fprintf(stderr, "Symbol %s referenced from %s\n", name, getobjname(sec->obj));
    if (x->rtype == R_LOCALPC)
        x->rtype = R_PC;

    Symbol* definition = sym;
    report_sym_errors(definition);
    if (sym->relsect && sym->relsect != gv->dummysec && sym->relsect->obj && sym->relsect->obj->lnkfile)
        select_defining_module(gv, pc, x, sym);
    if (!shared_tls_reference_ok(gv, sec, x, sym))
        return;

    // every reference to an indirect function goes to its linkage-table
    // entry, also its address (the entry is the function for everyone)
    if ((sym->flags & SYMF_IFUNC) && !gv->dest_object)
        if (Symbol* e = dyn_entry(gv, sym, IPLT_ENTRY)) {
            e->flags |= SYMF_REFERENCED;
            sym = e;
        }
    x->relocsect.symbol = sym;
    if (!gv->dest_object && (x->flags & (RELF_TLSGD | RELF_TLSLD))) {
        if (Symbol* e = dyn_entry(gv, sym, (x->flags & RELF_TLSGD) ? TLSGD_ENTRY : TLSLD_ENTRY))
            x->relocsect.symbol = sym = e;
    } else if (!gv->dest_object && (x->flags & RELF_TPOFF)) {
        // the slot of its thread-pointer offset
        if (Symbol* e = dyn_entry(gv, sym, TPOFF_ENTRY))
            x->relocsect.symbol = sym = e;
    } else if (!gv->dest_object) {
        uint8_t t = x->rtype;
        if (t == R_GOT || t == R_GOTPC || t == R_GOTOFF)
            x->relocsect.symbol = sym = dyn_ext_entry(gv, sym, &x->rtype, GOT_ENTRY);
        else if (t == R_PLT || t == R_PLTPC || t == R_PLTOFF)
            x->relocsect.symbol = sym = dyn_ext_entry(gv, sym, &x->rtype, PLT_ENTRY);
    }
    ObjectUnit* cur = sec->obj;
    if (cur->lnkfile && cur->lnkfile->type == ID_SHAREDOBJ && sym->relsect && sym->relsect->obj &&
        sym->relsect->obj->lnkfile && sym->relsect->obj->lnkfile->type != ID_SHAREDOBJ &&
        !(sym->flags & (SYMF_DYNIMPORT | SYMF_DYNEXPORT | SYMF_HIDDEN))) {
        sym->flags |= SYMF_DYNEXPORT;
        dyn_entry(gv, sym, SYM_ENTRY);
    }
    // Both the slot a dynamic entry put in its place and the definition
    // itself are in use, so a shared object's symbol stays in the table.
    sym->flags |= SYMF_REFERENCED;
    definition->flags |= SYMF_REFERENCED;
}

// What the shared objects need from the program, by module.
struct ShlibNeed {
    const char* name;
    bool weak; // brings in no module and may stay undefined
};
static std::unordered_map<const ObjectUnit*, std::vector<ShlibNeed>> shlib_needed;

void shlib_needs(ObjectUnit* obj, const char* name, bool weak) { shlib_needed[obj].push_back({name, weak}); }

// The names a shared object that joined the link needs from the program
// are resolved like references: they bring in the archive members and
// shared objects that define them, and what the program itself defines
// for them is exported to the dynamic linker.
static void resolve_shlib_needs(GlobalVars* gv, PullCursor* pc, ObjectUnit* obj)
{
    auto it = shlib_needed.find(obj);
    if (it == shlib_needed.end())
        return;
    TargetFormat* tf = dest_fmt(gv);
    for (const ShlibNeed& need : it->second) {
        const char* name = need.name;
        Symbol* sym = find_global_entry(gv, name, need.weak ? in_program : nullptr, nullptr);
        if (!sym || !sym->relsect || sym->relsect == gv->dummysec || !sym->relsect->obj ||
            !sym->relsect->obj->lnkfile)
            continue;
        ObjectUnit* dobj = sym->relsect->obj;
        uint8_t type = dobj->lnkfile->type;
        if (!(dobj->flags & OUF_LINKED)) {
            if (type == ID_SHAREDOBJ)
                use_shared_object(gv, pc, dobj, name);
            else if (type == ID_LIBARCH)
                use_archive_member(gv, pc, dobj, name);
        }
        if (type == ID_SHAREDOBJ) {
            sym->flags |= SYMF_REFERENCED;
        } else if (gv->dynamic && !(tf->flags & TFF_SHAREDSTATIC) &&
                   !(sym->flags & (SYMF_DYNIMPORT | SYMF_DYNEXPORT | SYMF_HIDDEN))) {
            sym->flags |= SYMF_DYNEXPORT;
            dyn_entry(gv, sym, SYM_ENTRY);
        }
    }
}

// Every name a shared object in the link needs from the program must be
// defined there, as the dynamic linker will look for it at run time.
static void check_shlib_needs(GlobalVars* gv)
{
    if (shlib_needed.empty())
        return;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (!obj->lnkfile || obj->lnkfile->type != ID_SHAREDOBJ)
            continue;
        auto it = shlib_needed.find(obj);
        if (it == shlib_needed.end())
            continue;
        for (const ShlibNeed& need : it->second)
            if (!need.weak && !find_global_entry(gv, need.name, in_program, nullptr) && !findlnksymbol(gv, need.name))
                error(144, obj->lnkfile->pathname, need.name, obj->objname);
    }
}

// The answers of the global table for the references of the modules
// ahead of the walk, found on several threads at once while the table does
// not change: each module's references in walk order, with their answers
// (frozen_findsymbol). The walk takes a module's answers when it reaches
// it, and uses each only while the table is still as it was; modules
// pulled in meanwhile have none.
//
// A reference whose answer is a global definition of a module in the link,
// reached without a linkage-table, GOT or thread-local entry, resolves to
// that definition and marks it referenced, and nothing else: that is done
// at once (`done`), and the walk passes it by while the table is
// unchanged. (Otherwise the walk resolves it again; the definition's mark
// stays, which is seen only by what looks at the marks of shared objects'
// symbols, of PROVIDEd and linker-made symbols, and of local or stripped
// ones, none of which such a definition is.)
struct Lookahead {
    struct Answer {
        Reloc* x;
        Symbol* sym;
        bool done;
    };
    std::vector<ObjectUnit*> objs;
    std::vector<std::vector<Answer>> answers;
    size_t next = 0;      // the module the walk reaches next
    uint64_t changes = 0; // global_table_changes() when they were found
};

// Whether resolve_xref would only set `x` to `sym` and mark `sym` referenced.
static bool plain_reference(GlobalVars* gv, const ObjectUnit* from, const Reloc* x, Symbol* sym)
{
    constexpr uint16_t special = RELF_LOCALNAME | RELF_WEAK | RELF_TPOFF | RELF_TLSGD | RELF_TLSLD;
    uint8_t t = x->rtype;
    if ((x->flags & special) || t == R_LOADREL || t == R_LOCALPC || (t >= R_GOT && t <= R_PLTOFF) ||
        gv->trace_syms || gv->strip_symbols == 2 || !from->lnkfile || from->lnkfile->type != ID_OBJECT ||
        !wrap_names.empty()) // (--wrap renames references as they are resolved)
        return false;
    uint16_t flags = std::atomic_ref<uint16_t>(sym->flags).load(std::memory_order_relaxed);
    const Section* def = sym->relsect;
    return sym->type == SYM_RELOC && sym->bind != SYMB_LOCAL && !(flags & (SYMF_IFUNC | SYMF_PROVIDED)) && def &&
           def != gv->dummysec && def->obj && def->obj->lnkfile && def->obj->lnkfile->type == ID_OBJECT &&
           (def->obj->flags & OUF_LINKED);
}

// Finds the answers for the modules from `n` on, up to a few hundred.
static void look_ahead(GlobalVars* gv, Lookahead& la, node* n)
{
    constexpr size_t MODULES = 512;
    la.objs.clear();
    la.next = 0;
    for (; n->next && la.objs.size() < MODULES; n = n->next)
        la.objs.push_back(reinterpret_cast<ObjectUnit*>(n));
    la.answers.resize(la.objs.size());
    la.changes = freeze_globals(gv);
    parallel_for(la.objs.size(), 8, [&](size_t b, size_t e) {
        for (size_t k = b; k < e; k++) {
            std::vector<Lookahead::Answer>& out = la.answers[k];
            out.clear();
            for (Section* sec : each<Section>(la.objs[k]->sections))
                for (Reloc* x : each<Reloc>(sec->xrefs)) {
                    Symbol* sym = (x->flags & RELF_LOCALNAME) || x->rtype == R_LOADREL
                                      ? &global_unknown_answer
                                      : frozen_findsymbol(gv, x->xrefname);
                    bool done = sym && sym != &global_unknown_answer && plain_reference(gv, sec->obj, x, sym);
                    if (done) {
                        x->relocsect.symbol = sym;
                        std::atomic_ref<uint16_t>(sym->flags).fetch_or(SYMF_REFERENCED, std::memory_order_relaxed);
                    }
                    out.push_back({x, sym, done});
                }
        }
    });
}

// Resolves the references of a section in their order. Their cost is the
// global name lookups, each of which misses the cache on the name's index
// slot, on the name compared, on the entry found and on the entry's
// section, one after the other. With answers found ahead (`ans`, `left`
// of them, advanced past the section's) the walk asks for the symbol 16
// references on and for its section 8 on. Without, it looks ahead itself:
// 8 references on it asks for the slot (and keeps the name's hash), 4 on,
// when the slot has arrived, for the name and the entry, 2 on for the
// entry's section.
static void resolve_section(GlobalVars* gv, PullCursor* pc, Section* sec, const Lookahead::Answer*& ans,
                            size_t& left, uint64_t changes)
{
    if (left) {
        auto usable = [&](size_t k) {
            return k < left && ans[k].sym != &global_unknown_answer && ans[k].sym && !ans[k].done;
        };
        size_t i = 0;
        for (Reloc* x : each<Reloc>(sec->xrefs)) {
            if (usable(i + 16))
                __builtin_prefetch(ans[i + 16].sym);
            if (usable(i + 8))
                __builtin_prefetch(ans[i + 8].sym->relsect);
            bool valid = i < left && ans[i].x == x && global_table_changes() == changes;
            if (!valid || !ans[i].done)
                resolve_xref(gv, pc, sec, x, valid ? ans[i].sym : &global_unknown_answer);
            i++;
        }
        i = std::min(i, left);
        ans += i;
        left -= i;
        return;
    }
    constexpr int AHEAD = 8;
    uint32_t hashes[AHEAD]; // of the references up to AHEAD on, by position % AHEAD
    node* ahead = sec->xrefs.first();
    int known = 0; // references whose hashes are known
    auto hint = [&] {
        if (ahead->next) {
            hashes[known++ % AHEAD] = prefetch_global(gv, reinterpret_cast<Reloc*>(ahead)->xrefname);
            ahead = ahead->next;
        }
    };
    for (int i = 0; i < AHEAD; i++)
        hint();
    int i = 0;
    for (Reloc* x : each<Reloc>(sec->xrefs)) {
        if (i + 4 < known)
            prefetch_global_entry(gv, hashes[(i + 4) % AHEAD], 2);
        if (i + 2 < known)
            prefetch_global_entry(gv, hashes[(i + 2) % AHEAD], 3);
        resolve_xref(gv, pc, sec, x);
        i++;
        hint();
    }
}

void linker_resolve(GlobalVars* gv)
{
    weak_imports.clear();
    deferred_weak.clear();
    weak_refs_final = false;
    start_wrapping(gv);
    if (gv->dest_sharedobj || gv->export_dynamic) {
        gv->dynamic = 1;
        init_dynlink(gv);
    } else {
        gv->dynamic = 0;
    }
    if (gv->trace_file)
        fprintf(gv->trace_file, "\nDigesting symbol information:\n\n");

    // The list grows behind the module being walked. At its first end the
    // constructor tables are made, whose module is then walked too.
    bool constructors_made = false;
    Lookahead la;
    node* n = gv->selobjects.first();
    node* last_walked = nullptr;
    for (;;) {
        if (!n->next) {
            if (!weak_refs_final && !deferred_weak.empty()) {
                // every strong reference has pulled its members in
                weak_refs_final = true;
                PullCursor pc{last_walked ? last_walked : gv->selobjects.last()};
                for (auto [sec, x] : deferred_weak)
                    resolve_xref(gv, &pc, sec, x);
                n = last_walked ? last_walked->next : gv->selobjects.first();
                continue;
            }
            if (constructors_made)
                break;
            constructors_made = true;
            make_constructors(gv);
            n = last_walked ? last_walked->next : gv->selobjects.first();
            continue;
        }
        ObjectUnit* obj = reinterpret_cast<ObjectUnit*>(n);
        PullCursor pc{n};
        if (la.next >= la.objs.size() && thread_count() > 1)
            look_ahead(gv, la, n);
        const Lookahead::Answer* ans = nullptr;
        size_t left = 0;
        if (la.next < la.objs.size() && la.objs[la.next] == obj) {
            ans = la.answers[la.next].data();
            left = la.answers[la.next].size();
            la.next++;
        }
        for (Section* sec : each<Section>(obj->sections))
            resolve_section(gv, &pc, sec, ans, left, la.changes);
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ && !gv->dest_object)
            resolve_shlib_needs(gv, &pc, obj);
        last_walked = n;
        n = n->next;
    }
    if (!gv->dest_object && (!gv->dest_sharedobj || gv->pie))
        check_shlib_needs(gv);
}

// ================================================================ linker_relrefs

static void base_relative_target(GlobalVars* gv, Section* sec, Reloc* r, Section* target)
{
    target->flags |= SF_SMALLDATA;
    if (target->type == ST_CODE && !gv->textbaserel)
        error(121, getobjname(sec->obj), sec->name, static_cast<unsigned>(r->offset));
}

static void mark_referenced(GlobalVars* gv, Symbol** cache, bool* looked_up, const char* name)
{
    if (!*looked_up) {
        *cache = find_any_symbol(gv, nullptr, name);
        *looked_up = true;
    }
    if (*cache)
        (*cache)->flags |= SYMF_REFERENCED;
}

void linker_relrefs(GlobalVars* gv)
{
    // With -gc-sections, only the sections that stay are looked at; the
    // references below see mergeable sections merged.
    linker_gc(gv);
    linker_merge(gv);

    Symbol *sda = nullptr, *sda2 = nullptr, *r13 = nullptr;
    bool sda_l = false, sda2_l = false, r13_l = false;
    // The lists of PC-relatively referenced sections serve the joining
    // rules only, which a linker script replaces.
    bool relrefs = !gv->use_ldscript;

    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        for (Section* sec : each<Section>(obj->sections)) {
            sec->relrefs = nullptr;

            node* ahead = sec->xrefs.first();
            for (int i = 0; i < 4; i++)
                ahead = prefetch_xref(ahead, 1);
            for (Reloc* x : each<Reloc>(sec->xrefs)) {
                ahead = prefetch_xref(ahead, 1);
                Symbol* sym = x->relocsect.symbol;
                if (!sym || (sym->type != SYM_RELOC && sym->type != SYM_COMMON) || !sym->relsect)
                    continue;
                if (sym->type == SYM_COMMON &&
                    (x->rtype == R_SD || x->rtype == R_SD21 || x->rtype == R_MOSDREL) && sym->relsect->obj)
                    sym->relsect = scommon_section(gv, sym->relsect->obj);
                Section* tsec = sym->relsect;
                if (relrefs && x->rtype == R_PC && tsec != sec && tsec != gv->dummysec)
                    addrelref(&sec->relrefs, tsec);
                if (x->rtype == R_SD || x->rtype == R_MOSDREL)
                    base_relative_target(gv, sec, x, tsec);
            }

            for (Reloc* r : each<Reloc>(sec->relocs)) {
                Section* tsec = r->relocsect.ptr;
                if (r->flags & RELF_TPOFF) {
                    if (!gv->dest_object)
                        dyn_reloc_entry(gv, r, TPOFF_LOCAL_ENTRY);
                    continue;
                }
                if (r->flags & (RELF_TLSGD | RELF_TLSLD)) {
                    // the local-dynamic pair is the output's own; a general-
                    // dynamic one of a local symbol is its section and offset
                    if (!gv->dest_object)
                        dyn_reloc_entry(gv, r, (r->flags & RELF_TLSLD) ? TLSLD_ENTRY : TLSGD_LOCAL_ENTRY);
                    continue;
                }
                switch (r->rtype) {
                case R_PC:
                    if (relrefs && tsec && tsec != sec)
                        addrelref(&sec->relrefs, tsec);
                    break;
                case R_GOT:
                case R_GOTPC:
                    if (!gv->dest_object) // a relocatable output has no GOT of its own
                        dyn_reloc_entry(gv, r, GOT_LOCAL_ENTRY);
                    break;
                case R_PLT:
                case R_PLTPC:
                    dyn_reloc_entry(gv, r, PLT_LOCAL_ENTRY);
                    break;
                case R_SD:
                    if (tsec)
                        base_relative_target(gv, sec, r, tsec);
                    mark_referenced(gv, &sda, &sda_l, "_SDA_BASE_");
                    break;
                case R_SD2:
                    mark_referenced(gv, &sda2, &sda2_l, "_SDA2_BASE_");
                    break;
                case R_MOSDREL:
                    if (tsec)
                        base_relative_target(gv, sec, r, tsec);
                    mark_referenced(gv, &r13, &r13_l, "__r13_init");
                    break;
                default:
                    break;
                }
            }
        }
    }
}

// ================================================================ linker_dynprep

void linker_dynprep(GlobalVars* gv)
{
    hide_shlib_symbols(gv);
    if ((gv->dest_sharedobj && !gv->pie) || gv->export_dynamic) {
        // Everything the program itself defines is exported, in table order.
        for (int b = 0; b < SYMHTABSIZE; b++) {
            for (Symbol* sym = gv->symbols[b]; sym; sym = sym->glob_chain) {
                if (sym->bind != SYMB_GLOBAL && sym->bind != SYMB_WEAK)
                    continue;
                if (sym->flags & (SYMF_SHLIB | SYMF_DYNIMPORT | SYMF_DYNEXPORT | SYMF_HIDDEN))
                    continue;
                if (!sym->relsect || !sym->relsect->obj || !(sym->relsect->obj->flags & OUF_LINKED))
                    continue;
                sym->flags |= SYMF_DYNEXPORT;
                dyn_entry(gv, sym, SYM_ENTRY);
            }
        }
    }
    // GOT slots of a static link are made here too.
    if ((gv->dynamic || gv->dynobj) && dest_fmt(gv)->dyncreate)
        dest_fmt(gv)->dyncreate(gv);
}

// ================================================================ linker_stubs

void linker_stubs(GlobalVars* gv)
{
    if (!gv->dest_object && dest_fmt(gv)->placestubs)
        dest_fmt(gv)->placestubs(gv);
}

// ================================================================ linker_cleanup

void linker_cleanup(GlobalVars*) {}

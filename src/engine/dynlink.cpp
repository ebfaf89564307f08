// Target-independent glue for dynamic linking: decides when global-offset,
// linkage-table, copy, export and needed-library entries are needed and asks
// the output format for them. Everything made for it lives in the artificial
// module "DYNAMIC".
#include "linker.h"

ObjectUnit* make_dynobj(GlobalVars* gv)
{
    if (!gv->dynobj) {
        ObjectUnit* obj = art_objunit(gv, "DYNAMIC", nullptr, 0);
        obj->flags |= OUF_LINKED;
        addhead(&gv->selobjects, &obj->n);
        gv->dynobj = obj;
    }
    return gv->dynobj;
}

void init_dynlink(GlobalVars* gv)
{
    make_dynobj(gv);
    if (dest_fmt(gv)->initdynlink)
        dest_fmt(gv)->initdynlink(gv);
}

Symbol* dyn_entry(GlobalVars* gv, void* item, int kind)
{
    make_dynobj(gv);
    TargetFormat* tf = dest_fmt(gv);
    if (tf->dynentry)
        return tf->dynentry(gv, item, kind);
    error(126, tf->name);
    return nullptr;
}

static bool from_shared_object(const Section* sec)
{
    return sec && sec->obj && sec->obj->lnkfile && sec->obj->lnkfile->type == ID_SHAREDOBJ;
}

Symbol* dyn_ext_entry(GlobalVars* gv, Symbol* sym, uint8_t* rtype, int kind)
{
    // An offset from the GOT base needs the base, but no slot.
    if (kind == GOT_ENTRY && *rtype == R_GOTOFF) {
        Symbol* base = gv->got_base_name ? find_any_symbol(gv, nullptr, gv->got_base_name) : nullptr;
        if (base)
            dyn_entry(gv, base, GOT_ENTRY);
        return sym;
    }
    if (kind == PLT_ENTRY && !from_shared_object(sym->relsect)) {
        // A call through the linkage table to a function of the output
        // itself becomes a direct call.
        if (*rtype == R_PLT)
            *rtype = R_ABS;
        else if (*rtype == R_PLTPC)
            *rtype = R_PC;
        return sym;
    }
    // A shared object takes the address of another module's function or
    // data through a symbolic relocation of its own: no entry.
    if (gv->dest_sharedobj && *rtype == R_ABS)
        return sym;
    // The program's own use of a function's address (not a call): the
    // entry becomes the function's address for everyone.
    if (kind == PLT_ENTRY && (*rtype == R_ABS || *rtype == R_PC) && !gv->dest_sharedobj)
        kind = *rtype == R_ABS ? PLT_ADDR_ENTRY : PLT_ENTRY;
    Symbol* e = dyn_entry(gv, sym, kind);
    return e ? e : sym;
}

void dyn_reloc_entry(GlobalVars* gv, Reloc* r, int kind)
{
    if (kind == PLT_LOCAL_ENTRY && !from_shared_object(r->relocsect.ptr)) {
        if (r->rtype == R_PLT)
            r->rtype = R_ABS;
        else if (r->rtype == R_PLTPC)
            r->rtype = R_PC;
        return;
    }
    // A format without dynamic entries has already said so with error 126;
    // the relocation then keeps its target.
    bool can = dest_fmt(gv)->dynentry != nullptr;
    Symbol* e = dyn_entry(gv, r, kind);
    if (!e) {
        // a thread-local slot that cannot be made has had its message
        if (can && kind != TPOFF_LOCAL_ENTRY && kind != TLSLD_ENTRY && kind != TLSGD_LOCAL_ENTRY)
            ierror("dyn_reloc_entry(): new xdef is NULL");
        return;
    }
    r->relocsect.ptr = e->relsect;
    r->addend = e->value;
}

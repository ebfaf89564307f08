// Library search for -l: the current directory first, then every -L path
// with its flavour sub-directories from the most specific; shared libraries
// by version number, then static archives, then Amiga-style "name.lib".
#include "linker.h"
#include "../base/parallel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

// Full path of the file most recently found.
static char libname_buf[FNAMEBUFSIZE];

const char* lib_found_path() { return libname_buf; }

// Major and minor version of `name` = filename + ".major[.minor...]";
// false when the name does not have that form.
static bool so_version_of(const char* name, size_t flen, int* major, int* minor)
{
    const char* p = name + flen;
    if (p[0] != '.' || p[1] == 0)
        return false;
    *major = atoi(p + 1);
    const char* dot = strchr(p + 1, '.');
    *minor = dot ? atoi(dot + 1) : 0;
    return true;
}

uint8_t* scan_directory(const char* dir, const char* filename, int version)
{
    if (version < 0) {
        if (!path_append(libname_buf, dir, filename, FNAMEBUFSIZE))
            return nullptr;
        return mapfile(libname_buf);
    }

    void* d = open_dir(dir);
    if (!d)
        return nullptr;
    size_t flen = strlen(filename);
    char best[FNAMEBUFSIZE];
    best[0] = 0;
    int best_major = 0, best_minor = -1;
    while (const char* name = read_dir(d)) {
        if (strncmp(name, filename, flen) != 0)
            continue;
        size_t nlen = strlen(name);
        if (nlen >= FNAMEBUFSIZE - 1)
            continue;
        if (version == 0 && nlen == flen) {
            memcpy(best, name, nlen + 1);
            break;
        }
        int major, minor;
        if (!so_version_of(name, flen, &major, &minor))
            continue;
        if (version != 0 && major != version)
            continue;
        if (major > best_major || (major == best_major && minor > best_minor)) {
            best_major = major;
            best_minor = minor;
            memcpy(best, name, nlen + 1);
        }
    }
    close_dir(d);
    if (!best[0] || !path_append(libname_buf, dir, best, FNAMEBUFSIZE))
        return nullptr;
    return mapfile(libname_buf);
}

uint8_t* searchlib(GlobalVars* gv, const char* filename, int version)
{
    if (uint8_t* f = scan_directory(".", filename, version))
        return f;
    char dirbuf[FNAMEBUFSIZE];
    for (LibPath* lp : each<LibPath>(gv->libpath)) {
        size_t dlen = strlen(lp->path);
        for (int i = gv->flavours_cnt; i >= 0; i--) {
            // The first i flavours, in their sorted order, form the sub-path.
            const char* dir = lp->path;
            if (i > 0) {
                if (!gv->flavour_path)
                    ierror("searchlib(): flavour \"%s\" doesn't fit into path buffer", gv->flavours[0]);
                gv->flavour_path[0] = 0;
                for (int j = 0; j < i; j++)
                    if (!path_append(gv->flavour_path, gv->flavour_path, gv->flavours[j],
                                     static_cast<size_t>(gv->flavours_len) + 1))
                        ierror("searchlib(): flavour \"%s\" doesn't fit into path buffer", gv->flavours[j]);
                if (dlen + strlen(gv->flavour_path) + 3 >= FNAMEBUFSIZE)
                    continue;
                if (!path_append(dirbuf, lp->path, gv->flavour_path, FNAMEBUFSIZE))
                    continue;
                dir = dirbuf;
            }
            if (uint8_t* f = scan_directory(dir, filename, version))
                return f;
        }
    }
    return nullptr;
}

uint8_t* maplibrary(GlobalVars* gv, InputEntry* entry)
{
    const char* name = entry->name;
    if (strlen(name) >= FNAMEBUFSIZE - 16)
        return nullptr;
    char fname[FNAMEBUFSIZE];
    uint8_t* f = nullptr;
    // -l:name is the file name itself, looked for where libraries are
    if (name[0] == ':')
        return searchlib(gv, name + 1, -1);
    if (entry->dynamic) {
        snprintf(fname, sizeof fname, "lib%s.so", name);
        f = searchlib(gv, fname, entry->so_version);
    }
    if (!f) {
        snprintf(fname, sizeof fname, "lib%s.a", name);
        f = searchlib(gv, fname, -1);
    }
    if (!f) {
        snprintf(fname, sizeof fname, "%s.lib", name);
        f = searchlib(gv, fname, -1);
    }
    return f;
}

// ================================================================ module diagnostics

// True when the module is in the link or joins it as soon as it is read:
// the rule add_objunit applies to the module's file.
static bool joins_at_once(GlobalVars* gv, const ObjectUnit* obj)
{
    if (obj->flags & OUF_LINKED || !obj->lnkfile)
        return true;
    switch (obj->lnkfile->type) {
    case ID_LIBARCH:
        return gv->whole_archive != 0;
    case ID_SHAREDOBJ:
        return false;
    default:
        return true;
    }
}

static bool is_fatal(int number) { return number > 0 && number < NUM_ERRORS && errors[number].level >= 3; }

static void vobj_error(GlobalVars* gv, ObjectUnit* obj, int number, va_list ap)
{
    if (!obj || is_fatal(number) || joins_at_once(gv, obj)) {
        verror(number, ap);
    } else {
        // newest first; report_obj_errors turns the chain around
        DeferredMsg* m = newrec<DeferredMsg>();
        m->number = number;
        m->text = verror_text(number, ap);
        m->next = obj->deferred;
        obj->deferred = m;
    }
}

void obj_error(GlobalVars* gv, ObjectUnit* obj, int number, ...)
{
    va_list ap;
    va_start(ap, number);
    vobj_error(gv, obj, number, ap);
    va_end(ap);
    stop_if_fatal_logged();
}

void report_obj_errors(ObjectUnit* obj)
{
    DeferredMsg* oldest = nullptr;
    while (DeferredMsg* m = obj->deferred) {
        obj->deferred = m->next;
        m->next = oldest;
        oldest = m;
    }
    for (DeferredMsg* m = oldest; m; m = m->next)
        error_text(m->number, m->text);
}

// Messages kept on symbols of shared objects, oldest first for each.
namespace {
struct SymMsgs {
    DeferredMsg* first;
    DeferredMsg* last;
};
} // namespace
static std::unordered_map<const Symbol*, SymMsgs> symbol_msgs;

void sym_error(GlobalVars* gv, Symbol* sym, int number, ...)
{
    va_list ap;
    va_start(ap, number);
    ObjectUnit* obj = sym && sym->relsect ? sym->relsect->obj : nullptr;
    if (!obj || !obj->lnkfile || obj->lnkfile->type != ID_SHAREDOBJ || is_fatal(number)) {
        vobj_error(gv, obj, number, ap);
    } else {
        DeferredMsg* m = newrec<DeferredMsg>();
        m->number = number;
        m->text = verror_text(number, ap);
        SymMsgs& l = symbol_msgs[sym];
        if (l.last)
            l.last->next = m;
        else
            l.first = m;
        l.last = m;
    }
    va_end(ap);
}

void report_sym_errors(Symbol* sym)
{
    if (symbol_msgs.empty())
        return;
    auto it = symbol_msgs.find(sym);
    if (it == symbol_msgs.end())
        return;
    DeferredMsg* m = it->second.first;
    symbol_msgs.erase(it);
    for (; m; m = m->next)
        error_text(m->number, m->text);
}

// The host's side of paths and directories: joining a directory and a file
// name, listing the plain files of a directory (versioned shared-library
// search) and making a written executable runnable.
#include "support.h"

#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <sys/stat.h>
// Joins paths into buffers the caller supplies and walks a directory through an opaque handle:
// open_dir makes it, read_dir yields one file name per call until null, and close_dir ends the
// walk. On hosts without the POSIX interface open_dir gives null and the other directory calls do
// nothing, so a search finds no files there.
#define QUARN_POSIX 1
#endif

#if defined(_WIN32)
constexpr char kDirSep = '\\';
#else
constexpr char kDirSep = '/';
#endif

// Returns null and leaves buffer alone when the result might not fit; room for a separator is
// counted even if none is added. With size 10, a dir of 3 and a name of 5 characters just fit: 3 +
// 1 + 5 + 1.
char* path_append(char* buffer, const char* dir, const char* name, size_t size)
{
    size_t dl = strlen(dir);
    size_t nl = strlen(name);
    if (dl + nl + 1 >= size)
        return nullptr;
    // buffer may be dir itself, so move dir first, then add to it.
    if (buffer != dir)
        memmove(buffer, dir, dl);
    size_t pos = dl;
    // An empty dir gets no separator, which would turn a relative name into an absolute one.
    if (dl > 0) {
        char last = buffer[dl - 1];
        if (last != kDirSep && last != '/' && last != ':')
            buffer[pos++] = kDirSep;
    }
    memmove(buffer + pos, name, nl);
    buffer[pos + nl] = 0;
    if (kDirSep != '/')
        for (char* p = buffer; *p; p++)
            if (*p == '/')
                *p = kDirSep;
    return buffer;
}

#ifdef QUARN_POSIX
namespace {
struct DirHandle {
    DIR* d;
    char* path;
    char name[1024];
};
} // namespace

void* open_dir(const char* path)
{
    DIR* d = opendir(path[0] ? path : ".");
    if (!d)
        return nullptr;
    DirHandle* h = newrec<DirHandle>();
    h->d = d;
    h->path = allocstring(path[0] ? path : ".");
    return h;
}

// The returned name lives in the handle and is overwritten by the next call.
const char* read_dir(void* handle)
{
    DirHandle* h = static_cast<DirHandle*>(handle);
    if (!h)
        return nullptr;
    while (struct dirent* e = readdir(h->d)) {
        if (e->d_name[0] == '.')
            continue;
        bool plain = false;
#ifdef DT_REG
        if (e->d_type == DT_REG)
            plain = true;
        else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
#endif
        {
            // stat follows symbolic links, so a link to a regular file counts as plain.
            char full[2048];
            struct stat st;
            if (path_append(full, h->path, e->d_name, sizeof full) && stat(full, &st) == 0 && S_ISREG(st.st_mode))
                plain = true;
        }
        if (!plain)
            continue;
        size_t n = strlen(e->d_name);
        if (n >= sizeof h->name)
            continue;
        memcpy(h->name, e->d_name, n + 1);
        return h->name;
    }
    return nullptr;
}

void close_dir(void* handle)
{
    DirHandle* h = static_cast<DirHandle*>(handle);
    if (h && h->d) {
        closedir(h->d);
        // Makes a second close do nothing; read_dir must not be called after the first.
        h->d = nullptr;
    }
}

void set_exec(const char* path)
{
    chmod(path, 0755);
}
#else
void* open_dir(const char*) { return nullptr; }
const char* read_dir(void*) { return nullptr; }
void close_dir(void*) {}
void set_exec(const char*) {}
#endif

// Output files that never destroy what was there before: every file a link
// writes (the output, the files of -osec and of the raw writers, the map)
// is written under no name or a temporary name in its own directory and
// takes its final name only when the whole link has succeeded. An error, an
// exit without commit_outputs() or a SIGINT/SIGTERM/SIGHUP leaves every
// existing file as it was and no partial file behind.
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#define QUARN_POSIX 1
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Pending {
    FILE* f;
    std::string path;   // the final name (a symbolic link's target)
    std::string temp;   // the temporary name; empty while the file has none
    bool direct;        // a device or pipe, written where it is
    bool committed;
};

// Owned here until exit; the signal handler reads the temporary names, so the
// list is changed only while those signals are blocked.
std::vector<Pending*>* pending;
bool hooks_installed;

#ifdef QUARN_POSIX
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : kSignals)
            sigaddset(&s, sig);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }

private:
    sigset_t old;
};

extern "C" void on_signal(int sig)
{
    // Only async-signal-safe calls: unlink, then die of the same signal.
    if (pending)
        for (Pending* p : *pending)
            if (!p->committed && !p->temp.empty())
                unlink(p->temp.c_str());
    signal(sig, SIG_DFL);
    raise(sig);
}
#else
struct SignalsBlocked {};
#endif

void remove_uncommitted()
{
    discard_outputs();
}

void install_hooks()
{
    if (hooks_installed)
        return;
    hooks_installed = true;
    pending = new std::vector<Pending*>;
    atexit(remove_uncommitted);
#ifdef QUARN_POSIX
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int other : kSignals)
            sigaddset(&sa.sa_mask, other);
        struct sigaction old {};
        // A signal the caller ignored (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
#endif
}

#ifdef QUARN_POSIX
std::string dir_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a symbolic link output stands for: like GNU ld, quarn replaces
// the link's target and keeps the link. A dangling link names the file to
// create.
std::string resolve_links(const char* path)
{
    std::string p = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return p;
        buf[n] = 0;
        p = buf[0] == '/' ? std::string(buf) : dir_of(p) + "/" + buf;
    }
    return p;
}

mode_t creation_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A file in `dir` with no name at all (Linux's O_TMPFILE), so that even a
// killed link leaves nothing behind; -1 where the system or the file system
// cannot make one, or where it could not be given a name later.
int open_unnamed(const std::string& dir)
{
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) != 0)
        return -1;
    return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)dir;
    return -1;
#endif
}

// A new name beside `path` for the temporary file.
std::string temp_name(const std::string& path, unsigned n)
{
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), n);
    std::string dir = dir_of(path);
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "/." + base + suffix;
}

int open_named(Pending* p)
{
    for (unsigned n = 0; n < 1000; n++) {
        std::string t = temp_name(p->path, n);
        int fd;
        {
            SignalsBlocked blocked;
            fd = open(t.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                p->temp = t;
        }
        if (fd >= 0) {
            fchmod(fd, creation_mode());
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Gives an unnamed file the temporary name rename() needs.
bool name_unnamed(Pending* p)
{
    char fdpath[64];
    snprintf(fdpath, sizeof fdpath, "/proc/self/fd/%d", fileno(p->f));
    for (unsigned n = 0; n < 1000; n++) {
        std::string t = temp_name(p->path, n);
        SignalsBlocked blocked;
        if (linkat(AT_FDCWD, fdpath, AT_FDCWD, t.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            p->temp = t;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}
#endif

} // namespace

FILE* create_output(const char* path)
{
    install_hooks();
    Pending* p = new Pending{nullptr, path, "", false, false};
#ifdef QUARN_POSIX
    p->path = resolve_links(path);
    struct stat st;
    int fd = -1;
    if (stat(p->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            delete p;
            return nullptr;
        }
        p->direct = true;
        p->f = fopen(p->path.c_str(), "wb");
    } else {
        fd = open_unnamed(dir_of(p->path));
        if (fd < 0)
            fd = open_named(p);
        if (fd >= 0)
            p->f = fdopen(fd, "w+b"); // readable: a build-id digest reads the output back
    }
    if (!p->f) {
        int e = errno;
        if (fd >= 0)
            close(fd);
        if (!p->temp.empty())
            unlink(p->temp.c_str());
        delete p;
        errno = e;
        return nullptr;
    }
#else
    p->direct = true;
    p->f = fopen(path, "wb");
    if (!p->f) {
        delete p;
        return nullptr;
    }
#endif
    SignalsBlocked blocked;
    pending->push_back(p);
    return p->f;
}

bool finish_output(FILE* f)
{
    if (!f)
        return true;
    return fflush(f) == 0 && !ferror(f);
}

bool commit_outputs(FILE* executable)
{
    if (!pending)
        return true;
    bool ok = true;
    for (Pending* p : *pending) {
        if (p->committed)
            continue;
        if (p->direct) {
            ok = fclose(p->f) == 0 && ok;
            p->f = nullptr;
            p->committed = true;
            continue;
        }
#ifdef QUARN_POSIX
        if (p->f == executable)
            fchmod(fileno(p->f), 0755);
        if (p->temp.empty() && !name_unnamed(p)) {
            ok = false;
            continue;
        }
        if (rename(p->temp.c_str(), p->path.c_str()) != 0) {
            ok = false;
            continue;
        }
        SignalsBlocked blocked;
        p->committed = true;
        fclose(p->f);
        p->f = nullptr;
#else
        (void)executable;
#endif
    }
    return ok;
}

void discard_outputs()
{
    if (!pending)
        return;
    SignalsBlocked blocked;
    for (Pending* p : *pending) {
        if (p->committed)
            continue;
#ifdef QUARN_POSIX
        if (!p->temp.empty())
            unlink(p->temp.c_str());
#endif
        if (p->f)
            fclose(p->f);
        p->f = nullptr;
        p->committed = true; // nothing left to do for it
    }
}

#ifdef QUARN_POSIX
namespace {
bool have_output_id;
dev_t output_dev;
ino_t output_ino;
} // namespace

void protect_output(const char* path)
{
    struct stat st;
    have_output_id = path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
    if (have_output_id) {
        output_dev = st.st_dev;
        output_ino = st.st_ino;
    }
}

bool is_protected_output(uint64_t dev, uint64_t ino)
{
    return have_output_id && dev == static_cast<uint64_t>(output_dev) && ino == static_cast<uint64_t>(output_ino);
}

bool names_protected_output(const char* path)
{
    struct stat st;
    return have_output_id && stat(path, &st) == 0 && st.st_dev == output_dev && st.st_ino == output_ino;
}
#else
void protect_output(const char*) {}
bool is_protected_output(uint64_t, uint64_t) { return false; }
bool names_protected_output(const char*) { return false; }
#endif

bool output_editable(FILE* f)
{
#ifdef QUARN_POSIX
    struct stat st;
    int mode = fcntl(fileno(f), F_GETFL);
    return mode >= 0 && (mode & O_ACCMODE) == O_RDWR && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
           ftell(f) == 0;
#else
    (void)f;
    return false;
#endif
}

bool edit_written_output(FILE* f, const std::function<void(uint8_t*, size_t)>& edit)
{
#ifdef QUARN_POSIX
    if (fflush(f) != 0)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    size_t size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0);
    if (m == MAP_FAILED)
        return false;
    edit(static_cast<uint8_t*>(m), size);
    return munmap(m, size) == 0;
#else
    (void)f;
    (void)edit;
    return false;
#endif
}

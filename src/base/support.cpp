// Services every part of the linker uses: the arena allocator, the
// intrusive list, hashing, mapped input files, range and bit helpers,
// byte-order access and the output helpers that report write errors.
#include "support.h"
#include "model.h"
#include "hashtab.h"
#include "parallel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <unordered_map>

#if defined(__unix__) || defined(__APPLE__)
#define QUARN_POSIX 1
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// ---------------------------------------------------------------- lists

void initlist(list* l)
{
    l->head.next = &l->tail;
    l->head.pred = nullptr;
    l->tail.next = nullptr;
    l->tail.pred = &l->head;
}

void addhead(list* l, node* n)
{
    insertbehind(&l->head, n);
}

void addtail(list* l, node* n)
{
    insertbefore(n, &l->tail);
}

void appendlist(list* dest, list* src)
{
    if (src->empty())
        return;
    node* first = src->head.next;
    node* last = src->tail.pred;
    first->pred = dest->tail.pred;
    dest->tail.pred->next = first;
    last->next = &dest->tail;
    dest->tail.pred = last;
    initlist(src);
}

node* remhead(list* l)
{
    if (l->empty())
        return nullptr;
    return remnode(l->head.next);
}

node* remnode(node* n)
{
    n->pred->next = n->next;
    n->next->pred = n->pred;
    return n;
}

void insertbefore(node* newnode, node* n)
{
    newnode->next = n;
    newnode->pred = n->pred;
    n->pred->next = newnode;
    n->pred = newnode;
}

void insertbehind(node* n, node* newnode)
{
    newnode->pred = n;
    newnode->next = n->next;
    n->next->pred = newnode;
    n->next = newnode;
}

// ---------------------------------------------------------------- memory
//
// A link makes many small records and frees none of them, so small blocks
// are carved from 1 MiB chunks; large ones come from malloc. Every block has
// a 16-byte header (size, origin) so re_alloc can copy it. Under
// AddressSanitizer every block is a malloc of its own, so overruns between
// neighbouring records are caught.

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kChunkSize = 1 << 20;
constexpr size_t kLargeBlock = 64 << 10;

struct BlockHeader {
    uint64_t size;
    uint64_t from_malloc;
};
static_assert(sizeof(BlockHeader) == kAlign);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMallocEverything = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMallocEverything = true;
#else
constexpr bool kMallocEverything = false;
#endif
#else
constexpr bool kMallocEverything = false;
#endif

uint8_t* chunk_next = nullptr;
size_t chunk_left = 0;

[[noreturn]] void out_of_memory()
{
    fatal(1);
    exit(1); // not reached: error 1 is fatal
}

size_t round_up(size_t n)
{
    return (n + kAlign - 1) & ~(kAlign - 1);
}

} // namespace

// The arena belongs to the calling thread: parallel work gets its memory
// before it starts.
static void check_arena_thread(const char* what)
{
    if (in_parallel_work())
        ierror("%s(): arena allocation from parallel work", what);
}

void* alloc(size_t size)
{
    check_arena_thread("alloc");
    if (size == 0)
        size = 1;
    if (size > SIZE_MAX / 2)
        out_of_memory();
    size_t total = round_up(size) + sizeof(BlockHeader);
    BlockHeader* h;
    if (kMallocEverything || total > kLargeBlock) {
        h = static_cast<BlockHeader*>(malloc(total));
        if (!h)
            out_of_memory();
        h->from_malloc = 1;
    } else {
        if (total > chunk_left) {
            chunk_next = static_cast<uint8_t*>(malloc(kChunkSize));
            if (!chunk_next)
                out_of_memory();
            chunk_left = kChunkSize;
        }
        h = reinterpret_cast<BlockHeader*>(chunk_next);
        chunk_next += total;
        chunk_left -= total;
        h->from_malloc = 0;
    }
    h->size = size;
    return h + 1;
}

void* re_alloc(void* block, size_t size)
{
    if (!block)
        return alloc(size);
    if (size == 0)
        size = 1;
    if (size > SIZE_MAX / 2)
        out_of_memory();
    BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
    if (h->from_malloc) {
        h = static_cast<BlockHeader*>(realloc(h, round_up(size) + sizeof(BlockHeader)));
        if (!h)
            out_of_memory();
        h->size = size;
        return h + 1;
    }
    if (size <= h->size)
        return block;
    void* nb = alloc(size);
    memcpy(nb, block, h->size);
    return nb;
}

// Blocks of 2 MiB or more (large hash tables, the chunks of records) get
// pages of their own, which the kernel is asked to back with huge pages
// (where it does so on request, as Linux does): an access at a random
// place then costs a cache miss, not a TLB miss on top of it. Fresh pages
// are zero-filled already.
constexpr size_t kHugePage = 2 << 20;

void* alloc_pages(size_t bytes)
{
#if defined(QUARN_POSIX) && defined(MADV_HUGEPAGE)
    if (!kMallocEverything && bytes >= kHugePage) {
        size_t total = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        // map one huge page more, so that the table can start at a huge-page boundary
        void* m = mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            out_of_memory();
        uintptr_t base = reinterpret_cast<uintptr_t>(m);
        uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
        if (start > base)
            munmap(m, start - base);
        if (start + total < base + total + kHugePage)
            munmap(reinterpret_cast<void*>(start + total), base + total + kHugePage - (start + total));
        madvise(reinterpret_cast<void*>(start), total, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(start);
    }
#endif
    void* p = calloc(1, bytes ? bytes : 1);
    if (!p)
        out_of_memory();
    return p;
}

void free_pages(void* p, size_t bytes)
{
    if (!p)
        return;
#if defined(QUARN_POSIX) && defined(MADV_HUGEPAGE)
    if (!kMallocEverything && bytes >= kHugePage) {
        munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        return;
    }
#endif
    free(p);
}

// The chunks of records, made ready ahead. Each fresh chunk costs the
// kernel its zeroing at the first write, which on one thread is a good
// part of reading a large link; with threads allowed, a helper maps and
// touches the next chunks while the calling thread fills the current one,
// and the calling thread takes one of those when there is one (else it maps
// its own). At most kReadyChunks wait unused, until finish_record_chunks
// gives them back.
namespace {
constexpr size_t kReadyChunks = 2;
constexpr size_t kWorkChunk = 256 << 10; // a chunk of records for parallel work
struct ChunkMaker {
    std::mutex m;
    std::condition_variable wanted;
    std::vector<void*> ready;
    bool stop = false; // no more chunks are made
};
ChunkMaker* chunk_maker; // never freed: the helper waits on it until the process ends
} // namespace

// A chunk of fresh pages made by the helper, written once per small page so
// that each is there; null when no page could be had.
static void* touched_chunk()
{
#if defined(QUARN_POSIX) && defined(MADV_HUGEPAGE)
    void* m = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(m);
    uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
    if (start > base)
        munmap(m, start - base);
    if (start + kHugePage < base + 2 * kHugePage)
        munmap(reinterpret_cast<void*>(start + kHugePage), base + kHugePage - start);
    madvise(reinterpret_cast<void*>(start), kHugePage, MADV_HUGEPAGE);
    volatile uint8_t* p = reinterpret_cast<uint8_t*>(start);
    for (size_t off = 0; off < kHugePage; off += 4096)
        p[off] = 0;
    return reinterpret_cast<void*>(start);
#else
    return nullptr;
#endif
}

static bool chunks_ahead; // prepare_record_chunks() was called

void prepare_record_chunks() { chunks_ahead = true; }

// Starts the helper (when the link has filled its first chunk: a small link
// needs none).
static void start_chunk_maker()
{
#if defined(QUARN_POSIX) && defined(MADV_HUGEPAGE)
    if (kMallocEverything || chunk_maker)
        return;
    chunk_maker = new ChunkMaker;
    try {
        std::thread([] {
            ChunkMaker& cm = *chunk_maker;
            for (;;) {
                {
                    std::unique_lock lock(cm.m);
                    cm.wanted.wait(lock, [&] { return cm.ready.size() < kReadyChunks || cm.stop; });
                    if (cm.stop)
                        return;
                }
                void* chunk = touched_chunk();
                if (!chunk)
                    return; // the calling thread maps its own
                std::lock_guard lock(cm.m);
                if (cm.stop) {
                    munmap(chunk, kHugePage);
                    return;
                }
                cm.ready.push_back(chunk);
            }
        }).detach();
    } catch (const std::system_error&) {
        // no helper: every chunk is mapped by the thread that needs it
    }
#endif
}

void finish_record_chunks()
{
    chunks_ahead = false;
    if (!chunk_maker)
        return;
    std::lock_guard lock(chunk_maker->m);
    chunk_maker->stop = true;
    for (void* chunk : chunk_maker->ready)
        free_pages(chunk, kHugePage);
    chunk_maker->ready.clear();
    chunk_maker->wanted.notify_one();
}

static void* record_chunk()
{
    static int taken;
    if (chunks_ahead && ++taken == 2)
        start_chunk_maker();
    if (chunk_maker) {
        std::lock_guard lock(chunk_maker->m);
        if (!chunk_maker->ready.empty()) {
            void* chunk = chunk_maker->ready.front();
            chunk_maker->ready.erase(chunk_maker->ready.begin());
            chunk_maker->wanted.notify_one();
            return chunk;
        }
        chunk_maker->wanted.notify_one();
    }
    return alloc_pages(kHugePage);
}

void* alloc_record(size_t size, size_t alignment)
{
    // Each thread fills chunks of its own. Parallel work takes small ones,
    // as the threads that run it end with their last chunk partly used.
    static thread_local uint8_t* next = nullptr;
    static thread_local size_t left = 0;
    if (size == 0)
        size = 1;
    if (kMallocEverything || size > kLargeBlock) {
        void* p = calloc(1, size);
        if (!p)
            out_of_memory();
        return p;
    }
    // The chunks are fresh zero-filled pages, never reused: a record is
    // zero without being cleared.
    size_t pad = (alignment - reinterpret_cast<uintptr_t>(next) % alignment) % alignment;
    if (!next || size + pad > left) {
        if (in_parallel_work()) {
            next = static_cast<uint8_t*>(calloc(1, kWorkChunk));
            if (!next)
                out_of_memory();
            left = kWorkChunk;
        } else {
            next = static_cast<uint8_t*>(record_chunk());
            left = kHugePage;
        }
        pad = (alignment - reinterpret_cast<uintptr_t>(next) % alignment) % alignment;
    }
    uint8_t* p = next + pad;
    next = p + size;
    left -= size + pad;
    return p;
}

void* alloczero(size_t size)
{
    void* p = alloc(size);
    memset(p, 0, size ? size : 1);
    return p;
}

char* allocstring(const char* text)
{
    size_t n = strlen(text) + 1;
    char* p = static_cast<char*>(alloc(n));
    memcpy(p, text, n);
    return p;
}

void hashtab_out_of_memory() { out_of_memory(); }

void** alloc_hashtable(size_t n)
{
    return static_cast<void**>(alloczero(n * sizeof(void*)));
}

// ---------------------------------------------------------------- hashing

uint32_t elf_hash(const char* name)
{
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xf0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// ---------------------------------------------------------------- files

// The length of every file mapfile returned, by its first byte (kept
// apart from the data, which would otherwise need a page in front of
// every mapped file).
static std::mutex mapped_lock;
static std::unordered_map<const uint8_t*, uint64_t> mapped_lengths;

static uint8_t* remember_length(uint8_t* data, uint64_t len)
{
    std::lock_guard<std::mutex> hold(mapped_lock);
    mapped_lengths[data] = len;
    return data;
}

uint64_t mapped_length(const uint8_t* data)
{
    std::lock_guard<std::mutex> hold(mapped_lock);
    auto it = mapped_lengths.find(data);
    if (it == mapped_lengths.end())
        ierror("mapped_length(): no file is mapped at %p", static_cast<const void*>(data));
    return it->second;
}

// A read file's buffer: one NUL byte behind the data.
static uint8_t* read_into_buffer(FILE* f, const char* path, uint64_t len)
{
    if (len > SIZE_MAX - 32)
        fatal(7, path);
    uint8_t* data = static_cast<uint8_t*>(alloc(static_cast<size_t>(len) + 1));
    if (len && fread(data, 1, static_cast<size_t>(len), f) != len) {
        fclose(f);
        fatal(7, path);
    }
    data[len] = 0;
    return remember_length(data, len);
}

#ifdef QUARN_POSIX
// A file of `len` bytes mapped, with a zero byte behind it. The system
// fills the rest of a file's last page with zeros, so one mapping of the
// file does unless the file ends at a page boundary (or is empty): then
// the file is mapped into an anonymous reservation one page longer.
static uint8_t* map_with_mmap(int fd, uint64_t len)
{
    long pg = sysconf(_SC_PAGESIZE);
    if (pg <= 0)
        return nullptr;
    uint64_t page = static_cast<uint64_t>(pg);
    if (len % page) {
        if (len > SIZE_MAX)
            return nullptr;
        void* m = mmap(nullptr, static_cast<size_t>(len), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        return m == MAP_FAILED ? nullptr : remember_length(static_cast<uint8_t*>(m), len);
    }
    uint64_t total = len + page;
    if (total > SIZE_MAX || total < len)
        return nullptr;
    void* base = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    uint8_t* data = static_cast<uint8_t*>(base);
    if (len) {
        void* m = mmap(data, static_cast<size_t>(len), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (m == MAP_FAILED) {
            munmap(base, static_cast<size_t>(total));
            return nullptr;
        }
    }
    return remember_length(data, len);
}
#endif

uint8_t* mapfile(const char* path)
{
#ifdef QUARN_POSIX
    // A regular file is mapped; anything else is read like below.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (is_protected_output(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) {
            close(fd);
            fatal(173, path);
        }
        if (S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            return nullptr;
        }
        if (S_ISREG(st.st_mode)) {
            uint8_t* data = map_with_mmap(fd, static_cast<uint64_t>(st.st_size));
            if (data) {
                close(fd);
                return data;
            }
        }
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return nullptr;
    }
#else
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
#endif
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        fatal(7, path);
    }
    long end = ftell(f);
    if (end < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        fatal(7, path);
    }
    uint8_t* data = read_into_buffer(f, path, static_cast<uint64_t>(end));
    fclose(f);
    return data;
}

void cannot_open(const char* path)
{
    fatal(8, path, strerror(errno));
}

const char* base_name(const char* path)
{
    const char* b = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == ':')
            b = p + 1;
    return b;
}

const char* check_name(const char* name)
{
    return name ? name : "unnamed";
}

void add_symnames(SymNames** head, const char* name)
{
    SymNames* sn = newrec<SymNames>();
    sn->name = name;
    while (*head)
        head = &(*head)->next;
    *head = sn;
}

// ---------------------------------------------------------------- ranges, bits

bool checkrange(int64_t value, bool is_signed, int bits)
{
    if (bits <= 0)
        ierror("checkrange(): size==%d (val=%lld)\n", bits, static_cast<long long>(value));
    if (bits >= 64)
        return true;
    int64_t lo = -(int64_t(1) << (bits - 1));
    if (value < lo)
        return false;
    if (is_signed)
        return value <= (int64_t(1) << (bits - 1)) - 1;
    if (bits == 63)
        return true;
    return value <= (int64_t(1) << bits) - 1;
}

int64_t sign_extend(int64_t value, int bits)
{
    if (bits <= 0 || bits >= 64)
        return value;
    uint64_t v = static_cast<uint64_t>(value);
    uint64_t sign = uint64_t(1) << (bits - 1);
    if (v & sign)
        v |= ~((sign << 1) - 1);
    return static_cast<int64_t>(v);
}

int shiftcnt(uint32_t x)
{
    return x ? __builtin_ctz(x) : 0;
}

int lshiftcnt(uint64_t x)
{
    return x ? __builtin_ctzll(x) : 0;
}

uint32_t align(uint32_t addr, int log2)
{
    if (log2 <= 0)
        return 0;
    if (log2 >= 32)
        return static_cast<uint32_t>(0u - addr);
    uint32_t mask = (uint32_t(1) << log2) - 1;
    return ((addr + mask) & ~mask) - addr;
}

uint32_t comalign(uint32_t addr, uint32_t n)
{
    if (n <= 1)
        return 0;
    return static_cast<uint32_t>((n - addr % n) % n);
}

// ---------------------------------------------------------------- byte order

uint16_t read16be(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t read32be(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint64_t read64be(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint64_t(read32be(b)) << 32) | read32be(b + 4);
}

void write16be(void* p, uint16_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

void write32be(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

void write64be(void* p, uint64_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    write32be(b, static_cast<uint32_t>(v >> 32));
    write32be(b + 4, static_cast<uint32_t>(v));
}

uint16_t read16le(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[1] << 8) | b[0]);
}

uint32_t read32le(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

uint64_t read64le(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint64_t(read32le(b + 4)) << 32) | read32le(b);
}

void write16le(void* p, uint16_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

void write32le(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

void write64le(void* p, uint64_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    write32le(b, static_cast<uint32_t>(v));
    write32le(b + 4, static_cast<uint32_t>(v >> 32));
}

uint16_t read16(bool be, const void* p) { return be ? read16be(p) : read16le(p); }
uint32_t read32(bool be, const void* p) { return be ? read32be(p) : read32le(p); }
uint64_t read64(bool be, const void* p) { return be ? read64be(p) : read64le(p); }
void write16(bool be, void* p, uint16_t v) { be ? write16be(p, v) : write16le(p, v); }
void write32(bool be, void* p, uint32_t v) { be ? write32be(p, v) : write32le(p, v); }
void write64(bool be, void* p, uint64_t v) { be ? write64be(p, v) : write64le(p, v); }

uint32_t swap16(uint32_t v)
{
    return (v & 0xffff0000u) | ((v & 0xff) << 8) | ((v >> 8) & 0xff);
}

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

uint64_t swap64(uint64_t v)
{
    return (uint64_t(swap32(static_cast<uint32_t>(v))) << 32) | swap32(static_cast<uint32_t>(v >> 32));
}

int host_endianess()
{
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first ? 0 : 1;
}

int writetaddr(GlobalVars* gv, void* p, int64_t value)
{
    TargetFormat* tf = dest_fmt(gv);
    bool be = tf->endianness == 1;
    switch (tf->addr_bits) {
    case 16:
        write16(be, p, static_cast<uint16_t>(value));
        return 2;
    case 32:
        write32(be, p, static_cast<uint32_t>(value));
        return 4;
    case 64:
        write64(be, p, static_cast<uint64_t>(value));
        return 8;
    default:
        ierror("writetaddr(): target address has %d bits", tf->addr_bits);
    }
}

static uint32_t field_mask(int bits)
{
    return bits >= 32 ? 0xffffffffu : (uint32_t(1) << bits) - 1;
}

uint32_t readbf32(bool be, const void* p, int bitoffset, int bits)
{
    if (bits <= 0 || bitoffset < 0 || bitoffset + bits > 32)
        ierror("readbf32(): Illegal arguments: offset=%d size=%d", bitoffset, bits);
    uint32_t w = read32(be, p);
    int shift = be ? 32 - bitoffset - bits : bitoffset;
    return (w >> shift) & field_mask(bits);
}

void writebf32(bool be, void* p, int bitoffset, int bits, uint32_t value)
{
    if (bits <= 0 || bitoffset < 0 || bitoffset + bits > 32)
        ierror("writebf32(): Illegal arguments: offset=%d size=%d", bitoffset, bits);
    uint32_t w = read32(be, p);
    int shift = be ? 32 - bitoffset - bits : bitoffset;
    uint32_t m = field_mask(bits) << shift;
    w = (w & ~m) | ((value << shift) & m);
    write32(be, p, w);
}

void memset16(GlobalVars* gv, void* p, uint16_t pattern, long n)
{
    if (n <= 0)
        return;
    uint8_t pat[2];
    write16(dest_fmt(gv)->endianness == 1, pat, pattern);
    uint8_t* b = static_cast<uint8_t*>(p);
    size_t phase = reinterpret_cast<uintptr_t>(b) & 1;
    for (long i = 0; i < n; i++)
        b[i] = pat[(phase + static_cast<size_t>(i)) & 1];
}

// ---------------------------------------------------------------- output

// The file stays open: the output files are closed and removed at exit.
[[noreturn]] static void write_failed(FILE*)
{
    fatal(31, gvars.dest_name ? gvars.dest_name : "");
    exit(1); // not reached: error 31 is fatal
}

void fwritex(FILE* f, const void* data, size_t n)
{
    if (n && fwrite(data, 1, n, f) != n)
        write_failed(f);
}

void fwrite8(FILE* f, uint8_t v)
{
    fwritex(f, &v, 1);
}

void fwrite16be(FILE* f, uint16_t v)
{
    uint8_t b[2];
    write16be(b, v);
    fwritex(f, b, 2);
}

void fwrite32be(FILE* f, uint32_t v)
{
    uint8_t b[4];
    write32be(b, v);
    fwritex(f, b, 4);
}

void fwrite16le(FILE* f, uint16_t v)
{
    uint8_t b[2];
    write16le(b, v);
    fwritex(f, b, 2);
}

void fwrite32le(FILE* f, uint32_t v)
{
    uint8_t b[4];
    write32le(b, v);
    fwritex(f, b, 4);
}

void fwrite_align(FILE* f, int log2, uint32_t position)
{
    constexpr uint32_t kMaxPad = 8192;
    uint32_t pad = align(position, log2);
    if (pad > kMaxPad)
        ierror("fwrite_align(): Alignment > %d required", static_cast<int>(kMaxPad));
    fwritegap(f, pad);
}

void fwritegap(FILE* f, long n)
{
    static const uint8_t zeros[1024] = {};
    while (n > 0) {
        size_t piece = n > 1024 ? 1024 : static_cast<size_t>(n);
        fwritex(f, zeros, piece);
        n -= static_cast<long>(piece);
    }
}

// ---------------------------------------------------------------- link state

GlobalVars gvars;

// Small services every part of the linker uses: arena allocation, the
// intrusive list, hashing, mapped files, byte order and bit fields, output
// helpers with write-error reporting, and diagnostics.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

struct GlobalVars;

// ---------------------------------------------------------------- lists

// First member of every record that lives in a list.
struct node {
    node* next;
    node* pred;
};

// Doubly linked list with a head and a tail node. The head node's `next` is
// the first real node, the tail node's `pred` the last one; iteration stops at
// the node whose `next` is null (the tail). An empty list has head.next ==
// &tail and tail.pred == &head.
struct list {
    node head;
    node tail;
    node* first() const { return head.next; }
    node* last() const { return tail.pred; }
    bool empty() const { return head.next == &tail; }
};

void initlist(list* l);
void addhead(list* l, node* n);
void addtail(list* l, node* n);
// Moves all nodes of `src` behind those of `dest`; `src` is empty after it.
void appendlist(list* dest, list* src);
node* remhead(list* l);
node* remnode(node* n);
void insertbefore(node* newnode, node* n);
void insertbehind(node* n, node* newnode);

// Typed iteration: for (Section* s : each<Section>(obj->sections)) ...
// The record's node must be its first member. The next node is taken before
// the body runs, so the current record may be moved to another list.
template <class T>
struct ListRange {
    const list* l;
    struct iterator {
        node* cur;
        node* nxt;
        explicit iterator(node* c) : cur(c), nxt(c->next) {}
        T* operator*() const { return reinterpret_cast<T*>(cur); }
        iterator& operator++()
        {
            cur = nxt;
            nxt = cur ? cur->next : nullptr;
            return *this;
        }
        bool operator!=(const iterator& o) const { return cur != o.cur; }
    };
    iterator begin() const { return iterator(l->head.next); }
    iterator end() const { return iterator(const_cast<node*>(&l->tail)); }
};
template <class T>
inline ListRange<T> each(const list& l) { return ListRange<T>{&l}; }

// ---------------------------------------------------------------- memory

void* alloc(size_t size);                 // never null; fatal error 1
void* re_alloc(void* block, size_t size); // never null; fatal error 1
void* alloczero(size_t size);
char* allocstring(const char* text);
void** alloc_hashtable(size_t n);
// A zero-filled record that is never resized: without the block header
// re_alloc needs, packed at its own alignment, since a link makes millions
// of them (relocations, symbols).
void* alloc_record(size_t size, size_t alignment);
// Lets a helper thread make the chunks of records ready ahead of their use
// (only for a link that may use more than one thread).
void prepare_record_chunks();
// Stops the helper and gives back the chunks it made that were not used.
void finish_record_chunks();
template <class T>
inline T* newrec() { return static_cast<T*>(alloc_record(sizeof(T), alignof(T))); }

// ---------------------------------------------------------------- hashing

uint32_t elf_hash(const char* name);

// ---------------------------------------------------------------- files

// Whole file in memory, followed by a NUL byte. Null when it cannot be
// opened; errno says why (EISDIR for a directory). mapped_length gives the
// length of a file mapfile returned.
uint8_t* mapfile(const char* path);
// Fatal error 8 with the reason of the last failed mapfile().
[[noreturn]] void cannot_open(const char* path);
uint64_t mapped_length(const uint8_t* data);
const char* base_name(const char* path);
const char* check_name(const char* name);
struct SymNames;
void add_symnames(SymNames** list, const char* name);

// ---------------------------------------------------------------- ranges, bits

bool checkrange(int64_t value, bool is_signed, int bits);
int64_t sign_extend(int64_t value, int bits);
int shiftcnt(uint32_t x);
int lshiftcnt(uint64_t x);
uint32_t align(uint32_t addr, int log2);
uint32_t comalign(uint32_t addr, uint32_t n);

// ---------------------------------------------------------------- byte order

uint16_t read16be(const void* p);
uint32_t read32be(const void* p);
uint64_t read64be(const void* p);
void write16be(void* p, uint16_t v);
void write32be(void* p, uint32_t v);
void write64be(void* p, uint64_t v);
uint16_t read16le(const void* p);
uint32_t read32le(const void* p);
uint64_t read64le(const void* p);
void write16le(void* p, uint16_t v);
void write32le(void* p, uint32_t v);
void write64le(void* p, uint64_t v);
uint16_t read16(bool be, const void* p);
uint32_t read32(bool be, const void* p);
uint64_t read64(bool be, const void* p);
void write16(bool be, void* p, uint16_t v);
void write32(bool be, void* p, uint32_t v);
void write64(bool be, void* p, uint64_t v);
uint32_t swap16(uint32_t v);
uint32_t swap32(uint32_t v);
uint64_t swap64(uint64_t v);
int host_endianess();
int writetaddr(GlobalVars* gv, void* p, int64_t value);
uint32_t readbf32(bool be, const void* p, int bitoffset, int bits);
void writebf32(bool be, void* p, int bitoffset, int bits, uint32_t value);
void memset16(GlobalVars* gv, void* p, uint16_t pattern, long n);

// ---------------------------------------------------------------- digests (digest.cpp)

void sha1_digest(const uint8_t* data, size_t len, uint8_t out[20]);
void md5_digest(const uint8_t* data, size_t len, uint8_t out[16]);

// ---------------------------------------------------------------- output

void fwritex(FILE* f, const void* data, size_t n);
void fwrite8(FILE* f, uint8_t v);
void fwrite16be(FILE* f, uint16_t v);
void fwrite32be(FILE* f, uint32_t v);
void fwrite16le(FILE* f, uint16_t v);
void fwrite32le(FILE* f, uint32_t v);
void fwrite_align(FILE* f, int log2, uint32_t position);
void fwritegap(FILE* f, long n);

// ---------------------------------------------------------------- directories

char* path_append(char* buffer, const char* dir, const char* name, size_t size);
void* open_dir(const char* path);
const char* read_dir(void* handle);
void close_dir(void* handle);
void set_exec(const char* path);

// ---------------------------------------------------------------- output files

// Opens `path` for writing an output of the link. A regular file (or a new
// one) is written aside and takes the name only at commit_outputs(); a
// symbolic link's target is replaced, the link kept; a device is written
// directly. Null with errno set when it cannot be created.
FILE* create_output(const char* path);
// True where `f` is a regular file, readable, with nothing written yet: what
// is written to it can be edited afterwards (edit_written_output).
bool output_editable(FILE* f);
// Calls `edit` on the bytes written to the output `f` so far, mapped so that
// what it changes is the file's; false (edit not called) where `f` is not a
// regular file that can be mapped: a device, a pipe, a write-only file.
bool edit_written_output(FILE* f, const std::function<void(uint8_t*, size_t)>& edit);
// Flushes an output file; false on a write error. The file stays open.
bool finish_output(FILE* f);
// Gives every output file its name, `executable` (if any) mode 0755; false
// when one could not be renamed into place.
bool commit_outputs(FILE* executable);
// Forgets every output file not yet committed; also done at exit and on
// SIGINT, SIGTERM and SIGHUP.
void discard_outputs();
// The existing regular file `path` (the output) must never be read as input.
void protect_output(const char* path);
// The file of this device and inode number is the protected output.
bool is_protected_output(uint64_t dev, uint64_t ino);
bool names_protected_output(const char* path);

// ---------------------------------------------------------------- diagnostics

// The one record of options and link state; set by main before any message.
extern GlobalVars gvars;

struct ErrorMsg {
    const char* text;
    int level; // 1 warning, 2 error, 3 fatal
};
// 0..128 plus the messages quarn adds for cases the classic table has no text for.
constexpr int NUM_ERRORS = 200;
extern const ErrorMsg errors[NUM_ERRORS];

void error(int number, ...);
// For the messages whose level is fatal: reports like error() and ends the
// program, so the compiler knows nothing after the call runs.
[[noreturn]] void fatal(int number, ...);
// A diagnostic kept for later: the text of message `number` formatted now,
// and reported like error(number, ...) would have when error_text is called.
char* verror_text(int number, va_list ap);
void error_text(int number, const char* text);
// error(number, ...) with the arguments in `ap`.
void verror(int number, va_list ap);
[[noreturn]] void ierror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Usage and version texts (version.cpp).
void show_version();
[[noreturn]] void show_usage();

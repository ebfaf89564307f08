// Iterator over the members of a Unix ar archive, shared by the readers of
// every format whose libraries are ar archives. Knows the System V/GNU ("//"
// table, "/123" references), the old "ARFILENAMES/" and the BSD ("#1/len")
// ways of storing long member names.
#include "linker.h"

#include <cstring>

static constexpr int AR_HDRSIZE = 60;

// Decimal number of a fixed-width header field: leading blanks, then digits
// up to the first character that is none. Never reads past the field.
static uint64_t field_number(const uint8_t* p, int width)
{
    int i = 0;
    while (i < width && p[i] == ' ')
        i++;
    uint64_t v = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; i++) {
        v = v * 10 + (p[i] - '0');
        if (v > 0xffffffffffULL) // far beyond any archive; keep the arithmetic sane
            break;
    }
    return v;
}

static bool starts(const uint8_t* p, const char* text) { return memcmp(p, text, strlen(text)) == 0; }

bool ar_init(ArchiveInfo* info, uint8_t* data, unsigned long length, const char* arname)
{
    if (length < 8 || memcmp(data, "!<arch>\n", 8) != 0)
        return false;
    info->arname = arname;
    info->next = data + 8;
    // Archives beyond 2 GiB cannot be counted in `remaining`; look at the first 2 GiB only.
    unsigned long rest = length - 8;
    info->remaining = rest > 0x7fffffffUL ? 0x7fffffff : static_cast<int32_t>(rest);
    info->longnames = nullptr;
    info->longnames_size = 0;
    info->name[0] = 0;
    info->header = nullptr;
    info->data = nullptr;
    info->size = 0;
    return true;
}

// Name of a long-name table entry at `offset`: up to "/", NUL or line end,
// at most 255 characters, never beyond the table.
static bool longname(ArchiveInfo* ai, uint64_t offset)
{
    if (!ai->longnames || offset >= ai->longnames_size)
        return false;
    const uint8_t* p = ai->longnames + offset;
    uint64_t avail = ai->longnames_size - offset;
    int n = 0;
    while (static_cast<uint64_t>(n) < avail && n < 255 && p[n] != '/' && p[n] != 0 && p[n] != '\n')
        n++;
    memcpy(ai->name, p, n);
    ai->name[n] = 0;
    return true;
}

// The 16-byte name field without trailing blanks and one trailing '/'.
static void short_name(ArchiveInfo* ai, const uint8_t* hdr)
{
    int n = 16;
    while (n > 0 && hdr[n - 1] == ' ')
        n--;
    if (n > 0 && hdr[n - 1] == '/')
        n--;
    memcpy(ai->name, hdr, n);
    ai->name[n] = 0;
}

bool ar_extract(ArchiveInfo* ai)
{
    for (;;) {
        if (!ai->next || ai->remaining < AR_HDRSIZE)
            return false;
        uint8_t* hdr = ai->next;
        ai->remaining -= AR_HDRSIZE;
        ai->name[0] = 0;
        uint64_t size = field_number(hdr + 48, 10);
        uint8_t* contents = hdr + AR_HDRSIZE;
        // Bytes of the archive behind the header; the member must fit in them.
        uint64_t avail = static_cast<uint64_t>(ai->remaining);

        bool skip = false;
        bool is_longnames = false;
        if (starts(hdr, "/ ") || starts(hdr, "__.SYMDEF ") || starts(hdr, "/SYM64/ "))
            skip = true;
        else if (starts(hdr, "ARFILENAMES/") || starts(hdr, "// "))
            skip = is_longnames = true;

        uint64_t namelen = 0; // bytes of a BSD name in front of the contents
        if (is_longnames) {
            strcpy(ai->name, "//");
        } else if (ai->longnames && (hdr[0] == ' ' || hdr[0] == '/') && hdr[1] >= '0' && hdr[1] <= '9') {
            if (!longname(ai, field_number(hdr + 1, 15))) {
                short_name(ai, hdr);
                fatal(37, ai->arname, ai->name);
            }
        } else if (starts(hdr, "#1/")) {
            namelen = field_number(hdr + 3, 13);
            uint64_t n = namelen < 255 ? namelen : 255;
            if (n > avail)
                n = avail;
            memcpy(ai->name, contents, n);
            ai->name[n] = 0;
            if (namelen > avail || namelen > size)
                fatal(37, ai->arname, ai->name);
        } else {
            short_name(ai, hdr);
        }

        if (hdr[58] != 0x60 || hdr[59] != 0x0a)
            fatal(42, ai->arname, ai->name);

        if (size > avail)
            fatal(37, ai->arname, ai->name);
        if (is_longnames) {
            ai->longnames = contents;
            ai->longnames_size = static_cast<uint32_t>(size);
        }
        ai->header = hdr;
        ai->data = contents + namelen;
        ai->size = static_cast<uint32_t>(size - namelen);

        // Contents ending at an odd offset are followed by one padding byte;
        // a missing pad behind the very last member is tolerated.
        uint64_t step = size + (size & 1);
        if (step > avail)
            step = avail;
        ai->remaining -= static_cast<int32_t>(step);
        ai->next = contents + step;
        if (!skip)
            return true;
    }
}

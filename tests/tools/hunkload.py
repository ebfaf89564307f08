#!/usr/bin/env python3
"""Load an AmigaOS hunk load file the way the system loader does and show the
relocated memory image.

Usage: hunkload.py [--base ADDR] [--symbols] [--image FILE] LOADFILE

Each hunk gets a block of the size its header entry announces (memory beyond
the hunk's contents is cleared); the blocks lie one behind the other from
--base (default 0x10000), each on an 8-byte boundary behind an 8-byte segment
header, as AllocMem-backed segment lists do. HUNK_RELOC32 (1004) and the short
forms HUNK_RELOC32SHORT (1020) and HUNK_DREL32 (1015 in load files) are
applied by adding the target hunk's address to the longword at each offset.
HUNK_SYMBOL and HUNK_DEBUG blocks are skipped (--symbols prints the symbols).

Anything the loader would refuse, or that would make it write outside a
hunk's memory, stops with an error message and exit status 1: a wrong
header, a resident library list, contents larger than the header's size, a
relocation outside its hunk or to a hunk that does not exist, an unknown
block, a hunk count that disagrees with the header, trailing data.

Output, one line per hunk:  hunk N TYPE ADDR SIZE HEXBYTES
(--image writes the memory from the first hunk to the end of the last.)
"""
import struct
import sys

NAMES = {1001: "CODE", 1002: "DATA", 1003: "BSS"}


class LoadError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def l32(self):
        if self.p + 4 > len(self.d):
            raise LoadError("unexpected end of file at 0x%x" % self.p)
        v = struct.unpack_from(">I", self.d, self.p)[0]
        self.p += 4
        return v

    def w16(self):
        if self.p + 2 > len(self.d):
            raise LoadError("unexpected end of file at 0x%x" % self.p)
        v = struct.unpack_from(">H", self.d, self.p)[0]
        self.p += 2
        return v

    def take(self, n):
        if self.p + n > len(self.d):
            raise LoadError("unexpected end of file at 0x%x" % self.p)
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def at_end(self):
        return self.p >= len(self.d)


def load(data, base=0x10000):
    r = Reader(data)
    if r.l32() != 1011:
        raise LoadError("not a load file (no HUNK_HEADER)")
    if r.l32() != 0:
        raise LoadError("resident library list is not supported")
    tabsize = r.l32()
    first, last = r.l32(), r.l32()
    if last < first or last - first + 1 != tabsize:
        raise LoadError("hunk table %d..%d disagrees with table size %d" % (first, last, tabsize))
    hunks = []
    addr = base
    for i in range(tabsize):
        sw = r.l32()
        mem = sw >> 30
        if mem == 3:
            r.l32()  # extended memory attributes
        size = (sw & 0x3FFFFFFF) * 4
        addr = (addr + 8 + 7) & ~7  # segment header (next pointer, length) in front
        hunks.append({"addr": addr, "size": size, "mem": mem, "mem_bytes": bytearray(size),
                      "type": None, "symbols": []})
        addr += size

    for i, h in enumerate(hunks):
        t = r.l32() & 0x3FFFFFFF
        if t == 1000:  # HUNK_NAME is allowed and skipped
            r.take(4 * (r.l32() & 0xFFFFFF))
            t = r.l32() & 0x3FFFFFFF
        if t not in NAMES:
            raise LoadError("hunk %d: block %d where a code, data or bss hunk must be" % (i, t))
        h["type"] = NAMES[t]
        n = (r.l32() & 0x3FFFFFFF) * 4
        if n > h["size"]:
            raise LoadError("hunk %d: %d bytes of contents exceed the %d bytes of the header" % (i, n, h["size"]))
        if t != 1003:
            h["mem_bytes"][0:n] = r.take(n)
        while True:
            b = r.l32() & 0x3FFFFFFF
            if b == 1010:
                break
            if b == 1004:
                while True:
                    c = r.l32()
                    if c == 0:
                        break
                    target = r.l32()
                    for _ in range(c):
                        relocate(hunks, i, target, r.l32())
            elif b in (1020, 1015):
                while True:
                    c = r.w16()
                    if c == 0:
                        break
                    target = r.w16()
                    for _ in range(c):
                        relocate(hunks, i, target, r.w16())
                if r.p & 2:
                    r.w16()
            elif b == 1008:
                while True:
                    e = r.l32()
                    if e == 0:
                        break
                    name = r.take(4 * (e & 0xFFFFFF)).rstrip(b"\0").decode("latin-1")
                    h["symbols"].append((name, r.l32()))
            elif b == 1009:
                r.take(4 * r.l32())
            else:
                raise LoadError("hunk %d: block %d is not allowed in a load file" % (i, b))
    if not r.at_end():
        raise LoadError("%d bytes behind the last hunk" % (len(data) - r.p))
    return hunks


def relocate(hunks, i, target, offset):
    h = hunks[i]
    if target >= len(hunks):
        raise LoadError("hunk %d: relocation to hunk %d, which does not exist" % (i, target))
    if offset + 4 > h["size"]:
        raise LoadError("hunk %d: relocation at 0x%x outside the hunk" % (i, offset))
    v = struct.unpack_from(">I", h["mem_bytes"], offset)[0]
    struct.pack_into(">I", h["mem_bytes"], offset, (v + hunks[target]["addr"]) & 0xFFFFFFFF)


def main(argv):
    base = 0x10000
    symbols = False
    image = None
    args = argv[1:]
    path = None
    while args:
        a = args.pop(0)
        if a == "--base":
            base = int(args.pop(0), 0)
        elif a == "--symbols":
            symbols = True
        elif a == "--image":
            image = args.pop(0)
        else:
            path = a
    if path is None:
        raise SystemExit("usage: hunkload.py [--base ADDR] [--symbols] [--image FILE] LOADFILE")
    try:
        hunks = load(open(path, "rb").read(), base)
    except LoadError as e:
        sys.stderr.write("hunkload.py: %s: %s\n" % (path, e))
        return 1
    for i, h in enumerate(hunks):
        print("hunk %d %s %08x %d %s" % (i, h["type"], h["addr"], h["size"], h["mem_bytes"].hex()))
        if symbols:
            for name, value in h["symbols"]:
                print("  symbol %s %08x" % (name, value))
    if image and hunks:
        start = hunks[0]["addr"]
        end = hunks[-1]["addr"] + hunks[-1]["size"]
        mem = bytearray(end - start)
        for h in hunks:
            o = h["addr"] - start
            mem[o:o + h["size"]] = h["mem_bytes"]
        open(image, "wb").write(bytes(mem))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

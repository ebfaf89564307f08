#!/usr/bin/env python3
"""Build AmigaOS hunk objects, libraries and load files from a compact text
description, for tests and examples (no tool on this machine writes them).

Usage: hunk.py OUTPUT [DESCRIPTION]   (the description is read from stdin
when no file is given).  As a module: build(text) -> bytes.
       hunk.py --dump FILE             one line per longword: offset, hex,
                                       decimal and the four characters

One statement per line; '#' starts a comment; names may be quoted.

  unit [NAME]                 HUNK_UNIT (no NAME: name length 0)
  name [NAME]                 HUNK_NAME (name "" : one longword of NULs)
  code|data|ppc [MEM]         HUNK_CODE / HUNK_DATA / HUNK_PPC_CODE; MEM is
                              chip, fast, both, or bits=0xN (bits 30/31 of
                              the type longword); contents follow:
     hex 4e75 4e71 ...        bytes in hex (blanks ignored)
     long V ...  word V ...  byte V ...
     zero N                   N zero bytes
     text "abc"               the bytes of the string
     size N                   write N as the size longword (longwords)
                              instead of the real length
  bss BYTES [MEM]             HUNK_BSS of BYTES (rounded up to longwords)
  reloc BLOCK H:O,O H:O ...   long-form relocation block (id or HUNK_ name)
  sreloc BLOCK H:O,O ...      short-form (16-bit) block with its padding
  ext | symbol                HUNK_EXT / HUNK_SYMBOL; entries follow:
     def NAME TYPE VALUE      definition (TYPE 0, 1, 2, ...)
     ref NAME TYPE O,O,...    reference (TYPE 129, 131, ...; '-' = none)
     common NAME TYPE SIZE O,O,...
  debug line SOURCE BASE L:O L:O ...   a LINE debug block
  debug raw V ...             HUNK_DEBUG with these longwords
  end                         HUNK_END
  header SIZE[:MEM] ...       HUNK_HEADER of a load file (sizes in longwords)
  raw V ...   raw16 V ...     literal longwords / 16-bit words
  text "abc"                  (outside a hunk) the characters, NUL-padded
                              to a longword
  lib ... endlib              indexed library (HUNK_LIB + HUNK_INDEX); inside,
                              'unit NAME' starts an index unit and 'name NAME'
                              names the next hunk in the index (neither is
                              written as a block), and after a hunk's blocks:
     idef NAME VALUE TYPE     index definition of the hunk (TYPE word: 1
                              relocatable, 2 absolute, 0x42 negative abs ...)
     iref NAME                index reference of the hunk
  truncate N                  cut the file to N bytes (negative: drop -N)
"""
import shlex
import struct
import sys

BLOCKS = {
    "HUNK_UNIT": 999, "HUNK_NAME": 1000, "HUNK_CODE": 1001, "HUNK_DATA": 1002,
    "HUNK_BSS": 1003, "HUNK_ABSRELOC32": 1004, "HUNK_RELOC32": 1004,
    "HUNK_RELRELOC16": 1005, "HUNK_RELRELOC8": 1006, "HUNK_EXT": 1007,
    "HUNK_SYMBOL": 1008, "HUNK_DEBUG": 1009, "HUNK_END": 1010,
    "HUNK_HEADER": 1011, "HUNK_OVERLAY": 1013, "HUNK_BREAK": 1014,
    "HUNK_DREL32": 1015, "HUNK_DREL16": 1016, "HUNK_DREL8": 1017,
    "HUNK_LIB": 1018, "HUNK_INDEX": 1019, "HUNK_RELOC32SHORT": 1020,
    "HUNK_RELRELOC32": 1021, "HUNK_ABSRELOC16": 1022, "HUNK_PPC_CODE": 1257,
    "HUNK_RELRELOC26": 1260,
}
COMMON_TYPES = {130, 137, 208, 209, 210}
MEMBITS = {"chip": 0x40000000, "fast": 0x80000000, "both": 0xC0000000}


def num(s):
    return int(s, 0)


def l32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def w16(v):
    return struct.pack(">H", v & 0xFFFF)


def name_bytes(name):
    """Length longword and padded characters; None gives length 0."""
    if name is None:
        return l32(0)
    b = name.encode("latin-1")
    n = (len(b) + 3) // 4
    if n == 0:
        n = 1  # a present but empty name
    return l32(n) + b.ljust(4 * n, b"\0")


def padded(name):
    b = name.encode("latin-1")
    return b.ljust((len(b) + 3) // 4 * 4, b"\0")


def memword(tok):
    if tok is None:
        return 0
    if tok in MEMBITS:
        return MEMBITS[tok]
    if tok.startswith("bits="):
        return num(tok[5:])
    raise ValueError("unknown memory attribute %r" % tok)


def blockid(tok):
    return BLOCKS[tok] if tok in BLOCKS else num(tok)


def groups(tokens):
    out = []
    for t in tokens:
        h, _, offs = t.partition(":")
        out.append((num(h), [num(o) for o in offs.split(",") if o != ""]))
    return out


class Builder:
    def __init__(self):
        self.out = bytearray()
        self.hunk = None  # open content hunk: [typeword, bytearray, size override]
        self.symblock = None  # open ext/symbol block: bytearray
        self.lib = None  # indexed library state while inside lib ... endlib
        self.truncate = None

    # The library contents are collected separately and framed at endlib.
    def emit(self, b):
        if self.lib is not None:
            self.lib["data"] += b
        else:
            self.out += b

    def pos_longs(self):
        return len(self.lib["data"]) // 4

    def flush(self):
        if self.hunk is not None:
            typeword, data, size = self.hunk
            self.hunk = None
            data = bytes(data)
            n = (len(data) + 3) // 4
            if self.lib is not None and self.lib["hunk"] is not None:
                self.lib["hunk"]["size"] = n
                self.lib["hunk"]["type"] = typeword & 0x3FFFFFFF
            self.emit(l32(typeword) + l32(n if size is None else size) + data.ljust(4 * n, b"\0"))
        if self.symblock is not None:
            self.emit(bytes(self.symblock) + l32(0))
            self.symblock = None

    def content(self, op, args):
        _, data, _ = self.hunk
        if op == "hex":
            data += bytes.fromhex("".join(args))
        elif op == "long":
            for a in args:
                data += l32(num(a))
        elif op == "word":
            for a in args:
                data += w16(num(a))
        elif op == "byte":
            for a in args:
                data.append(num(a) & 0xFF)
        elif op == "zero":
            data += bytes(num(args[0]))
        elif op == "text":
            data += args[0].encode("latin-1")
        elif op == "size":
            self.hunk[2] = num(args[0])
        else:
            raise ValueError("unknown content line %r" % op)

    def symentry(self, op, args):
        b = self.symblock
        if op == "def":
            name, typ, value = args[0], num(args[1]), num(args[2])
            b += l32((typ << 24) | ((len(padded(name))) // 4)) + padded(name) + l32(value)
        elif op in ("ref", "common"):
            name, typ = args[0], num(args[1])
            b += l32((typ << 24) | (len(padded(name)) // 4)) + padded(name)
            rest = args[2:]
            if op == "common" or typ in COMMON_TYPES:
                b += l32(num(rest[0]))
                rest = rest[1:]
            offs = [num(o) for o in rest[0].split(",")] if rest and rest[0] != "-" else []
            b += l32(len(offs)) + b"".join(l32(o) for o in offs)
        else:
            raise ValueError("unknown symbol entry %r" % op)

    def lib_newhunk(self):
        lib = self.lib
        if lib["unit"] is None:
            raise ValueError("hunk outside an index unit")
        h = {"name": lib["pending"] or "", "size": 0, "type": 0, "defs": [], "refs": []}
        lib["pending"] = None
        lib["unit"]["hunks"].append(h)
        lib["hunk"] = h

    def statement(self, op, args):
        if self.hunk is not None and op in ("hex", "long", "word", "byte", "zero", "text", "size"):
            self.content(op, args)
            return
        if self.symblock is not None and op in ("def", "ref", "common"):
            self.symentry(op, args)
            return
        if self.lib is not None and op in ("idef", "iref"):
            self.flush()
            h = self.lib["hunk"]
            if op == "idef":
                h["defs"].append((args[0], num(args[1]), num(args[2])))
            else:
                h["refs"].append(args[0])
            return
        self.flush()
        if op == "unit":
            if self.lib is not None:
                u = {"name": args[0] if args else "", "first": self.pos_longs(), "hunks": []}
                self.lib["units"].append(u)
                self.lib["unit"] = u
                self.lib["hunk"] = None
            else:
                self.emit(l32(999) + name_bytes(args[0] if args else None))
        elif op == "name":
            if self.lib is not None:
                self.lib["pending"] = args[0] if args else ""
            else:
                self.emit(l32(1000) + name_bytes(args[0] if args else None))
        elif op in ("code", "data", "ppc"):
            t = {"code": 1001, "data": 1002, "ppc": 1257}[op]
            if self.lib is not None:
                self.lib_newhunk()
            self.hunk = [t | memword(args[0] if args else None), bytearray(), None]
        elif op == "bss":
            if self.lib is not None:
                self.lib_newhunk()
                self.lib["hunk"]["size"] = (num(args[0]) + 3) // 4
                self.lib["hunk"]["type"] = 1003
            self.emit(l32(1003 | memword(args[1] if len(args) > 1 else None)) + l32((num(args[0]) + 3) // 4))
        elif op == "reloc":
            b = l32(blockid(args[0]))
            for h, offs in groups(args[1:]):
                b += l32(len(offs)) + l32(h) + b"".join(l32(o) for o in offs)
            self.emit(b + l32(0))
        elif op == "sreloc":
            b = l32(blockid(args[0]))
            words = 0
            for h, offs in groups(args[1:]):
                b += w16(len(offs)) + w16(h) + b"".join(w16(o) for o in offs)
                words += 2 + len(offs)
            b += w16(0)
            words += 1
            if words & 1:
                b += w16(0)
            self.emit(b)
        elif op in ("ext", "symbol"):
            self.symblock = bytearray(l32(1007 if op == "ext" else 1008))
        elif op == "debug":
            if args[0] == "line":
                src, base = args[1], num(args[2])
                pairs = [tuple(num(x) for x in p.split(":")) for p in args[3:]]
                body = l32(base) + l32(0x4C494E45) + name_bytes(src)
                body += b"".join(l32(a) + l32(b) for a, b in pairs)
            else:
                body = b"".join(l32(num(v)) for v in args[1:])
            self.emit(l32(1009) + l32(len(body) // 4) + body)
        elif op == "end":
            self.emit(l32(1010))
        elif op == "header":
            sizes = []
            for a in args:
                s, _, m = a.partition(":")
                sizes.append(num(s) | memword(m or None))
            b = l32(1011) + l32(0) + l32(len(sizes)) + l32(0) + l32(len(sizes) - 1)
            self.emit(b + b"".join(l32(s) for s in sizes))
        elif op == "raw":
            self.emit(b"".join(l32(num(v)) for v in args))
        elif op == "text":
            self.emit(padded(args[0]))
        elif op == "raw16":
            self.emit(b"".join(w16(num(v)) for v in args))
        elif op == "lib":
            self.lib = {"data": bytearray(), "units": [], "unit": None, "hunk": None, "pending": None}
        elif op == "endlib":
            self.end_lib()
        elif op == "truncate":
            self.truncate = num(args[0])
        else:
            raise ValueError("unknown statement %r" % op)

    def end_lib(self):
        lib = self.lib
        self.lib = None
        pool = bytearray()
        offsets = {}

        def stroff(s):
            if s not in offsets:
                offsets[s] = len(pool)
                pool.extend(s.encode("latin-1") + b"\0")
            return offsets[s]

        body = bytearray()
        for u in lib["units"]:
            body += w16(stroff(u["name"])) + w16(u["first"]) + w16(len(u["hunks"]))
            for h in u["hunks"]:
                body += w16(stroff(h["name"])) + w16(h["size"]) + w16(h["type"])
                body += w16(len(h["refs"])) + b"".join(w16(stroff(r)) for r in h["refs"])
                body += w16(len(h["defs"]))
                for name, value, tw in h["defs"]:
                    body += w16(stroff(name)) + w16(value) + w16(tw)
        if len(pool) & 1:
            pool.append(0)
        index = w16(len(pool)) + bytes(pool) + bytes(body)
        if len(index) & 3:
            index += bytes(4 - (len(index) & 3))
        data = bytes(lib["data"])
        self.out += l32(1018) + l32(len(data) // 4) + data
        self.out += l32(1019) + l32(len(index) // 4) + index

    def result(self):
        self.flush()
        out = bytes(self.out)
        if self.truncate is not None:
            out = out[: self.truncate] if self.truncate >= 0 else out[: len(out) + self.truncate]
        return out


def build(text):
    b = Builder()
    for lineno, line in enumerate(text.splitlines(), 1):
        # shlex walks a line character by character, which takes seconds on
        # the long relocation lists of big fixtures; a line without quotes,
        # escapes or comments splits the same at white space.
        if any(c in line for c in "\"'\\#"):
            toks = shlex.split(line, comments=True)
        else:
            toks = line.split()
        if not toks:
            continue
        try:
            b.statement(toks[0], toks[1:])
        except (ValueError, KeyError, IndexError) as e:
            raise SystemExit("hunk.py: line %d: %s: %s" % (lineno, line.strip(), e))
    return b.result()


def dump(path):
    data = open(path, "rb").read()
    for o in range(0, len(data), 4):
        chunk = data[o:o + 4]
        v = int.from_bytes(chunk, "big")
        text = "".join(chr(c) if 32 <= c < 127 else "." for c in chunk)
        print("%06x  %0*x  %10d  %s" % (o, 2 * len(chunk), v, v, text))


def main(argv):
    if len(argv) == 3 and argv[1] == "--dump":
        dump(argv[2])
        return
    if len(argv) not in (2, 3):
        raise SystemExit("usage: hunk.py OUTPUT [DESCRIPTION]")
    text = open(argv[2]).read() if len(argv) == 3 else sys.stdin.read()
    with open(argv[1], "wb") as f:
        f.write(build(text))


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Damage one field of an ELF file (32- or 64-bit), to test how a reader copes.

usage: elfmangle.py IN OUT OP ARGS...

  truncate SIZE                         keep only the first SIZE bytes
  ehdr FIELD VALUE                      e_type e_machine e_phnum e_shoff
                                        e_shentsize e_shnum e_shstrndx
  shdr SECTION FIELD VALUE              SECTION: index or name;
                                        FIELD: name type flags addr offset size
                                        link info addralign entsize
  sym SYMBOL FIELD VALUE                entry (index or name) of the .symtab;
                                        FIELD: name value size info shndx
  rel SECTION ENTRY FIELD VALUE         entry of a REL/RELA section;
                                        FIELD: offset info addend
  samename SYMBOL OTHER                 give SYMBOL the name of OTHER
  bytes OFFSET HEX                      overwrite raw bytes at a file offset
  sectionoffset SECTION                 print the file offset of a section

VALUE is decimal or 0x hex; "+N" / "-N" adds to the current value.
"""
import struct
import sys

# field -> (offset, struct format), for ELFCLASS32 and ELFCLASS64
EHDR = {1: {"e_type": (16, "H"), "e_machine": (18, "H"), "e_phnum": (44, "H"), "e_shoff": (32, "I"),
            "e_shentsize": (46, "H"), "e_shnum": (48, "H"), "e_shstrndx": (50, "H")},
        2: {"e_type": (16, "H"), "e_machine": (18, "H"), "e_phnum": (56, "H"), "e_shoff": (40, "Q"),
            "e_shentsize": (58, "H"), "e_shnum": (60, "H"), "e_shstrndx": (62, "H")}}
SHDR = {1: {"name": (0, "I"), "type": (4, "I"), "flags": (8, "I"), "addr": (12, "I"), "offset": (16, "I"),
            "size": (20, "I"), "link": (24, "I"), "info": (28, "I"), "addralign": (32, "I"), "entsize": (36, "I")},
        2: {"name": (0, "I"), "type": (4, "I"), "flags": (8, "Q"), "addr": (16, "Q"), "offset": (24, "Q"),
            "size": (32, "Q"), "link": (40, "I"), "info": (44, "I"), "addralign": (48, "Q"), "entsize": (56, "Q")}}
SYM = {1: {"name": (0, "I"), "value": (4, "I"), "size": (8, "I"), "info": (12, "B"), "shndx": (14, "H")},
       2: {"name": (0, "I"), "info": (4, "B"), "shndx": (6, "H"), "value": (8, "Q"), "size": (16, "Q")}}
REL = {1: {"offset": (0, "I"), "info": (4, "I"), "addend": (8, "I")},
       2: {"offset": (0, "Q"), "info": (8, "Q"), "addend": (16, "Q")}}


class Elf:
    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] not in (1, 2):
            sys.exit("elfmangle: not an ELF file")
        self.d = bytearray(data)
        self.e = ">" if data[5] == 2 else "<"
        self.c = data[4]

    def get(self, off, fmt):
        return struct.unpack_from(self.e + fmt, self.d, off)[0]

    def put(self, off, fmt, value):
        mask = {"B": 0xff, "H": 0xffff, "I": 0xffffffff, "Q": 0xffffffffffffffff}[fmt]
        struct.pack_into(self.e + fmt, self.d, off, value & mask)

    def eh(self, name):
        return self.get(*EHDR[self.c][name])

    def shdr_off(self, i):
        return self.eh("e_shoff") + i * self.eh("e_shentsize")

    def shfield(self, i, name):
        off, fmt = SHDR[self.c][name]
        return self.get(self.shdr_off(i) + off, fmt)

    def secname(self, i):
        base = self.shfield(self.eh("e_shstrndx"), "offset")
        n = self.shfield(i, "name")
        end = self.d.index(b"\0", base + n)
        return self.d[base + n:end].decode()

    def section(self, key):
        if key.isdigit():
            return int(key)
        for i in range(self.eh("e_shnum")):
            if self.secname(i) == key:
                return i
        sys.exit("elfmangle: no section " + key)

    def symindex(self, st, key):
        if key.isdigit():
            return int(key)
        strs = self.shfield(self.shfield(st, "link"), "offset")
        n = self.shfield(st, "size") // self.shfield(st, "entsize")
        for i in range(n):
            o = self.shfield(st, "offset") + i * self.shfield(st, "entsize")
            name_off = strs + self.get(o, "I")
            if self.d[name_off:self.d.index(b"\0", name_off)].decode() == key:
                return i
        sys.exit("elfmangle: no symbol " + key)

    def symtab(self):
        for i in range(self.eh("e_shnum")):
            if self.shfield(i, "type") == 2:
                return i
        sys.exit("elfmangle: no symbol table")


def value(old, text):
    if text[0] in "+-" and len(text) > 1:
        return old + int(text, 0)
    return int(text, 0)


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    src, dst, op, args = argv[1], argv[2], argv[3], argv[4:]
    elf = Elf(open(src, "rb").read())
    if op == "truncate":
        elf.d = elf.d[:int(args[0], 0)]
    elif op == "ehdr":
        off, fmt = EHDR[elf.c][args[0]]
        elf.put(off, fmt, value(elf.get(off, fmt), args[1]))
    elif op == "shdr":
        i = elf.section(args[0])
        rel, fmt = SHDR[elf.c][args[1]]
        off = elf.shdr_off(i) + rel
        elf.put(off, fmt, value(elf.get(off, fmt), args[2]))
    elif op == "sym":
        st = elf.symtab()
        rel, fmt = SYM[elf.c][args[1]]
        off = elf.shfield(st, "offset") + elf.symindex(st, args[0]) * elf.shfield(st, "entsize") + rel
        elf.put(off, fmt, value(elf.get(off, fmt), args[2]))
    elif op == "rel":
        i = elf.section(args[0])
        rel, fmt = REL[elf.c][args[2]]
        off = elf.shfield(i, "offset") + int(args[1]) * elf.shfield(i, "entsize") + rel
        elf.put(off, fmt, value(elf.get(off, fmt), args[3]))
    elif op == "samename":
        st = elf.symtab()
        base = elf.shfield(st, "offset")
        ent = elf.shfield(st, "entsize")
        other = elf.get(base + elf.symindex(st, args[1]) * ent, "I")
        elf.put(base + elf.symindex(st, args[0]) * ent, "I", other)
    elif op == "bytes":
        off = int(args[0], 0)
        raw = bytes.fromhex(args[1])
        elf.d[off:off + len(raw)] = raw
    elif op == "sectionoffset":
        print(elf.shfield(elf.section(args[0]), "offset"))
        return
    else:
        sys.exit("elfmangle: unknown operation " + op)
    open(dst, "wb").write(elf.d)


if __name__ == "__main__":
    main(sys.argv)

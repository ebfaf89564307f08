#!/usr/bin/env python3
"""Writes a.out files for fixtures from a description on standard input,
so that the reader can be tested on objects no local tool writes, in both
byte orders, with any symbol and relocation entry, and damaged on purpose.

    aout.py OUTPUT < description

Description lines (numbers in C notation: 0x10, 010, 16; # starts a comment):
  order be|le              byte order of every field but midmag (default be)
  mid N                    machine id (default 0)
  magic N                  0407, 0410, 0413, 0314 ... (default 0407)
  flags N                  top six bits of midmag
  text HEX...              bytes appended to the text segment
  data HEX...              bytes appended to the data segment
  bss N                    size of the bss segment
  entry N
  sym NAME TYPE [VALUE] [other=N] [desc=N]   one nlist entry; NAME - is empty
  trel ADDR SYMNUM [pcrel] [len=N] [ext] [brel] [jmp] [rel] [copy]
  drel ...                 the same for the data relocation table
  set FIELD N              overrides a header field after layout
                           (text data bss syms entry trsize drsize midmag)
  strx INDEX N             overrides n_strx of symbol entry INDEX
  strsize N                overrides the string table's size field
  nostrtab                 leaves the string table out
  truncate N               cuts the file to N bytes
  append HEX...            bytes added at the very end
"""
import struct
import sys


def num(s):
    return int(s, 0) if not s.startswith("0") or s.startswith("0x") or s == "0" else int(s, 8)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    order, mid, magic, flags, entry, bss = ">", 0, 0o407, 0, 0, 0
    text, data, syms, rels, sets, strx, tail = bytearray(), bytearray(), [], {"trel": [], "drel": []}, {}, {}, b""
    strsize = None
    nostr = False
    truncate = None
    for line in sys.stdin:
        w = line.split("#", 1)[0].split()
        if not w:
            continue
        k, a = w[0], w[1:]
        if k == "order":
            order = ">" if a[0] == "be" else "<"
        elif k == "mid":
            mid = num(a[0])
        elif k == "magic":
            magic = num(a[0])
        elif k == "flags":
            flags = num(a[0])
        elif k == "entry":
            entry = num(a[0])
        elif k in ("text", "data"):
            (text if k == "text" else data).extend(bytes.fromhex("".join(a)))
        elif k == "bss":
            bss = num(a[0])
        elif k == "sym":
            s = {"name": "" if a[0] == "-" else a[0], "type": num(a[1]),
                 "value": num(a[2]) if len(a) > 2 and "=" not in a[2] else 0, "other": 0, "desc": 0}
            for opt in a[2:]:
                if "=" in opt:
                    key, v = opt.split("=")
                    s[key] = num(v)
            syms.append(s)
        elif k in ("trel", "drel"):
            r = {"addr": num(a[0]), "sym": num(a[1]), "pcrel": 0, "len": 2, "ext": 0, "brel": 0, "jmp": 0,
                 "rel": 0, "copy": 0}
            for opt in a[2:]:
                if "=" in opt:
                    key, v = opt.split("=")
                    r[key] = num(v)
                else:
                    r[opt] = 1
            rels[k].append(r)
        elif k == "set":
            sets[a[0]] = num(a[1])
        elif k == "strx":
            strx[num(a[0])] = num(a[1])
        elif k == "strsize":
            strsize = num(a[0])
        elif k == "nostrtab":
            nostr = True
        elif k == "truncate":
            truncate = num(a[0])
        elif k == "append":
            tail += bytes.fromhex("".join(a))
        else:
            raise SystemExit("aout.py: unknown line: " + line)

    strings = bytearray(4)
    offsets = {}
    symbytes = bytearray()
    for i, s in enumerate(syms):
        off = 0
        if s["name"]:
            if s["name"] not in offsets:
                offsets[s["name"]] = len(strings)
                strings += s["name"].encode() + b"\0"
            off = offsets[s["name"]]
        off = strx.get(i, off)
        symbytes += struct.pack(order + "IBBHI", off, s["type"], s["other"], s["desc"], s["value"] & 0xFFFFFFFF)
    struct.pack_into(order + "I", strings, 0, len(strings) if strsize is None else strsize)

    def relbytes(lst):
        out = bytearray()
        for r in lst:
            out += struct.pack(order + "I", r["addr"])
            if order == ">":
                bits = (r["pcrel"] << 7) | (r["len"] << 5) | (r["ext"] << 4) | (r["brel"] << 3) | \
                       (r["jmp"] << 2) | (r["rel"] << 1) | r["copy"]
                out += bytes([(r["sym"] >> 16) & 255, (r["sym"] >> 8) & 255, r["sym"] & 255, bits])
            else:
                bits = r["pcrel"] | (r["len"] << 1) | (r["ext"] << 3) | (r["brel"] << 4) | \
                       (r["jmp"] << 5) | (r["rel"] << 6) | (r["copy"] << 7)
                out += bytes([r["sym"] & 255, (r["sym"] >> 8) & 255, (r["sym"] >> 16) & 255, bits])
        return out

    trel, drel = relbytes(rels["trel"]), relbytes(rels["drel"])
    h = {"midmag": (flags << 26) | ((mid & 0x3FF) << 16) | (magic & 0xFFFF), "text": len(text),
         "data": len(data), "bss": bss, "syms": len(symbytes), "entry": entry, "trsize": len(trel),
         "drsize": len(drel)}
    if magic == 0o413:
        # The text segment of a ZMAGIC file counts the header.
        h["text"] = len(text) + 32
    h.update(sets)
    out = struct.pack(">I", h["midmag"] & 0xFFFFFFFF)
    out += struct.pack(order + "7I", *(h[f] & 0xFFFFFFFF for f in
                                       ("text", "data", "bss", "syms", "entry", "trsize", "drsize")))
    out += text + data + trel + drel + symbytes
    if not nostr:
        out += strings
    out += tail
    if truncate is not None:
        out = out[:truncate]
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An independent reader of a.out files for tests.

  aoutload.py dump FILE --order be|le
      prints the header, every symbol entry and every relocation entry of an
      a.out object or executable, one line each, in a form tests compare.
  aoutload.py run FILE --order be|le --machine m68k|i386 --text-addr ADDR --elf OUT [--image IMG]
      maps a ZMAGIC executable as a BSD/Sun kernel does: the file from
      offset 0 (header and text) at the text address, the data segment
      behind the text segment, the bss cleared behind the data; writes the
      memory image and/or an ELF wrapper that qemu-user runs.
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
from loadelf import write_elf  # noqa: E402

MAGICS = {0o407: "OMAGIC", 0o410: "NMAGIC", 0o413: "ZMAGIC", 0o314: "QMAGIC"}


def fail(msg):
    raise SystemExit("aoutload: " + msg)


def header(data, e):
    if len(data) < 32:
        fail("shorter than an a.out header")
    midmag = struct.unpack(">I", data[0:4])[0]
    f = struct.unpack(e + "7I", data[4:32])
    return {"flags": midmag >> 26, "mid": (midmag >> 16) & 0x3FF, "magic": midmag & 0xFFFF,
            "text": f[0], "data": f[1], "bss": f[2], "syms": f[3], "entry": f[4], "trsize": f[5], "drsize": f[6]}


def offsets(h):
    z = h["magic"] == 0o413
    dataoff = h["text"] if z else 32 + h["text"]
    treloff = dataoff + h["data"]
    symoff = treloff + h["trsize"] + h["drsize"]
    return dataoff, treloff, symoff, symoff + h["syms"]


def dump(data, e):
    h = header(data, e)
    print("magic %s mid 0x%x flags 0x%x text 0x%x data 0x%x bss 0x%x syms 0x%x entry 0x%x trsize 0x%x drsize 0x%x"
          % (MAGICS.get(h["magic"], hex(h["magic"])), h["mid"], h["flags"], h["text"], h["data"], h["bss"],
             h["syms"], h["entry"], h["trsize"], h["drsize"]))
    dataoff, treloff, symoff, stroff = offsets(h)
    if stroff > len(data):
        fail("symbol table beyond the end of the file")
    strsize = 0
    if stroff + 4 <= len(data):
        strsize = struct.unpack(e + "I", data[stroff:stroff + 4])[0]
        if stroff + strsize > len(data):
            fail("string table beyond the end of the file")
        if stroff + max(strsize, 4) != len(data):
            fail("%d bytes behind the string table" % (len(data) - stroff - strsize))
    elif stroff != len(data):
        fail("junk behind the symbol table")
    names = []
    for i in range(h["syms"] // 12):
        strx, t, o, d, v = struct.unpack(e + "IBBHI", data[symoff + 12 * i:symoff + 12 * i + 12])
        name = ""
        if strx:
            if strx < 4 or strx >= strsize:
                fail("symbol %d: name offset %d outside the string table" % (i, strx))
            end = data.index(b"\0", stroff + strx)
            name = data[stroff + strx:end].decode("latin-1")
        names.append(name)
        print("sym %d %s type 0x%02x other 0x%02x desc 0x%x value 0x%x" % (i, name or "-", t, o, d, v))
    for tname, off, size in (("text", treloff, h["trsize"]), ("data", treloff + h["trsize"], h["drsize"])):
        for k in range(size // 8):
            p = off + 8 * k
            addr = struct.unpack(e + "I", data[p:p + 4])[0]
            b = data[p + 4:p + 8]
            if e == ">":
                num = (b[0] << 16) | (b[1] << 8) | b[2]
                bits = b[3]
                pcrel, length, ext, brel, jmp, rel, copy = (bits >> 7) & 1, (bits >> 5) & 3, (bits >> 4) & 1, \
                    (bits >> 3) & 1, (bits >> 2) & 1, (bits >> 1) & 1, bits & 1
            else:
                num = b[0] | (b[1] << 8) | (b[2] << 16)
                bits = b[3]
                pcrel, length, ext, brel, jmp, rel, copy = bits & 1, (bits >> 1) & 3, (bits >> 3) & 1, \
                    (bits >> 4) & 1, (bits >> 5) & 1, (bits >> 6) & 1, (bits >> 7) & 1
            target = names[num] if ext and num < len(names) else ("sym%d" % num if ext else
                                                                 {4: "text", 6: "data", 8: "bss"}.get(num, hex(num)))
            seg = data[32:32 + h["text"]] if tname == "text" else data[dataoff:dataoff + h["data"]]
            width = 1 << length
            field = int.from_bytes(seg[addr:addr + width], "big" if e == ">" else "little") \
                if addr + width <= len(seg) else None
            print("rel %s 0x%x %s%s len %d%s%s%s field %s" % (
                tname, addr, "ext " if ext else "", target, length, " pcrel" if pcrel else "",
                " baserel" if brel else "", " copy" if copy else "" + (" jmptab" if jmp else "")
                + (" relative" if rel else ""), "-" if field is None else hex(field)))


def run(data, e, machine, text_addr, elf, image):
    h = header(data, e)
    if h["magic"] != 0o413:
        fail("not a ZMAGIC executable")
    end = h["text"] + h["data"]
    if end > len(data):
        fail("segments reach beyond the end of the file")
    mem = bytearray(data[:end]) + bytearray(h["bss"])
    if not (text_addr <= h["entry"] < text_addr + h["text"]):
        fail("entry 0x%x outside the text segment" % h["entry"])
    if image:
        open(image, "wb").write(bytes(mem))
    if elf:
        write_elf(elf, machine, text_addr, bytes(mem[:end]), len(mem), h["entry"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cmd", choices=["dump", "run"])
    ap.add_argument("file")
    ap.add_argument("--order", choices=["be", "le"], required=True)
    ap.add_argument("--machine", choices=["m68k", "i386"], default="m68k")
    ap.add_argument("--text-addr", type=lambda s: int(s, 0), default=0x1000)
    ap.add_argument("--elf")
    ap.add_argument("--image")
    a = ap.parse_args()
    data = open(a.file, "rb").read()
    e = ">" if a.order == "be" else "<"
    if a.cmd == "dump":
        dump(data, e)
    else:
        run(data, e, a.machine, a.text_addr, a.elf, a.image)


if __name__ == "__main__":
    main()

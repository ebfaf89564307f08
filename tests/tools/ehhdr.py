#!/usr/bin/env python3
"""Checks the .eh_frame_hdr of an ELF32 file against its .eh_frame.

usage: ehhdr.py FILE FRAMES
FRAMES is the output of `readelf --debug-dump=frames FILE`. The header
must be version 1 with the encodings pcrel|sdata4, udata4, datarel|sdata4,
point to .eh_frame, and hold one entry for every FDE readelf lists, sorted
by initial location, each naming an FDE that starts at that location.
Prints what is wrong and exits 1, or prints the number of entries.
"""
import re
import struct
import sys


def sections(data):
    be = data[5] == 2
    e = ">" if be else "<"
    shoff, = struct.unpack_from(e + "I", data, 32)
    shentsize, shnum, shstrndx = struct.unpack_from(e + "HHH", data, 46)
    hdrs = [struct.unpack_from(e + "10I", data, shoff + i * shentsize) for i in range(shnum)]
    strtab = hdrs[shstrndx]
    out = {}
    for h in hdrs:
        start = strtab[4] + h[0]
        name = data[start:data.index(b"\0", start)].decode()
        out[name] = h
    return e, out


def main():
    data = open(sys.argv[1], "rb").read()
    e, secs = sections(data)
    if ".eh_frame_hdr" not in secs or ".eh_frame" not in secs:
        sys.exit("no .eh_frame_hdr or no .eh_frame")
    hdr, eh = secs[".eh_frame_hdr"], secs[".eh_frame"]
    haddr, hoff, hsize = hdr[3], hdr[4], hdr[5]
    b = data[hoff:hoff + hsize]
    problems = []
    if tuple(b[:4]) != (1, 0x1b, 0x03, 0x3b):
        sys.exit("header bytes %s" % b[:4].hex())
    ptr, count = struct.unpack_from(e + "iI", b, 4)
    if (haddr + 4 + ptr) & 0xffffffff != eh[3]:
        problems.append("eh_frame_ptr gives %x, .eh_frame is at %x" % (haddr + 4 + ptr, eh[3]))
    fdes = {}
    for line in open(sys.argv[2]):
        m = re.match(r"^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.", line)
        if m:
            fdes[eh[3] + int(m.group(1), 16)] = int(m.group(2), 16)
    if count != len(fdes):
        problems.append("%d entries for %d FDEs" % (count, len(fdes)))
    if 12 + 8 * count > hsize:
        sys.exit("%d entries do not fit in %d bytes" % (count, hsize))
    last = None
    seen = set()
    for i in range(count):
        loc, fde = struct.unpack_from(e + "ii", b, 12 + 8 * i)
        loc = (loc + haddr) & 0xffffffff
        fde = (fde + haddr) & 0xffffffff
        if last is not None and loc < last:
            problems.append("entry %d not sorted" % i)
        last = loc
        if fdes.get(fde) != loc:
            problems.append("entry %d: %x -> %x, but the FDE there starts at %s" % (i, loc, fde, fdes.get(fde)))
        seen.add(fde)
    if seen != set(fdes):
        problems.append("FDEs without an entry: %s" % sorted(set(fdes) - seen))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(count)


main()

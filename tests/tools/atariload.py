#!/usr/bin/env python3
"""Loads an Atari TOS or MiNT program the way GEMDOS Pexec does: text and
data at the load address, bss cleared behind them, and every 32-bit word
named by the relocation table increased by the load address. Writes the
relocated memory image and/or an ELF wrapper that qemu-m68k runs with the
program's own Linux system calls.

usage: atariload.py PROGRAM [--base ADDR] [--image FILE] [--elf FILE] [--info]
"""

import argparse
import struct
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from loadelf import write_elf  # noqa: E402


def fail(msg):
    raise SystemExit("atariload: " + msg)


def load(data, base):
    if len(data) < 28 or struct.unpack(">H", data[0:2])[0] != 0x601A:
        fail("no TOS program header")
    tlen, dlen, blen, slen, _res, flags = struct.unpack(">IIIIII", data[2:26])
    end = 28 + tlen + dlen
    if end > len(data):
        fail("text and data reach beyond the file")
    mem = bytearray(data[28:end]) + bytearray(blen)
    rpos = end + slen
    info = {"text": tlen, "data": dlen, "bss": blen, "syms": slen, "flags": flags, "reloc_offset": rpos,
            "relocs": []}
    if data[18:22] == b"MiNT":
        if len(data) < 80:
            fail("MiNT header too short")
        moff, msize = struct.unpack(">II", data[68:76])
        if moff != rpos:
            fail("MiNT relocation offset 0x%x, TOS places the table at 0x%x" % (moff, rpos))
        info["mint_reloc_size"] = msize
        info["stksize_offset"] = struct.unpack(">I", data[76:80])[0]
    if rpos + 4 > len(data):
        fail("relocation table missing")
    pos = struct.unpack(">I", data[rpos:rpos + 4])[0]
    p = rpos + 4
    if pos:
        while True:
            if pos + 4 > tlen + dlen:
                fail("relocation at 0x%x outside text and data" % pos)
            v = struct.unpack(">I", mem[pos:pos + 4])[0]
            mem[pos:pos + 4] = struct.pack(">I", (v + base) & 0xFFFFFFFF)
            info["relocs"].append(pos)
            while True:
                if p >= len(data):
                    fail("relocation table not terminated")
                b = data[p]
                p += 1
                if b == 0:
                    break
                if b == 1:
                    pos += 254
                    continue
                pos += b
                break
            if b == 0:
                break
    info["table_size"] = p - rpos
    if p != len(data):
        info["trailing"] = len(data) - p
    return mem, info


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--base", type=lambda s: int(s, 0), default=0x10000)
    ap.add_argument("--image")
    ap.add_argument("--elf")
    ap.add_argument("--info", action="store_true")
    a = ap.parse_args()
    data = open(a.program, "rb").read()
    mem, info = load(data, a.base)
    if a.image:
        open(a.image, "wb").write(bytes(mem))
    if a.elf:
        initialized = info["text"] + info["data"]
        write_elf(a.elf, "m68k", a.base, bytes(mem[:initialized]), len(mem), a.base)
    if a.info:
        for k in ("text", "data", "bss", "syms", "flags", "reloc_offset", "table_size"):
            print("%s 0x%x" % (k, info[k]))
        print("relocs " + " ".join("0x%x" % r for r in info["relocs"]))
        for k in ("mint_reloc_size", "stksize_offset", "trailing"):
            if k in info:
                print("%s 0x%x" % (k, info[k]))


if __name__ == "__main__":
    main()

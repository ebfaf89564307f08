#!/usr/bin/env python3
# gnu_hash.py FILE: checks FILE's .gnu.hash against its .dynsym as the
# dynamic linker reads them; prints "ok N" (N hashed symbols) or the first
# fault found.
import struct
import sys

d = open(sys.argv[1], "rb").read()
e = ">" if d[5] == 2 else "<"
is64 = d[4] == 2
W = 8 if is64 else 4
if is64:
    shoff, = struct.unpack_from(e + "Q", d, 40)
    shentsize, shnum = struct.unpack_from(e + "HH", d, 58)
else:
    shoff, = struct.unpack_from(e + "I", d, 32)
    shentsize, shnum = struct.unpack_from(e + "HH", d, 46)
secs = []
for i in range(shnum):
    o = shoff + i * shentsize
    if is64:
        name, typ, flags, addr, off, size, link = struct.unpack_from(e + "IIQQQQI", d, o)
    else:
        name, typ, flags, addr, off, size, link = struct.unpack_from(e + "IIIIIII", d, o)
    secs.append((typ, off, size, link))
gh = [s for s in secs if s[0] == 0x6ffffff6]
if len(gh) != 1:
    sys.exit("no .gnu.hash" if not gh else "several .gnu.hash")
_, off, size, link = gh[0]
dynsym = secs[link]
if dynsym[0] != 11:
    sys.exit(".gnu.hash does not link to .dynsym")
dynstr = secs[dynsym[3]]
symsz = 24 if is64 else 16
nsyms = dynsym[2] // symsz


def sym(i):
    o = dynsym[1] + i * symsz
    if is64:
        st_name, info, other, shndx, value = struct.unpack_from(e + "IBBHQ", d, o)
    else:
        st_name, value, size_, info, other, shndx = struct.unpack_from(e + "IIIBBH", d, o)
    s = dynstr[1] + st_name
    return d[s:d.index(b"\0", s)], shndx, value, info >> 4


def gnu(name):
    h = 5381
    for c in name:
        h = (h * 33 + c) & 0xffffffff
    return h


nbucket, symoffset, maskwords, shift = struct.unpack_from(e + "IIII", d, off)
if nbucket == 0 or maskwords == 0 or maskwords & (maskwords - 1):
    sys.exit("bad header %d %d %d" % (nbucket, symoffset, maskwords))
bloom = struct.unpack_from(e + ("Q" if is64 else "I") * maskwords, d, off + 16)
boff = off + 16 + W * maskwords
buckets = struct.unpack_from(e + "I" * nbucket, d, boff)
coff = boff + 4 * nbucket
nchain = nsyms - symoffset
if 16 + W * maskwords + 4 * nbucket + 4 * nchain != size:
    sys.exit("size %d does not fit %d hashed symbols" % (size, nchain))
chains = struct.unpack_from(e + "I" * nchain, d, coff)
bits = W * 8
for i in range(1, symoffset):
    name, shndx, value, bind = sym(i)
    if bind != 0 and (shndx != 0 or value != 0):  # a local one is never looked up
        sys.exit("%s is defined but outside the table" % name.decode())
prev = -1
for i in range(symoffset, nsyms):
    name, shndx, value, bind = sym(i)
    h = gnu(name)
    b = h % nbucket
    if b < prev:
        sys.exit("%s: not sorted by bucket" % name.decode())
    if b != prev and buckets[b] != i:
        sys.exit("%s: bucket %d starts at %d" % (name.decode(), b, buckets[b]))
    prev = b
    c = chains[i - symoffset]
    if c & ~1 != h & ~1:
        sys.exit("%s: chain word %#x for hash %#x" % (name.decode(), c, h))
    last = i + 1 == nsyms or gnu(sym(i + 1)[0]) % nbucket != b
    if bool(c & 1) != last:
        sys.exit("%s: end-of-chain bit %d" % (name.decode(), c & 1))
    w = bloom[(h // bits) % maskwords]
    if not (w >> (h % bits)) & 1 or not (w >> ((h >> shift) % bits)) & 1:
        sys.exit("%s: not in the Bloom filter" % name.decode())
for b, first in enumerate(buckets):
    if first and (first < symoffset or gnu(sym(first)[0]) % nbucket != b):
        sys.exit("bucket %d points at %d" % (b, first))
print("ok", nchain)

#!/usr/bin/env python3
"""Generator of a large static i386 link: N relocatable ELF32 objects and one
linker script.

Object i defines 40 global functions f<i>_<k> in .text and 40 global data
words d<i>_<k> in .data. Every function makes 4 calls (call rel32,
R_386_PC32) to random functions and 3 loads (mov moffs32, R_386_32) of
random data words of any object; every data word holds the address
(R_386_32) of a random function or data word. At N=5,000 that is 400,000
global symbols, 1.6 M relocations and about 74 MB of objects. The objects
are written directly, not assembled, and depend only on N and the seed.

    i386_objects.py N DIR [--seed S]

writes o0.o ... o<N-1>.o and link.ld into DIR.
"""
import os
import random
import struct
import sys

FUNCS = 40
WORDS = 40
CALLS = 4
LOADS = 3
SEED = 14

SCRIPT = """\
ENTRY(f0_0)
SECTIONS
{
  . = 0x08049000;
  .text : { *(.text) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
  .bss : { *(.bss) *(COMMON) }
}
"""

ET_REL, EM_386, EV_CURRENT = 1, 3, 1
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_REL = 1, 2, 3, 9
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR, SHF_INFO_LINK = 1, 2, 4, 0x40
STB_LOCAL, STB_GLOBAL = 0, 1
STT_OBJECT, STT_FUNC, STT_SECTION = 1, 2, 3
R_386_32, R_386_PC32 = 1, 2

# Section header indices of every object.
TEXT, DATA, SYMTAB, STRTAB, REL_TEXT, REL_DATA, NOTE, SHSTRTAB = range(1, 9)
SHNAMES = ['', '.text', '.data', '.symtab', '.strtab', '.rel.text', '.rel.data',
           '.note.GNU-stack', '.shstrtab']
FUNC_SIZE = 5 * (CALLS + LOADS) + 1      # the calls, the loads, ret


class Strtab:
    def __init__(self):
        self.buf = bytearray(b'\0')
        self.offsets = {}

    def add(self, s):
        off = self.offsets.get(s)
        if off is None:
            off = self.offsets[s] = len(self.buf)
            self.buf += s.encode() + b'\0'
        return off


def obj(i, n, seed):
    """The bytes of object i of n."""
    rng = random.Random(seed * 1000003 + i)
    strtab = Strtab()
    shstr = Strtab()
    shname = [shstr.add(s) for s in SHNAMES]
    # null, the two section symbols, then the globals this object defines
    syms = [struct.pack('<IIIBBH', 0, 0, 0, 0, 0, 0),
            struct.pack('<IIIBBH', 0, 0, 0, (STB_LOCAL << 4) | STT_SECTION, 0, TEXT),
            struct.pack('<IIIBBH', 0, 0, 0, (STB_LOCAL << 4) | STT_SECTION, 0, DATA)]
    index = {}
    for k in range(FUNCS):
        name = 'f%d_%d' % (i, k)
        index[name] = len(syms)
        syms.append(struct.pack('<IIIBBH', strtab.add(name), k * FUNC_SIZE, FUNC_SIZE,
                                (STB_GLOBAL << 4) | STT_FUNC, 0, TEXT))
    for k in range(WORDS):
        name = 'd%d_%d' % (i, k)
        index[name] = len(syms)
        syms.append(struct.pack('<IIIBBH', strtab.add(name), 4 * k, 4,
                                (STB_GLOBAL << 4) | STT_OBJECT, 0, DATA))

    def sym(name):
        s = index.get(name)
        if s is None:
            s = index[name] = len(syms)
            syms.append(struct.pack('<IIIBBH', strtab.add(name), 0, 0, (STB_GLOBAL << 4), 0, 0))
        return s

    text = bytearray()
    rel_text = bytearray()
    for k in range(FUNCS):
        for _ in range(CALLS):
            target = 'f%d_%d' % (rng.randrange(n), rng.randrange(FUNCS))
            rel_text += struct.pack('<II', len(text) + 1, (sym(target) << 8) | R_386_PC32)
            text += b'\xe8\xfc\xff\xff\xff'          # call target (addend -4)
        for _ in range(LOADS):
            target = 'd%d_%d' % (rng.randrange(n), rng.randrange(WORDS))
            rel_text += struct.pack('<II', len(text) + 1, (sym(target) << 8) | R_386_32)
            text += b'\xa1\0\0\0\0'                  # mov target, %eax
        text += b'\xc3'                              # ret
    data = bytearray()
    rel_data = bytearray()
    for k in range(WORDS):
        kind = 'f' if rng.randrange(2) else 'd'
        target = '%s%d_%d' % (kind, rng.randrange(n), rng.randrange(FUNCS if kind == 'f' else WORDS))
        rel_data += struct.pack('<II', len(data), (sym(target) << 8) | R_386_32)
        data += b'\0\0\0\0'

    symtab = b''.join(syms)
    # name, type, flags, link, info, align, entsize, contents
    secs = [(shname[TEXT], SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, 0, 4, 0, text),
            (shname[DATA], SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0, 0, 4, 0, data),
            (shname[SYMTAB], SHT_SYMTAB, 0, STRTAB, 3, 4, 16, symtab),
            (shname[STRTAB], SHT_STRTAB, 0, 0, 0, 1, 0, strtab.buf),
            (shname[REL_TEXT], SHT_REL, SHF_INFO_LINK, SYMTAB, TEXT, 4, 8, rel_text),
            (shname[REL_DATA], SHT_REL, SHF_INFO_LINK, SYMTAB, DATA, 4, 8, rel_data),
            (shname[NOTE], SHT_PROGBITS, 0, 0, 0, 1, 0, b''),
            (shname[SHSTRTAB], SHT_STRTAB, 0, 0, 0, 1, 0, shstr.buf)]
    body = bytearray(52)
    headers = [bytes(40)]
    for name, typ, flags, link, info, align, entsize, contents in secs:
        body += bytes(-len(body) % align)
        headers.append(struct.pack('<10I', name, typ, flags, 0, len(body), len(contents),
                                   link, info, align, entsize))
        body += contents
    body += bytes(-len(body) % 4)
    shoff = len(body)
    ident = b'\x7fELF' + bytes([1, 1, EV_CURRENT]) + bytes(9)   # ELFCLASS32, ELFDATA2LSB
    body[0:52] = ident + struct.pack('<HHIIIIIHHHHHH', ET_REL, EM_386, EV_CURRENT, 0, 0, shoff,
                                     0, 52, 0, 0, 40, len(headers), SHSTRTAB)
    return bytes(body) + b''.join(headers)


def _write(job):
    d, i, n, seed = job
    with open(os.path.join(d, 'o%d.o' % i), 'wb') as f:
        f.write(obj(i, n, seed))


def generate(d, n, seed=SEED):
    """Writes the n objects and link.ld into d; returns the object names in
    link order. Several processes write when n is large; the bytes do not
    depend on how many."""
    jobs = [(d, i, n, seed) for i in range(n)]
    if n >= 200:
        import multiprocessing
        with multiprocessing.Pool() as pool:
            pool.map(_write, jobs, chunksize=64)
    else:
        for job in jobs:
            _write(job)
    with open(os.path.join(d, 'link.ld'), 'w') as f:
        f.write(SCRIPT)
    return ['o%d.o' % i for i in range(n)]


def main(argv):
    args = argv[1:]
    seed = SEED
    if '--seed' in args:
        k = args.index('--seed')
        seed = int(args[k + 1])
        del args[k:k + 2]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    n, d = int(args[0]), args[1]
    os.makedirs(d, exist_ok=True)
    generate(d, n, seed)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

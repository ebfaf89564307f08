#!/usr/bin/env python3
"""Benchmark of links that make many output sections.

Four generated links, each timed with wall time and peak memory:

  distinct names   nork objects with 20,000 sections of distinct names,
                   linked into an Amiga load file: every input section
                   makes its own output section, so each one is matched
                   against a growing list of output sections.
  unnamed hunks    hunk objects with 5,000 unnamed code and data hunks
                   (two unnamed hunks are never joined), linked into a
                   load file; the code refers to its data and to symbols
                   of other units.
  -r hunks         hunk objects with 20,000 named hunks and relocations
                   between them, linked with -r into one hunk object.
  tied sections    nork objects with 20,000 code sections of distinct names,
                   each calling a random other one PC-relatively: the calls
                   tie the sections into one output section, mostly while
                   sections are joined and partly by merging output
                   sections afterwards.

    sections_link.py QUARN [--scale F] [--keep DIR] [--runs N]

Each line also says how many times longer the link took than `cat` of its
inputs. It is a benchmark, not a test: it prints numbers and fails only when a
link fails.
"""
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tools'))
import nork  # noqa: E402
from hunk import l32, name_bytes  # noqa: E402
from benchlib import best_of, cat_best, parse_args  # noqa: E402

HUNK_UNIT, HUNK_NAME, HUNK_CODE, HUNK_DATA = 999, 1000, 1001, 1002
HUNK_RELOC32, HUNK_EXT, HUNK_END = 1004, 1007, 1010


def distinct_names(d, scale):
    """Nork objects whose sections all have different names."""
    nobj = max(2, int(100 * scale))
    per = 200
    files = []
    for o in range(nobj):
        secs = []
        syms = []
        for k in range(per):
            name = '.text.f%d_%d' % (o, k)
            relocs = [{'type': 'abs', 'offset': 0, 'sym': 'f%d_%d' % ((o + 1) % nobj, k)}]
            secs.append({'name': name, 'attr': 'acx', 'align': 4, 'data': '00' * 8, 'relocs': relocs})
            syms.append({'name': 'f%d_%d' % (o, k), 'sec': name, 'bind': 'global', 'info': 'func', 'value': 4})
        p = 'n%d.o' % o
        with open(os.path.join(d, p), 'wb') as f:
            f.write(nork.build({'order': 'be', 'sections': secs, 'symbols': syms}))
        files.append(p)
    return files, nobj * per


def tied_sections(d, scale):
    """Nork objects whose sections call each other PC-relatively."""
    rng = random.Random(5)
    nobj = max(2, int(100 * scale))
    per = 200
    total = nobj * per
    files = []
    for o in range(nobj):
        secs = []
        syms = []
        for k in range(per):
            i = o * per + k
            name = '.text.t%d' % i
            relocs = [{'type': 'pc', 'offset': 2, 'bsiz': 16, 'sym': 't%d' % rng.randrange(total)}]
            secs.append({'name': name, 'attr': 'acx', 'align': 2, 'data': '6100000000004e75', 'relocs': relocs})
            syms.append({'name': 't%d' % i, 'sec': name, 'bind': 'global', 'info': 'func', 'value': 0})
        p = 't%d.o' % o
        with open(os.path.join(d, p), 'wb') as f:
            f.write(nork.build({'order': 'be', 'sections': secs, 'symbols': syms}))
        files.append(p)
    return files, total


def hunk_ext(entries):
    """A HUNK_EXT block of (type, name, payload longwords)."""
    b = l32(HUNK_EXT)
    for typ, name, payload in entries:
        nb = name_bytes(name)
        b += l32((typ << 24) | (len(nb) // 4 - 1)) + nb[4:] + b''.join(l32(v) for v in payload)
    return b + l32(0)


def unnamed_hunks(d, scale):
    """Hunk objects of unnamed code and data hunks."""
    nunits = max(2, int(2500 * scale))
    per_file = 50
    files = []
    for first in range(0, nunits, per_file):
        out = bytearray()
        for u in range(first, min(first + per_file, nunits)):
            out += l32(HUNK_UNIT) + name_bytes('u%d' % u)
            # code hunk 0: a pointer to its data, a call to the next unit
            out += l32(HUNK_CODE) + l32(4) + bytes(16)
            out += l32(HUNK_RELOC32) + l32(1) + l32(1) + l32(0) + l32(0)
            out += hunk_ext([(1, 'fn%d' % u, [8]), (129, 'fn%d' % ((u + 1) % nunits), [1, 4])])
            out += l32(HUNK_END)
            # data hunk 1
            out += l32(HUNK_DATA) + l32(2) + bytes(8)
            out += hunk_ext([(1, 'var%d' % u, [0])])
            out += l32(HUNK_END)
        p = 'h%d.o' % (first // per_file)
        with open(os.path.join(d, p), 'wb') as f:
            f.write(bytes(out))
        files.append(p)
    return files, 2 * nunits


def r_hunks(d, scale):
    """Hunk objects of named hunks with relocations to each other."""
    rng = random.Random(99)
    nunits = max(2, int(400 * scale))
    per_unit = 50
    files = []
    for u in range(nunits):
        out = bytearray(l32(HUNK_UNIT) + name_bytes('r%d' % u))
        for k in range(per_unit):
            out += l32(HUNK_NAME) + name_bytes('.text.r%d_%d' % (u, k))
            out += l32(HUNK_CODE) + l32(4) + bytes(16)
            targets = sorted({rng.randrange(per_unit) for _ in range(3)})
            out += l32(HUNK_RELOC32)
            for t in targets:
                out += l32(1) + l32(t) + l32(4 * targets.index(t))
            out += l32(0)
            out += hunk_ext([(1, 'g%d_%d' % (u, k), [12])])
            out += l32(HUNK_END)
        p = 'r%d.o' % u
        with open(os.path.join(d, p), 'wb') as f:
            f.write(bytes(out))
        files.append(p)
    return files, nunits * per_unit


def main(argv):
    parsed = parse_args(argv, __doc__)
    if not parsed:
        return 2
    quarn, scale, keep, runs = parsed
    base = keep or tempfile.mkdtemp(prefix='quarn-bench-sections-')
    try:
        cases = (('distinct names', distinct_names, ['-b', 'amigahunk']),
                 ('unnamed hunks', unnamed_hunks, ['-b', 'amigahunk']),
                 ('-r hunks', r_hunks, ['-b', 'amigahunk', '-r']),
                 ('tied sections', tied_sections, ['-b', 'amigahunk']))
        for label, gen, opts in cases:
            d = os.path.join(base, gen.__name__)
            os.makedirs(d, exist_ok=True)
            files, nsecs = gen(d, scale)
            with open(os.path.join(d, 'inputs.lst'), 'w') as f:
                f.write('\n'.join(files) + '\n')
            best, peak = best_of(quarn, d, opts + ['-F', 'inputs.lst', '-o', 'out'], runs)
            cat = cat_best(d, files, max(runs, 3))
            print('%-15s %6d sections %7.2f s   peak %7.1f MiB   %5.1fx cat'
                  % (label, nsecs, best, peak / 1024.0, best / cat))
    finally:
        if not keep:
            shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Benchmark of the link engine on a large generated nork link.

Generates (by default) 3,000 objects on the command line and one archive of
2,000 members, 5,000 modules with 40 global symbols each (200,000 symbols),
one common symbol per module and 10 references per module to symbols of
other modules, most of them into the archive, so that nearly every member is
pulled in. Then links them with quarn (an Amiga load file, and a -r link into
an Amiga object) and reports wall time and peak memory of each run, and how
many times longer it took than `cat` of the same inputs. A second
set of the same modules has names that all end alike (f1_2_init, ...): the
global table's bucket depends mostly on a name's last characters, so these
share few, long chains.

    nork_link.py QUARN [--scale F] [--keep DIR] [--runs N]

It is a benchmark, not a test: it prints numbers and fails only when a link
fails.
"""
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tools'))
import nork  # noqa: E402
import ar  # noqa: E402
from benchlib import best_of, cat_best, parse_args  # noqa: E402

SYMS_PER_MODULE = 40
REFS_PER_MODULE = 10


def module(idx, nmodules, rng, nobjects, suffix=''):
    names = ['f%d_%d%s' % (idx, k, suffix) for k in range(SYMS_PER_MODULE)]
    syms = [{'name': n, 'sec': '.text' if k % 4 else '.data', 'bind': 'global',
             'info': 'func' if k % 4 else 'object', 'value': 4 * (k // 4 if k % 4 == 0 else k)}
            for k, n in enumerate(names)]
    syms.append({'name': 'com%d' % idx, 'common': True, 'value': 4, 'size': 8 + idx % 32})
    relocs = []
    for r in range(REFS_PER_MODULE):
        # Objects mostly reference archive members; members reference each other.
        if idx < nobjects and r < 8:
            target = nobjects + rng.randrange(nmodules - nobjects)
        else:
            target = rng.randrange(nmodules)
        if target == idx:
            target = (target + 1) % nmodules
        k = rng.randrange(1, SYMS_PER_MODULE)
        relocs.append({'type': 'abs', 'offset': 4 * r, 'sym': 'f%d_%d%s' % (target, k, suffix)})
    text = '00' * (4 * SYMS_PER_MODULE)
    data = '00' * (SYMS_PER_MODULE)
    return nork.build({'order': 'be', 'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 4, 'data': text, 'relocs': relocs},
        {'name': '.data', 'attr': 'adw', 'align': 4, 'data': data}], 'symbols': syms})


def generate(d, scale, suffix=''):
    rng = random.Random(1234)
    nobjects = max(2, int(3000 * scale))
    nmembers = max(2, int(2000 * scale))
    total = nobjects + nmembers
    files = []
    for i in range(nobjects):
        p = os.path.join(d, 'o%d.o' % i)
        with open(p, 'wb') as f:
            f.write(module(i, total, rng, nobjects, suffix))
        files.append('o%d.o' % i)
    members = [('member_with_a_long_name_%d.o' % i, module(nobjects + i, total, rng, nobjects, suffix))
               for i in range(nmembers)]
    with open(os.path.join(d, 'libbench.a'), 'wb') as f:
        f.write(ar.build(members, 'gnu', 'sysv'))
    files.append('libbench.a')
    with open(os.path.join(d, 'inputs.lst'), 'w') as f:
        f.write('\n'.join(files) + '\n')
    return nobjects, nmembers, files


def report(quarn, d, label, args, runs, cat):
    best, peak = best_of(quarn, d, args, runs)
    print('%-14s %7.2f s   peak %7.1f MiB   %5.1fx cat' % (label, best, peak / 1024.0, best / cat))


def main(argv):
    parsed = parse_args(argv, __doc__)
    if not parsed:
        return 2
    quarn, scale, keep, runs = parsed
    d = keep or tempfile.mkdtemp(prefix='quarn-bench-')
    os.makedirs(d, exist_ok=True)
    try:
        t0 = time.monotonic()
        nobj, nmem, files = generate(d, scale)
        print('generated %d objects, an archive of %d members, %d symbols in %.1f s (%s)'
              % (nobj, nmem, (nobj + nmem) * (SYMS_PER_MODULE + 1), time.monotonic() - t0, d))
        cat = cat_best(d, files, max(runs, 3))
        print('%-14s %7.3f s' % ('cat of inputs', cat))
        runs_of = (('executable', ['-b', 'amigahunk', '-F', 'inputs.lst', '-o', 'bench.exe']),
                   ('-r object', ['-b', 'amigahunk', '-r', '-F', 'inputs.lst', '-o', 'bench.o']),
                   ('executable -M', ['-b', 'amigahunk', '-M', '-F', 'inputs.lst', '-o', 'bench.exe']))
        for label, args in runs_of:
            report(quarn, d, label, args, runs, cat)
        alike = os.path.join(d, 'alike')
        os.makedirs(alike, exist_ok=True)
        _, _, files = generate(alike, scale, '_init')
        report(quarn, alike, 'names alike', runs_of[0][1], runs, cat_best(alike, files, max(runs, 3)))
    finally:
        if not keep:
            shutil.rmtree(d, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Side-by-side comparison of quarn with ld.lld, GNU ld (i686-linux-gnu-ld)
and mold on the large static i386 link of i386_objects.py.

For each size N it generates N objects and the linker script, then links
them with every linker in turn, round after round (so that a change in the
machine's load hits all of them alike), and prints the median wall time and
peak resident memory of each, the median time of `cat` of the inputs, and
quarn's ratios: quarn -threads 1 against lld --threads=1, quarn with its
default thread count against lld with all threads, and quarn's peak memory
against the size of its inputs. quarn's, lld's and GNU ld's outputs must
agree on the contents and addresses of .text and .data. mold does not read
SECTIONS scripts, so it links the same objects with its own layout.

    compare.py QUARN SIZE... [--runs N] [--keep DIR]

It is a benchmark, not a test: it prints numbers, and fails only when a
link fails or the outputs disagree.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import i386_objects  # noqa: E402
from benchlib import cat_once, input_bytes, measure, median  # noqa: E402

# How far quarn should be: the goal of each ratio.
GOAL_SERIAL, GOAL_PARALLEL, GOAL_RSS = 0.8, 0.5, 2.0


def parse(argv):
    if len(argv) < 3:
        return None
    quarn, sizes, runs, keep = os.path.abspath(argv[1]), [], 3, None
    i = 2
    while i < len(argv):
        if argv[i] == '--runs':
            runs = int(argv[i + 1])
            i += 2
        elif argv[i] == '--keep':
            keep = argv[i + 1]
            i += 2
        else:
            sizes.append(int(argv[i]))
            i += 1
    return (quarn, sizes, max(runs, 1), keep) if sizes else None


def sections(path):
    """name -> (address, contents) of the sections of an ELF32
    little-endian file that occupy space in memory."""
    with open(path, 'rb') as f:
        b = f.read()
    shoff, = struct.unpack_from('<I', b, 32)
    shentsize, shnum, shstrndx = struct.unpack_from('<HHH', b, 46)

    def header(k):
        return struct.unpack_from('<10I', b, shoff + k * shentsize)
    names = header(shstrndx)[4]
    out = {}
    for k in range(1, shnum):
        name, typ, flags, addr, off, size = header(k)[:6]
        if flags & 2:                                  # SHF_ALLOC
            n = b[names + name:b.index(b'\0', names + name)].decode()
            out[n] = (addr, b'' if typ == 8 else b[off:off + size])
    return out


def threads_option(quarn, base):
    """Whether quarn accepts -threads 1: it must link a small generated link
    with it, silently."""
    d = os.path.join(base, 'probe')
    os.makedirs(d, exist_ok=True)
    objs = i386_objects.generate(d, 2)
    code, _, _, err = measure([quarn, '-threads', '1', '-b', 'elf32i386', '-T', 'link.ld',
                               '-o', 'probe.out'] + objs, d)
    shutil.rmtree(d, ignore_errors=True)
    return code == 0 and not err.strip()


def linkers(quarn, threads):
    """(label, command without inputs and output) of each linker to time;
    peers that are not installed are left out."""
    script = ['-T', 'link.ld']
    rows = []
    if threads:
        rows.append(('quarn -threads 1', [quarn, '-threads', '1', '-b', 'elf32i386'] + script))
    rows.append(('quarn', [quarn, '-b', 'elf32i386'] + script))
    if shutil.which('ld.lld'):
        rows.append(('ld.lld --threads=1', ['ld.lld', '--threads=1'] + script))
        rows.append(('ld.lld', ['ld.lld'] + script))
    if shutil.which('i686-linux-gnu-ld'):
        rows.append(('GNU ld', ['i686-linux-gnu-ld'] + script))
    if shutil.which('mold'):
        # --no-fork: otherwise the measured process is only mold's parent,
        # which waits for the linking child.
        mold = ['mold', '--no-fork', '-m', 'elf_i386', '-static', '-e', 'f0_0']
        rows.append(('mold --threads=1', mold[:1] + ['--threads=1'] + mold[1:]))
        rows.append(('mold', mold))
    return rows


def command(label, cmd, objs, d, listed):
    """The full command line of one linker: the objects on the command line,
    or in a list file (quarn -F, the others @file) when they do not fit."""
    out = ['-o', 'out.' + label.replace(' ', '_')]
    if not listed:
        return cmd + out + objs
    if cmd[0].endswith('quarn'):
        return cmd + out + ['-F', 'objects.lst']
    return cmd + out + ['@objects.lst']


def fits(objs):
    """Whether the objects fit on a command line, with room for the
    environment and the rest of the arguments."""
    arg_max = os.sysconf('SC_ARG_MAX')
    return sum(len(o) + 1 + 8 for o in objs) < arg_max // 2


def check_outputs(d, done):
    """Problems with the outputs of quarn, lld and GNU ld: each must be an
    i386 executable, and all must agree with each other on .text and
    .data."""
    problems = []
    ref = None
    for label in done:
        if label.startswith('mold'):
            continue
        path = os.path.join(d, 'out.' + label.replace(' ', '_'))
        with open(path, 'rb') as f:
            head = f.read(20)
        if head[:4] != b'\x7fELF' or struct.unpack_from('<HH', head, 16) != (2, 3):
            problems.append('%s: not an i386 executable' % label)
            continue
        secs = sections(path)
        got = {n: secs.get(n) for n in ('.text', '.data')}
        if None in got.values():
            problems.append('%s: no .text or no .data' % label)
        elif ref is None:
            ref = (label, got)
        else:
            for n in got:
                if got[n] != ref[1][n]:
                    problems.append('%s and %s differ in %s' % (ref[0], label, n))
    return problems


def readelf_summary(path):
    """Type and section list of an output by readelf, when it is installed."""
    tool = shutil.which('i686-linux-gnu-readelf') or shutil.which('readelf')
    if not tool:
        return None
    r = subprocess.run([tool, '-h', '-S', '-W', path], capture_output=True, text=True)
    if r.returncode != 0:
        return 'readelf failed: ' + r.stderr.strip()
    typ = [ln.split(':', 1)[1].strip() for ln in r.stdout.splitlines() if ln.strip().startswith('Type:')]
    secs = [ln.split(']', 1)[1].split()[0] for ln in r.stdout.splitlines()
            if ln.strip().startswith('[') and ']' in ln and not ln.strip().startswith('[Nr]')]
    secs = [s for s in secs if s != 'NULL']
    return '%s; sections %s' % (typ[0] if typ else '?', ' '.join(secs))


def compare(quarn, n, runs, base, threads):
    """Times one size; returns label -> (median wall, median peak KiB) and
    whether every link succeeded."""
    d = os.path.join(base, 'i386-%d' % n)
    os.makedirs(d, exist_ok=True)
    t0 = time.monotonic()
    objs = i386_objects.generate(d, n)
    gen = time.monotonic() - t0
    size = input_bytes(d, objs)
    listed = not fits(objs)
    if listed:
        with open(os.path.join(d, 'objects.lst'), 'w') as f:
            f.write('\n'.join(objs) + '\n')
    nrel = n * (i386_objects.FUNCS * (i386_objects.CALLS + i386_objects.LOADS) + i386_objects.WORDS)
    print('\ni386 link of %d objects: %d global symbols, %d relocations, %.1f MB of input '
          '(generated in %.1f s%s)' % (n, n * (i386_objects.FUNCS + i386_objects.WORDS), nrel,
                                       size / 1e6, gen, ', objects listed in a file' if listed else ''))
    rows = linkers(quarn, threads)
    times = {label: [] for label, _ in rows}
    peaks = {label: [] for label, _ in rows}
    cats = []
    failed = {}
    for _ in range(runs):
        for label, cmd in rows:
            if label in failed:
                continue
            argv = command(label, cmd, objs, d, listed)
            out = os.path.join(d, argv[argv.index('-o') + 1])
            if os.path.exists(out):
                os.remove(out)
            code, wall, peak, err = measure(argv, d)
            if code != 0:
                failed[label] = 'status %d: %s' % (code, err.strip()[-1500:])
                continue
            if err.strip() and not times[label]:
                print('  (%s said: %s)' % (label, err.strip().splitlines()[0][:200]))
            times[label].append(wall)
            peaks[label].append(peak)
        cats.append(cat_once(d, objs))

    cat = median(cats)
    result = {}
    print('  %-20s %9s %12s %10s %8s' % ('', 'wall', 'peak RSS', 'RSS/input', 'x cat'))
    for label, _ in rows:
        if label in failed:
            print('  %-20s FAILED (%s)' % (label, failed[label]))
            continue
        wall, peak = median(times[label]), median(peaks[label])
        result[label] = (wall, peak)
        print('  %-20s %7.2f s %8.1f MiB %9.2fx %7.1fx' % (label, wall, peak / 1024.0, peak * 1024.0 / size, wall / cat))
    print('  %-20s %7.3f s' % ('cat of the inputs', cat))
    print('  (%s; mold with its own layout, as it reads no SECTIONS)'
          % ('medians of %d runs' % runs if runs > 1 else 'one run'))

    done = [label for label, _ in rows if label not in failed]
    qout = os.path.join(d, 'out.quarn')
    if 'quarn' in result:
        print('  quarn output: %.1f MB, %s' % (os.path.getsize(qout) / 1e6, readelf_summary(qout)))
    problems = check_outputs(d, done)
    for p in problems:
        print('  OUTPUTS DISAGREE: ' + p)
    if not problems:
        agree = [lb for lb in done if not lb.startswith('mold')]
        print('  .text and .data agree between: %s' % ', '.join(agree))

    serial = 'quarn -threads 1' if threads else 'quarn'
    print('  quarn ratios (goal):')
    if serial in result and 'ld.lld --threads=1' in result:
        print('    %-36s %5.2f  (<= %.1f)%s' % ('quarn -threads 1 / lld --threads=1',
                                                result[serial][0] / result['ld.lld --threads=1'][0],
                                                GOAL_SERIAL, '' if threads else '  [quarn has no -threads: '
                                                'its default run stands in]'))
    if 'quarn' in result and 'ld.lld' in result:
        print('    %-36s %5.2f  (<= %.1f)' % ('quarn / lld (all threads)',
                                               result['quarn'][0] / result['ld.lld'][0], GOAL_PARALLEL))
    if 'quarn' in result:
        print('    %-36s %5.2f  (<= %.1f)' % ('quarn peak RSS / input size',
                                               result['quarn'][1] * 1024.0 / size, GOAL_RSS))
    return result, not failed and not problems


def main(argv):
    parsed = parse(argv)
    if not parsed:
        sys.stderr.write(__doc__)
        return 2
    quarn, sizes, runs, keep = parsed
    base = keep or tempfile.mkdtemp(prefix='quarn-bench-compare-')
    os.makedirs(base, exist_ok=True)
    ok = True
    try:
        threads = threads_option(quarn, base)
        print('comparison with other linkers on %d cores%s' % (
            os.cpu_count() or 0, '' if threads else
            '; quarn does not accept -threads 1, so it runs without it'))
        missing = [t for t in ('ld.lld', 'i686-linux-gnu-ld', 'mold') if not shutil.which(t)]
        if missing:
            print('not installed, left out: ' + ', '.join(missing))
        results = {}
        for n in sizes:
            results[n], good = compare(quarn, n, runs, base, threads)
            ok = ok and good
            if not keep:
                shutil.rmtree(os.path.join(base, 'i386-%d' % n), ignore_errors=True)
        ordered = sorted(results)
        if len(ordered) > 1:
            # t ~ N^k between neighbouring sizes: 1 is linear growth.
            print('\ngrowth exponent k of wall time (t ~ N^k) between sizes:')
            labels = [lb for lb in results[ordered[0]]]
            print('  %-20s' % '' + ''.join('%14s' % ('%d-%d' % (a, b)) for a, b in zip(ordered, ordered[1:])))
            for lb in labels:
                cells = []
                for a, b in zip(ordered, ordered[1:]):
                    if lb in results[a] and lb in results[b]:
                        k = math.log(results[b][lb][0] / results[a][lb][0]) / math.log(b / a)
                        cells.append('%14.2f' % k)
                    else:
                        cells.append('%14s' % '-')
                print('  %-20s' % lb + ''.join(cells))
    finally:
        if not keep:
            shutil.rmtree(base, ignore_errors=True)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))

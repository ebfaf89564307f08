"""What the link benchmarks share: their command line, timing one run of a
program (quarn, another linker, cat) with its peak memory, the best or the
median of several, and the time `cat` takes to read a link's inputs."""
import os
import subprocess
import sys
import time


def parse_args(argv, doc):
    """QUARN [--scale F] [--keep DIR] [--runs N] -> (quarn, scale, keep, runs),
    or None after printing the usage text when QUARN is missing."""
    if len(argv) < 2:
        sys.stderr.write(doc)
        return None
    quarn = os.path.abspath(argv[1])
    scale, keep, runs = 1.0, None, 1
    i = 2
    while i < len(argv):
        if argv[i] == '--scale':
            scale = float(argv[i + 1])
        elif argv[i] == '--keep':
            keep = argv[i + 1]
        elif argv[i] == '--runs':
            runs = int(argv[i + 1])
        i += 2
    return quarn, scale, keep, runs


def measure(argv, d, stdout=None):
    """(exit code, wall time, peak resident memory in KiB, stderr text) of one
    run of argv in directory d."""
    errpath = os.path.join(d, 'stderr.txt')
    with open(errpath, 'wb') as err:
        t0 = time.monotonic()
        p = subprocess.Popen(argv, cwd=d, stdout=stdout or subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - t0
    with open(errpath, 'rb') as err:
        text = err.read().decode(errors='replace')
    return os.waitstatus_to_exitcode(status), wall, usage.ru_maxrss, text


def run(quarn, d, args):
    """Wall time and peak resident memory (KiB) of one quarn run."""
    code, wall, peak, err = measure([quarn] + args, d)
    if code != 0:
        sys.stderr.write(err[-2000:])
        raise SystemExit('quarn %s failed with status %d' % (' '.join(args), code))
    return wall, peak


def best_of(quarn, d, args, runs):
    """The fastest of `runs` runs, with the peak memory of the last."""
    best = peak = None
    for _ in range(runs):
        wall, peak = run(quarn, d, args)
        best = wall if best is None else min(best, wall)
    return best, peak


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def cat_once(d, files):
    """Wall time of `cat` reading the files (names relative to d) into one
    file in d, the least a link of them has to do."""
    out = os.path.join(d, 'cat.out')
    with open(out, 'wb') as f:
        code, wall, _, err = measure(['cat'] + list(files), d, stdout=f)
    os.remove(out)
    if code != 0:
        raise SystemExit('cat of the inputs failed: ' + err[-500:])
    return wall


def cat_best(d, files, runs):
    return min(cat_once(d, files) for _ in range(runs))


def input_bytes(d, files):
    return sum(os.path.getsize(os.path.join(d, f)) for f in files)

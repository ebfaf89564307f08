"""What the link benchmarks share: their command line, timing one quarn run
and taking the best of several."""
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


def run(quarn, d, args):
    """Wall time and peak resident memory (KiB) of one quarn run."""
    t0 = time.monotonic()
    with open(os.path.join(d, 'stderr.txt'), 'wb') as err:
        p = subprocess.Popen([quarn] + args, cwd=d, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(os.path.join(d, 'stderr.txt'), 'rb') as err:
            sys.stderr.write(err.read().decode(errors='replace')[-2000:])
        raise SystemExit('quarn %s failed with status %d' % (' '.join(args), code))
    return wall, usage.ru_maxrss


def best_of(quarn, d, args, runs):
    """The fastest of `runs` runs, with the peak memory of the last."""
    best = peak = None
    for _ in range(runs):
        wall, peak = run(quarn, d, args)
        best = wall if best is None else min(best, wall)
    return best, peak

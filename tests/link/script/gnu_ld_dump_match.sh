#!/usr/bin/env bash
# The matcher gnu_ld_tests.py applies to GNU ld's .d expectations, on cases
# whose outcome run_dump_test's rules fix: regexps match whole lines in order,
# blank lines on both sides are ignored, '#...' skips output lines, '#?' is
# optional, '#pass' ends the match, a leading '!' negates, other '#' lines are
# comments. Runs without the GNU test data.
set -euo pipefail
: "${SRCDIR:?}"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$SRCDIR/tests/tools" python3 - <<'PY'
import sys
from gnu_ld_tests import regexp_diff

OUT = "a.out:     file format elf32-i386\n\nSections:\n  0 .text 00000004\n  1 .data 00000008\n  2 .bss 00000010\n"
cases = [
    # (what, expectation lines, passes)
    ("every line matched in order", [".*:     file format .*", "", "Sections:", "  0 .text 0+4", "  1 .data 0+8", "  2 .bss 0+10"], True),
    ("a regexp must match the whole line", [".*file format", "Sections:", "  0 .text 0+4", "  1 .data 0+8", "  2 .bss 0+10"], False),
    ("lines out of order", [".*", "Sections:", "  1 .data 0+8", "  0 .text 0+4", "  2 .bss 0+10"], False),
    ("output left over without #pass", [".*", "Sections:", "  0 .text 0+4"], False),
    ("#pass ends the match", [".*", "Sections:", "#pass", "nothing like this"], True),
    ("#... skips to a matching line", ["#...", "  1 .data 0+8", "  2 .bss 0+10"], True),
    ("#... finds no line", ["#...", "  1 .rodata .*"], False),
    ("#... at the end accepts the rest", [".*", "#..."], True),
    ("#? line that is absent", [".*", "#?  9 .junk.*", "Sections:", "#...", "  2 .bss 0+10"], True),
    ("#? line that is present is consumed", [".*", "#?Sections:", "  0 .text 0+4", "#pass"], True),
    ("! negates a line", [".*", "!Sections:", "#pass"], False),
    ("! accepts a different line", [".*", "!  0 .text.*", "#pass"], True),
    ("comment lines are ignored", ["#name: x", "#ld: -T x.t", ".*", "Sections:", "#pass"], True),
    ("expectation longer than output", [".*", "Sections:", "  0 .text 0+4", "  1 .data 0+8", "  2 .bss 0+10", "  3 .x.*"], False),
    ("Tcl character class", [".*", "Sections:", "[[:space:]]+0 .text 0+4", "#pass"], True),
]
bad = 0
for what, exp, passes in cases:
    diff = regexp_diff(OUT, exp)
    if (diff is None) != passes:
        print(f"FAIL: {what}: {'no difference' if diff is None else diff}")
        bad += 1
print(f"{len(cases) - bad} of {len(cases)} cases as run_dump_test reads them")
sys.exit(1 if bad else 0)
PY

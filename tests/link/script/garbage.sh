#!/usr/bin/env bash
# Broken scripts must never crash or hang quarn: a script that uses every
# part of the language is cut short at many places and mutated by a fixed
# pseudo-random sequence; every variant is linked, and quarn must end with
# status 0 or 1 within seconds, with no sanitizer report and no internal
# error.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}" "${SRCDIR:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

command -v m68k-linux-gnu-as >/dev/null || { echo "FAIL: m68k-linux-gnu-as is missing (binutils-m68k-linux-gnu)"; exit 1; }
cat >a.s <<'ASM'
	.text
	.globl _start
_start:	move.l #_end,%d0
	rts
	.section .text.a,"ax"
	nop
	.data
	.long _etext
	.bss
	.comm big,16,4
buf:	.space 16
ASM
m68k-linux-gnu-as -o a.o a.s

cat >base.ld <<'LD'
/* every part of the language */
OUTPUT_ARCH(m68k)
MEMORY {
  rom (rx) : ORIGIN = 0x1000, LENGTH = 0x1000
  ram : o = 0x8000, l = 0x1000
}
PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD FLAGS(6) AT(0x2000); note PT_NOTE; }
ENTRY(_start) EXTERN(_start etext) INPUT() SEARCH_DIR(.)
top = 0x10 * 2 + (3 << 1);
SECTIONS {
  .text 0x1000 : AT(0x1000) { KEEP(*(.text)) *(SORT(.text.*)) _etext = .; PROVIDE(etext = .);
     ASSERT(. > 0, "never") FILL(0x4e71) } > rom :text = 0x4e75
  .data ALIGN(4) : { *(.data) _edata = ALIGN(4); TOSK_CONSTRUCTORS } > ram AT> rom :data
  .bss (NOLOAD) : { *(.bss) *(COMMON) _end = MAX(., 0x8100); } > ram
  x = ADDR(.text) + SIZEOF(.data) - LOADADDR(.data) + SIZEOF_HEADERS / (1 || 0);
  .comment 0 : { *(.comment) } > default @rom
}
LD

python3 - base.ld <<'PY'
import random, sys
base = open(sys.argv[1], 'rb').read()
rnd = random.Random(20240505)
pieces = [b'(', b')', b'{', b'}', b':', b';', b'=', b',', b'.', b'*', b'>', b'@', b'AT', b'"', b'/*', b'*/',
          b'\n', b'0x', b'-', b'KEEP(', b'SORT(', b'PROVIDE(', b'\0', b'\xff', b'A', b'ALIGN(0)', b'. = ']
variants = []
for cut in range(0, len(base), 5):
    variants.append(base[:cut])
for i in range(250):
    s = bytearray(base)
    for _ in range(rnd.randint(1, 4)):
        pos = rnd.randrange(len(s))
        op = rnd.randrange(3)
        if op == 0:
            del s[pos:pos + rnd.randint(1, 8)]
        elif op == 1:
            s[pos:pos] = rnd.choice(pieces)
        else:
            s[pos:pos + 1] = rnd.choice(pieces)
    variants.append(bytes(s))
for n, v in enumerate(variants):
    open('v%04d.ld' % n, 'wb').write(v)
PY

# The unbroken script links.
if ! "$QUARN" -b srec37 -T base.ld -o base.out a.o 2>base.stderr || grep -v 'Warning 69' base.stderr; then
    echo "FAIL: the script the variants come from does not link cleanly"; cat base.stderr; exit 1
fi

# Every variant is linked; the links run in parallel.
python3 - "$QUARN" <<'PY'
import concurrent.futures, glob, os, re, subprocess, sys
quarn = sys.argv[1]
scripts = sorted(glob.glob("v*.ld"))
bad_text = re.compile(rb"AddressSanitizer|runtime error|LeakSanitizer|INTERNAL ERROR")

def link(f):
    with open(f + ".stdout", "wb") as out, open(f + ".stderr", "wb") as err:
        try:
            p = subprocess.run([quarn, "-b", "srec37", "-T", f, "-o", f + ".out", "a.o"],
                               stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=20)
            status = p.returncode
        except subprocess.TimeoutExpired:
            return f, "no end within 20 seconds"
    stderr = open(f + ".stderr", "rb").read()
    # 0 is a link, 1 a reported error; anything else (a signal shows as a
    # negative code) is a crash.
    if status not in (0, 1) or bad_text.search(stderr):
        return f, "status %d\n%s" % (status, stderr[:600].decode("latin-1"))
    return None

with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
    bad = [r for r in pool.map(link, scripts) if r is not None]
for f, what in bad:
    print("FAIL: %s: %s" % (f, what))
if not scripts:
    print("FAIL: no variants were made")
    sys.exit(1)
if bad:
    print("%d of %d variants failed" % (len(bad), len(scripts)))
    sys.exit(1)
print("%d variants, all ended cleanly" % len(scripts))
PY

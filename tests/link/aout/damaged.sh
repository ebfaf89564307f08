#!/usr/bin/env bash
# Damaged a.out input: every check of the reader gives its numbered message
# (fatal ones stop the link, the others let it go on to report more), and
# nothing is written. Then every truncation and a byte corruption at every
# offset of a valid object and archive end in a message or a link, never in
# a crash, a sanitizer report or an internal error.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need python3 ar
T=$TESTTMP

base='mid 0x87
text 4e71 4eb9 0000 0000 4e75
data 0000 0000
sym main 5 0
sym ext 1
'
nosyms='mid 0x87
text 4e71 4eb9 0000 0000 4e75
'

# case NAME STATUS MESSAGE < extra description lines (appended to $desc)
case_() {
    local name=$1 want_status=$2 msg=$3
    { printf '%s' "$desc"; cat; } | ab bad.o
    rm -f "$T/out.o"
    run_quarn -b aoutbsd68k -r -o out.o bad.o
    expect_status "$name" "$want_status"
    expect_err "$name" "$msg"
    if [ "$want_status" -ne 0 ]; then no_file "$name" out.o; fi
}

desc=$base
case_ "text beyond the file" 1 "Fatal error 49: bad.o: Illegal section offset for .text in bad.o$abort" <<<'set text 0x100'
case_ "data beyond the file" 1 "Fatal error 49: bad.o: Illegal section offset for .data in bad.o$abort" <<<'set data 0x100'
case_ "symbol table beyond the file" 1 "Fatal error 85: bad.o: a.out symbol table has illegal offset or size in bad.o$abort" <<<'set syms 0x1000'
case_ "symbol table size" 1 "Error 86: bad.o: a.out symbol table size in <bad.o> is not a multiple of 12.
Fatal error 85: bad.o: a.out string table has illegal offset or size in bad.o$abort" <<<'set syms 13'
case_ "string table size" 1 "Fatal error 85: bad.o: a.out string table has illegal offset or size in bad.o$abort" <<<'strsize 0x1000'
case_ "string table missing" 1 "Fatal error 87: bad.o: a.out symbol name has illegal offset 4 in bad.o$abort" <<<'nostrtab'
case_ "name offset" 1 "Fatal error 87: bad.o: a.out symbol name has illegal offset 1280 in bad.o$abort" <<<'strx 0 0x500'
case_ "name offset in the size field" 1 "Fatal error 87: bad.o: a.out symbol name has illegal offset 2 in bad.o$abort" <<<'strx 1 2'
case_ "binding" 1 "Error 88: bad.o: a.out symbol x has illegal binding type 3 in bad.o.
" <<<'sym x 5 0 other=0x30'
case_ "symbol type" 1 "Error 54: bad.o: Illegal symbol type 20 for bad in bad.o.
" <<<'sym bad 20 0'
case_ "defined twice" 1 "Error 56: bad.o: Symbol main in bad.o is multiply defined.
" <<<'sym main 5 2'
case_ "size entry alone" 0 "Warning 96: bad.o: size 16 for a.out symbol lonely in bad.o was ignored.
" <<<'sym lonely 12 16'
case_ "indirect at the end" 1 "Fatal error 85: bad.o: a.out symbol table has illegal offset or size in bad.o$abort" <<<'sym ind 11'
case_ "relocation outside its section" 1 "Error 90: bad.o: illegal a.out relocation in section .text of bad.o at offset 0x00000100: <pcrel=0 len=2 ext=0 brel=0 jmptab=0 rel=0 copy=0>.
" <<<'trel 0x100 4'
case_ "relocation field over the section end" 1 "Error 90: bad.o: illegal a.out relocation in section .text of bad.o at offset 0x00000008: <pcrel=0 len=2 ext=0 brel=0 jmptab=0 rel=0 copy=0>.
" <<<'trel 8 4'
case_ "jump table relocation" 1 "Error 90: bad.o: illegal a.out relocation in section .text of bad.o at offset 0x00000002: <pcrel=0 len=2 ext=0 brel=0 jmptab=1 rel=0 copy=0>.
" <<<'trel 2 4 jmp'
case_ "copy relocation outside the Jaguar" 1 "Error 90: bad.o: illegal a.out relocation in section .text of bad.o at offset 0x00000002: <pcrel=0 len=2 ext=0 brel=0 jmptab=0 rel=0 copy=1>.
" <<<'trel 2 4 copy'
case_ "symbol index" 1 "Error 90: bad.o: illegal a.out relocation in section .text of bad.o at offset 0x00000002: <pcrel=0 len=2 ext=1 brel=0 jmptab=0 rel=0 copy=0>.
" <<<'trel 2 9 ext'
case_ "external reference to a defined symbol" 1 "Error 91: bad.o: illegal a.out external reference to symbol main in bad.o, which is no external symbol.
" <<<'trel 2 0 ext'
case_ "local relocation nlist type" 1 "Error 92: bad.o: illegal nlist type 33 in a.out relocation in section .text of bad.o at offset 0x00000002.
" <<<'trel 2 0x21'
case_ "local relocation to no section" 1 "Error 92: bad.o: illegal nlist type 2 in a.out relocation in section .text of bad.o at offset 0x00000002.
" <<<'trel 2 2'
desc=$nosyms
case_ "relocation table beyond the file" 1 "Fatal error 85: bad.o: a.out stdreloc table has illegal offset or size in bad.o$abort" <<<'set trsize 0x800'
case_ "relocation table size" 1 "Error 86: bad.o: a.out stdreloc table size in <bad.o> is not a multiple of 8.
" <<<$'trel 2 4\nappend 00000000\nset trsize 12'
case_ "relocations without a data section" 1 "Fatal error 89: bad.o: a.out relocations without an appropriate section in bad.o$abort" <<<$'append 0000000000000640\nset drsize 8'

# An aoutnull input gives the link no byte order: the host's is taken.
ab null.o <<'EOF'
mid 0
order le
text 90 90 90 90
EOF
run_quarn -b aoutnull -r -o out.o null.o
expect_status "unknown byte order" 0
expect_err "unknown byte order" "Warning 128: null.o: Unkown endianess defaults to little-endian. Consider using -EB/-EL.
"
run_quarn -EL -b aoutnull -r -o out.o null.o
expect_status "byte order given" 0
expect_err "byte order given" ""

# Archive members after the first one are checked when they are read.
ab good.o <<'EOF'
mid 0x87
text 4e75
sym good 5 0
EOF
ab user.o <<'EOF'
mid 0x87
text 4eb9 0000 0000
sym good 1
trel 2 0 ext
EOF
for c in "foreign:mid 0x99:Fatal error 41: lib.a (m.o): Illegal format / file corrupted$abort" \
         "executable:magic 0413:Fatal error 40: lib.a: aoutbsd68k doesn't support executables in library archives$abort" \
         "shared library:magic 0413"$'\n'"flags 1:Fatal error 39: lib.a: aoutbsd68k doesn't support shared objects in library archives$abort" \
         "unknown magic:magic 0401:Fatal error 41: lib.a (m.o): Illegal format / file corrupted$abort" \
         "QMAGIC:magic 0314:Error 84: lib.a: QMAGIC is deprecated and will no longer be supported.
" \
         "short:truncate 20:Fatal error 41: lib.a (m.o): Illegal format / file corrupted$abort"; do
    name=${c%%:*}
    msg=${c#*:*:}
    lines=${c#*:}; lines=${lines%%:*}
    printf 'mid 0x87\ntext 4e75 4e75\n%s\n' "$lines" | ab m.o
    rm -f "$T/lib.a" "$T/out.o"
    (cd "$T" && ar rcS lib.a good.o m.o)
    run_quarn -b aoutbsd68k -r -o out.o user.o lib.a
    expect_err "archive member: $name" "$msg"
    no_file "archive member: $name" out.o
done

# ---- sweeps: nothing may crash, read outside the file or stop internally
ab rich.o <<'EOF'
mid 0x87
text 4e71 4eb9 0000 0000 41f9 0000 0004 4e75
data 0000 0008 ffff fff0 0000 0000
bss 8
sym main 5 0 other=0x12
sym main 12 14
sym ext 1
sym dv 7 0x14 other=0x11
sym com 1 8
sym ind 11
sym main 1
sym src.c 0x64 0
trel 2 2 ext
trel 8 6
drel 0 4
drel 4 2 ext pcrel
drel 8 8
EOF
cp "$T/rich.o" "$T/m2.o"
(cd "$T" && rm -f rich.a && ar rcS rich.a good.o m2.o)
# Every damaged file is linked with user.o; the links run in parallel.
python3 - "$T" "$QUARN" <<'PY' || fail "damaged a.out files crashed or stopped internally"
import concurrent.futures, os, re, subprocess, sys
t, quarn = sys.argv[1], sys.argv[2]
cases = []
for src in ("rich.o", "rich.a"):
    d = open(os.path.join(t, src), "rb").read()
    stem = src.replace(".", "_")
    for n in range(len(d)):
        cases.append(("cut_%s_%04d" % (stem, n), d[:n]))
    # Corrupted bytes in the object; the archive's members are read by the
    # same code, so only its truncations are added.
    for i in range(len(d) if src == "rich.o" else 0):
        for v in (0xff, 0x80):
            b = bytearray(d)
            b[i] ^= v
            cases.append(("flip_%s_%04d_%02x" % (stem, i, v), bytes(b)))
bad_text = re.compile(rb"INTERNAL ERROR|runtime error|AddressSanitizer|LeakSanitizer")

def link(case):
    name, data = case
    with open(os.path.join(t, name), "wb") as f:
        f.write(data)
    out = name + ".out"
    p = subprocess.run([quarn, "-EB", "-b", "aoutbsd68k", "-r", "-o", out, name, "user.o"],
                       cwd=t, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    for f in (name, out):
        if os.path.exists(os.path.join(t, f)):
            os.remove(os.path.join(t, f))
    # 0 is a link, 1 a reported error; anything else (a signal shows as a
    # negative code) is a crash.
    if p.returncode not in (0, 1) or bad_text.search(p.stderr):
        return name, p.returncode, p.stderr
    return None

with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
    bad = [r for r in pool.map(link, cases) if r is not None]
for name, status, err in bad[:5]:
    print("FAIL: %s: status %d" % (name, status))
    print("\n".join(err.decode("latin-1").splitlines()[:5]))
if len(bad) > 5:
    print("FAIL: %d more damaged files crashed" % (len(bad) - 5))
if not cases:
    print("FAIL: the sweep made no files")
sys.exit(1 if bad or not cases else 0)
PY

finish

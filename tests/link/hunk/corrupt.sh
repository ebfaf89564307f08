#!/usr/bin/env bash
# Damaged and misplaced hunk input: each case gives its numbered message and
# writes nothing. Then every truncation and a fixed set of byte corruptions
# of valid files must end in a message, never in a crash or an internal error.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

abort=$'.\nAborting.\n'

# corrupt FILE EXPECTED-MESSAGE: the description on stdin must be refused
# with exactly this fatal message.
corrupt() {
    local file=$1 msg=$2
    hb "$file"
    rm -f "$TESTTMP/out.exe"
    run_quarn -o out.exe "$file"
    expect_status "$file" 1
    expect_err "$file" "$msg"
    no_file "$file" out.exe
}

corrupt trunc.o "Fatal error 13: trunc.o: File format corrupted$abort" <<'EOF'
unit a
code
  long 1
  size 4
EOF
corrupt t1012.o "Fatal error 13: t1012.o: File format corrupted$abort" <<'EOF'
unit a
raw 1012 0
EOF
corrupt unitinsec.o "Fatal error 15: unitinsec.o: Unexpected end of section .text in a$abort" <<'EOF'
unit a
name .text
code
  long 0
unit b
EOF
corrupt libinsec.o "Fatal error 15: libinsec.o: Unexpected end of section .text in a$abort" <<'EOF'
unit a
name .text
code
  long 0
raw 1018 0 1019 0
EOF
corrupt twice.o "Fatal error 16: twice.o: Section appeared twice in a$abort" <<'EOF'
unit a
code
  long 0
data
  long 0
end
EOF
corrupt hdr.o "Fatal error 16: hdr.o: HUNK_HEADER appeared twice in hdr.o$abort" <<'EOF'
unit a
header 1
EOF
corrupt name.o "Fatal error 17: name.o: Misplaced HUNK_NAME in a$abort" <<'EOF'
unit a
code
  long 0
name x
EOF
corrupt rel16.o "Fatal error 17: rel16.o: Misplaced HUNK_RELRELOC16 in a$abort" <<'EOF'
unit a
reloc HUNK_RELRELOC16 0:0
EOF
corrupt rel26.o "Fatal error 17: rel26.o: Misplaced HUNK_RELRELOC26 in a$abort" <<'EOF'
unit a
reloc HUNK_RELRELOC26 0:0
EOF
corrupt short.o "Fatal error 17: short.o: Misplaced HUNK_RELOC32SHORT in a$abort" <<'EOF'
unit a
sreloc HUNK_RELOC32SHORT 0:0
EOF
corrupt ext.o "Fatal error 17: ext.o: Misplaced HUNK_EXT in a$abort" <<'EOF'
unit a
ext
  def _x 1 0
EOF
corrupt end.o "Fatal error 17: end.o: Misplaced HUNK_END in a$abort" <<'EOF'
unit a
end
EOF
corrupt index.o "Fatal error 17: index.o: Misplaced HUNK_INDEX in a$abort" <<'EOF'
unit a
raw 1019 0
EOF
corrupt sym3.o "Fatal error 18: sym3.o: Symbol definition _x in a uses unsupported type 3$abort" <<'EOF'
unit a
code
  long 0
ext
  def _x 3 0
end
EOF
corrupt sym200.o "Fatal error 18: sym200.o: Symbol definition _y in a uses unsupported type 200$abort" <<'EOF'
unit a
code
  long 0
ext
  ref _y 200 0
end
EOF
corrupt noindex.lib "Fatal error 23: noindex.lib: HUNK_INDEX expected$abort" <<'EOF'
raw 1018 1 0x4e754e75 1010
EOF
corrupt badhunk.o "Fatal error 52: badhunk.o: .text in a defines relocations relative to a non-existing section with index=5$abort" <<'EOF'
unit a
name .text
code
  long 0
reloc HUNK_ABSRELOC32 5:0
end
EOF
corrupt neghunk.o "Fatal error 52: neghunk.o: .text in a defines relocations relative to a non-existing section with index=-1$abort" <<'EOF'
unit a
name .text
code
  long 0
reloc HUNK_ABSRELOC32 0xffffffff:0
ext
  common _c 130 4 -
end
EOF
# fields must lie inside their hunk's contents
corrupt offset.o "Fatal error 13: offset.o: File format corrupted$abort" <<'EOF'
unit a
code
  long 0
reloc HUNK_ABSRELOC32 0:2
end
EOF
corrupt bssrel.o "Fatal error 13: bssrel.o: File format corrupted$abort" <<'EOF'
unit a
bss 8
reloc HUNK_ABSRELOC32 0:0
end
EOF
corrupt bssref.o "Fatal error 13: bssref.o: File format corrupted$abort" <<'EOF'
unit a
bss 8
ext
  ref _x 129 0
end
EOF
corrupt longname.o "Fatal error 13: longname.o: File format corrupted$abort" <<'EOF'
unit a
raw 1000 0x100 0
EOF
corrupt line.o "Fatal error 13: line.o: File format corrupted$abort" <<'EOF'
unit a
code
  long 0
debug raw 0 0x4c494e45 5
end
EOF
corrupt extend.o "Fatal error 13: extend.o: File format corrupted$abort" <<'EOF'
unit a
code
  long 0
ext
  def _x 1 0
truncate -4
EOF
corrupt refcount.o "Fatal error 13: refcount.o: File format corrupted$abort" <<'EOF'
unit a
code
  long 0
raw 1007 0x81000001 0x5f780000 0x40000000
EOF
corrupt hunks.exe "Warning 12: \"hunks.exe\" is already an executable file.
Fatal error 13: hunks.exe: File format corrupted$abort" <<'EOF'
header 1
code
  long 0
end
code
  long 0
end
EOF
corrupt table.exe "Warning 12: \"table.exe\" is already an executable file.
Fatal error 13: table.exe: File format corrupted$abort" <<'EOF'
raw 1011 0 2 1 0
EOF
# index: a unit whose first hunk lies outside the library, and a name offset
# outside the string pool
corrupt unitpos.lib "Fatal error 13: unitpos.lib: File format corrupted$abort" <<'EOF'
raw 1018 1 0x4e754e75
raw 1019 3
raw16 2 0x6100 0 5 1 0
EOF
corrupt pool.lib "Fatal error 13: pool.lib: File format corrupted$abort" <<'EOF'
raw 1018 1 0x4e754e75
raw 1019 3
raw16 2 0x6100 7 0 1 0
EOF
corrupt idxtype.lib "Fatal error 18: idxtype.lib: Symbol definition _g in g uses unsupported type 3$abort" <<'EOF'
lib
unit g
code
  long 0x4e754e75
end
idef _g 0 3
endlib
EOF

# overlays are not read
hb ovl.o <<'EOF'
unit a
raw 1013 0 0
EOF
run_quarn -o out.exe ovl.o
expect_status "overlay" 1
expect_err "overlay" $'Fatal error 175: ovl.o: HUNK_OVERLAY in a: overlay files are not supported.\nAborting.\n'

# ---- every truncation and a fixed set of corruptions of valid files: a
# message and status 1 (or a clean link), never a crash or internal error
hb good.o <<'EOF'
unit good
name .text
code
  hex 4eb9 0000 0000 41fa 0000 4e75
reloc HUNK_ABSRELOC32 1:2
reloc HUNK_RELRELOC16 0:0
sreloc HUNK_RELOC32SHORT 1:2
ext
  def _start 1 0
  def _f 1 8
  ref _f 131 6
  common _c 130 8 -
symbol
  def loc 0 4
debug line a.c 0 1:0 2:4
end
name .data
data chip
  long 1 2
reloc HUNK_DREL16 1:0
ext
  ref _LinkerDB 129 4
end
bss 16
end
EOF
hb good.lib <<'EOF'
lib
unit f
name .text
code
  long 0x4e754e75
reloc HUNK_ABSRELOC32 0:0
ext
  ref _g 129 -
end
idef _f 0 1
idef _A 0xffe0 0x0042
unit g
code
  long 0
end
idef _g 0 1
endlib
unit tail
code
  long 0
end
EOF
# Every damaged file is linked on its own; the links run in parallel.
python3 - "$TESTTMP" "$QUARN" <<'EOF' || fail "damaged inputs crashed or hit an internal error"
import concurrent.futures, os, random, re, subprocess, sys
d, quarn = sys.argv[1], sys.argv[2]
rnd = random.Random(4)
os.makedirs(d + "/var", exist_ok=True)
cases = []
for src in ("good.o", "good.lib"):
    data = open(os.path.join(d, src), "rb").read()
    ext = os.path.splitext(src)[1]
    variants = [data[:k] for k in range(4, len(data), 2)]
    for _ in range(150):
        b = bytearray(data)
        for _ in range(rnd.randint(1, 3)):
            i = rnd.randrange(4, len(b))
            b[i] = rnd.choice([0, 0xff, 0x7f, 0x80, rnd.randrange(256)])
        variants.append(bytes(b))
    for v in variants:
        cases.append(("%s/var/v%04d%s" % (d, len(cases), ext), v))
bad_text = re.compile(rb"INTERNAL ERROR|runtime error|Sanitizer")

def link(case):
    path, data = case
    with open(path, "wb") as f:
        f.write(data)
    p = subprocess.run([quarn, "-o", path + ".out", path], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # 0 is a link, 1 a reported error; anything else (a signal shows as a
    # negative code) is a crash.
    if p.returncode not in (0, 1) or bad_text.search(p.stderr):
        return os.path.basename(path), p.returncode, p.stderr
    return None

with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
    bad = [r for r in pool.map(link, cases) if r is not None]
for name, status, err in bad[:5]:
    print("FAIL: damaged input %s: status %d: %s" % (name, status,
          " ".join(err.decode("latin-1").splitlines()[:3])))
if bad:
    print("FAIL: %d damaged inputs crashed or hit an internal error" % len(bad))
if not cases:
    print("FAIL: no damaged inputs were made")
sys.exit(1 if bad or not cases else 0)
EOF

finish

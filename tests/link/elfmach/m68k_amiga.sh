# m68k ELF objects from the cross compiler linked into an AmigaOS load file
# (the demo's sources in examples/celf): the AmigaOS loader, simulated by
# tests/tools/hunkload.py, accepts it; after loading, the pointer in data
# to an element of another hunk's array holds that element's address; the
# AmigaOS system layer's system_name replaces the weak default of say.c.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup m68k-linux-gnu amigahunk qemu-m68k
need python3
T=$TESTTMP
EX="$SRCDIR/examples/celf"
for f in hello say amiga; do
    m68k-linux-gnu-gcc "${CFLAGS_COMMON[@]}" -m68000 -fno-asynchronous-unwind-tables -c "$EX/$f.c" -o "$T/$f.o"
done
m68k-linux-gnu-as -m68000 "$EX/amiga_start.s" -o "$T/start.o"
quarn_link "$T/hello" "$T/start.o" "$T/hello.o" "$T/say.o" "$T/amiga.o"
python3 "$SRCDIR/tests/tools/hunkload.py" --base 0x20000 --symbols "$T/hello" >"$T/loaded" ||
    die "the AmigaOS loader refuses the load file"
python3 - "$T/loaded" "$T/say.o" <<'PY' || die "wrong contents after loading"
import subprocess, sys
hunks, syms = {}, {}
cur = None
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "hunk":
        cur = int(f[1])
        hunks[cur] = (int(f[3], 16), bytes.fromhex(f[5]) if len(f) > 5 else b"")
    elif f[0] == "symbol":
        syms.setdefault(f[1], []).append(hunks[cur][0] + int(f[2], 16))
def word(addr):
    for base, data in hunks.values():
        if base <= addr < base + len(data):
            return int.from_bytes(data[addr - base:addr - base + 4], "big")
    sys.exit("no hunk holds 0x%x" % addr)
# planets[] holds {name, moons} pairs of 8 bytes; largest = &planets[4]
assert len(syms["largest"]) == 1 and len(syms["planets"]) == 1, syms
if word(syms["largest"][0]) != syms["planets"][0] + 4 * 8:
    sys.exit("largest = 0x%x, planets at 0x%x" % (word(syms["largest"][0]), syms["planets"][0]))
# the first planet's name pointer points at "Mercury"
name = word(syms["planets"][0])
for base, data in hunks.values():
    if base <= name < base + len(data):
        assert data[name - base:name - base + 8] == b"Mercury\0", data[name - base:name - base + 8]
        break
else:
    sys.exit("planets[0].name points nowhere")
# one system_name, and not the weak one of say.o, which follows say_number there
assert len(syms["system_name"]) == 1, syms["system_name"]
assert syms["system_name"][0] > syms["sys_print"][0], "the weak default was kept"
PY

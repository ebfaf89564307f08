#!/usr/bin/env bash
# Load files that run: m68k programs (the examples/amiga sources and a C
# main from the cross compiler) are linked into AmigaOS load files, loaded
# by the independent loader the way the system loader does, wrapped as ELF
# executables at the load address and run under qemu-m68k (their system
# calls are Linux'). Running at two different addresses shows that the
# relocations, not luck, make them work.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP/lib"
source "$SRCDIR/tests/link/hunk/hunktest.bash"
for tool in m68k-linux-gnu-as m68k-linux-gnu-gcc m68k-linux-gnu-ld m68k-linux-gnu-objcopy qemu-m68k; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is needed (binutils/gcc-m68k-linux-gnu, qemu-user)"; exit 1; }
done
EX="$SRCDIR/examples/amiga"

# run WHAT LOADFILE BASE EXPECTED-OUTPUT EXPECTED-STATUS
run() {
    local what=$1 file=$2 base=$3 want_out=$4 want_status=$5
    local img="$TESTTMP/$file.$base"
    if ! python3 "$TOOLS/hunkload.py" --base $((base - 8)) --image "$img.bin" "$TESTTMP/$file" >/dev/null; then
        fail "$what: the loader refused $file"
        return
    fi
    m68k-linux-gnu-objcopy -I binary -O elf32-m68k -B m68k \
        --rename-section .data=.text,alloc,load,code,contents "$img.bin" "$img.o"
    printf 'PHDRS { image PT_LOAD FLAGS(7); }\nSECTIONS { . = %s; .text : { *(.text) } :image }\n' \
        "$base" >"$img.ld"
    m68k-linux-gnu-ld --no-warn-rwx-segments -T "$img.ld" -e "$base" -o "$img.elf" "$img.o"
    set +e
    got=$(qemu-m68k "$img.elf" 2>&1)
    status=$?
    set -e
    [ "$got" = "$want_out" ] || fail "$what at $base: output '$got', expected '$want_out'"
    [ "$status" = "$want_status" ] || fail "$what at $base: exit status $status, expected $want_status"
}

for f in start main puts strlen; do
    m68k-linux-gnu-as -o "$TESTTMP/$f.elf" "$EX/$f.s"
    (cd "$TESTTMP" && "$QUARN" -r -o $f.o $f.elf) || fail "-r of $f.elf"
done
cat "$TESTTMP/puts.o" "$TESTTMP/strlen.o" >"$TESTTMP/lib/c.lib"
hello=$'Hello from an AmigaOS load file!\nLinked by quarn, relocated like LoadSeg does.'

link_ok "example program" -o hello start.o main.o -Llib -lc
run "example program" hello 0x80000 "$hello" 3
run "example program" hello 0x340000 "$hello" 3
link_ok "example program, -Rshort" -Rshort -o hello-short start.o main.o -Llib -lc
python3 "$TOOLS/hunk.py" --dump "$TESTTMP/hello-short" >"$TESTTMP/hello-short.dump"
grep -qE ' 1015  ' "$TESTTMP/hello-short.dump" || fail "-Rshort load file has no block 1015"
run "example program, -Rshort" hello-short 0x90000 "$hello" 3
link_ok "example program through -r" -r -o all.o start.o main.o
link_ok "example program from the -r object" -o hello-r all.o -Llib -lc
run "example program from the -r object" hello-r 0x80000 "$hello" 3

cat >"$TESTTMP/cmain.c" <<'EOF'
/* Strings, a table of pointers to them and a function pointer in data
   (relocations from data to data and to code), initialised data, and a
   common symbol that the library counts into. */
extern int puts(const char *);
const char *msgs[] = {"one\n", "two\n", "three\n"};
int (*volatile fp)(const char *) = puts;
int lines;
struct point { short x, y; } pts[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
int main(void)
{
    int sum = 0;
    for (int i = 0; i < 3; i++)
        fp(msgs[i]);
    for (int i = 0; i < 4; i++)
        sum += pts[i].x * pts[i].y;
    return sum + lines;
}
EOF
m68k-linux-gnu-gcc -O2 -fno-pic -fcommon -ffreestanding -nostdlib -c -o "$TESTTMP/cmain.elf" "$TESTTMP/cmain.c"
link_ok "C program" -o cprog start.o cmain.elf -Llib -lc
run "C program" cprog 0x80000 $'one\ntwo\nthree' 103
run "C program" cprog 0x1230000 $'one\ntwo\nthree' 103

finish

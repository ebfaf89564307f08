#!/bin/bash
# Messages about an archive member wait until the member joins the link: a
# member nobody needs says nothing, even when it is damaged or uses what
# quarn does not support (TLS descriptors); once it is pulled in, by a
# reference or by -Bforcearchive, each of its messages appears exactly once.
# A shared object that nothing needs is quiet too.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
MANGLE="python3 $SRCDIR/tests/tools/elfmangle.py"
source "$SRCDIR/tests/link/lib/common.bash"

cat > main.s <<'ASM'
    .text
    .globl _start, g
_start:
    call used
g:  ret
ASM
cat > good.s <<'ASM'
    .text
    .globl used
used: ret
ASM
cat > bad.s <<'ASM'
    .text
    .globl extra
    .type extra, @function
extra:
    movl $d, %eax
    call g
    ret
    .data
d:  .long extra
    .globl gd
gd: .long 1
    .section .comment
    .asciz "x"
ASM
cat > tls.c <<'C'
__thread int counter;
int bump(void) { return ++counter; }
C
for f in main good bad; do i686-linux-gnu-as --32 $f.s -o $f.o; done
i686-linux-gnu-gcc -O2 -fPIC -mtls-dialect=gnu2 -c tls.c -o tls.o

# run NAME ARGS...: links, leaves the status in NAME.rc and messages in NAME.msg
run() {
    local name=$1
    shift
    set +e
    "$QUARN" -b elf32i386 -r -o "$name.out" "$@" > /dev/null 2> "$name.msg"
    echo $? > "$name.rc"
    set -e
    if grep -q "INTERNAL ERROR\|AddressSanitizer\|runtime error" "$name.msg"; then
        fail "$name crashed or failed internally:"; cat "$name.msg"
    fi
}

# member | damage of bad.o (tls: the C object) | symbol that pulls it in |
# status once it joins | its message (empty: none)
while IFS='|' read -r what damage pull status expect; do
    [ -n "$what" ] || continue
    rm -f lib.a
    if [ "$damage" = tls ]; then
        cp tls.o member.o
    elif [ -n "$damage" ]; then
        # shellcheck disable=SC2086
        $MANGLE bad.o member.o $damage
    else
        cp bad.o member.o
    fi
    i686-linux-gnu-ar rc lib.a good.o member.o 2> /dev/null

    # Not needed: the link succeeds and says nothing.
    run unused main.o lib.a
    if [ "$(cat unused.rc)" != 0 ] || [ -s unused.msg ]; then
        fail "[$what] unneeded member: status $(cat unused.rc) and:"; sed 's/^/    /' unused.msg
    fi

    # Needed, by a reference or because the whole archive is taken.
    for how in "-u $pull" "-Bforcearchive"; do
        # shellcheck disable=SC2086
        run needed $how main.o lib.a
        got=$(cat needed.rc)
        if [ -z "$expect" ]; then
            ok=$([ ! -s needed.msg ] && echo yes || true)
        else
            ok=$([ "$(grep -cxF -- "$expect" needed.msg)" = 1 ] && echo yes || true)
        fi
        if [ "$got" != "$status" ] || [ -z "$ok" ]; then
            fail "[$what] with $how: expected status $status and once: $expect"
            echo "      got status $got and:"; sed 's/^/        /' needed.msg
        fi
    done
done <<'CASES'
undamaged||extra|0|
program headers|ehdr e_phnum 1|extra|0|Warning 47: lib.a: ELF program header table in member.o was ignored.
unneeded section type|shdr .comment type 5|extra|0|Warning 48: lib.a: ELF section header type 5 in member.o is not needed in relocatable objects.
unknown relocation|rel .rel.text 1 info 0x4ce|extra|1|Error 143: lib.a(member.o) (.text+0x6): ELF relocation type 206 is not supported.
section name table type|shdr .shstrtab type 1|extra|1|Error 45: lib.a: ELF section header string table has illegal type in member.o.
symbol type|sym extra info 0x17|extra|1|Error 54: lib.a: Illegal symbol type 7 for extra in member.o.
symbol binding|sym extra info 0x52|gd|1|Error 55: lib.a: Symbol extra has illegal binding type 5 in member.o.
duplicate symbol|samename gd extra|extra|1|Error 56: lib.a: Symbol extra in member.o is multiply defined.
TLS descriptor relocation|tls|bump|1|Error 143: lib.a(member.o) (.text+0x11): ELF relocation type 39 is not supported.
CASES

# Every kept message of a member appears, in the order it was found.
$MANGLE bad.o member.o ehdr e_phnum 1
$MANGLE member.o member.o shdr .comment type 5
rm -f lib.a && i686-linux-gnu-ar rc lib.a good.o member.o
run order -u extra main.o lib.a
printf '%s\n' "Warning 47: lib.a: ELF program header table in member.o was ignored." \
    "Warning 48: lib.a: ELF section header type 5 in member.o is not needed in relocatable objects." > order.want
diff -u order.want order.msg || fail "messages of a pulled member"

# The same damage in a plain object file is reported while it is read:
# before a fatal error that a later part of the file gives.
sed 's/lib\.a:/member.o:/' order.want > plain.want
run plain main.o member.o
diff -u plain.want plain.msg || fail "messages of a plain object"
$MANGLE member.o fatal.o sym extra shndx 0x50
{
    echo "Warning 47: fatal.o: ELF program header table in fatal.o was ignored."
    echo "Fatal error 53: fatal.o: Symbol extra, defined in fatal.o, has an invalid reference to a non-existing section with index=80."
} > plain.want
run plainfatal main.o fatal.o
diff -u plain.want <(grep -v '^Aborting' plainfatal.msg) || fail "messages of a plain object before a fatal error"

# A damaged member stops the link while the archive is read, needed or not.
cp fatal.o member.o
rm -f lib.a && i686-linux-gnu-ar rc lib.a good.o member.o
run memberfatal main.o lib.a
[ "$(cat memberfatal.rc)" = 1 ] && [ "$(grep -v '^Aborting' memberfatal.msg)" = "Fatal error 53: lib.a: Symbol extra, defined in member.o, has an invalid reference to a non-existing section with index=80." ] ||
    { fail "damaged member: status $(cat memberfatal.rc) and:"; cat memberfatal.msg; }

# A shared object that nothing references says nothing about itself.
i686-linux-gnu-gcc -shared -nostdlib -fPIC -o libq.so tls.o
$MANGLE libq.so libbad.so shdr .comment type 10
run shared main.o libbad.so
if [ "$(cat shared.rc)" != 0 ] || [ -s shared.msg ]; then
    fail "unneeded shared object: status $(cat shared.rc) and:"; sed 's/^/    /' shared.msg
fi
finish

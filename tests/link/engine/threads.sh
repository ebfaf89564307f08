#!/usr/bin/env bash
# The output does not depend on the number of threads: a generated i386
# link of 300 objects (12,000 functions and data words, 90,000
# relocations) gives the same bytes with -threads 1, 2 and 8, and again
# with 8; a link whose relocations fail in many member sections prints the
# same messages, function lines included, in the order of the output
# sections and of the command line, whatever the thread count; messages of
# reading the objects (their relocations are read on all threads) come in
# the order of the command line and of each file's sections, and a fatal
# error ends the link after them, also when it is not one of reading
# relocations.
source "$SRCDIR/tests/link/engine/engine.bash"

n=300
python3 "$SRCDIR/bench/i386_objects.py" "$n" objs
objs=()
for ((i = 0; i < n; i++)); do objs+=("objs/o$i.o"); done

# ---- a good link: identical outputs
k=0
for t in 1 2 8 8; do
    k=$((k + 1))
    run_quarn -threads "$t" -b elf32i386 -T objs/link.ld -o "out.$k.threads-$t" "${objs[@]}"
    expect_status "-threads $t" 0
    expect_text "-threads $t" err ""
done
outs=(out.*)
[ "${#outs[@]}" -eq 4 ] || die "expected 4 outputs, found: ${outs[*]}"
size=$(stat -c %s "${outs[0]}")
[ "$size" -gt 500000 ] || fail "the output is only $size bytes"
for o in "${outs[@]:1}"; do
    cmp -s "${outs[0]}" "$o" || fail "${outs[0]} and $o differ: $(cmp "${outs[0]}" "$o" || true)"
done

# ---- a link with errors: three member sections are left out, so every
# reference to their symbols is error 112. With .text at address 0 the
# errors of o0.o name the function they are in.
cat >bad.ld <<'LD'
ENTRY(f0_0)
SECTIONS
{
  . = 0;
  /DISCARD/ : { o7.o(.data) o150.o(.text) o299.o(.data) }
  .text : { *(.text) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
}
LD
for t in 1 2 8; do
    run_quarn -threads "$t" -b elf32i386 -T bad.ld -o bad.out "${objs[@]}"
    expect_status "errors, -threads $t" 1
    [ ! -e bad.out ] || fail "errors, -threads $t: bad.out was written"
    cp err "err.$t"
done
errors=$(grep -c '^Error 112: ' err.1 || true)
functions=$(grep -c '^objs/o0.o: In function "f0_[0-9]*":$' err.1 || true)
[ "$errors" -gt 300 ] || fail "only $errors messages 112 with -threads 1"
[ "$functions" -gt 2 ] || fail "only $functions function lines with -threads 1"
for t in 2 8; do
    cmp -s err.1 "err.$t" || fail "the messages of -threads 1 and $t differ: $(diff err.1 "err.$t" | head -5)"
done
# the order: all of .text before all of .data, each in command-line order
sed -n 's|^Error 112: objs/o\([0-9]*\)\.o (\.\([a-z]*\)+0x\([0-9a-f]*\)).*|\2 \1 \3|p' err.1 >order
[ "$(wc -l <order)" -eq "$errors" ] || fail "messages 112 of another form: $(grep -v '^objs/o0.o: In function' err.1 | head -3)"
awk '{ key = ($1 == "text" ? 0 : 1) * 1000000 + $2; if (key < last) { print "out of order: " $0; exit 1 } last = key }' \
    order || fail "messages 112 are not in output order"

# ---- messages while the objects are read. o5 and o10 have an unknown
# relocation type (error 143, reading .rel.text); o10 has, behind its
# relocation sections, a section of an unknown type (warning 48, reading
# the section headers); o25 has an unknown relocation type too, but comes
# behind the fatal error: of reading relocations (o20's .rel.data entry
# lies outside .data, 118), or of reading symbols (o20's f20_3 is in a
# section that does not exist, 53).
MANGLE="python3 $SRCDIR/tests/tools/elfmangle.py"
for kind in reloc symbol; do
    rm -rf "msgs-$kind"
    mkdir "msgs-$kind"
    cp objs/o*.o "msgs-$kind/"
    m=msgs-$kind
    $MANGLE $m/o5.o $m/o5.o rel .rel.text 0 info +100
    $MANGLE $m/o10.o $m/o10.o rel .rel.text 3 info +100
    $MANGLE $m/o10.o $m/o10.o shdr .note.GNU-stack type 0x30
    $MANGLE $m/o25.o $m/o25.o rel .rel.text 0 info +100
    if [ $kind = reloc ]; then
        $MANGLE $m/o20.o $m/o20.o rel .rel.data 1 offset 0x7fff0000
        last="Fatal error 118: $m/o20.o: Malformatted ELF .rel.data section in o20.o."
    else
        $MANGLE $m/o20.o $m/o20.o sym f20_3 shndx 0x99
        last="Fatal error 53: $m/o20.o: Symbol f20_3, defined in o20.o, has an invalid reference to a non-existing section with index=153."
    fi
    for t in 1 2 8; do
        run_quarn -threads "$t" -b elf32i386 -T objs/link.ld -o msgs.out $(for ((i = 0; i < n; i++)); do echo "$m/o$i.o"; done)
        expect_status "messages ($kind), -threads $t" 1
        expect_text "messages ($kind), -threads $t" err "Error 143: $m/o5.o (.text+0x1): ELF relocation type 102 is not supported.
Error 143: $m/o10.o (.text+0x10): ELF relocation type 102 is not supported.
Warning 48: $m/o10.o: ELF section header type 48 in o10.o is not needed in relocatable objects.
$last
Aborting.
"
    done
done

finish

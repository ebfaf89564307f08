#!/usr/bin/env bash
# The output does not depend on the number of threads: a generated i386
# link of 300 objects (12,000 functions and data words, 90,000
# relocations) gives the same bytes with -threads 1, 2 and 8, and again
# with 8; a link whose relocations fail in many member sections prints the
# same messages, function lines included, in the order of the output
# sections and of the command line, whatever the thread count.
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

finish

#!/usr/bin/env bash
# -v prints the version, the default target (the output format selected so
# far) and every target name in table order, and exits 0 at once.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"

targets="amigahunk amigaehf ataritos elf32ppcbe elf32powerup elf32morphos elf32amigaos elf32m68k elf32i386"
targets+=" elf32aros elf32armle elf64x86 aoutnull aoutsun010 aoutsun020 aoutbsd68k aoutbsd68k4k aoutmint"
targets+=" aoutbsdi386 aoutpc386 aoutjaguar nork-le nork-be rawbin1 rawbin2 amsdos cbmprg srec19 srec28"
targets+=" srec37 ihex oilhex rawseg"

# args | default target shown
cases=(
    "-v|amigahunk"
    "-b elf32ppcbe -v|elf32ppcbe"
    "-belf32m68k -v|elf32m68k"
    "-b elf32amiga -v|elf32powerup"
    "-b rawbin1 -b amigaos -v|amigahunk"
    "a.o -lc -b srec37 -v -b nosuch -L|srec37"
)
for c in "${cases[@]}"; do
    args=${c%%|*}
    default=${c#*|}
    # shellcheck disable=SC2086
    run_quarn $args
    expect_status "quarn $args" 0
    expect_text "quarn $args" err ""
    tail -n +3 "$TESTTMP/out" >"$TESTTMP/out.rest"
    head -n 2 "$TESTTMP/out" >"$TESTTMP/out.head"
    mv "$TESTTMP/out.rest" "$TESTTMP/out"
    expect_text "quarn $args" out "Standard library path: "$'\n'"Default target: $default"$'\n'"Supported targets: $targets"$'\n'
    if [ "$(sed -n 1p "$TESTTMP/out.head")" != "quarn V0.15" ]; then
        fail "quarn $args: first line is '$(sed -n 1p "$TESTTMP/out.head")'"
    fi
    rm -f "$TESTTMP/out.head"
    expect_no_output_files "quarn $args"
done

# The build date is the real time the binary was built: not after the
# binary was written, and not long before.
run_quarn -v
stamp=$(sed -n 's/^build date: //p' "$TESTTMP/out")
if [ -z "$stamp" ]; then
    fail "no build date line"
else
    built=$(date -d "${stamp/,/}" +%s 2>/dev/null || echo bad)
    made=$(stat -c %Y "$QUARN")
    if [ "$built" = bad ]; then
        fail "build date '$stamp' is no date"
    elif [ "$built" -gt $((made + 5)) ] || [ "$built" -lt $((made - 30 * 86400)) ]; then
        fail "build date '$stamp' does not fit the binary's time $(date -d "@$made")"
    fi
fi

finish

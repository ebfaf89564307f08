#!/usr/bin/env bash
# Bad command lines: each problem gets its numbered message on standard
# error and the right exit status; fatal ones stop before anything is
# linked, warnings let the command line go on.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"

abort=$'\nAborting.\n'
no_inputs=$'Fatal error 6: No input files.\nAborting.\n'

# Each case: arguments (one word per line), expected exit status, expected
# standard error.
check() {
    local status_expected=$1 err_expected=$2
    shift 2
    run_quarn "$@"
    local what="quarn $*"
    expect_status "$what" "$status_expected"
    expect_text "$what" err "$err_expected"
    expect_no_output_files "$what"
}

# ---- fatal option errors: status 1, nothing after them is looked at
check 1 "Fatal error 5: Option '-L' requires an argument.$abort" a.o -L
check 1 "Fatal error 5: Option '-o' requires an argument.$abort" -o -r a.o
check 1 "Fatal error 5: Option '-l' requires an argument.$abort" -l
check 1 "Fatal error 5: Option '-T' requires an argument.$abort" a.o -Ttext
check 1 "Fatal error 34: Option '-rpath' requires an argument.$abort" -rpath
check 1 "Fatal error 34: Option '-baseoff' requires an argument.$abort" -baseoff -16
check 1 "Fatal error 34: Option '-soname' requires an argument.$abort" -soname -o x
check 1 "Fatal error 9: Invalid target format \"elf32ppc\".$abort" -b elf32ppc a.o
check 1 "Fatal error 9: Invalid target format \"aseoffset\".$abort" -baseoffset 16
check 1 "Fatal error 8: Cannot open \"missing.ld\": No such file or directory.$abort" -T missing.ld a.o
check 1 "Fatal error 8: Cannot open \"missing.lst\": No such file or directory.$abort" -Fmissing.lst
# -T and -F are read when the option is met, so the first problem wins.
check 1 "Fatal error 8: Cannot open \"missing.ld\": No such file or directory.$abort" -T missing.ld -b nosuch
check 1 "Fatal error 9: Invalid target format \"nosuch\".$abort" -b nosuch -T missing.ld
# -threads takes a whole number from 1 on, and nothing after it
for bad in 0 x 2x "" 1.5 0x4 99999999999999999999; do
    check 1 "Fatal error 152: Option -threads needs a number of threads of at least 1, not '$bad'.$abort" -threads "$bad" a.o
done
check 1 "Fatal error 34: Option '-threads' requires an argument.$abort" a.o -threads
check 1 "Fatal error 34: Option '-threads' requires an argument.$abort" -threads -2 a.o
check 1 "$no_inputs" -threads 3
mkdir -p "$TESTTMP/in.dir"
check 1 "Fatal error 8: Cannot open \"in.dir\": Is a directory.$abort" -T in.dir

# ---- warnings: the command line goes on (-v ends it with status 0)
check 0 "Warning 2: Unrecognized option '-zap'."$'\n' -zap -v
check 0 "Warning 2: Unrecognized option '-set-foo'."$'\n' -set-foo -v
check 0 "Warning 2: Unrecognized option '-clr-adduscore2'."$'\n' -clr-adduscore2 -v
check 0 "Warning 2: Unrecognized option '-sharedlib'."$'\n' -sharedlib -v
check 0 "Warning 3: Unknown link mode: foo."$'\n' -Bfoo -v
check 0 "Warning 123: Unknown relocation table format 'foo' ignored."$'\n' -R foo -v
check 0 "Warning 2: Unrecognized option '-x1'."$'\n'"Warning 3: Unknown link mode: x."$'\n' -x1 -Bx -v
check 0 "" -w -zap -Bfoo -Rfoo -v

# ---- the link phases run after the command line
check 1 "$no_inputs" -o prog
check 1 "Warning 2: Unrecognized option '-zap'."$'\n'"$no_inputs" -zap
check 1 "Warning 122: Relocation table format not supported by selected output format - reverting to amigahunk's standard."$'\n'"$no_inputs" -Radd
check 1 "Warning 122: Relocation table format not supported by selected output format - reverting to elf32ppcbe's standard."$'\n'"$no_inputs" -b elf32ppcbe -Rstd
check 1 "$no_inputs" -b elf32ppcbe -Radd
check 1 "$no_inputs" -Rshort
check 1 "$no_inputs" -w -Radd
check 1 "Fatal error 8: Cannot open \"nothere.o\": No such file or directory.$abort" nothere.o
check 1 "Fatal error 8: Cannot open \"-lnosuchlib\": No such file or directory.$abort" -lnosuchlib

finish

#!/usr/bin/env bash
# Which a.out format takes an input: the machine id decides, OMAGIC files
# are objects, archives of them libraries, ZMAGIC and NMAGIC files shared
# objects; QMAGIC, executables inside archives and empty archives are
# refused or skipped with their messages.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need python3 ar

# mid order magic -> the trace line "<file> (<format> <type>)"
while read -r mid order magic want; do
    f=in_${mid}_${magic}.o
    ab "$f" <<EOF
mid $mid
order $order
magic $magic
text 4e75 4e75
sym fn 5 0
EOF
    run_quarn -t -b aoutnull -r -o out.o "$f"
    got=$(grep -F "$f (" "$TESTTMP/err" || true)
    expect_eq "mid $mid magic $magic" "$f ($want)" "$got"
done <<'CASES'
0 be 0407 aoutnull object
1 be 0407 aoutsun010 object
2 be 0407 aoutsun020 object
0x87 be 0407 aoutbsd68k object
0x88 be 0407 aoutbsd68k4k object
0x86 le 0407 aoutbsdi386 object
0x64 le 0407 aoutpc386 object
2 be 0413 aoutsun020 shared object
0x86 le 0410 aoutbsdi386 shared object
CASES

# Unknown machine ids and magics are no a.out file at all.
for c in "0x99 0407" "2 0411"; do
    set -- $c
    ab odd.o <<EOF
mid $1
magic $2
text 4e75
EOF
    run_quarn -b aoutnull -r -o out.o odd.o
    expect_status "mid $1 magic $2" 1
    expect_err "mid $1 magic $2" "Fatal error 11: odd.o: File format not recognized$abort"
done

# QMAGIC is refused, then no other format takes the file.
ab q.o <<'EOF'
mid 0x87
magic 0314
text 4e75
EOF
run_quarn -b aoutbsd68k -r -o out.o q.o
expect_status "QMAGIC" 1
expect_err "QMAGIC" "Error 84: q.o: QMAGIC is deprecated and will no longer be supported.
Fatal error 11: q.o: File format not recognized$abort"

# Archives: of objects a library; a ZMAGIC first member is refused; an
# empty archive is skipped.
ab m1.o <<'EOF'
mid 0x87
text 4e75
sym one 5 0
EOF
ab z.o <<'EOF'
mid 0x87
magic 0413
text 4e75
EOF
(cd "$TESTTMP" && ar rcS lib1.a m1.o && ar rcS libz.a z.o && printf '!<arch>\n' >empty.a)
ab user.o <<'EOF'
mid 0x87
text 4eb9 0000 0000
sym one 1
trel 2 0 ext
EOF
run_quarn -t -b aoutbsd68k -r -o out.o user.o lib1.a
expect_status "library" 0
expect_err_has "library trace" "lib1.a (aoutbsd68k library)"
run_quarn -b aoutbsd68k -r -o out.o user.o libz.a
expect_status "ZMAGIC member" 1
expect_err "ZMAGIC member" "Fatal error 39: libz.a: aoutbsd68k doesn't support shared objects in library archives$abort"
run_quarn -t -b aoutbsd68k -r -o out.o m1.o empty.a
expect_status "empty archive" 0
expect_err_has "empty archive" "Warning 38: empty.a: Empty archive ignored."
if grep -q 'empty.a (' "$TESTTMP/err"; then fail "empty archive was loaded"; fi

finish

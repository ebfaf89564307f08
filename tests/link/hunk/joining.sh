#!/usr/bin/env bash
# How hunks of several objects become hunks of a load file: unnamed hunks
# stay apart unless -sc/-sd say otherwise, equal names join, _NOMERGE never
# joins, __MERGED always does, and memory attributes join only when they
# agree. Checked through the header's size table and the hunks written.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

# obj FILE NAME TYPE MEM WORD: an object with one hunk holding one longword
# (a bss hunk: four bytes).
obj() {
    local nameline="name $2"
    [ "$2" = "-" ] && nameline=""
    local mem=$4
    [ "$mem" = "-" ] && mem=""
    local hunk="$3 $mem
  long $5"
    [ "$3" = bss ] && hunk="bss 4 $mem"
    hb "$1" <<EOF
unit $1
$nameline
$hunk
end
EOF
}

# Each case: link options and inputs, then the expected load file as
# "size[:mem]/type:words" per hunk; $want_err is the expected standard error.
want_err=""
check() {
    local what=$1 want=$2
    shift 2
    run_quarn -o j.exe "$@"
    expect_status "$what" 0
    expect_err "$what" "$want_err"
    { local sizes="" body=""
      for h in $want; do
          local size=${h%%/*} rest=${h#*/}
          sizes="$sizes $size"
          body="$body
${rest%%:*}
  long ${rest#*:}
end"
      done
      echo "header$sizes"
      echo "${body//,/ }"; } >"$TESTTMP/j.desc"
    expect_bytes "$what" j.exe <"$TESTTMP/j.desc"
}

obj c1.o - code - 1
obj c2.o - code - 2
obj d1.o - data - 3
obj b1.o - bss - 0
obj t1.o .text code - 4
obj t2.o .text code - 5
obj n1.o _NOMERGE code - 6
obj n2.o _NOMERGE code - 7
obj m1.o __MERGED data - 8
obj m2.o __MERGED code - 9
obj chip.o .text code chip 10
obj fast.o .text code fast 11
obj d2.o .data data - 12
obj dchip.o .data data chip 13

check "unnamed hunks stay apart"             "1/code:1 1/code:2" c1.o c2.o
check "-sc joins unnamed code"               "2/code:1,2" -sc c1.o c2.o
check "-sd joins unnamed data and bss"       "2/data:3" -sd d1.o b1.o
check "equal names join"                     "2/code:4,5" t1.o t2.o
check "_NOMERGE never joins"                 "1/code:6 1/code:7" n1.o n2.o
want_err='Warning 22: Attributes of section __MERGED were changed from r-x- in m2.o to rw-- in m1.o.
'
check "__MERGED joins different types"       "2/code:9,8" m1.o m2.o
want_err=""
check "chip joins plain, keeps chip"         "2:chip/code:4,10" t1.o chip.o
check "plain joins chip, keeps chip"         "2:chip/code:10,4" chip.o t1.o
check "chip and fast stay apart"             "1:chip/code:10 1:fast/code:11" chip.o fast.o
check "data: chip joins plain"               "2:chip/data:12,13" d2.o dchip.o

# a code section joining __MERGED warns
obj m3.o __MERGED code - 14
run_quarn -o j.exe m2.o m3.o
expect_status "two __MERGED code sections" 0
expect_err "two __MERGED code sections" 'Warning 57: m3.o: Merging a code section with name "__MERGED".
'

finish

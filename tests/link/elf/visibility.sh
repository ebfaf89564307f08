# Hidden and internal symbols (STV_HIDDEN, STV_INTERNAL) are visible inside
# the output only: a shared object does not export them, also when they
# come through a -r object, which keeps them hidden.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >vis.s <<'ASM'
	.text
	.globl hid, inner, vis
	.hidden hid
	.internal inner
hid:	ret
inner:	ret
vis:	call hid
	call inner
	ret
ASM
i686-linux-gnu-as vis.s -o vis.o

# exports FILE: the names .dynsym of FILE defines
exports() { i686-linux-gnu-readelf --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" {print $8}' | sort | tr '\n' ' '; }

run_quarn -b elf32i386 -r -o vis-r.o vis.o
expect_status "-r" 0
i686-linux-gnu-readelf -sW vis-r.o | awk '$8 == "hid" {print $6}' | grep -qx HIDDEN || fail "-r dropped the visibility of hid"

for input in vis.o vis-r.o; do
    run_quarn -b elf32i386 -shared -o "$input.so" "$input"
    expect_status "-shared $input" 0
    [ -f "$input.so" ] || continue
    [ "$(exports "$input.so")" = "vis " ] || fail "-shared $input exports '$(exports "$input.so")', expected only vis"
done

finish "hidden symbols stay inside"

#!/usr/bin/env bash
# The usage text: no arguments, a lone word starting with '?', and -h print
# the version and the usage text on standard output and exit 0, linking
# nothing.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"

read -r -d '' usage <<'TEXT' || true
Usage: quarn [-dhnqrstvwxMRSX] [-B linkmode] [-b targetname] [-baseoff offset] [-C constructor-type] [-da] [-dc] [-defsym symbol=expression] [-dp] [-EB] [-EL] [-e entrypoint] [-export-dynamic] [-f flavour] [-fixunnamed] [-F filename] [-interp path] [-L library-search-path] [-l library-specifier] [-minalign value] [-multibase] [-nostdlib] [-o filename] [-osec] [-rpath path] [-sc] [-sd] [-shared] [-soname name] [-static] [-T filename] [-Ttext addr] [-textbaserel] [-threads n] [-tos-flags/fastload/fastram/private/global/super/readable] [-u symbol] [-V version] [-y symbol] [-P symbol] input-files...

Options:
<input-files>     object files and libraries to link
-F<file>          read a list of input files from <file>
-o<output>        output file name
-b<target>        output file format
-l<libspec>       link with specified library (static or dynamic)
-L<libpath>       add search path for libraries
-f<flavour>       add a library flavour
-rpath<path>      add search path for dynamic linker
-e<entrypoint>    address of program's entry point
-interp <path>    set interpreter path (dynamic linker for ELF)
-y<symbol>        trace symbol accesses by the linker
-P<symbol>        protect symbol from stripping
-u<symbol>        mark a symbol as undefined
-defsym <sym=exp> define a symbol as the value of an expression
-T<script>        use linker script for output file
-Ttext <address>  define start address of first section
-B<mode>          link mode: static, dynamic, shareable, symbolic
-EB/-EL           set big-endian/little-endian mode
-V<version>       minimum version of shared object
-C<constr.type>   Set type of con-/destructors to scan for
-minalign <val>   Minimal section alignment (default 0)
-baseoff <offset> offset for base relative relocations
-fixunnamed       unnamed sections are named according to their type
-nostdlib         don't use default search path
-multibase        don't auto-merge base-relative accessed sections
-textbaserel      allow base-relative access on code sections
-tos-flags <val>  sets TOS flags, refer to documentation
-shared           generate shared object
-soname <name>    set real name of shared object
-export-dynamic   export all global symbols as dynamic symbols
-osec             output each section as an individual file
-Rstd             standard relocation table
-Radd             relocation table with addends
-Rshort           relocation table with short offsets
-d                force allocation of common symbols (also -dc,-dp)
-da               force allocation of address symbols (PowerOpen)
-sc               merge all code sections
-sd               merge all data and bss sections
-t                trace file accesses by the linker
-threads <n>      use n threads (default: the number of cores)
-M                print segment mappings and symbol values
-n                no page alignment
-q                keep relocations in the final executable
-r                generate relocatable object
-s                strip all symbols
-S                strip debugging symbols only
-x                discard all local symbols
-X                discard temporary local symbols
-w                suppress warnings
-v                print version and implemented targets
-h                shows this help text
TEXT
usage+=$'\n'

date_line='^build date: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}, [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'

for args in "" "?" "?x" "-h"; do
    # shellcheck disable=SC2086
    run_quarn $args
    what="quarn ${args:-(no arguments)}"
    expect_status "$what" 0
    expect_text "$what" err ""
    if [ "$(sed -n 1p "$TESTTMP/out")" != "quarn V0.15" ]; then
        fail "$what: first line is '$(sed -n 1p "$TESTTMP/out")'"
    fi
    if ! sed -n 2p "$TESTTMP/out" | grep -Eq "$date_line"; then
        fail "$what: second line is not a build date: '$(sed -n 2p "$TESTTMP/out")'"
    fi
    tail -n +3 "$TESTTMP/out" >"$TESTTMP/out.usage"
    mv "$TESTTMP/out.usage" "$TESTTMP/out"
    expect_text "$what" out "$usage"
    expect_no_output_files "$what"
done

# -h ends the command line at once: later words are not looked at.
run_quarn -h -b nosuch a.o
expect_status "-h before a bad option" 0
expect_text "-h before a bad option" err ""

# With other words, '?' is an input file, not a request for help.
run_quarn "?" "-b" "nosuch"
expect_status "'?' among other words" 1
expect_text "'?' among other words" err $'Fatal error 9: Invalid target format "nosuch".\nAborting.\n'

finish

#!/usr/bin/env bash
# List files (-F): names separated by blanks and control characters, quoted
# names with blanks, the 255-character limit, unterminated quotes. The
# names reach the loader, which reports the first one it cannot use.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"

abort=$'\nAborting.\n'
# (command substitution drops the final line end; callers add it back)
cannot_open() { printf 'Fatal error 8: Cannot open "%s": No such file or directory.\nAborting.' "$1"; }

# A quoted name with a blank is one name: it opens the file of that name,
# which no format recognises.
printf 'not an object\n' >"$TESTTMP/in.my file.o"
printf '"in.my file.o"\n' >"$TESTTMP/in.quoted"
run_quarn -F in.quoted
expect_status "quoted name" 1
expect_text "quoted name" err "Fatal error 11: in.my file.o: File format not recognized.$abort"

# Unquoted, the same words are two names.
printf 'in.my file.o\n' >"$TESTTMP/in.split"
run_quarn -Fin.split
expect_status "unquoted name" 1
expect_text "unquoted name" err "$(cannot_open in.my)"$'\n'

# The quoted part replaces what came before it; what follows is appended.
printf 'xyz"in.my "file.o' >"$TESTTMP/in.join"
run_quarn -F in.join
expect_status "joined name" 1
expect_text "joined name" err "Fatal error 11: in.my file.o: File format not recognized.$abort"

# Names keep at most 255 characters.
long=$(printf 'n%.0s' $(seq 300))
printf '%s\n' "$long" >"$TESTTMP/in.long"
run_quarn -F in.long
expect_status "long name" 1
expect_text "long name" err "$(cannot_open "${long:0:255}")"$'\n'

# End of file inside quotes ends the name.
printf 'first.o "never closed' >"$TESTTMP/in.open"
printf 'x' >"$TESTTMP/in.dummy"
run_quarn -F in.open
expect_status "unterminated quote" 1
expect_text "unterminated quote" err "$(cannot_open first.o)"$'\n'
printf '"never closed' >"$TESTTMP/in.open2"
run_quarn -F in.open2
expect_status "unterminated quote alone" 1
expect_text "unterminated quote alone" err "$(cannot_open "never closed")"$'\n'

# An empty list adds nothing.
: >"$TESTTMP/in.empty"
run_quarn -F in.empty
expect_status "empty list" 1
expect_text "empty list" err $'Fatal error 6: No input files.\nAborting.\n'

# Entries sit where -F stands among the other inputs.
printf 'second.o\n' >"$TESTTMP/in.order"
run_quarn -F in.order first.o
expect_status "order" 1
expect_text "order" err "$(cannot_open second.o)"$'\n'

finish

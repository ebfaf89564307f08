#!/bin/bash
# Symbol resolution seen from the command line: duplicate, weak and common
# definitions, archive members pulled in the order of need (also from
# archives named earlier), undefined and weak references, -r, -y.
set -euo pipefail
source "$(dirname "$0")/engine.bash"

link() { run_quarn -b amigahunk -M "$@"; }

# symbol_value NAME: the value the map gives NAME (empty when not listed).
symbol_value() { sed -n "s/^  $1: .*, value \(0x[0-9a-f]*\), .*/\1/p" out; }

# Two objects defining the same global: error 19, the first one is used,
# nothing is written.
text_obj one.o pad,foo ""
text_obj two.o foo ""
text_obj user.o main foo
link -o dup user.o one.o two.o
expect_status "duplicate definition" 1
expect_text "duplicate definition" err 'Error 19: two.o: Global symbol foo from two.o is already defined in one.o.
'
[ "$(symbol_value foo)" = 0x14 ] || fail "duplicate: foo = $(symbol_value foo), expected one.o's 0x14"
[ ! -e dup ] || fail "duplicate definition: output written"

# A weak definition yields to a global one in either order, and disappears.
nork weak.o "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'0000000000000000'}],'symbols':[{'name':'foo','sec':'.text','bind':'weak','value':4}]}"
for order in "weak.o two.o" "two.o weak.o"; do
    link -o w user.o $order
    expect_status "weak and global ($order)" 0
    [ "$(grep -c '^  foo:' out)" = 1 ] || fail "weak and global ($order): foo listed $(grep -c '^  foo:' out) times"
    expect_lines "weak and global ($order)" out "  foo: global reloc function, value $([ "$order" = "weak.o two.o" ] && echo 0x18 || echo 0x10), size 0"
done

# Common symbols: the larger one survives and is allocated once.
nork c4.o "{'sections':[{'name':'.text','attr':'acx','data':'00000000'}],'symbols':[{'name':'buf','common':True,'value':4,'size':4}]}"
nork c16.o "{'sections':[{'name':'.text','attr':'acx','data':'00000000'}],'symbols':[{'name':'buf','common':True,'value':4,'size':16}]}"
link -o c c4.o c16.o
expect_status "commons" 0
[ "$(grep -c '^Allocating common buf' out)" = 1 ] || fail "commons: buf allocated $(grep -c '^Allocating common buf' out) times"
expect_lines "commons" out "Allocating common buf: 10 at 0 hex"

# A library named before an object that defines one of its members' names:
# the object's definition is refused, the member's is used. Named after the
# object, the member queues behind silently and is not needed.
text_obj self.o pad,foo ""
archive libfoo.a two.o
link -o lib1 libfoo.a self.o user.o
expect_status "library first" 1
expect_lines "library first" out "libfoo.a (two.o) needed due to foo"
expect_lines "library first" err "Error 19: self.o: Global symbol foo from self.o is already defined in two.o."
[ "$(symbol_value foo)" = 0x20 ] || fail "library first: foo = $(symbol_value foo), expected two.o's 0x20"
link -o lib2 self.o libfoo.a user.o
expect_status "object first" 0
expect_text "object first: no message" err ''
expect_no_line "object first: member not needed" out "needed due to"
[ "$(symbol_value foo)" = 0x4 ] || fail "object first: foo = $(symbol_value foo), expected self.o's 0x4"

# Members are pulled in the order of need, directly behind the module that
# needs them, also from an archive named earlier on the command line.
text_obj e.o E ""
text_obj a.o A E
text_obj b.o B A
text_obj unused.o U ""
text_obj main.o main B,A
archive libearly.a e.o
archive liblate.a a.o b.o unused.o
link -o chain libearly.a main.o liblate.a
expect_status "pull chain" 0
expect_lines "pull chain" out "liblate.a (b.o) needed due to B" "liblate.a (a.o) needed due to A" \
    "libearly.a (e.o) needed due to E" "Files:" "  main.o:  .text 0(10) hex" "  liblate.a (b.o):  .text 10(10) hex" \
    "  liblate.a (a.o):  .text 20(10) hex" "  libearly.a (e.o):  .text 30(10) hex"
expect_no_line "pull chain: unused member" out "unused.o"

# Undefined references: the context line, error 21 per reference, no output.
text_obj undef.o main,helper missing,alsomissing
link -o u undef.o
expect_status "undefined" 1
expect_text "undefined" err 'undef.o: In function "main":
Error 21: undef.o (.text+0x0): Reference to undefined symbol missing.
undef.o: In function "helper":
Error 21: undef.o (.text+0x4): Reference to undefined symbol alsomissing.
'
[ ! -e u ] || fail "undefined: output written"

# With -r they stay references, without error.
run_quarn -b amigahunk -r -o u.o undef.o
expect_status "-r keeps undefined references" 0
expect_text "-r keeps undefined references" err ''
[ -s u.o ] || fail "-r: no object written"

# A weak undefined reference resolves to address 0 without error.
nork wref.o "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'ffffffff','relocs':[{'type':'abs','sym':'maybe'}]}],'symbols':[{'name':'main','sec':'.text','bind':'global'},{'name':'maybe','bind':'weak'}]}"
run_quarn -b rawbin1 -o wimg wref.o
expect_status "weak undefined" 0
expect_text "weak undefined" err ''
[ "$(od -An -tx1 wimg | tr -d ' \n')" = "00000000" ] || fail "weak undefined: image $(od -An -tx1 wimg)"

# -y traces the definition and each module that references the name.
text_obj ref2.o other foo
run_quarn -b amigahunk -y foo -o y user.o ref2.o two.o
expect_status "-y" 0
expect_text "-y" err 'Symbol foo defined in section .text in two.o
Symbol foo referenced from user.o
Symbol foo referenced from ref2.o
'

finish

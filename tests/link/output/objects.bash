# Inputs shared by the output scripts (sourced, not a test): nork
# objects written through tests/tools/nork.py as a module.

# make_objects: writes the objects of a small program into the current
# directory.
#   a.o  .text (16 bytes, main; a 16-bit PC-relative reference to sub at +2,
#        a 32-bit absolute reference to var at +8), .data (8 bytes, var at
#        +4), common buf (32 bytes, alignment 4)
#   b.o  .text (4 bytes, sub), common buf (8 bytes), common tiny (2 bytes)
#   c.o  .data (4 bytes) referencing main
#   libl.a  member m.o: .text (2 bytes, helper), pulled in by a.o
make_objects() {
    python3 - "$SRCDIR" <<'PY'
import sys
sys.path.insert(0, sys.argv[1] + '/tests/tools')
import nork
def obj(name, desc):
    open(name, 'wb').write(nork.build(desc))
obj('a.o', {'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 4, 'data': '4e71' * 8,
         'relocs': [{'type': 'pc', 'offset': 2, 'bsiz': 16, 'addend': 0, 'sym': 'sub'},
                    {'type': 'abs', 'offset': 8, 'bsiz': 32, 'sym': 'var'},
                    {'type': 'abs', 'offset': 12, 'bsiz': 32, 'sym': 'helper'}]},
        {'name': '.data', 'attr': 'adw', 'align': 4, 'data': '00' * 8}],
    'symbols': [{'name': 'main', 'sec': '.text', 'bind': 'global', 'info': 'func', 'value': 0, 'size': 16},
                {'name': 'var', 'sec': '.data', 'bind': 'global', 'info': 'object', 'value': 4, 'size': 4},
                {'name': 'buf', 'common': True, 'value': 4, 'size': 32}]})
obj('b.o', {'sections': [{'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e754e75'}],
    'symbols': [{'name': 'sub', 'sec': '.text', 'bind': 'global', 'info': 'func', 'value': 0, 'size': 4},
                {'name': 'buf', 'common': True, 'value': 2, 'size': 8},
                {'name': 'tiny', 'common': True, 'value': 2, 'size': 2}]})
obj('c.o', {'sections': [{'name': '.data', 'attr': 'adw', 'align': 2, 'data': '00000000',
                          'relocs': [{'type': 'abs', 'offset': 0, 'bsiz': 32, 'sym': 'main'}]}]})
obj('m.o', {'sections': [{'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e75'}],
    'symbols': [{'name': 'helper', 'sec': '.text', 'bind': 'global', 'info': 'func'}]})
PY
    archive libl.a m.o
}

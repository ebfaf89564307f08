#!/usr/bin/env python3
"""Builds nork objects (and, through ar.py, archives of them) from a compact
description, so that a test states its input in a few lines.

Description (a Python literal or JSON object):

    {'order': 'be',                      # 'be' or 'le' (default 'be')
     'cpu': 'm68k', 'bits': 8, 'addrbytes': 4,   # optional header fields
     'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 4,
         'data': '4e75',                 # hex string or list of byte values
         'size': 16,                     # optional, default len(data)
         'relocs': [                     # type number or name ('abs', 'pc', ...)
            {'type': 'abs', 'offset': 0, 'bpos': 0, 'bsiz': 32, 'mask': -1,
             'addend': 0, 'sym': 'printf'}]}],
     'symbols': [
        {'name': 'main', 'sec': '.text', 'value': 0, 'size': 2,
         'bind': 'global', 'info': 'func'},      # a definition in a section
        {'name': 'buf', 'common': True, 'value': 4, 'size': 16},
        {'name': 'LIM', 'abs': True, 'value': 100, 'bind': 'global'},
        {'name': 'ext'}]}                # external (type 2)

Every symbol field can also be given raw: 'type' (1 defined, 2 external,
3 absolute) and 'flags' (the flag number of the file) override what the
friendly fields say. A relocation's 'sym' is a symbol name (an external
record is added when no record has it) or a 1-based record number.

Command line:  nork.py -o out.o DESCRIPTION   (DESCRIPTION or @file)
As a module:   nork.build(desc) -> bytes
"""
import ast
import json
import sys

RELOC_TYPES = {
    'none': 0, 'abs': 1, 'pc': 2, 'got': 3, 'gotpc': 4, 'gotoff': 5, 'globdat': 6, 'plt': 7, 'pltpc': 8,
    'pltoff': 9, 'sd': 10, 'uabs': 11, 'localpc': 12, 'loadrel': 13, 'copy': 14, 'jmpslot': 15, 'secoff': 16,
}
INFOS = {'none': 0, 'object': 1, 'func': 2, 'function': 2, 'section': 3, 'file': 4}


def unsigned(v):
    """Variable-length unsigned number: 0..127 in one byte, else 0x80+n and
    n little-endian bytes."""
    if v < 0:
        v &= (1 << 64) - 1
    if v < 0x80:
        return bytes([v])
    n = (v.bit_length() + 7) // 8
    return bytes([0x80 + n]) + v.to_bytes(n, 'little')


def signed(v):
    """Variable-length signed number: sign-extended from the top bit of its
    bytes, so positive values need a clear top bit."""
    if 0 <= v < 0x80:
        return bytes([v])
    n = 1
    while not (-(1 << (8 * n - 1)) <= v < (1 << (8 * n - 1))):
        n += 1
    return bytes([0x80 + n]) + (v & ((1 << (8 * n)) - 1)).to_bytes(n, 'little')


def cstr(s):
    return s.encode('latin-1') + b'\0'


def hexdata(d):
    if d is None:
        return b''
    if isinstance(d, str):
        return bytes.fromhex(d.replace(' ', ''))
    return bytes(d)


def build(desc):
    order = desc.get('order', 'be')
    out = bytearray(b'NORK')
    out.append(1 if order == 'be' else 2)
    out += unsigned(desc.get('bits', 8))
    out += unsigned(desc.get('addrbytes', 4))
    out += cstr(desc.get('cpu', 'test'))

    sections = desc.get('sections', [])
    secnum = {s['name']: i + 1 for i, s in reversed(list(enumerate(sections)))}
    symbols = [dict(s) for s in desc.get('symbols', [])]

    def symindex(ref):
        if isinstance(ref, int):
            return ref
        for i, s in enumerate(symbols):
            if s['name'] == ref:
                return i + 1
        symbols.append({'name': ref})
        return len(symbols)

    # Resolve relocation symbols first: that may add external records.
    relocs = []
    for s in sections:
        rl = []
        for r in s.get('relocs', []):
            t = r.get('type', 'abs')
            t = RELOC_TYPES[t] if isinstance(t, str) else t
            rl.append((t, r.get('offset', 0), r.get('bpos', 0), r.get('bsiz', 32), r.get('mask', -1),
                       r.get('addend', 0), symindex(r['sym'])))
        relocs.append(rl)

    out += unsigned(desc.get('nsections', len(sections)))
    out += unsigned(desc.get('nsymbols', len(symbols)))
    for s in symbols:
        flags = 0
        bind = s.get('bind', 'local' if ('sec' in s or 'abs' in s) else 'global')
        if bind == 'global':
            flags |= 0x08
        elif bind == 'weak':
            flags |= 0x40
        info = s.get('info', 'none')
        flags |= INFOS[info] if isinstance(info, str) else info
        if s.get('common'):
            flags |= 0x28
        if 'sec' in s:
            typ = 1
        elif s.get('abs'):
            typ = 3
        else:
            typ = 2
        sec = s.get('sec', 0)
        sec = secnum[sec] if isinstance(sec, str) else sec
        typ = s.get('type', typ)
        flags = s.get('flags', flags)
        out += cstr(s['name'])
        out += unsigned(typ)
        out += unsigned(flags)
        out += unsigned(sec)
        out += signed(s.get('value', 0))
        out += unsigned(s.get('size', 0))

    for s, rl in zip(sections, relocs):
        data = hexdata(s.get('data'))
        out += cstr(s['name'])
        out += cstr(s.get('attr', 'ad'))
        out += unsigned(s.get('flags', 0))
        out += unsigned(s.get('align', 1))
        out += unsigned(s.get('size', len(data)))
        out += unsigned(len(rl))
        out += unsigned(len(data))
        out += data
        for (t, off, bpos, bsiz, mask, addend, sym) in rl:
            out += unsigned(t) + unsigned(off) + unsigned(bpos) + unsigned(bsiz)
            out += signed(mask) + signed(addend) + unsigned(sym)
    return bytes(out)


def parse_description(text):
    if text.startswith('@'):
        with open(text[1:]) as f:
            text = f.read()
    try:
        return json.loads(text)
    except ValueError:
        return ast.literal_eval(text)


def main(argv):
    if len(argv) != 4 or argv[1] != '-o':
        sys.stderr.write('usage: nork.py -o out.o DESCRIPTION|@file\n')
        return 2
    with open(argv[2], 'wb') as f:
        f.write(build(parse_description(argv[3])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

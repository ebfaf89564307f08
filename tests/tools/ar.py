#!/usr/bin/env python3
"""Writes ar archives for fixtures, with any of the ways of storing member
names, so that readers can be tested on archives no local tool writes.

    ar.py -o lib.a [--scheme gnu|bsd|arfilenames|short] [--symtab sysv|bsd]
          [--no-final-pad] [--bad-magic N] FILE[=MEMBERNAME] ...

Schemes for names longer than 15 characters (and, for gnu, every name):
  gnu          "//" table, members named "/offset", short names "name/"
  bsd          "#1/len" with the name in front of the contents
  arfilenames  "ARFILENAMES/" table, members named " offset"
  short        names cut to 16 characters, no table
--symtab adds an empty symbol table member ("/" or "__.SYMDEF") first.
--bad-magic N spoils the header end marker of member N (0-based).
"""
import os
import sys


def header(name, size):
    h = name.encode('latin-1')[:16].ljust(16)
    h += b'0'.ljust(12) + b'0'.ljust(6) + b'0'.ljust(6) + b'644'.ljust(8)
    h += str(size).encode().ljust(10) + b'`\n'
    assert len(h) == 60
    return h


def member(name, data, final_pad=True):
    out = header(name, len(data)) + data
    if len(data) & 1 and final_pad:
        out += b'\n'
    return out


def build(members, scheme='gnu', symtab=None, final_pad=True, bad_magic=None):
    """members: list of (name, bytes). Returns the archive bytes."""
    parts = []
    if symtab == 'sysv':
        parts.append(member('/', b'\0\0\0\0'))
    elif symtab == 'bsd':
        parts.append(member('__.SYMDEF', b'\0\0\0\0'))

    table = b''
    names = []
    for name, _ in members:
        if scheme == 'gnu':
            if len(name) > 15:
                names.append('/%d' % len(table))
                table += name.encode('latin-1') + b'/\n'
            else:
                names.append(name + '/')
        elif scheme == 'arfilenames':
            if len(name) > 15:
                names.append(' %d' % len(table))
                table += name.encode('latin-1') + b'\n'
            else:
                names.append(name)
        else:
            names.append(name)
    if table:
        parts.append(member('//' if scheme == 'gnu' else 'ARFILENAMES/', table))

    for i, ((name, data), hname) in enumerate(zip(members, names)):
        last = i == len(members) - 1
        if scheme == 'bsd' and (len(name) > 15 or ' ' in name):
            raw = name.encode('latin-1')
            padded = raw + b'\0' * ((-len(raw)) % 4)
            m = member('#1/%d' % len(padded), padded + data, final_pad or not last)
        else:
            m = member(hname, data, final_pad or not last)
        if bad_magic == i:
            m = m[:58] + b'X\n' + m[60:]
        parts.append(m)
    return b'!<arch>\n' + b''.join(parts)


def main(argv):
    out = None
    scheme = 'gnu'
    symtab = None
    final_pad = True
    bad_magic = None
    files = []
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == '-o':
            out = argv[i + 1]
            i += 1
        elif a == '--scheme':
            scheme = argv[i + 1]
            i += 1
        elif a == '--symtab':
            symtab = argv[i + 1]
            i += 1
        elif a == '--no-final-pad':
            final_pad = False
        elif a == '--bad-magic':
            bad_magic = int(argv[i + 1])
            i += 1
        else:
            files.append(a)
        i += 1
    if not out:
        sys.stderr.write(__doc__)
        return 2
    members = []
    for f in files:
        path, _, name = f.partition('=')
        with open(path, 'rb') as fh:
            members.append((name or os.path.basename(path), fh.read()))
    with open(out, 'wb') as fh:
        fh.write(build(members, scheme, symtab, final_pad, bad_magic))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

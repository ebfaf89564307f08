#!/usr/bin/env python3
"""Writes the manual page's list of messages from the message table.

    messages.py MANPAGE ERRORS_CPP          rewrites the list in MANPAGE
    messages.py --check MANPAGE ERRORS_CPP  exits 1 if the list differs

The list stands between the line "The messages by number:" and the next
section heading (.SH).
"""
import re
import sys

LEVELS = {'WARN': 'warning', 'ERR': 'error', 'FATAL': 'fatal error'}
ENTRY = re.compile(r'^\s*/\*\s*(\d+)\s*\*/\s*\{"((?:[^"\\]|\\.)*)",\s*([A-Z]+)\}')


def roff(text):
    text = text.replace('\\"', '"').replace('\\', '\\e')
    text = re.sub(r'%(?:ll|l)?[sdiuxXc]', lambda m: {'s': r'\fIs\fR', 'c': r'\fIc\fR'}.get(m.group(0)[-1], r'\fIn\fR'), text)
    text = text.replace('-', r'\-')
    if text[:1] in ('.', "'"):
        text = r'\&' + text
    return text


def entries(errors_cpp):
    out = []
    for line in open(errors_cpp, encoding='utf-8'):
        m = ENTRY.match(line)
        if m and m.group(3) in LEVELS:
            out.append('.TP\n.B %s\n(%s) %s\n' % (m.group(1), LEVELS[m.group(3)], roff(m.group(2))))
    return ''.join(out)


def main():
    args = sys.argv[1:]
    check = args[:1] == ['--check']
    if check:
        args = args[1:]
    if len(args) != 2:
        raise SystemExit(__doc__)
    man, table = args
    text = open(man, encoding='utf-8').read()
    head = 'The messages by number:\n'
    start = text.index(head) + len(head)
    end = text.index('\n.SH ', start) + 1
    new = text[:start] + entries(table) + text[end:]
    if check:
        if new != text:
            print('%s: the list of messages differs from %s (run doc/messages.py)' % (man, table))
            sys.exit(1)
        return
    open(man, 'w', encoding='utf-8').write(new)


if __name__ == '__main__':
    main()

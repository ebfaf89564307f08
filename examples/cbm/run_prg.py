#!/usr/bin/env python3
"""Runs a Commodore 64 PRG file the way BASIC's RUN would start it: loads it
at the address in its first two bytes, follows the BASIC line chain from
0x0801 to the SYS line, and executes the machine code at the SYS address
until its final RTS. Only the few 6502 instructions the example uses are
known; CHROUT ($FFD2) prints the character in A. Anything else is an error,
so a wrongly linked program cannot pass silently."""
import sys


def run(path):
    data = open(path, 'rb').read()
    if len(data) < 3:
        sys.exit('%s: too short for a PRG file' % path)
    load = data[0] | data[1] << 8
    mem = bytearray(0x10000)
    mem[load:load + len(data) - 2] = data[2:]
    word = lambda a: mem[a] | mem[a + 1] << 8

    # BASIC: every line is (next-line address, line number, tokens, 0).
    line, start, seen = 0x0801, None, 0
    while word(line) != 0:
        nxt, text = word(line), mem[line + 4:]
        end = text.index(0)
        if text[0] == 0x9e:  # SYS
            start = int(bytes(text[1:end]).decode('ascii'))
        if nxt != line + 4 + end + 1:
            sys.exit('BASIC line at %04x links to %04x, not to the next line' % (line, nxt))
        line, seen = nxt, seen + 1
        if seen > 100:
            sys.exit('BASIC line chain does not end')
    if start is None:
        sys.exit('no SYS line')

    out = []
    a = x = 0
    z = False
    pc, sp, steps = start, [], 0
    while True:
        steps += 1
        if steps > 100000:
            sys.exit('program does not end')
        op = mem[pc]
        if op == 0xa2:                       # ldx #imm
            x = mem[pc + 1]; z = x == 0; pc += 2
        elif op == 0xbd:                     # lda abs,x
            a = mem[(word(pc + 1) + x) & 0xffff]; z = a == 0; pc += 3
        elif op in (0xf0, 0xd0):             # beq / bne
            off = mem[pc + 1] - 256 * (mem[pc + 1] > 127)
            pc += 2
            if z == (op == 0xf0):
                pc += off
        elif op == 0x20:                     # jsr abs
            target = word(pc + 1)
            if target == 0xffd2:
                out.append('\n' if a == 0x0d else chr(a))
                pc += 3
            else:
                sp.append(pc + 3); pc = target
        elif op == 0xe8:                     # inx
            x = (x + 1) & 0xff; z = x == 0; pc += 1
        elif op == 0x60:                     # rts
            if not sp:
                break
            pc = sp.pop()
        else:
            sys.exit('unknown opcode %02x at %04x' % (op, pc))
    sys.stdout.write(''.join(out))


if __name__ == '__main__':
    run(sys.argv[1])

"""Wraps a loaded memory image into a minimal static ELF32 executable, so
that qemu-user can run a program that a TOS, MiNT or a.out loader has put
into memory. Shared by atariload.py and aoutload.py."""

import os
import struct

MACHINES = {"m68k": (4, ">"), "i386": (3, "<")}
PAGE = 0x1000


def write_elf(path, machine, base, image, memsize, entry):
    """image: the bytes at `base`; memsize: bytes of memory from `base`
    (image plus zeroed bss). One read/write/execute segment."""
    em, e = MACHINES[machine]
    if base % PAGE:
        raise SystemExit("load address 0x%x is not page aligned" % base)
    offset = PAGE
    ehdr = struct.pack(e + "16sHHIIIIIHHHHHH",
                       b"\x7fELF\x01" + (b"\x02" if e == ">" else b"\x01") + b"\x01" + b"\0" * 9,
                       2, em, 1, entry, 52, 0, 0, 52, 32, 1, 40, 0, 0)
    phdr = struct.pack(e + "IIIIIIII", 1, offset, base, base, len(image), max(memsize, len(image)), 7, PAGE)
    with open(path, "wb") as f:
        f.write(ehdr + phdr)
        f.write(b"\0" * (offset - len(ehdr) - len(phdr)))
        f.write(image)
    os.chmod(path, 0o755)

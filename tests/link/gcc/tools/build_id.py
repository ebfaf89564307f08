#!/usr/bin/env python3
# build_id.py FILE [sha1|md5]: the descriptor of FILE's NT_GNU_BUILD_ID note
# and the digest of the whole file with that descriptor zeroed, as two hex
# words; "none" when the file has no such note. Reads the section headers
# itself, so it does not depend on the tool that wrote the file.
import hashlib
import struct
import sys

path = sys.argv[1]
algo = sys.argv[2] if len(sys.argv) > 2 else "sha1"
d = bytearray(open(path, "rb").read())
e = ">" if d[5] == 2 else "<"
if d[4] == 1:
    shoff, = struct.unpack_from(e + "I", d, 32)
    shentsize, shnum = struct.unpack_from(e + "HH", d, 46)
else:
    shoff, = struct.unpack_from(e + "Q", d, 40)
    shentsize, shnum = struct.unpack_from(e + "HH", d, 58)
found = []
for i in range(shnum):
    o = shoff + i * shentsize
    typ, = struct.unpack_from(e + "I", d, o + 4)
    off = struct.unpack_from(e + "I", d, o + 16)[0] if d[4] == 1 else struct.unpack_from(e + "Q", d, o + 24)[0]
    if typ != 7:  # SHT_NOTE
        continue
    namesz, descsz, ntype = struct.unpack_from(e + "III", d, off)
    if namesz == 4 and ntype == 3 and d[off + 12:off + 16] == b"GNU\0":
        found.append((off + 16, descsz))
if not found:
    print("none")
    sys.exit(0)
if len(found) > 1:
    print("several")
    sys.exit(0)
at, size = found[0]
desc = bytes(d[at:at + size])
d[at:at + size] = bytes(size)
print(desc.hex(), hashlib.new(algo, d).hexdigest())

#!/usr/bin/env python3
"""Writes a copy of a 64-bit ELF image with one byte of its first loadable
segment's file contents changed: usage tamper_image.py IN OUT."""
import struct
import sys


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = bytearray(f.read())
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise SystemExit("%s: not a 64-bit ELF file" % src)
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", data,
                                                                  phoff + i * phentsize)
        if p_type == 1 and p_filesz > 0x100:
            data[p_offset + 0x80] ^= 0x01
            break
    else:
        raise SystemExit("%s: no loadable segment to change" % src)
    with open(dst, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

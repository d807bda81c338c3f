#!/usr/bin/env python3
"""Checks that each template file (little-endian 32-bit words) sums to
0xFFFFFFFF modulo 2^32 and that its first word is its size in bytes."""
import struct
import sys

bad = 0
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    total = sum(words) & 0xFFFFFFFF
    if total != 0xFFFFFFFF or words[0] != len(data):
        print("%s: sum %08x, size word %d, %d bytes" % (name, total, words[0], len(data)))
        bad += 1
sys.exit(1 if bad else 0)

#!/usr/bin/env python3
"""Decodes an exported twin template (little-endian 32-bit words) and prints
one line per field: whether the size word matches the file, the class word,
each half as "empty" (a single 0 word) or with its byte size, class word and
own wrapping sum, the checksum word beside the complement of (word 0 +
word 1 - embedded arrays), and the wrapping sum of all words."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
count = len(data) // 4
words = struct.unpack("<%dI" % count, data[: 4 * count])
print("size bytes %d matches %s" % (words[0], words[0] == len(data)))
print("class 0x%X" % words[1])
pos = 2
embedded = 0
for half in (1, 2):
    if words[pos] == 0:
        print("half %d empty" % half)
        pos += 1
        continue
    size = words[pos] // 4
    part = words[pos : pos + size]
    print(
        "half %d bytes %d class 0x%X sum 0x%08X"
        % (half, words[pos], part[1], sum(part) & 0xFFFFFFFF)
    )
    embedded += 1
    pos += size
expected = ~(words[0] + words[1] - embedded) & 0xFFFFFFFF
print("checksum 0x%08X expected 0x%08X last %s" % (words[pos], expected, pos == count - 1))
print("sum 0x%08X" % (sum(words) & 0xFFFFFFFF))

#!/usr/bin/env python3
"""Decodes an exported bit-vector template (little-endian 32-bit words) and
prints its fields one per line: the header words, the fermi centre and
factor as raw words and scaled back by 2^-16, the weights as raw signed
words and scaled back by 2^-30, the data words in hex, and whether the
size word matches the file and all words sum to 0xFFFFFFFF."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
count = len(data) // 4
words = struct.unpack("<%dI" % count, data[: 4 * count])
signed = struct.unpack("<%di" % count, data[: 4 * count])
nodes = words[3]
print("size bytes %d matches %s" % (words[0], words[0] == len(data)))
print("class 0x%X" % words[1])
print("format %d" % words[2])
print("nodes %d bits %d block %d" % (nodes, words[4], words[5]))
print("center %d %r" % (signed[6], signed[6] / 65536.0))
print("factor %d %r" % (words[7], words[7] / 65536.0))
for i in range(nodes):
    print("weight %d %r" % (signed[8 + i], signed[8 + i] / 2.0**30))
print("data " + " ".join("%08X" % w for w in words[8 + nodes : count - 1]))
print("sum 0x%08X" % (sum(words) & 0xFFFFFFFF))

#!/usr/bin/env python3
"""Decodes SDK template word arrays (little-endian 32-bit words) given as
FORM:FILE arguments, FORM "normal" or "compact", and prints one line a file:

  <form> words=<n> id=<template id> body=<body bytes as hex> sum=<ok|bad>

followed by " padding=<hex>" for normal headers whose body ends inside a word.
A malformed array prints "<form> refused: <reason>"."""
import struct
import sys

NORMAL_CLASS = 0x42E008


def decode(form, data):
    if len(data) % 4 != 0:
        return "refused: %d bytes is no whole number of words" % len(data)
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    if not words or words[0] != len(data):
        return "refused: size word does not match the file"
    checksum = "ok" if sum(words) % (1 << 32) == 0xFFFFFFFF else "bad"
    if form == "normal":
        if len(words) < 5 or words[1] != NORMAL_CLASS:
            return "refused: no normal header"
        size = words[3]
        if size > len(data) - 20:
            return "refused: body size beyond the array"
        body = data[20:20 + size]
        line = "words=%d id=%d body=%s sum=%s" % (len(words), words[2], body.hex(), checksum)
        if size % 4:
            line += " padding=%s" % data[20 + size:].hex()
        return line
    if len(words) < 3:
        return "refused: no compact header"
    return "words=%d id=%d body=%s sum=%s" % (len(words), words[1], data[12:].hex(), checksum)


for argument in sys.argv[1:]:
    form, name = argument.split(":", 1)
    with open(name, "rb") as f:
        print("%s %s" % (form, decode(form, f.read())))

#!/usr/bin/env python3
"""Builds a 400-byte UIE image header for tests.

Reads one JSON object from the command line:
  {"device_key": hex16, "version": 1 or 2,
   "levels": [{"k1": hex16, "key": hex16, "seed": hex16,
               "n1": hex13, "n2": hex13,
               "all": 0/1, "count": n, "bitmap": [w0, w1, w2, w3]}, ...]}
and prints the header as hex. Each level's intermediate key k1 is wrapped
under the device key and its segment key under k1 with AES-CCM (13-byte
nonce, 32 bytes of associated data, 16-byte tag).
"""
import json
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESCCM


def record(level, device_key):
    k1 = bytes.fromhex(level["k1"])
    key = bytes.fromhex(level["key"])
    n1 = bytes.fromhex(level["n1"])
    n2 = bytes.fromhex(level["n2"])
    ad1 = bytes([0x00, 0x20, 0, 0]) + struct.pack("<H", 1) + bytes([3, 0])
    ad1 += struct.pack("<I", level.get("w1_field", 0x1234 & 0xff00)) + bytes(20)
    ad2 = bytes([0x00, 0x20, 0, 0, 1, 1]) + bytes(6)
    ad2 += bytes([level.get("all", 0), level["count"], 0, 0])
    ad2 += struct.pack("<4I", *level.get("bitmap", [0, 0, 0, 0]))
    assert len(ad1) == 32 and len(ad2) == 32
    w1 = AESCCM(device_key, tag_length=16).encrypt(n1, k1, ad1)
    w2 = AESCCM(k1, tag_length=16).encrypt(n2, key, ad2)
    r = struct.pack("<IHBBBBHI", 0x564B5242, 192, 1, 1, 0, level.get("field", 1), 0, 0)
    r += bytes([0x79]) + n1 + bytes([0x00, 0x10]) + ad1 + w1
    r += bytes([0x79]) + n2 + bytes([0x00, 0x10]) + ad2 + w2
    r += bytes.fromhex(level["seed"])
    assert len(r) == 192
    return r


def main():
    request = json.loads(sys.argv[1])
    device_key = bytes.fromhex(request["device_key"])
    version = request["version"]
    levels = request["levels"]
    h = struct.pack("<IB3xHHHH", 0x564B4844, version, 1, 1, 1 if version == 2 else 0,
                    1 if version == 2 else 0)
    h += record(levels[0], device_key)
    h += record(levels[1], device_key) if len(levels) > 1 else bytes(192)
    assert len(h) == 400
    print(h.hex())


if __name__ == "__main__":
    main()

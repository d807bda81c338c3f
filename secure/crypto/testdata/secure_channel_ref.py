#!/usr/bin/python3
"""Builds secure-channel messages independently of the kernel.

Reads one request per line from standard input and writes one message per
line (hex):  SENDER RECEIVER TYPE SEQ IV CIPHERKEY MACKEY PLAINTEXT
IV is 32 hex digits, or "ctr:N" for twelve zero bytes followed by N as a
big-endian 32-bit number. The message: the 16-byte header (sender, receiver,
type, 0, 1, 0, 2, 1, the sequence number and the body length 16 + n, both
little-endian), the IV, AES-128-CTR of the plaintext under the first 16 bytes
of the cipher key, and HMAC-SHA-256 under the whole MAC key over everything
before it.
"""
import struct
import sys

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def message(sender, receiver, mtype, seq, iv, cipher_key, mac_key, plaintext):
    enc = Cipher(algorithms.AES(cipher_key[:16]), modes.CTR(iv)).encryptor()
    body = iv + enc.update(plaintext) + enc.finalize()
    head = bytes([sender, receiver, mtype, 0, 1, 0, 2, 1]) + struct.pack("<II", seq, len(body))
    mac = hmac.HMAC(mac_key, hashes.SHA256())
    mac.update(head + body)
    return head + body + mac.finalize()


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        iv = (bytes(12) + struct.pack(">I", int(f[4][4:])) if f[4].startswith("ctr:")
              else bytes.fromhex(f[4]))
        m = message(int(f[0]), int(f[1]), int(f[2]), int(f[3]), iv, bytes.fromhex(f[5]),
                    bytes.fromhex(f[6]), bytes.fromhex(f[7]))
        print(m.hex())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Prints the transcript lines the engine payload (payload_engine) must show,
one per line, computed independently of the image: the digests with hashlib
and the derived key with the openssl tool's KBKDF (counter mode, AES-CMAC),
whose layout is counter, label, 00, context, length in bits."""
import hashlib
import shutil
import subprocess
import sys


def main():
    long_msg = bytes((i * 31 + 7) & 0xFF for i in range(70000))
    print("payload: sha1 abc " + hashlib.sha1(b"abc").hexdigest())
    print("payload: sha256 abc " + hashlib.sha256(b"abc").hexdigest())
    print("payload: sha256 long " + hashlib.sha256(long_msg).hexdigest())
    openssl = shutil.which("openssl")
    if openssl:
        out = subprocess.run(
            [openssl, "kdf", "-keylen", "20", "-kdfopt", "mode:COUNTER", "-kdfopt", "mac:CMAC",
             "-kdfopt", "cipher:AES-128-CBC", "-kdfopt", "hexkey:" + bytes(range(16)).hex(),
             "-kdfopt", "salt:qemu", "-kdfopt", "info:board", "KBKDF"],
            check=True, capture_output=True, text=True).stdout
        print("payload: kdf 20 " + "".join(c for c in out.lower() if c in "0123456789abcdef"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints the transcript line of the provisioning payload's SHA-256
(payload_provisioning), computed with hashlib: its message is 1000 bytes,
byte i being (i * 13 + 5) & 0xff."""
import hashlib
import sys


def main():
    message = bytes((i * 13 + 5) & 0xFF for i in range(1000))
    print("payload: sha256 of the message " + hashlib.sha256(message).hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Independent reference of the keystore's key records.

wrap HASH SALT NONCE KEY (hex): prints the wrapping key T (P = SHA-256 of
the password hash; U1 = HMAC(P, salt || 00 10 00 00), U(j+1) = HMAC(P, U(j)),
T = U1 xor ... xor U10000) and the AES-256-CCM encryption of KEY under T with
the 12-byte nonce, no associated data and a 16-byte tag (ciphertext, tag).
"""
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESCCM


def wrapping_key(password_hash, salt):
    p = hashlib.sha256(password_hash).digest()
    u = hmac.new(p, salt + bytes([0x00, 0x10, 0x00, 0x00]), hashlib.sha256).digest()
    t = bytearray(u)
    for _ in range(9999):
        u = hmac.new(p, u, hashlib.sha256).digest()
        t = bytearray(a ^ b for a, b in zip(t, u))
    return bytes(t)


def main():
    if len(sys.argv) != 6 or sys.argv[1] != "wrap":
        sys.exit("usage: keystore_ref.py wrap HASH SALT NONCE KEY")
    password_hash, salt, nonce, key = (bytes.fromhex(a) for a in sys.argv[2:])
    t = wrapping_key(password_hash, salt)
    sealed = AESCCM(t, tag_length=16).encrypt(nonce, key, None)
    print(t.hex())
    print(sealed.hex())


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""ECIES with associated data as the provisioning server builds it, written
with python3-cryptography as an independent reference for the kernel's
attestation tests.

Ciphertext: ephemeral X (32) | ephemeral Y (32) | A (u32 BE) | associated
data | P (u32 BE) | AES-128-CBC ciphertext of the padded message (P) |
HMAC-SHA256 (32) over the A field up to the end of the ciphertext. Key
material: KDF2 over SHA-256 of the ECDH X coordinate with the counter bytes
01 00 00 00 and 02 00 00 00; bytes 0-15 the AES key, 16-31 the IV, 32-63 the
HMAC key.

  ecies_ad.py encrypt RECIPIENT_XY_HEX AD_HEX MESSAGE_HEX [--raw]
      prints the ciphertext in hex; --raw takes the message as already
      padded (its length a multiple of 16) and adds no padding.
  ecies_ad.py decrypt PRIVATE_D_HEX CIPHERTEXT_HEX
      prints the plain message, the AES key and the IV in hex on one line;
      exits 2 when the tag does not match, 3 when the padding is bad.
"""

import struct
import sys

from cryptography.hazmat.primitives import hashes, hmac, padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def kdf2(z):
    out = b""
    for counter in (b"\x01\x00\x00\x00", b"\x02\x00\x00\x00"):
        h = hashes.Hash(hashes.SHA256())
        h.update(z + counter)
        out += h.finalize()
    return out


def tag_of(key, data):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def shared_x(private_key, public_key):
    return private_key.exchange(ec.ECDH(), public_key)


def encrypt(recipient_xy, ad, message, raw):
    recipient = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), b"\x04" + recipient_xy)
    ephemeral = ec.generate_private_key(ec.SECP256R1())
    keys = kdf2(shared_x(ephemeral, recipient))
    if raw:
        padded = message
    else:
        padder = padding.PKCS7(128).padder()
        padded = padder.update(message) + padder.finalize()
    enc = Cipher(algorithms.AES(keys[0:16]), modes.CBC(keys[16:32])).encryptor()
    body = enc.update(padded) + enc.finalize()
    point = ephemeral.public_key().public_bytes(serialization.Encoding.X962,
                                                serialization.PublicFormat.UncompressedPoint)[1:]
    authenticated = struct.pack(">I", len(ad)) + ad + struct.pack(">I", len(body)) + body
    return point + authenticated + tag_of(keys[32:64], authenticated)


def decrypt(d, ciphertext):
    private_key = ec.derive_private_key(d, ec.SECP256R1())
    ephemeral = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(),
                                                             b"\x04" + ciphertext[0:64])
    keys = kdf2(shared_x(private_key, ephemeral))
    (a,) = struct.unpack(">I", ciphertext[64:68])
    (p,) = struct.unpack(">I", ciphertext[68 + a:72 + a])
    authenticated = ciphertext[64:72 + a + p]
    tag = ciphertext[72 + a + p:104 + a + p]
    if tag_of(keys[32:64], authenticated) != tag:
        sys.exit(2)
    dec = Cipher(algorithms.AES(keys[0:16]), modes.CBC(keys[16:32])).decryptor()
    padded = dec.update(ciphertext[72 + a:72 + a + p]) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        message = unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        sys.exit(3)
    return message, keys[0:16], keys[16:32]


def main(argv):
    if len(argv) >= 4 and argv[0] == "encrypt":
        ciphertext = encrypt(bytes.fromhex(argv[1]), bytes.fromhex(argv[2]),
                             bytes.fromhex(argv[3]), "--raw" in argv[4:])
        print(ciphertext.hex())
        return 0
    if len(argv) == 3 and argv[0] == "decrypt":
        message, key, iv = decrypt(int(argv[1], 16), bytes.fromhex(argv[2]))
        print(message.hex(), key.hex(), iv.hex())
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Writes the boot-information blocks that the QEMU boot tests hand the secure
image through the reset stub (run_qemu.py --boot-info).

The block is 1368 bytes, little-endian: an 8-byte header, version, record
count, boot mode, then eleven 120-byte boot records from offset 0x18 and the
selected record index at 0x550. A record holds its image id (0x00), the
execution state of its entry (0x04, 2 = 64-bit), the entry address (0x08),
the anti-rollback id and version (0x18, 0x1c), the boot chain's debug state
(0x28, 3 = debug allowed) and flags (0x60).

Fixtures:
  boot_info_v2.bin        version 2: records 0, 9 and 21; the payload is entered
                          at record 21 with record 9's address and state.
  boot_info_v3.bin        version 3: record 21 names the payload's second entry,
                          and the selected record (not record 9) gives the
                          arguments.
  boot_info_debug.bin     version 2 with record 0's debug state 3 (debug allowed).
  boot_info_v3_bad.bin    version 3 whose selected index equals the record count:
                          the kernel must stop.
"""
import argparse
import os
import struct
import sys

BLOCK_SIZE = 1368
RECORD_SIZE = 120
RECORDS = 11
HEADER = 0x18
SELECTED = 0x550

# Where the normal-world payload is loaded, and its second entry (a section of
# its own, placed there when the payload is linked).
PAYLOAD_ENTRY = 0x40200000
PAYLOAD_SECOND_ENTRY = 0x40300000

# Entry pairs handed to the payload as x0/x1.
NEXT_IMAGE = (0x45000000, 2)      # record 9
SELECTED_IMAGE = (0x46000000, 1)  # the selected record of the version-3 block


def record(image_id, state=0, entry=0, debug_state=0, flags=0, rollback=(0, 0)):
    r = bytearray(RECORD_SIZE)
    struct.pack_into("<IIQ", r, 0x00, image_id, state, entry)
    struct.pack_into("<II", r, 0x18, rollback[0], rollback[1])
    struct.pack_into("<I", r, 0x28, debug_state)
    r[0x60] = flags
    return bytes(r)


def block(version, records, selected=0, boot_mode=0):
    if not 1 <= len(records) <= RECORDS:
        raise ValueError("a block holds 1 to 11 records")
    b = bytearray(BLOCK_SIZE)
    struct.pack_into("<III", b, 0x08, version, len(records), boot_mode)
    for i, r in enumerate(records):
        b[HEADER + i * RECORD_SIZE:HEADER + (i + 1) * RECORD_SIZE] = r
    struct.pack_into("<I", b, SELECTED, selected)
    return bytes(b)


def fixtures():
    chain = record(0, state=2)
    chain_debug = record(0, state=2, debug_state=3)
    next_image = record(9, state=NEXT_IMAGE[1], entry=NEXT_IMAGE[0])
    first = record(21, state=2, entry=PAYLOAD_ENTRY)
    first_second_entry = record(21, state=2, entry=PAYLOAD_SECOND_ENTRY)
    other = record(7, state=SELECTED_IMAGE[1], entry=SELECTED_IMAGE[0])
    v3_records = [chain, next_image, first_second_entry, other]
    return {
        "boot_info_v2.bin": block(2, [chain, next_image, first]),
        "boot_info_v3.bin": block(3, v3_records, selected=3),
        "boot_info_debug.bin": block(2, [chain_debug, next_image, first]),
        "boot_info_v3_bad.bin": block(3, v3_records, selected=len(v3_records)),
    }


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True, help="directory to write the fixtures to")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, data in fixtures().items():
        assert len(data) == BLOCK_SIZE
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

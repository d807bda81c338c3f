#!/usr/bin/env python3
"""Boots the secure image under QEMU with a normal-world payload and checks
the run: the semihosting exit status and lines expected in the normal-world
and secure UART transcripts. Prints both transcripts."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

# The boot chain's data in the board's flash, after the reset stub and the
# image (platform/qemu/qemu_layout.h): the boot-information block and the
# values that chip registers the board lacks read at start.
FLASH_BOOT_INFO = 0x00200000
FLASH_BOOT_INFO_MAGIC = 0x464E4942  # "BINF"
FLASH_CHIP_REGS = 0x00201000
FLASH_CHIP_REGS_MAGIC = 0x53474552  # "REGS"
MAX_CHIP_REGS = 64
# The board's random-number generator model takes its seed from two chip
# registers of its own (platform/devices/prng_device.h), low word first.
PRNG_SEED_LOW = 0x00081F00
PRNG_SEED_HIGH = 0x00081F04
BOOT_INFO_SIZE = 1368
FLASH_SMEM402 = 0x00202000
FLASH_SMEM402_MAGIC = 0x32303453  # "S402"


def smem402_item():
    """Shared-memory item 402 as the boot chain leaves it: the RAM-partition
    table's magic words and version, one DDR region (the board's 2 GiB at
    0x40000000, type 14, category 1, all of it usable)."""
    item = bytearray(24 + 72)
    struct.pack_into("<III", item, 0, 0x9DA5E0A8, 0xAF9EC4E2, 2)
    struct.pack_into("<I", item, 16, 1)
    entry = 24
    struct.pack_into("<Q", item, entry + 16, 0x40000000)
    struct.pack_into("<I", item, entry + 36, 14)
    struct.pack_into("<I", item, entry + 44, 1)
    struct.pack_into("<Q", item, entry + 64, 0x80000000)
    return bytes(item)


def flash_with_boot_data(flash, boot_info, chip_regs, out):
    """Writes a copy of the flash image with the boot data placed after it."""
    with open(flash, "rb") as f:
        data = bytearray(f.read())
    if len(data) > FLASH_BOOT_INFO:
        raise SystemExit("flash image overlaps the boot data at 0x%x" % FLASH_BOOT_INFO)
    data += bytes(FLASH_SMEM402 + 0x1000 - len(data))
    item = smem402_item()
    struct.pack_into("<II", data, FLASH_SMEM402, FLASH_SMEM402_MAGIC, len(item))
    data[FLASH_SMEM402 + 16:FLASH_SMEM402 + 16 + len(item)] = item
    if boot_info:
        with open(boot_info, "rb") as f:
            block = f.read()
        if len(block) != BOOT_INFO_SIZE:
            raise SystemExit("%s: %d bytes, a boot-information block has %d"
                             % (boot_info, len(block), BOOT_INFO_SIZE))
        struct.pack_into("<II", data, FLASH_BOOT_INFO, FLASH_BOOT_INFO_MAGIC, len(block))
        data[FLASH_BOOT_INFO + 16:FLASH_BOOT_INFO + 16 + len(block)] = block
    if chip_regs:
        if len(chip_regs) > MAX_CHIP_REGS:
            raise SystemExit("at most %d --chip-reg values" % MAX_CHIP_REGS)
        struct.pack_into("<II", data, FLASH_CHIP_REGS, FLASH_CHIP_REGS_MAGIC, len(chip_regs))
        for i, (addr, value) in enumerate(chip_regs):
            struct.pack_into("<QQ", data, FLASH_CHIP_REGS + 16 + 16 * i, addr, value)
    with open(out, "wb") as f:
        f.write(data)


def chip_reg(text):
    addr, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError("expected ADDR=VALUE")
    return int(addr, 0), int(value, 0)


def load_spec(text):
    path, sep, addr = text.rpartition("@")
    if not sep or not path:
        raise argparse.ArgumentTypeError("expected FILE@ADDR")
    return path, int(addr, 0)


def qemu_command(flash, payload, ns_log, secure_log, blob1=None, loads=()):
    extra = []
    if blob1:
        # The second device-configuration blob, where the boot chain leaves it.
        extra = ["-device", "loader,file=%s,addr=0x862d4000,force-raw=on" % blob1]
    for path, addr in loads:
        # Files the normal world finds in its RAM (app images and the like).
        extra += ["-device", "loader,file=%s,addr=0x%x,force-raw=on" % (path, addr)]
    return [
        "qemu-system-aarch64", "-nodefaults",
        "-M", "virt,secure=on,virtualization=on,gic-version=2",
        "-cpu", "cortex-a57", "-smp", "4", "-m", "2048",
        "-display", "none", "-monitor", "none",
        "-bios", flash,
        "-device", "loader,file=" + payload,
        "-semihosting-config", "enable=on,target=native",
        "-serial", "file:" + ns_log, "-serial", "file:" + secure_log,
    ] + extra


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("ascii", "replace").replace("\r\n", "\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--flash", required=True)
    p.add_argument("--payload", required=True)
    p.add_argument("--status", type=int, default=0, help="expected exit status")
    p.add_argument("--ns", action="append", default=[], help="line expected from the payload")
    p.add_argument("--secure", action="append", default=[], help="line expected in the log")
    p.add_argument("--timeout", type=float, default=50)
    p.add_argument("--quiet", action="store_true", help="print only the normal-world transcript")
    p.add_argument("--boot-info", help="boot-information block the reset stub hands the image")
    p.add_argument("--chip-reg", action="append", default=[], type=chip_reg,
                   metavar="ADDR=VALUE", help="start value of a chip register the board lacks")
    p.add_argument("--chip-reg-file", action="append", default=[],
                   help="a file of '--chip-reg ADDR=VALUE' lines (the test root's fuse presets)")
    p.add_argument("--prng-seed", type=lambda t: int(t, 0),
                   help="seed of the board's random-number generator (default: a new one per run)")
    p.add_argument("--blob1", help="device-configuration blob 1 the boot chain leaves")
    p.add_argument("--load", action="append", default=[], type=load_spec,
                   help="FILE@ADDR: a file placed in RAM at ADDR before the boot")
    p.add_argument("--no-ns", action="append", default=[],
                   help="text that must not appear in the normal-world transcript")
    args = p.parse_args()
    for path in args.chip_reg_file:
        with open(path) as f:
            for line in f:
                words = line.split()
                if len(words) == 2 and words[0] == "--chip-reg":
                    args.chip_reg.append(chip_reg(words[1]))
                elif words:
                    raise SystemExit("%s: not a --chip-reg line: %s" % (path, line.strip()))
    seed = args.prng_seed
    if seed is None:
        seed = int.from_bytes(os.urandom(8), "little")
    args.chip_reg += [(PRNG_SEED_LOW, seed & 0xFFFFFFFF), (PRNG_SEED_HIGH, seed >> 32)]

    with tempfile.TemporaryDirectory() as tmp:
        ns_log = os.path.join(tmp, "ns.txt")
        secure_log = os.path.join(tmp, "secure.txt")
        flash = args.flash
        if args.boot_info or args.chip_reg:
            flash = os.path.join(tmp, "flash.bin")
            flash_with_boot_data(args.flash, args.boot_info, args.chip_reg, flash)
        cmd = qemu_command(flash, args.payload, ns_log, secure_log, args.blob1, args.load)
        try:
            run = subprocess.run(cmd, timeout=args.timeout, capture_output=True, text=True)
            status = run.returncode
            stderr = run.stderr
        except subprocess.TimeoutExpired:
            status, stderr = None, "timed out"
        ns, secure = read(ns_log), read(secure_log)

    print("--- random-number generator seed 0x%016x ---" % seed)
    print("--- normal world ---")
    print(ns, end="")
    if not args.quiet:
        print("--- secure log ---")
        print(secure, end="")
    failures = []
    if status != args.status:
        failures.append("exit status %s, expected %d (%s)" % (status, args.status, stderr.strip()))
    ns_lines = ns.split("\n")
    secure_lines = secure.split("\n")
    for want in args.ns:
        if want not in ns_lines:
            failures.append("normal world: missing line %r" % want)
    for want in args.secure:
        if want not in secure_lines:
            failures.append("secure log: missing line %r" % want)
    for unwanted in args.no_ns:
        if unwanted in ns:
            failures.append("normal world: unexpected %r" % unwanted)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

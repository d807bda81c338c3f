#!/usr/bin/env python3
"""Boots the secure image under QEMU with a normal-world payload and checks
the run: the semihosting exit status and lines expected in the normal-world
and secure UART transcripts. Prints both transcripts."""
import argparse
import os
import subprocess
import sys
import tempfile


def qemu_command(flash, payload, ns_log, secure_log):
    return [
        "qemu-system-aarch64", "-nodefaults",
        "-M", "virt,secure=on,virtualization=on,gic-version=2",
        "-cpu", "cortex-a57", "-smp", "4", "-m", "2048",
        "-display", "none", "-monitor", "none",
        "-bios", flash,
        "-device", "loader,file=" + payload,
        "-semihosting-config", "enable=on,target=native",
        "-serial", "file:" + ns_log, "-serial", "file:" + secure_log,
    ]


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
    args = p.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        ns_log = os.path.join(tmp, "ns.txt")
        secure_log = os.path.join(tmp, "secure.txt")
        cmd = qemu_command(args.flash, args.payload, ns_log, secure_log)
        try:
            run = subprocess.run(cmd, timeout=args.timeout, capture_output=True, text=True)
            status = run.returncode
            stderr = run.stderr
        except subprocess.TimeoutExpired:
            status, stderr = None, "timed out"
        ns, secure = read(ns_log), read(secure_log)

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
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

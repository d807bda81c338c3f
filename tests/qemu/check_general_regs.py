#!/usr/bin/env python3
"""Checks that a secure image touches FP/SIMD registers only where it means to.

The normal world's FP/SIMD registers stay live while the secure world serves
its calls; only the routines named with --allow (the explicit save and
restore paths) may use them. Any other function with an instruction that
names a SIMD or floating-point register (or FPCR/FPSR) is reported, and the
check fails.
"""
import argparse
import re
import subprocess
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\t(\S+)(?:\t(.*))?$")
FP_OPERAND = re.compile(r"\b(?:[qvdshb]\d{1,2}|fpcr|fpsr|z\d{1,2}|p\d{1,2})\b")


def fp_users(objdump, elf):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], check=True,
                         capture_output=True, text=True).stdout
    users = {}
    function = None
    for line in out.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if not m or function is None:
            continue
        op, args = m.group(1), (m.group(2) or "")
        args = args.split("//")[0].split(";")[0]
        # Branch targets are symbol names, not registers.
        if op.startswith("b") and "<" in args:
            continue
        if FP_OPERAND.search(args):
            users.setdefault(function, []).append(line.strip())
    return users


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("elf", nargs="+")
    args = parser.parse_args()
    failed = False
    for elf in args.elf:
        users = fp_users(args.objdump, elf)
        for function, lines in sorted(users.items()):
            if function in args.allow:
                continue
            failed = True
            print(f"{elf}: {function} uses FP/SIMD registers:")
            for line in lines[:4]:
                print(f"    {line}")
        missing = [a for a in args.allow if a not in users]
        print(f"{elf}: FP/SIMD users {sorted(users)}; not found among them {missing}")
    print("FAIL" if failed else "PASS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/bin/sh
# The provisioning_app image as the kernel's loader expects it: a
# position-independent AArch64 ELF whose entry is its first byte and whose
# relocations are all relative.
set -e
image=$1
header=$(readelf -hW "$image")
echo "$header" | grep -q 'Machine: *AArch64' || { echo "not AArch64"; exit 1; }
echo "$header" | grep -q 'Type: *DYN' || { echo "not position-independent"; exit 1; }
echo "$header" | grep -q 'Entry point address: *0x0$' || { echo "entry not at the first byte"; exit 1; }
relocs=$(readelf -rW "$image" | awk '/^[0-9a-f]+ +[0-9a-f]+ +R_/ {print $3}' | sort -u)
[ -n "$relocs" ] || { echo "no relocations"; exit 1; }
for r in $relocs; do
  [ "$r" = R_AARCH64_RELATIVE ] || { echo "relocation $r"; exit 1; }
done
# The entry symbol and the start-up code are there.
nm "$image" | grep -q ' T vesk_app_entry$' || { echo "no vesk_app_entry"; exit 1; }
nm "$image" | grep -q ' T tz_app_cmd_handler$' || { echo "no command handler"; exit 1; }
echo "image ok: relocations $relocs"

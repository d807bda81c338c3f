#!/bin/sh
# The layout of a signed trusted image as the loaders expect it (readelf -l
# -r): at most 7 program headers; the first NULL at offset 0 over the ELF
# header and the program headers; the hash segment a non-empty NULL after it;
# at least four PT_LOAD segments, the loader marker in the first, the dynamic
# table in the second-to-last and the relocations, all relative, in the last.
#   check_trusted_image.sh READELF IMAGE RELATIVE_TYPE
set -e
readelf=$1
image=$2
relative=$3
fail() { echo "$image: $*"; exit 1; }
layout=$("$readelf" -lW "$image")
count=$(echo "$layout" | sed -n 's/^There are \([0-9]*\) program headers.*/\1/p')
[ -n "$count" ] && [ "$count" -le 7 ] || fail "$count program headers"
class=$("$readelf" -hW "$image" | sed -n 's/^ *Class: *//p')
if [ "$class" = ELF64 ]; then head=$((64 + 56 * count)); else head=$((52 + 32 * count)); fi
rows=$(echo "$layout" | awk '/^  [A-Z]+ +0x/ {print $1, $2, $5}')
first=$(echo "$rows" | sed -n 1p)
[ "$(echo "$first" | awk '{print $1}')" = NULL ] || fail "first header is not NULL"
[ $(($(echo "$first" | awk '{print $2}'))) -eq 0 ] || fail "first NULL not at offset 0"
[ $(($(echo "$first" | awk '{print $3}'))) -eq $head ] || fail "first NULL does not cover the headers"
second=$(echo "$rows" | sed -n 2p)
[ "$(echo "$second" | awk '{print $1}')" = NULL ] || fail "no hash segment after it"
[ $(($(echo "$second" | awk '{print $3}'))) -gt 40 ] || fail "empty hash segment"
loads=$(echo "$rows" | grep -c '^LOAD')
[ "$loads" -ge 4 ] || fail "$loads loadable segments"
mapping=$(echo "$layout" | sed -n '/Segment Sections/,$p' | tail -n "$count")
[ "$(echo "$mapping" | tail -n 2 | head -n 1 | awk '{print $2}')" = .dynamic ] ||
  fail "the dynamic table is not second-to-last"
last=$(echo "$mapping" | tail -n 1 | awk '{print $2}')
case "$last" in .rela.dyn|.rel.dyn) ;; *) fail "the relocations are not last" ;; esac
echo "$mapping" | sed -n 3p | grep -q '\.text' || fail "text is not the first loadable segment"
relocs=$("$readelf" -rW "$image" | awk '/^[0-9a-f]+ +[0-9a-f]+ +R_/ {print $3}' | sort -u)
for r in $relocs; do [ "$r" = "$relative" ] || fail "relocation $r"; done
# Folded into the read-only data, the dynamic string table is written over
# its first byte; it must stay a section of its own.
"$readelf" -SW "$image" | grep -q ' \.dynstr ' || fail "the dynamic strings are not a section of their own"
"$readelf" -p .text "$image" | grep -q 'vx7 \(pool\|wide\) image!' || fail "no loader marker"
echo "$image: layout ok ($count headers, $loads loadable, relocations: ${relocs:-none})"

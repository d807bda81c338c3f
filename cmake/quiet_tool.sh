#!/bin/sh
# Runs a build-time tool with its output held back: the key tool prints
# progress rows and the subjects it signs on every run. The output is shown
# only when the tool fails, so that a build's log holds the build.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$out" >&2
fi
rm -f "$out"
exit "$status"

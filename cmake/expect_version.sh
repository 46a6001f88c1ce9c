#!/bin/sh
# expect_version.sh PROGRAM EXPECTED: "PROGRAM --version" exits 0 and prints
# exactly EXPECTED.
out=$("$1" --version) || { echo "$1 --version failed with status $?" >&2; exit 1; }
printf '%s\n' "$out"
[ "$out" = "$2" ] || { echo "expected: $2" >&2; exit 1; }

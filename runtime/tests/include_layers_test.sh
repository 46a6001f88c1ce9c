#!/usr/bin/env bash
# The runtime's folders stand in layers: a folder may include from the ones
# below it, never from one that (directly or through others) includes it.
# Lists each include of another runtime/src folder as an edge and lets tsort
# find a loop; prints the includes that make up the loop when there is one.
#   include_layers_test.sh RUNTIME_SRC_DIR
set -euo pipefail
src=$1
cd "$src"
folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
edges=$(for from in $folders; do
  grep -rhoE '^#include "[a-z_]+/' "$from" | sed -E 's/^#include "//; s#/$##' | sort -u |
    while read -r to; do
      if [ "$to" != "$from" ] && [ -d "$to" ]; then echo "$from $to"; fi
    done
done)
[ -n "$edges" ] || { echo "include_layers_test: no includes between folders found in $src" >&2; exit 1; }
if ! loop=$(tsort <<<"$edges" 2>&1 >/dev/null); then
  members=$(sed -n 's/^tsort: //p' <<<"$loop" | grep -v 'input contains a loop' | sort -u)
  echo "include_layers_test: the includes between these folders run in a loop:" >&2
  while read -r from to; do
    if grep -qx "$from" <<<"$members" && grep -qx "$to" <<<"$members"; then
      echo "  $from -> $to: $(grep -rlE "^#include \"$to/" "$from" | tr '\n' ' ')" >&2
    fi
  done <<<"$edges"
  exit 1
fi
echo "include_layers_test: $(wc -l <<<"$edges") folder includes, no loop"

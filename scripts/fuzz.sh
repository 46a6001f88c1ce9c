#!/usr/bin/env bash
# Bounded fuzzing of the parsers of everything the headset sends.
# Builds build-fuzz with clang (-DQV_FUZZ=ON), seeds a corpus per target
# from valid records and runs each target for about 20 s (the filters behind
# the parsers about 12 s, so that the whole run stays short). A crashing input
# is copied to server/tests/fuzz_regressions/<target>/, where the normal
# test suite replays it; the script then fails.
#   scripts/fuzz.sh [seconds per target, for every target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
only_seconds=${1:-}
# target:seconds
targets=(connect:20 tracking:20 tracking_filter:12 hand_packet:20 idr_request:20 capture_header:20 client_log:20)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

corpus_root="$build/corpus"
"$build/server/fuzz/fuzz_seed_corpus" "$corpus_root"

failed=0
for entry in "${targets[@]}"; do
  target=${entry%%:*}
  seconds=${only_seconds:-${entry##*:}}
  artifacts="$build/artifacts/$target"
  rm -rf "$artifacts"
  mkdir -p "$artifacts" "$corpus_root/$target"
  echo "== fuzz_$target (${seconds}s)"
  if ! "$build/server/fuzz/fuzz_$target" "$corpus_root/$target" -max_total_time="$seconds" \
      -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/fuzz_$target.log"; then
    failed=1
    keep="$root/server/tests/fuzz_regressions/$target"
    mkdir -p "$keep"
    for found in "$artifacts"/*; do
      [ -e "$found" ] || continue
      cp "$found" "$keep/"
      echo "fuzz_$target: crashing input kept as $keep/$(basename "$found")"
    done
    tail -n 40 "$build/fuzz_$target.log"
  else
    grep -E '^stat::number_of_executed_units' "$build/fuzz_$target.log" || true
  fi
done
exit "$failed"

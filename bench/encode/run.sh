#!/usr/bin/env bash
# Builds and runs the encode benchmark. Extra arguments go to bench_encode,
# e.g. ./run.sh --frames 180 --repeat 5 (defaults: 2 x 1520 x 1424, 90 frames, 3 rounds). Each round
# runs the facade on libx265 directly and on libx265 through libavcodec, and the x265 program.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_encode -j2
state="$(mktemp -d)"
trap 'rm -rf "$state"' EXIT
# A private state folder keeps the benchmark's diagnostics out of the user's logs.
HOME="$state" XDG_STATE_HOME="$state/state" XDG_CONFIG_HOME="$state/config" \
  "$build/bench/encode/bench_encode" --work-dir "$state/work" "$@" | grep -v -e '^\[Server' -e '^\[ServerBuild'

#!/usr/bin/env bash
# The stream over a lossy link, as a user sees it: xr-sample renders at
# 768 x 720 per eye through the loader and the runtime, and headset-sim
# drops a share of the video fragments at random (0.5 % and 2 %, a fixed
# seed per round) and asks for a keyframe on every unit lost. Each loss runs
# with scheduled keyframes (KEST_REFRESH=keyframe) and with the intra refresh
# (KEST_REFRESH=intra), taking turns, and the two are printed side by side:
# the share of frames shown whole, the longest run of damaged frames, the
# keyframe requests sent and the IDR pictures received.
#
#   bench/loss/run.sh [--seconds N] [--rounds N] [--losses 0.5,2] [--size 768x720] [--gop 12] [--work DIR]
#
# From a fresh checkout: configure once (cmake -S . -B build -G Ninja); this
# builds the runtime, xr-sample and headset-sim in $BUILD_DIR (default
# build/). About 20 s per run; nothing else may stream on this machine
# meanwhile (the ports are fixed).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvane_runtime xr-sample headset-sim -j2 >/dev/null
exec python3 "$root/bench/loss/loss_bench.py" --build "$build" "$@"

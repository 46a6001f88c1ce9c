#!/usr/bin/env bash
# The whole pipeline as a user runs it: xr-sample renders through the OpenXR
# loader and the runtime at the stream's own rate (the production defaults:
# 90 fps stream, 90 Hz panel) and headset-sim receives and decodes it on
# loopback, at 768 x 720 and at 1520 x 1424 per eye. Each run reports the
# delivered frame rate and the motion-to-video latency (p50, p95: from the
# tracking sample's send to the decoded picture), next to the frame rate of
# the x265 command line on pictures of the same size with the same settings,
# measured right after the run; and headset-sim's share of the two cores.
#
#   bench/pipeline/run.sh [--seconds N] [--sizes 768x720,1520x1424] [--stages]
#                         [--motions yaw,circle] [--horizons fixed,measured]
#                         [--runtime LABEL=BUILD ...] [--refresh keyframe,intra]
#
# Each run also reports the pose error at display (headset-sim's scripted
# head against each picture's render pose), for each head motion and each
# prediction horizon: the fixed KEST_PREDICT_MS=55 next to the measured one.
#
# --refresh runs each of the given KEST_REFRESH values in turn (scheduled
# keyframes against the intra refresh).
#
# --runtime runs the runtime and xr-sample of another build folder too (for
# example main's, to compare before and after in one run); the runs take
# turns size by size. headset-sim always comes from this build. --stages adds
# the per-stage table of every run (from KEST_STAGE_TRACE marks).
#
# From a fresh checkout: configure once (cmake -S . -B build -G Ninja), then
# run this script; it builds the runtime, xr-sample and headset-sim in
# $BUILD_DIR (default build/). About a minute per run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvane_runtime xr-sample headset-sim -j2 >/dev/null

runtimes=()
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runtime) runtimes+=(--runtime "${2:?}"); shift 2 ;;
    --seconds|--sizes|--work|--motions|--horizons|--refresh) args+=("$1" "${2:?}"); shift 2 ;;
    --stages) args+=("$1"); shift ;;
    *) echo "usage: $0 [--seconds N] [--sizes WxH,...] [--stages] [--work DIR] [--motions M,...]" \
            "[--horizons fixed,measured] [--runtime LABEL=BUILD ...] [--refresh V,...]" >&2
       exit 2 ;;
  esac
done
exec python3 "$root/bench/pipeline/pipeline_bench.py" --tools "$build" --runtime "current=$build" \
  "${runtimes[@]}" "${args[@]}"

#!/usr/bin/env bash
# Per-stage latency of the whole pipeline: xr-sample renders 1520 x 1424 per
# eye through the OpenXR loader and the runtime, the stream is configured for
# 45 fps, and headset-sim receives and decodes it on loopback. Every frame's
# stages are timed from marks the runtime (KEST_STAGE_TRACE) and headset-sim
# (--stage-trace) keep in memory and write when they stop; the table gives
# mean, p50 and p95 of each stage, each stage against the encoder's own time
# in the same run, and the share of the 45 fps frame period (22.2 ms) that
# is not the encoder's own time (target: below 15 %).
#
# x265 encodes this picture size far below 45 pictures a second on a small
# machine, so the application submits at --rate frames a second (default 5)
# instead: the stream keeps its 45 fps configuration (rate control, pacing
# window), but each frame finds the encoder idle, so no stage includes
# waiting behind earlier frames. The runtime's pacing does that: the panel
# rate is 8 x rate and the frame period is pinned at 8 panel periods.
# --rate 45 submits at the stream's own rate (90 Hz panel, every second
# period): frames then queue behind the encoder and the mailbox replaces
# most of them, and the stages of the frames that go through include the
# competition for the two cores.
#
#   bench/pipeline/run.sh [--frames N] [--rate FPS]   (defaults 640 frames, 5 fps: ~130 s)
#
# From a fresh checkout: configure once (cmake -S . -B build -G Ninja), then
# run this script; it builds the runtime, xr-sample and headset-sim in
# $BUILD_DIR (default build/). KEEP_WORK=1 keeps the work folder (logs and
# the raw marks).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
frames=640
rate=5
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=${2:?}; shift 2 ;;
    --rate) rate=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--frames N] [--rate FPS]" >&2; exit 2 ;;
  esac
done
# The panel rate and pinned multiple that give the submission rate.
case "$rate" in
  4|5|6|7|8|9|10|11|12|13|14|15) panel_hz=$((rate * 8)) multiple=8 ;;
  45) panel_hz=90 multiple=2 ;;
  *) echo "pipeline: --rate must be a whole number 4..15, or 45" >&2; exit 2 ;;
esac

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvane_runtime xr-sample headset-sim -j2 >/dev/null

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] && echo "work folder: $work" || rm -rf "$work"' EXIT
export HOME="$work" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export XR_RUNTIME_JSON="$build/runtime/quorvane_runtime.json" KEST_TARGET_FPS=45
export KEST_STAGE_TRACE="$work/runtime_marks.txt"
export KEST_PANEL_HZ=$panel_hz KEST_PACE_FORCE_MULT=$multiple

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# headset-sim listens for the whole submission plus start-up and drain.
sim_seconds=$(( frames / rate + 8 ))
"$build/tools/headset-sim/headset-sim" --duration "$sim_seconds" --quiet --summary-json "$work/summary.json" \
  --stage-trace "$work/headset_marks.txt" >"$work/sim.txt" 2>"$work/sim.log" &
sim=$!
sleep 0.5
"$build/tools/xr-sample/xr-sample" --frames "$frames" --size 1520x1424 --quiet >"$work/app.txt" 2>"$work/runtime.log"
wait "$sim" || true
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

if [ ! -s "$work/runtime_marks.txt" ] || [ ! -s "$work/headset_marks.txt" ]; then
  echo "pipeline: no stage marks (runtime: $work/runtime_marks.txt, headset-sim: $work/headset_marks.txt)" >&2
  KEEP_WORK=1
  exit 1
fi
echo "pipeline at 1520x1424 per eye, stream at 45 fps, $frames frames submitted at $rate fps" \
     "(load average before: $load_before, after: $load_after)"
python3 "$root/bench/pipeline/stage_table.py" "$work/runtime_marks.txt" "$work/headset_marks.txt" \
  "$(awk 'BEGIN { printf "%.6f", 1000 / 45 }')"

#!/usr/bin/env bash
# Per-stage latency of the whole pipeline: xr-sample renders 1520 x 1424 per
# eye through the loader and the runtime, the stream runs at 45 fps, and
# headset-sim receives and decodes it on loopback. Prints the mean time of
# each stage over the run, the share of the 45 fps frame period that is not
# x265's own encoding, and the target (below 15 %).
#
#   bench/pipeline/run.sh [--frames N]     (default 900 rendered frames)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
frames=900
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--frames N]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvane_runtime xr-sample headset-sim -j2 >/dev/null

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export HOME="$work" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export XR_RUNTIME_JSON="$build/runtime/quorvane_runtime.json" KEST_TARGET_FPS=45

# Long enough for the rendered frames at 90 Hz plus start-up and drain.
sim_seconds=$(( frames / 90 + 10 ))
"$build/tools/headset-sim/headset-sim" --duration "$sim_seconds" --quiet --summary-json "$work/summary.json" \
  >"$work/sim.txt" 2>"$work/sim.log" &
sim=$!
sleep 0.5
"$build/tools/xr-sample/xr-sample" --frames "$frames" --size 1520x1424 --quiet >"$work/app.txt" 2>"$work/runtime.log"
wait "$sim"

# Means weighted by each window's sample count, from the runtime's output
# and the server's diagnostic log.
awk -v frames="$frames" '
  function num(text, key,    m) { return match(text, key "=[-0-9.]+") ? substr(text, RSTART + length(key) + 1, RLENGTH - length(key) - 1) + 0 : -1 }
  /Session::EndFrame streaming enqueue avg\/p95/ {
    split($0, a, "= "); split(a[2], v, "/"); n = num($0, "n"); enq += v[1] * n; enq_n += n }
  /kest-perf: dequeue=/ {
    n = num($0, "n"); deq += num($0, "dequeue") * n; conv += num($0, "conv") * n
    enc += num($0, "encode") * n; perf_n += n }
  /video-gap-summary stage=packetizer-send-duration/ {
    n = num($0, "n"); send += num($0, "avg") * n; send_n += n }
  END {
    if (enq_n == 0 || perf_n == 0) { print "pipeline: the runtime logged no stage timings" > "/dev/stderr"; exit 1 }
    # The send summary needs a second of sends; without it the stage is unknown (-1).
    send_mean = -1
    if (send_n > 0) send_mean = send / send_n
    printf "%.4f %.4f %.4f %.4f %.4f %d\n", enq / enq_n, deq / perf_n, conv / perf_n, enc / perf_n, send_mean, perf_n
  }' "$work/runtime.log" "$work/state/quorvane/logs/server.log" >"$work/runtime_stages.txt"
read -r enqueue dequeue convert encode send encoded <"$work/runtime_stages.txt"

json_mean() {  # json_mean KEY: the "mean" of the distribution named KEY
  grep -o "\"$1\": {[^}]*}" "$work/summary.json" | grep -o '"mean": [0-9.]*' | grep -o '[0-9.]*$'
}
reassembly=$(json_mean reassembly_ms)
# "  decode time: mean X ms, ..." in headset-sim's summary.
decode=$(grep -m1 "decode time: mean" "$work/sim.txt" | awk '{print $4}')
received=$(grep -o '"frames": [0-9]*' "$work/summary.json" | head -n1 | grep -o '[0-9]*$')

awk -v enq="$enqueue" -v deq="$dequeue" -v conv="$convert" -v enc="$encode" -v send="$send" \
    -v reas="$reassembly" -v dec="$decode" -v encoded="$encoded" -v received="$received" '
  BEGIN {
    period = 1000.0 / 45.0
    other = enq + deq + conv + reas + dec
    if (send > 0) other += send
    printf "pipeline at 1520x1424 per eye, 45 fps: %d frames encoded, %d received\n", encoded, received
    printf "  %-44s %8.3f ms\n", "xrEndFrame hand-off to the mailbox", enq
    printf "  %-44s %8.3f ms\n", "pixel buffer dequeue", deq
    printf "  %-44s %8.3f ms\n", "colour conversion", conv
    printf "  %-44s %8.3f ms\n", "x265 encode (the encoder'"'"'s own time)", enc
    if (send >= 0) printf "  %-44s %8.3f ms\n", "packetise and send (callback to last fragment)", send
    else printf "  %-44s %8s\n", "packetise and send (callback to last fragment)", "n/a"
    printf "  %-44s %8.3f ms\n", "reassembly in headset-sim", reas
    printf "  %-44s %8.3f ms\n", "decode in headset-sim", dec
    printf "everything but the encoder: %.3f ms = %.1f %% of the %.2f ms frame period (target < 15 %%)\n",
           other, 100.0 * other / period, period
  }'

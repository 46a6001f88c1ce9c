#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: an OpenXR
# application streams through the runtime to headset-sim on this machine,
# which decodes the video and keeps a few pictures as PNG files.
#
#   bash scripts/main-job.sh [--app xr-sample|hello_xr] [--seconds N] [--size WxH] [--layers]
#
# --app hello_xr runs Debian's hello_xr with -g Vulkan2 on lavapipe instead
# of xr-sample. --size is xr-sample's picture per eye (default 768x720: x265
# keeps up with it on two cores; 1520x1424 is the headset's own size).
# --layers has xr-sample also show its panel as a quad and a cylinder layer,
# drawn into the streamed pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

app=xr-sample
seconds=6
size=768x720
layers=0
while [ $# -gt 0 ]; do
  case "$1" in
    --app) app=${2:?--app needs xr-sample or hello_xr}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --size) size=${2:?--size needs WxH}; shift 2 ;;
    --layers) layers=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "main-job: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$app" in xr-sample|hello_xr) ;; *) echo "main-job: --app must be xr-sample or hello_xr" >&2; exit 2 ;; esac
if [ "$layers" -eq 1 ] && [ "$app" != xr-sample ]; then
  echo "main-job: --layers shows xr-sample's panel; it needs --app xr-sample" >&2
  exit 2
fi
layer_args=()
if [ "$layers" -eq 1 ]; then layer_args=(--quad --cylinder); fi
if ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "main-job: --size must be WIDTHxHEIGHT, e.g. 1520x1424" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "main-job: --seconds must be a whole number of seconds, at least 1" >&2
  exit 2
fi

bash scripts/install-deps.sh
# Only what the job runs: the runtime, headset-sim and xr-sample.
cmake -S "$root" -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target quorvane_runtime headset-sim xr-sample

manifest="$root/build/runtime/quorvane_runtime.json"
if [ ! -f "$manifest" ]; then
  echo "main-job: runtime manifest $manifest was not built" >&2
  exit 1
fi

out="$root/build/main-job"
rm -rf "$out"
mkdir -p "$out/png"
# A home of its own, so the job neither reads nor changes the user's settings.
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/config" XDG_STATE_HOME="$out/home/state"
export XR_RUNTIME_JSON="$manifest"

echo "== the runtime as the OpenXR loader sees it (manifest $manifest)"
listing=$(openxr_runtime_list 2>"$out/runtime-list.log")
echo "$listing"
if ! grep -q "name: 'Tavrel Runtime'" <<<"$listing"; then
  echo "main-job: the loader did not reach the Tavrel Runtime (log: $out/runtime-list.log)" >&2
  exit 1
fi

echo "== $app streams to headset-sim on loopback for $seconds s"
sim_seconds=$((seconds + 8))
"$root/build/tools/headset-sim/headset-sim" --duration "$sim_seconds" --motion yaw \
  --summary-json "$out/summary.json" --png-dir "$out/png" --png-every 15 --quiet \
  >"$out/headset-sim.txt" 2>"$out/headset-sim.log" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
sleep 0.5

app_status=0
if [ "$app" = xr-sample ]; then
  "$root/build/tools/xr-sample/xr-sample" --seconds "$seconds" --frames 1000000 --size "$size" --depth \
    "${layer_args[@]}" >"$out/app.txt" 2>"$out/runtime.log" || app_status=$?
else
  # hello_xr quits on a key press; Vulkan runs on lavapipe.
  (sleep "$seconds"; echo) | env VK_ICD_FILENAMES="$(ls /usr/share/vulkan/icd.d/lvp_icd*.json | head -n1)" \
    hello_xr -g Vulkan2 >"$out/app.txt" 2>"$out/runtime.log" || app_status=$?
fi
sim_status=0
wait "$sim_pid" || sim_status=$?
trap - EXIT

if [ "$app_status" -ne 0 ]; then
  echo "main-job: $app failed with status $app_status (its output: $out/app.txt, runtime log: $out/runtime.log)" >&2
  exit 1
fi
if [ "$sim_status" -ne 0 ]; then
  echo "main-job: headset-sim failed with status $sim_status (log: $out/headset-sim.log)" >&2
  exit 1
fi

echo "== what the application and the runtime did"
grep -h "^xr-sample:" "$out/app.txt" || true
grep -h "encode worker stopped" "$out/runtime.log" | sed 's/.*encode worker stopped — /runtime mailbox: /' | tail -n1 || true
grep -h "kest-perf: dequeue" "$out/runtime.log" | tail -n1 | sed 's/^.*kest-perf: /runtime per-frame stages (ms): /' || true
stats="$XDG_STATE_HOME/tavrel/stream_stats.json"
echo "== the runtime's last stream statistics record ($stats)"
if [ -f "$stats" ]; then
  cp "$stats" "$out/stream_stats.json"
  cat "$stats"
else
  echo "(none: the stream never reached a headset)"
fi
echo "== what headset-sim received"
cat "$out/headset-sim.txt"
python3 - "$out/summary.json" <<'PY' || true
import json, sys
s = json.load(open(sys.argv[1]))
interval = s["video"]["frame_interval_ms"]
m2v = s.get("decode", {}).get("motion_to_decoded_ms", {})
if interval["n"] and m2v.get("n"):
    print(f"delivered {1000 / interval['mean']:.1f} pictures a second; motion-to-video latency (tracking sample sent "
          f"to picture decoded) p50 {m2v['p50']:.1f} ms, p95 {m2v['p95']:.1f} ms")
pose = s.get("pose_error_at_display", {}).get("angle_deg", {})
if pose.get("n"):
    print(f"pose error at display (render pose against the head {s['pose_error_at_display']['display_delay_ms']:.0f} ms "
          f"after the picture decoded) p50 {pose['p50']:.2f} deg, p95 {pose['p95']:.2f} deg, max {pose['max']:.2f} deg")
PY
shopt -s nullglob
pngs=("$out"/png/*.png)
echo "== ${#pngs[@]} decoded pictures in $out/png"
if [ "${#pngs[@]}" -eq 0 ]; then
  echo "main-job: headset-sim decoded no picture (log: $out/headset-sim.log, runtime log: $out/runtime.log)" >&2
  exit 1
fi
printf '  %s\n' "${pngs[@]:0:5}"
if [ "$layers" -eq 1 ]; then
  # The last picture: the panel's swapchain is copied from its first showing on.
  echo "the quad (above) and the cylinder (below) are drawn in: ${pngs[${#pngs[@]}-1]}"
fi
echo "runtime log: $out/runtime.log; summary: $out/summary.json"

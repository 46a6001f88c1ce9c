#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: an OpenXR
# application streaming through the runtime to headset-sim on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build -DQV_BUILD_BENCH=OFF

manifest="$root/build/runtime/quorvane_runtime.json"
if [ ! -f "$manifest" ]; then
  echo "main-job: runtime manifest $manifest was not built" >&2
  exit 1
fi

echo "== the runtime as the OpenXR loader sees it (manifest $manifest)"
# The runtime's own log lines go to a file; the listing goes to the terminal.
runtime_log="$root/build/main-job-runtime-list.log"
listing=$(XR_RUNTIME_JSON="$manifest" openxr_runtime_list 2>"$runtime_log")
echo "$listing"
if ! grep -q "name: 'Tavrel Runtime'" <<<"$listing"; then
  echo "main-job: the loader did not reach the Tavrel Runtime (log: $runtime_log)" >&2
  exit 1
fi

echo "== xr-sample through the loader for a few seconds (no headset: the no-streaming mode)"
sample_log="$root/build/main-job-xr-sample.log"
if ! XR_RUNTIME_JSON="$manifest" "$root/build/tools/xr-sample/xr-sample" --seconds 3 --quiet 2>"$sample_log"; then
  echo "main-job: xr-sample failed (runtime log: $sample_log)" >&2
  exit 1
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: an OpenXR
# application streaming through the runtime to headset-sim on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build -DQV_BUILD_BENCH=OFF

manifest="$root/build/runtime/quorvane_runtime.json"
echo "== the runtime as the OpenXR loader sees it"
XR_RUNTIME_JSON="$manifest" openxr_runtime_list

#!/usr/bin/env bash
# Installs the build under the prefix /usr into a temporary staging folder
# (DESTDIR), checks where everything went, the manifest's library path and
# the desktop entry, then runs Debian's hello_xr -g Vulkan2 for a few seconds
# against the installed manifest and checks that it loaded the installed
# runtime.
#   install_tree_test.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "install_tree_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log"

libdir="$stage/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
manifest="$stage/usr/share/openxr/1/openxr_quorvane.json"
desktop="$stage/usr/share/applications/kestdashboard.desktop"
for file in "$libdir/libquorvane_runtime.so" "$libdir/quorvane/libqv_gpu.so" "$manifest" \
    "$stage/usr/bin/KestDashboard" "$desktop" "$stage/usr/share/icons/hicolor/scalable/apps/kestdashboard.svg" \
    "$stage/usr/bin/headset-sim" "$stage/usr/bin/xr-sample"; do
  [ -f "$file" ] || fail "not installed: ${file#"$stage"}"
done
echo "== installed files"
(cd "$stage" && find . -type f | sort)

echo "== the manifest names the installed library, relative to itself"
cat "$manifest"
library_path=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["runtime"]["library_path"])' "$manifest")
case "$library_path" in /*) fail "library_path $library_path is absolute: the staged tree would load another file" ;; esac
[ "$(realpath "$(dirname "$manifest")/$library_path")" = "$(realpath "$libdir/libquorvane_runtime.so")" ] ||
  fail "library_path $library_path does not lead to the installed library"

echo "== the desktop entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects ${desktop#"$stage"}"
grep -qx 'Exec=KestDashboard' "$desktop" || fail "the desktop entry does not start KestDashboard"
grep -qx 'Icon=kestdashboard' "$desktop" || fail "the desktop entry does not name the installed icon"

echo "== installed programs find their libraries without the build tree"
for binary in "$libdir/libquorvane_runtime.so" "$stage/usr/bin/KestDashboard" "$stage/usr/bin/headset-sim" \
    "$stage/usr/bin/xr-sample"; do
  # Resolved paths under the build folder but outside the staging folder
  # come from the build tree.
  if env -u LD_LIBRARY_PATH ldd "$binary" |
      awk -v build="$(realpath "$build")/" -v stage="$(realpath "$stage")/" \
        '/not found/ || (index($3, build) == 1 && index($3, stage) != 1) { print; bad = 1 } END { exit !bad }'; then
    fail "${binary#"$stage"} needs a library it cannot find or one from the build tree"
  fi
done
[ "$(env -u DISPLAY "$stage/usr/bin/KestDashboard" --version)" = "KestDashboard $version" ] ||
  fail "the installed KestDashboard --version does not print KestDashboard $version"

echo "== hello_xr -g Vulkan2 against the installed manifest"
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
export XR_RUNTIME_JSON="$manifest"
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
# hello_xr quits on a key press on its standard input.
(sleep 8; echo) | hello_xr -g Vulkan2 >"$work/hello_xr.txt" 2>"$work/runtime.log" &
app=$!
loaded=""
for _ in $(seq 1 100); do
  loaded=$(grep -o '/[^ ]*libquorvane_runtime\.so' "/proc/$app/maps" 2>/dev/null | head -n1) || true
  [ -n "$loaded" ] && break
  sleep 0.1
done
status=0
wait "$app" || status=$?
echo "hello_xr exited with status $status; runtime loaded from $loaded"
tail -n 20 "$work/runtime.log"
[ "$status" -eq 0 ] || fail "hello_xr failed (output: $work/hello_xr.txt, log: $work/runtime.log)"
[ "$loaded" = "$(realpath "$libdir/libquorvane_runtime.so")" ] || fail "hello_xr did not load the installed runtime"
grep -q "XR_SESSION_STATE_FOCUSED" "$work/hello_xr.txt" || fail "hello_xr never reached FOCUSED"
grep -q "Tavrel: Runtime version $version (library folder " "$work/runtime.log" ||
  fail "the runtime did not log its version $version"
echo "install_tree_test: passed"

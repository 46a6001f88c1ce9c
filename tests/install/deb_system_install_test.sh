#!/usr/bin/env bash
# Installs the packages made by deb_package_test with dpkg, makes Quorvane
# active over another runtime with the installed KestDashboard, checks what
# the OpenXR loader sees, removes the packages and checks that the other
# runtime's active-runtime file is back. Runs only as root on a machine where
# the packages are not installed already; the packages never stay installed.
# The user is this test's own HOME and XDG folders.
#   deb_system_install_test.sh PACKAGE_DIR WORK_DIR VERSION
set -euo pipefail
packages=$1 work=$2 version=$3
fail() { echo "deb_system_install_test: $*" >&2; exit 1; }
skip() { echo "deb_system_install_test: skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for name in quorvane quorvane-tools; do
  if dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -qv '^unknown\|not-installed'; then
    skip "$name is installed on this machine already; it is left alone"
  fi
done
arch=$(dpkg --print-architecture)
debs=("$packages/quorvane_${version}_${arch}.deb" "$packages/quorvane-tools_${version}_${arch}.deb")

rm -rf "$work"
home="$work/home"
mkdir -p "$home/config/openxr/1" "$home/state"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
unset XR_RUNTIME_JSON DISPLAY WAYLAND_DISPLAY

# dpkg waits for no one: retry while another package tool holds its lock.
dpkg_retrying() {
  for _ in 1 2 3 4 5 6; do
    if dpkg "$@" >>"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log" >&2
  return 1
}
# The packages' maintainer scripts keep a record of them after a removal;
# purging drops it, so nothing of them stays on the machine.
installed=0
trap '[ "$installed" -eq 0 ] || dpkg_retrying --purge quorvane-tools quorvane || true' EXIT

other="$home/other/other_runtime.json"
mkdir -p "$(dirname "$other")"
echo '{"file_format_version": "1.0.0", "runtime": {"name": "Other", "library_path": "/opt/other/libother.so"}}' >"$other"
active="$XDG_CONFIG_HOME/openxr/1/active_runtime.json"
ln -s "$other" "$active"

echo "== dpkg --install"
installed=1
dpkg_retrying --install "${debs[@]}" || fail "dpkg --install failed"
manifest=/usr/share/openxr/1/openxr_quorvane.json
[ -f "$manifest" ] || fail "$manifest is not installed"

echo "== KestDashboard --activate"
/usr/bin/KestDashboard --activate || fail "activation failed"
[ "$(readlink "$active")" = "$manifest" ] || fail "the active-runtime file does not lead to $manifest"
[ "$(readlink "$active.before-quorvane")" = "$other" ] || fail "the other runtime's file was not kept aside"

echo "== openxr_runtime_list"
listing=$(openxr_runtime_list 2>"$work/runtime-list.log") || true
echo "$listing"
grep -q "name: 'Tavrel Runtime'" <<<"$listing" || fail "the loader did not reach the installed runtime"

echo "== KestDashboard --status"
status=0
/usr/bin/KestDashboard --status || status=$?
[ "$status" -eq 1 ] || fail "--status exited with $status while no runtime runs"

echo "== dpkg --remove"
dpkg_retrying --remove quorvane-tools quorvane || fail "dpkg --remove failed"
cat "$work/dpkg.log"
[ ! -e "$manifest" ] && [ ! -e /usr/bin/KestDashboard ] || fail "files are left after the removal"
[ "$(readlink "$active")" = "$other" ] || fail "the other runtime's active-runtime file was not restored"
[ ! -e "$active.before-quorvane" ] && [ ! -L "$active.before-quorvane" ] || fail "the kept-aside file is left over"
dpkg_retrying --purge quorvane-tools quorvane || fail "dpkg --purge failed"
installed=0
echo "deb_system_install_test: passed"

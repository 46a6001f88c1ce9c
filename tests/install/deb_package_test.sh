#!/usr/bin/env bash
# Makes the Debian packages with CPack and checks, with dpkg-deb, the files
# each one holds and the run-time dependencies worked out from its binaries.
#   deb_package_test.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "deb_package_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime_deb="$work/quorvane_${version}_${arch}.deb"
tools_deb="$work/quorvane-tools_${version}_${arch}.deb"
[ -f "$runtime_deb" ] && [ -f "$tools_deb" ] || { ls "$work"; fail "cpack did not make both packages"; }

# files DEB: the regular files and links a package holds, one path a line.
files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort; }

expect_files() {
  local deb=$1; shift
  local listed
  listed=$(files "$deb")
  echo "== $(basename "$deb")"
  echo "$listed"
  [ "$(echo "$listed" | wc -l)" -eq $# ] || fail "$(basename "$deb") holds $(echo "$listed" | wc -l) files, expected $#"
  for path in "$@"; do
    grep -qx -- "$path" <<<"$listed" || fail "$(basename "$deb") lacks $path"
  done
}
expect_files "$runtime_deb" \
  "/usr/lib/$multiarch/libquorvane_runtime.so" "/usr/lib/$multiarch/quorvane/libqv_gpu.so" \
  /usr/share/openxr/1/openxr_quorvane.json /usr/bin/KestDashboard \
  /usr/share/applications/kestdashboard.desktop /usr/share/icons/hicolor/scalable/apps/kestdashboard.svg
expect_files "$tools_deb" /usr/bin/headset-sim /usr/bin/xr-sample

# expect_depends DEB PATTERN...: each extended regular expression matches
# one entry of the package's Depends.
expect_depends() {
  local deb=$1; shift
  local depends
  depends=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
  echo "== $(basename "$deb") depends on"
  echo "$depends"
  for pattern in "$@"; do
    grep -Eqx -- "$pattern" <<<"$depends" || fail "$(basename "$deb") has no dependency matching $pattern"
  done
}
expect_depends "$runtime_deb" 'libc6 \(>= [0-9.]+\)' 'libstdc\+\+6 \(>= [0-9.]+\)' 'libx265-[0-9]+ \(>= [^)]+\)' \
  'libavcodec[0-9]+ \(>= [^)]+\)' \
  'libfmt[0-9]+ \(>= [^)]+\)' 'libpulse0 \(>= [^)]+\)' 'libqt6widgets6 \(>= [^)]+\)' 'libqt6core6 \(>= [^)]+\)' \
  'qt6-qpa-plugins'
expect_depends "$tools_deb" 'libc6 \(>= [0-9.]+\)' 'libavcodec[0-9]+ \(>= [^)]+\)' 'libopenxr-loader1 \(>= [^)]+\)' \
  "quorvane \\(= ${version//./\\.}\\)"

echo "== control fields and scripts"
[ "$(dpkg-deb --field "$runtime_deb" Version)" = "$version" ] || fail "the package version is not $version"
dpkg-deb --field "$runtime_deb" Recommends | grep -q libopenxr-loader1 || fail "the runtime does not recommend the loader"
# The hardware encoders' libraries are wanted, not needed: x265 codes without them.
recommends=$(dpkg-deb --field "$runtime_deb" Recommends)
grep -q 'libva2' <<<"$recommends" && grep -q 'va-driver-all | mesa-va-drivers' <<<"$recommends" ||
  fail "the runtime does not recommend libva and a VAAPI driver: $recommends"
! dpkg-deb --field "$runtime_deb" Depends | grep -Eq 'libva|va-driver' || fail "the runtime depends on libva or a driver"
dpkg-deb --ctrl-tarfile "$runtime_deb" | tar -tv | grep -E ' \./prerm$' | grep -q '^-rwxr-xr-x' ||
  fail "the runtime package has no executable prerm"

echo "== the packaged manifest names the packaged library"
unpacked="$work/unpacked"
dpkg-deb --extract "$runtime_deb" "$unpacked"
library_path=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["runtime"]["library_path"])' \
  "$unpacked/usr/share/openxr/1/openxr_quorvane.json")
[ "$(realpath -m "/usr/share/openxr/1/$library_path")" = "/usr/lib/$multiarch/libquorvane_runtime.so" ] ||
  fail "the manifest's library_path $library_path does not lead to /usr/lib/$multiarch/libquorvane_runtime.so"
echo "deb_package_test: passed"

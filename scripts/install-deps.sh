#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: packages that
# are already there are skipped, and apt is not touched at all when nothing
# is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev lld
  libopenxr-dev libopenxr-loader1 libopenxr-utils openxr-layer-corevalidation openxr-layer-apidump
  libspdlog-dev libfmt-dev libglm-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers
  libx265-dev x265
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev ffmpeg
  libpng-dev
  libpulse-dev pulseaudio pulseaudio-utils
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev python3
  desktop-file-utils dpkg-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

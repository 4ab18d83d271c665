#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on Debian 12 (run as root).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libglew-dev libegl-dev libgl1-mesa-dri libgl-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libpng-dev libgtest-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

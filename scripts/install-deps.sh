#!/usr/bin/env bash
# Installs everything tarnwic needs to build, run and test on Debian 12.
# Non-interactive and safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  portaudio19-dev libpulse-dev libasound2-dev libjack-jackd2-dev libsndfile1-dev
  libsamplerate0-dev zlib1g-dev libsystemd-dev libcli11-dev libhamlib-dev libhamlib-utils
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  clang libclang-rt-14-dev desktop-file-utils lintian appstream man-db
  xvfb xauth imagemagick x11-utils xdg-utils xdotool xclip fonts-dejavu-core
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

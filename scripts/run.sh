#!/usr/bin/env bash
# Installs the dependencies, builds tarnwic and starts the station window in
# its working folder, station/, which holds the help page and, once Set Up has
# been confirmed, the station file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -DTARNWIC_TESTS=OFF -DTARNWIC_BENCH=OFF \
  -DTARNWIC_WERROR=OFF
mkdir -p "$root/station"
cp "$root/docs/tarnwic3.htm" "$root/station/tarnwic3.htm"
cd "$root/station"
exec "$root/build/tarnwic"

#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# Warnings are errors here (TARNWIC_WERROR); a later -DTARNWIC_WERROR=OFF
# among the options turns that off.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$root/$dir" -G Ninja -DTARNWIC_WERROR=ON "$@" >/dev/null
cmake --build "$root/$dir"

#!/usr/bin/env bash
# Installs the dependencies, builds tarnwic and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -DTARNWIC_TESTS=OFF -DTARNWIC_BENCH=OFF
mkdir -p "$root/out"
out="$root/out/cq.wav"
"$root/build/tarnwic-cli" encode "CQ CQ DE Q1ABC K" -o "$out" --cwid Q1ABC
echo "Wrote a CQ call with its identifier to $out"

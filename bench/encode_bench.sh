#!/usr/bin/env bash
# Whole-process timing of tarnwic-cli encode of a 1000-character text (about
# 2.5 hours of audio). Usage: bench/encode_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
text=$(python3 -c "
s = 'CQ CQ DE Q1ABC PSE K 0123456789 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG '
print((s * 20)[:1000], end='')")
/usr/bin/time -v "$build/tarnwic-cli" encode "$text" -o "$out/long.wav" 2>&1 |
  grep -E 'Elapsed|Maximum resident'
ls -l "$out/long.wav"

#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark: the in-process ones
# (Google Benchmark) and each whole-process script in bench/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWIC_TESTS=OFF -DTARNWIC_BENCH=ON
"$root/build-bench/bench/tarnwic_bench"
for script in "$root"/bench/*.sh; do
  echo "== $(basename "$script")"
  "$script" "$root/build-bench"
done

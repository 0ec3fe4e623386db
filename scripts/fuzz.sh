#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while:
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
# Corpora grow in out/fuzz/<target>; a finding is written there as crash-*
# and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DTARNWIC_FUZZ=ON \
  -DTARNWIC_WERROR=ON -DTARNWIC_GUI=OFF -DTARNWIC_TESTS=OFF -DTARNWIC_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz"
status=0
for target in "$root"/build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$root/out/fuzz/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "$root/fuzz/seeds/$name" ]] && seeds=("$root/fuzz/seeds/$name")
  echo "fuzzing $name for ${seconds}s"
  if ! (cd "$corpus" && "$target" -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus" "${seeds[@]}" 2>"$corpus/last.log"); then
    echo "$name found a fault; see $corpus" >&2
    tail -30 "$corpus/last.log" >&2
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$corpus/last.log" || true
done
exit $status

#!/usr/bin/env bash
# Start-up of the station window: from launching the process to the first
# receive-ready state (the start-up sequence has returned), and the resident
# memory at that moment, under the offscreen platform with a station file in
# place. Usage: bench/startup.sh [runs] [probe]   (builds the probe first,
# unless the probe of another build is named, to measure two builds alike)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
probe=${2:-}
if [[ -z $probe ]]; then
  "$root/scripts/build.sh" build -DTARNWIC_BENCH=ON >/dev/null
  probe="$root/build/bench/tarnwic_startup_probe"
fi
probe=$(realpath "$probe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/docs/tarnwic3.htm" "$work/"
printf 'Q1ABC NONE' >"$work/XYZTTONE.INI"
cd "$work"
# Offscreen unless another platform is asked for (xcb with DISPLAY set).
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_RUNTIME_DIR="$work"

"$probe" >/dev/null 2>&1  # warm the file cache
times=() rss=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  read -r _ ready _ kib < <("$probe" 2>/dev/null)
  times+=($(((ready - start) / 1000)))
  rss+=("$kib")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
max() { printf '%s\n' "$@" | sort -n | tail -1; }
echo "runs: $runs"
echo "start-up to receive-ready: median $(($(median "${times[@]}") / 1000)) ms, worst $(($(max "${times[@]}") / 1000)) ms"
echo "resident memory when ready: median $(($(median "${rss[@]}") / 1024)) MiB, worst $(($(max "${rss[@]}") / 1024)) MiB"

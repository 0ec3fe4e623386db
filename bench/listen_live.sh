#!/usr/bin/env bash
# The listener live on a private sound server: a beacon at SNR dB in 2500 Hz,
# OFFSET Hz off, played into the input after LEAD seconds of noise; the
# listener's whole-process CPU and resident memory over the run (from
# /proc), the lines it printed, its files, and how long SIGTERM takes to end
# it.
# Usage: bench/listen_live.sh [BUILD_DIR] [SNR] [OFFSET] [TEXT]
#   with KEEP=DIR set, the files are copied to DIR
#   with PROGRAM=FILE set, that tarnwic-cli is measured (an older build, say,
#   beside this one); the CPU is also given by the scheduler's clock
#   (/proc/PID/task/*/schedstat, nanoseconds), finer than the 10 ms ticks
#   with LISTEN_ARGS set, the listener takes those options too (say
#   "--stack --expect 'DE Q1ABC'", below a single pass)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
snr=${2:--12}
offset=${3:-23}
text=${4:-CQ CQ DE Q1ABC Q1ABC PSE K}
program=${PROGRAM:-$build/tarnwic-cli}
[[ -n ${PROGRAM:-} ]] || cmake --build "$build" --target tarnwic-cli tarnwic_listen_signal >/dev/null

work=$(mktemp -d)
cleanup() {
  [[ -n ${listener:-} ]] && kill "$listener" 2>/dev/null || true
  "$root/scripts/sound-server.sh" stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export $("$root/scripts/sound-server.sh" start "$work/sound")
"$build/bench/tarnwic_listen_signal" "$work/beacon.wav" "$text" "$snr" "$offset" 60 150

mkdir "$work/station"
# LISTEN_ARGS as the shell would split it, quotes and all.
eval "extra=(${LISTEN_ARGS:-})"
"$program" listen --folder "$work/station" "${extra[@]}" >"$work/out.txt" 2>"$work/err.txt" &
listener=$!
sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$listener/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$listener/status"; }
# Nanoseconds on the CPU, all threads alive now.
run_ns() { cat /proc/$listener/task/*/schedstat | awk '{s += $1} END {print s}'; }
start_ns=$(run_ns)
start_ticks=$(ticks)
start_time=$(date +%s.%N)
echo "RSS at the start: $(rss) kB"
paplay -d rx "$work/beacon.wav"
sleep 5
end_ticks=$(ticks)
end_ns=$(run_ns)
end_time=$(date +%s.%N)
echo "RSS at the end: $(rss) kB"
hz=$(getconf CLK_TCK)
awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v s="$start_time" -v e="$end_time" \
  'BEGIN { printf "CPU: %.3f s over %.0f s, %.3f %% of a core\n", t / hz, e - s, 100 * t / hz / (e - s) }'
awk -v n="$((end_ns - start_ns))" -v s="$start_time" -v e="$end_time" \
  'BEGIN { printf "CPU by the scheduler'"'"'s clock: %.4f s, %.4f %% of a core\n", n / 1e9, 100 * n / 1e9 / (e - s) }'
stop=$(date +%s.%N)
kill -TERM "$listener"
status=0
wait "$listener" || status=$?
listener=
awk -v s="$stop" -v e="$(date +%s.%N)" -v st="$status" 'BEGIN { printf "SIGTERM to exit: %.2f s, exit status %d\n", e - s, st }'
echo "== printed"
cat "$work/out.txt"
echo "== stderr"
cat "$work/err.txt"
echo "== files"
[[ -n ${KEEP:-} ]] && cp -r "$work/station/received" "$KEEP"
(cd "$work/station/received" && ls -l && for f in *.txt; do echo "-- $f"; cat "$f"; done &&
  for f in *.csv; do echo "-- $f"; cat "$f"; done)

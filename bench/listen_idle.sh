#!/usr/bin/env bash
# The listener's CPU while it has nothing to receive from, over SECONDS
# (default 120) after 5 s to settle, by the scheduler's clock
# (/proc/PID/task/*/schedstat), for each case:
#   no-server   no sound server answers (PULSE_SERVER names nothing)
#   bad-input   the private server runs, --input names no source there
#   receiving   the private server's input, carrying nothing (its monitor)
# and, last, how long after a server appears a listener started without one
# says it receives ("late-server").
# Usage: bench/listen_idle.sh [BUILD_DIR] [SECONDS]
#   with PROGRAM=FILE set, that tarnwic-cli is measured (an older build, say)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-120}
program=${PROGRAM:-$build/tarnwic-cli}
[[ -n ${PROGRAM:-} ]] || cmake --build "$build" --target tarnwic-cli >/dev/null

work=$(mktemp -d)
listener=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null || true
  "$root/scripts/sound-server.sh" stop "$work/sound" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
run_ns() { cat /proc/$listener/task/*/schedstat | awk '{s += $1} END {print s}'; }

measure() {  # name, then the listener's arguments after "listen"
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$program" listen --folder "$work/$name" "$@" >/dev/null 2>"$work/$name.err" &
  listener=$!
  sleep 5
  local start_ns end_ns start end
  start_ns=$(run_ns)
  start=$(date +%s.%N)
  sleep "$seconds"
  end_ns=$(run_ns)
  end=$(date +%s.%N)
  kill -TERM "$listener"
  wait "$listener" || true
  listener=
  awk -v n="$((end_ns - start_ns))" -v s="$start" -v e="$end" -v c="$name" \
    'BEGIN { printf "%-10s %.4f s over %.0f s: %.4f %% of a core\n", c, n / 1e9, e - s, 100 * n / 1e9 / (e - s) }'
}

PULSE_SERVER=unix:$work/nothing/pulse.sock measure no-server
export $("$root/scripts/sound-server.sh" start "$work/sound")
measure bad-input --input no-such-source
measure receiving --input rx.monitor
server=$PULSE_SERVER
"$root/scripts/sound-server.sh" stop "$work/sound" >/dev/null

# A listener started with no server; the server then starts at the same
# address.
mkdir -p "$work/late"
PULSE_SERVER=$server "$program" listen --folder "$work/late" --input rx.monitor \
  >/dev/null 2>"$work/late.err" &
listener=$!
sleep 20
"$root/scripts/sound-server.sh" start "$work/sound" >/dev/null
up=$(date +%s.%N)
for _ in $(seq 600); do
  (($(grep -c "receiving" "$work/late.err") > 0)) && break
  sleep 0.1
done
awk -v s="$up" -v e="$(date +%s.%N)" 'BEGIN { printf "late-server: receiving %.1f s after the server started\n", e - s }'
kill -TERM "$listener"
wait "$listener" || true
listener=
sed 's/^/  /' "$work/late.err"

#!/usr/bin/env bash
# The live station with both cores kept busy by other processes: a receive
# and a transmission of SECONDS each through a private sound server, every
# lost, repeated or missing sample counted (see bench/live_load.cpp).
#
# Usage: bench/live_load.sh [SECONDS] [BUILD_DIR] [pulse|pulse_thread|portaudio]
#   SECONDS defaults to 600 (ten minutes each); the load is one busy
#   process per core (`yes`), at the same priority as the station.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$(cd "${2:-$root/build}" && pwd)
system=${3:-pulse}
program="$build/bench/tarnwic_live_load"

work=$(mktemp -d)
load=()
cleanup() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/sound-server.sh" stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export $("$root/scripts/sound-server.sh" start "$work/sound")

for _ in $(seq "$(nproc)"); do
  yes >/dev/null &
  load+=($!)
done
echo "load: ${#load[@]} busy processes; sound: $system; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== receive, $seconds s"
"$program" receive "$seconds" "$system"
echo "== transmit, $seconds s"
"$program" transmit "$seconds" "$system"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

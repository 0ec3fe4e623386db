#!/usr/bin/env bash
# Start-up of the station window: from launching the process to the window's
# first paint (it is on the screen), and to the first receive-ready state (the
# start-up sequence has returned), the CPU time used at each moment and the
# resident memory at the second, with a station file in place.
# Usage: bench/startup.sh [runs] [probe [other-probe]]   (builds the probe
# first, unless the probe of another build is named; with a second probe the
# two run in turn, one run of each after the other, so that a machine whose
# speed drifts with other work weighs on both alike)
#
# Offscreen by default, or on the display the caller gives (QT_QPA_PLATFORM
# and DISPLAY set). Else:
#   TARNWIC_BENCH_DISPLAY=xvfb   a private Xvfb display with the xcb platform
#                                and a private session bus, as on a desktop
#                                (no window manager). The display is not
#                                reset when the probe, its only client, ends:
#                                a reset (some 60 ms of the X server's CPU,
#                                its keymap compiled anew) would fall on the
#                                next run, and a desktop's display never
#                                resets while the desktop runs.
#   TARNWIC_BENCH_SOUND=server   a private sound server running; otherwise
#                                none answers unless PULSE_SERVER is set
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
probe=${2:-}
if [[ -z $probe ]]; then
  "$root/scripts/build.sh" build -DTARNWIC_BENCH=ON >/dev/null
  probe="$root/build/bench/tarnwic_startup_probe"
fi
probes=("$(realpath "$probe")")
[[ -n ${3:-} ]] && probes+=("$(realpath "$3")")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/x-server.sh" stop "$work/x" || true
  [[ ${TARNWIC_BENCH_SOUND:-} == server ]] && "$root/scripts/sound-server.sh" stop "$work/sound"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir "$work/station"
cp "$root/docs/tarnwic3.htm" "$work/station/"
printf 'Q1ABC NONE' >"$work/station/XYZTTONE.INI"

if [[ ${TARNWIC_BENCH_SOUND:-} == server ]]; then
  export $("$root/scripts/sound-server.sh" start "$work/sound")
fi
if [[ ${TARNWIC_BENCH_DISPLAY:-} == xvfb ]]; then
  x_display=$("$root/scripts/x-server.sh" start "$work/x" -screen 0 1200x760x24 -noreset)
  export "${x_display:?}" QT_QPA_PLATFORM=xcb
  read -r address pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
  pids+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS=$address
fi
cd "$work/station"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_RUNTIME_DIR="$work" \
  XDG_CONFIG_HOME="$work/config"

for probe in "${probes[@]}"; do "$probe" >/dev/null 2>&1; done  # warm the file cache
load=$(cut -d ' ' -f 1 /proc/loadavg)
# One line a run: the probe's number, then microseconds from the launch to
# the first paint and to receive-ready, the CPU time at each, the memory.
for _ in $(seq "$runs"); do
  for i in "${!probes[@]}"; do
    start=$(date +%s%N)
    read -r _ ready _ kib _ used _ paint _ paintUsed < <("${probes[$i]}" 2>/dev/null)
    # An older probe tells only the receive-ready moment.
    [[ -n ${paint:-} && $paint != 0 ]] || paint='' paintUsed=''
    echo "$i $(((${paint:-$start} - start) / 1000)) $(((ready - start) / 1000)) ${paintUsed:-0} $used $kib"
  done
done >"$work/runs"
column() { awk -v i="$1" -v c="$2" '$1 == i {print $c}' "$work/runs" | sort -n; }
median() { awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
worst() { tail -1; }
echo "runs: $runs, platform $QT_QPA_PLATFORM, sound server: ${PULSE_SERVER:-none}, load average $load to $(cut -d ' ' -f 1 /proc/loadavg)"
for i in "${!probes[@]}"; do
  ((${#probes[@]} > 1)) && echo "${probes[$i]}:"
  if (($(column "$i" 2 | worst) > 0)); then
    echo "start-up to the window's first paint: median $(($(column "$i" 2 | median) / 1000)) ms, worst $(($(column "$i" 2 | worst) / 1000)) ms, CPU median $(($(column "$i" 4 | median) / 1000)) ms"
  fi
  echo "start-up to receive-ready: median $(($(column "$i" 3 | median) / 1000)) ms, worst $(($(column "$i" 3 | worst) / 1000)) ms"
  echo "CPU time to receive-ready (all threads): median $(($(column "$i" 5 | median) / 1000)) ms"
  echo "resident memory when ready: median $(($(column "$i" 6 | median) / 1024)) MiB, worst $(($(column "$i" 6 | worst) / 1024)) MiB"
done

#!/usr/bin/env bash
# Takes docs/receiving.png: the real station window receiving under Xvfb
# from a private sound server, with the matched receiver, automatic phase and
# Read Text on, its Options menu open, and beside it the "Received Text"
# window and the received page showing what it has read. The signal is a
# beacon made by tarnwic_listen_signal ("CQ CQ DE Q1ABC K" at -8 dB in
# 2500 Hz, 23 Hz off, its clock 30 ppm off). Takes about three minutes.
# Usage: scripts/screenshot_receiving.sh [OUT.png] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/docs/receiving.png"}
build=$(cd "${2:-$root/build}" && pwd)
cmake --build "$build" --target tarnwic tarnwic_listen_signal >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/x-server.sh" stop "$work/x" || true
  "$root/scripts/sound-server.sh" stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export $("$root/scripts/sound-server.sh" start "$work/sound")
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$work/station" "$XDG_CONFIG_HOME/tarnwic" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'Q2DEF NONE' >"$work/station/XYZTTONE.INI"
printf '[receiver]\nmatched=true\nautomaticPhase=true\n\n[text]\nread=true\n' \
  >"$XDG_CONFIG_HOME/tarnwic/tarnwic.ini"
"$build/bench/tarnwic_listen_signal" "$work/beacon.wav" "CQ CQ DE Q1ABC K" -8 23 3 40 >/dev/null

x_display=$("$root/scripts/x-server.sh" start "$work/x" -screen 0 1200x760x24)
export "${x_display:?}"

(cd "$work/station" && exec "$build/tarnwic") >"$work/program.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 100); do
  window=$(xdotool search --name 'Q0XYZ TARNWIC 3' 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  sleep 0.2
done
[[ -n $window ]] || { echo "the window did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
paplay -d rx "$work/beacon.wav" &
pids+=($!)

# No window manager: each window goes where it is put. The main window top
# left, the text window to its right, the page below both.
xdotool windowmove "$window" 0 0
text=$(xdotool search --name '^Received Text$' | head -1)
xdotool windowmove "$text" 560 0
xdotool windowsize "$text" 630 200
sleep 1
# File > Received Page..., the first item.
xdotool mousemove --window "$window" 18 10 click 1
sleep 0.5
xdotool key Down Return
sleep 1
page=$(xdotool search --name 'Received Page' | grep -v "^$text\$" | head -1)
xdotool windowmove "$page" 0 370
xdotool windowsize "$page" 1190 380

# Until the beacon has been read and its line has ended (the signal and a
# few seconds of its idle columns and noise after it).
sleep ${TARNWIC_SHOT_WAIT:-150}

# The Options menu open over the main window.
xdotool mousemove --window "$window" "${TARNWIC_SHOT_OPTIONS_X:-120}" 10 click 1
sleep 1
import -window root -crop 1200x760+0+0 +repage "$out"
echo "Saved $out"

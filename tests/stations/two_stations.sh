#!/usr/bin/env bash
# Two stations on one machine, on the air through a private sound server:
# station A's output is station B's input. A real tarnwic window each, under
# its own Xvfb display, in its own working folder with its own station file.
# A is driven as an operator would (typing, Tx ON, CW ID, Tx OFF); B's Hell
# display is read from a screenshot of its window.
#
# B listens twice, at sampling phases 0 and 512 (half an element apart), as an
# operator slides the phase until the picture is crisp: one of the two lines
# the analysis window up with A's elements to within a quarter element, and
# that one must show the text element for element.
#
# Usage: two_stations.sh BUILD_DIR [ARTEFACT_DIR]

set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
art=${2:-$root/out/two-stations}
program="$build/tarnwic"
text=HELLO
mkdir -p "$art"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/sound-server.sh" stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export $("$root/scripts/sound-server.sh" start "$work/sound")
# Each run starts from the program's default choices, whatever the
# user running the tests has chosen in their own settings file.
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A free display number for each window.
display_base=${TARNWIC_DISPLAY_BASE:-$((60 + RANDOM % 200))}
start_display() {
  local n=$1
  Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xdpyinfo -display ":$n" >/dev/null 2>&1 && return; sleep 0.1; done
  echo "Xvfb :$n did not start" >&2
  exit 1
}

# start_station NAME DISPLAY CALLSIGN [env...]: a window in its own folder;
# sets $window to its X window.
start_station() {
  local name=$1 display=$2 call=$3
  shift 3
  mkdir -p "$work/$name"
  printf '%s NONE' "$call" >"$work/$name/XYZTTONE.INI"
  (cd "$work/$name" && exec env DISPLAY=":$display" "$@" "$program") >"$art/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    window=$(DISPLAY=":$display" xdotool search --name 'Q0XYZ TARNWIC 3' 2>/dev/null | head -1 || true)
    [[ -n $window ]] && return
    sleep 0.2
  done
  echo "the $name window did not appear" >&2
  exit 1
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND every 0.2 s until it
# succeeds; fails the test when SECONDS pass first.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "gave up after $seconds s waiting for $what" >&2
      exit 1
    fi
    sleep 0.2
  done
}

# recording_from SOURCE COUNT: true when exactly COUNT streams record from
# the server's SOURCE (a station's open input).
recording_from() {
  local index
  index=$(pactl list short sources | awk -v name="$1" '$2 == name { print $1 }')
  [[ $(pactl list short source-outputs | awk -v s="$index" '$2 == s' | wc -l) -eq $2 ]]
}

# button_look X Y W H: a digest of that part of A's window as drawn now.
button_look() {
  DISPLAY=":$da" import -window "$win_a" -crop "$3x$4+$1+$2" +repage ppm:- | md5sum
}

# b_shows_text: B has received the text, at either sampling phase.
b_shows_text() {
  local shot
  for shot in b0:$db0:$win_b0 b1:$db1:$win_b1; do
    IFS=: read -r name display win <<<"$shot"
    DISPLAY=":$display" import -window "$win" "$work/$name-now.png"
    python3 "$here/read_hell.py" "$work/$name-now.png" "$text" >/dev/null && return 0
  done
  return 1
}

da=$display_base db0=$((display_base + 1)) db1=$((display_base + 2))
for d in $da $db0 $db1; do start_display "$d"; done

# B hears the "tx" sink that A plays into; B's own output would go to "rx".
start_station b0 "$db0" Q2DEF PULSE_SOURCE=tx.monitor PULSE_SINK=rx
win_b0=$window
start_station b1 "$db1" Q2DEF PULSE_SOURCE=tx.monitor PULSE_SINK=rx
win_b1=$window
start_station a "$da" Q1ABC
win_a=$window
# All three receiving: B's two on A's output, A on its own input.
wait_for "the stations' inputs" 20 eval 'recording_from tx.monitor 2 && recording_from rx.monitor 1'

# B1's sampling phase to 512: the slider takes the keyboard, End is 1023.
DISPLAY=":$db1" xdotool mousemove --window "$win_b1" 236 $((22 + 172)) click 1
DISPLAY=":$db1" xdotool key --window "$win_b1" End
DISPLAY=":$db1" xdotool key --window "$win_b1" --delay 0 --repeat 511 Left

# A: type the text (lower case: the box makes it upper case), then Tx ON.
A() { DISPLAY=":$da" xdotool "$@"; }
A type --window "$win_a" --delay 30 "$(echo "$text" | tr 'A-Z' 'a-z')"
A mousemove --window "$win_a" $((216 + 28)) $((22 + 280 + 12)) click 1  # Tx ON
# The text: five glyphs of 30 to 36 elements, 256 ms each, until B shows it.
wait_for "B to show $text" 120 b_shows_text
# CW ID, greyed while the identifier is sent: its look with the pointer away
# first, so neither the pointer nor the focus is on it when it is compared.
A mousemove --window "$win_a" 780 570
cw_id_idle=$(button_look 216 $((22 + 256)) 57 25)
A mousemove --window "$win_a" $((216 + 28)) $((22 + 256 + 12)) click 1  # CW ID
A mousemove --window "$win_a" 780 570
cw_id_greyed() { [[ $(button_look 216 $((22 + 256)) 57 25) != "$cw_id_idle" ]]; }
cw_id_idle_again() { [[ $(button_look 216 $((22 + 256)) 57 25) == "$cw_id_idle" ]]; }
wait_for "CW ID to be greyed" 10 cw_id_greyed
wait_for "the CW ID to end" 40 cw_id_idle_again
A mousemove --window "$win_a" $((216 + 28)) $((22 + 280 + 12)) click 1  # Tx OFF
# A receiving again.
wait_for "A's input after Tx OFF" 20 recording_from rx.monitor 1

# Screenshots of all three windows, kept as artefacts.
DISPLAY=":$da" import -window "$win_a" "$art/a.png"
DISPLAY=":$db0" import -window "$win_b0" "$art/b-phase0.png"
DISPLAY=":$db1" import -window "$win_b1" "$art/b-phase512.png"

# A's boxes, read through the clipboard: the text left the Transmit Buffer
# and stands in Sent Data. Before each copy the clipboard holds a placeholder,
# so a copy that never happened reads as the placeholder, not as the box.
copy_box() {  # copy_box X Y [KEYS...]: in the box there, press KEYS, then copy it all
  local x=$1 y=$2
  shift 2
  echo -n "(no copy)" | DISPLAY=":$da" xclip -selection clipboard -i
  A mousemove --window "$win_a" "$x" "$y" click 1
  (($#)) && A key --window "$win_a" "$@"
  A key --window "$win_a" ctrl+a ctrl+c
  local copied deadline=$((SECONDS + 5))
  while copied=$(DISPLAY=":$da" xclip -selection clipboard -o 2>/dev/null || true) &&
    [[ $copied == "(no copy)" ]] && ((SECONDS < deadline)); do
    sleep 0.1
  done
  echo -n "$copied"
}
sent=$(copy_box 100 $((22 + 220)))
# An empty box copies nothing at all; a marker typed at the end of the
# Transmit Buffer (the box upper-cases it) must be all that the copy holds.
left=$(copy_box 100 $((22 + 280)) ctrl+End z)
echo "A: Sent Data holds '$sent'; Transmit Buffer with a marker typed at its end holds '$left'"

status=0
[[ $sent == "$text"* ]] || { echo "A's Sent Data does not start with $text" >&2; status=1; }
[[ $left == Z ]] || { echo "A's Transmit Buffer is not empty, or could not be copied" >&2; status=1; }
read_ok=0
for shot in b-phase0 b-phase512; do
  if python3 "$here/read_hell.py" "$art/$shot.png" "$text"; then
    read_ok=1
    cp "$art/$shot.png" "$art/b-receiving.png"
  fi
done
((read_ok)) || { echo "B's Hell display does not show $text at either phase" >&2; status=1; }
exit $status

#!/usr/bin/env bash
# The real station window receiving live: tarnwic under Xvfb, listening to a
# private sound server that plays it a 1000 Hz tone in white noise. Reports
# the whole process's CPU (utime + stime from /proc) and its threads'
# context switches (voluntary ones are the wake-ups) over the measured time,
# after a few seconds of settling.
#
# Usage: bench/live_window.sh [BUILD_DIR] [SECONDS] [PROGRAM]
#   PROGRAM defaults to BUILD_DIR/tarnwic; any build of the window will do,
#   so an older one can be measured beside the current one.
#   TARNWIC_BENCH_PERF=FILE also records a profile with perf into FILE.
#   TARNWIC_BENCH_RECEIVER=matched-text starts the window with the matched
#   receiver, automatic phase and Read Text on (its settings file), and
#   plays it Hell text (tarnwic_listen_signal: "CQ CQ DE Q1ABC ..." at -12 dB
#   in 2500 Hz, 23 Hz off, over and over) instead of the tone, so that the
#   reader decides characters and the "Received Text" window grows.
#   TARNWIC_BENCH_RECEIVER=matched-text-diversity does the same with
#   Diversity Reception on as well: the window's input is the server's stereo
#   "rx2" monitor, played the text in its right channel and noise as loud,
#   independent, in its left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
program=${3:-$build/tarnwic}
settle=${TARNWIC_BENCH_SETTLE:-5}

work=$(mktemp -d)
pids=()
cleanup() {
  # The window first, through its own close path, while its display and
  # sound server are still there; then what fed and showed it.
  if [[ -n ${pid:-} ]]; then
    kill "$pid" 2>/dev/null || true
    (sleep 10 && kill -KILL "$pid" 2>/dev/null) &
    local stuck=$!
    wait "$pid" 2>/dev/null || true
    kill "$stuck" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/x-server.sh" stop "$work/x" || true
  "$root/scripts/sound-server.sh" stop "$work/sound" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

pulse_server=$("$root/scripts/sound-server.sh" start "$work/sound")
export "${pulse_server:?}"
# The program's own settings in the scratch folder, never the user's.
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=${TARNWIC_QPA:-xcb}
mkdir -p "$XDG_RUNTIME_DIR" "$work/station" "$XDG_CONFIG_HOME/tarnwic" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'Q1ABC NONE' >"$work/station/XYZTTONE.INI"
receiver=${TARNWIC_BENCH_RECEIVER:-classic}
sink=rx channels=1
if [[ $receiver == matched-text* ]]; then
  printf '[receiver]\nmatched=true\nautomaticPhase=true\n\n[text]\nread=true\n' \
    >"$XDG_CONFIG_HOME/tarnwic/tarnwic.ini"
fi
if [[ $receiver == matched-text-diversity ]]; then
  printf '[receiver]\nmatched=true\nautomaticPhase=true\ndiversity=true\n\n[text]\nread=true\n\n[sound]\ninput=rx2.monitor\n' \
    >"$XDG_CONFIG_HOME/tarnwic/tarnwic.ini"
  sink=rx2 channels=2
fi

if [[ $receiver == matched-text* ]]; then
  # Hell text in noise, long enough for the whole run, played into "rx".
  cmake --build "$build" --target tarnwic_listen_signal >/dev/null
  text="CQ CQ DE Q1ABC Q1ABC PSE K"
  for _ in $(seq 12); do text="$text  CQ CQ DE Q1ABC Q1ABC PSE K"; done
  "$build/bench/tarnwic_listen_signal" "$work/noise.wav" "$text" -12 23 5 $((seconds + settle + 30)) >/dev/null
  python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); open(sys.argv[2], "wb").write(w.readframes(w.getnframes()))' \
    "$work/noise.wav" "$work/noise.raw"
  if [[ $channels == 2 ]]; then
    # Left: noise alone, as loud as the right's (the signal's is 3000 / sqrt(2)
    # at -12 dB in 2500 Hz); right: the text in its noise.
    python3 - "$work/noise.raw" <<'PY'
import array, math, random, sys
path = sys.argv[1]
right = array.array("h", open(path, "rb").read())
sigma = math.sqrt(3000 ** 2 / 2 / (10 ** -1.2 * 2500 / 4000))
rnd = random.Random(2)
stereo = array.array("h", bytes(4 * len(right)))
for i, r in enumerate(right):
    stereo[2 * i] = max(-32767, min(32767, round(rnd.gauss(0, sigma))))
    stereo[2 * i + 1] = r
open(path, "wb").write(stereo.tobytes())
PY
  fi
else
# A tone in noise, long enough for the whole run, played into the "rx" sink.
python3 - "$work/noise.raw" $((seconds + settle + 30)) <<'PY'
import math, random, struct, sys
path, secs = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
with open(path, "wb") as f:
    for block in range(secs * 8000 // 2048 + 1):
        f.write(struct.pack("<2048h", *(
            max(-32768, min(32767, int(3000 * math.sin(2 * math.pi * 1000 * (block * 2048 + i) / 8000)
                                       + rnd.gauss(0, 3000)))) for i in range(2048))))
PY
fi
pacat -p -d "$sink" --raw --format=s16le --rate=8000 --channels="$channels" "$work/noise.raw" &
pids+=($!)

# A display of its own (TARNWIC_DISPLAY=N asks for display N).
# (Assigned first: a failed start then ends the script, as an export would not.)
x_display=$("$root/scripts/x-server.sh" start "$work/x" -screen 0 800x600x24)
export "${x_display:?}"

(cd "$work/station" && exec "$program") >"$work/program.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  xdotool search --name 'Q0XYZ TARNWIC 3' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep "$settle"
# The format the window's input stream was opened in, as the server has it
# (the fifth column of its short list, e.g. "s16le 2ch 8000Hz").
pactl list short source-outputs | awk -F'\t' '{print "input stream: " $5}'

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# One line per thread: name, voluntary and involuntary switches.
switches() {
  for t in /proc/$pid/task/*; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "${t##*/}" "$(cat "$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")" \
      "$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status")" \
      "$(sed 's/.*) //' "$t/stat" | awk '{print $12 + $13}')" "$(cut -d' ' -f1 "$t/schedstat")"
  done
}
hz=$(getconf CLK_TCK)
c0=$(cpu_ticks)
switches >"$work/s0"
t0=$(date +%s%N)
if [[ -n ${TARNWIC_BENCH_PERF:-} ]]; then
  # A profile of the run as well (it adds its own cost to the figures).
  perf record -q -F ${TARNWIC_BENCH_PERF_HZ:-1999} ${TARNWIC_BENCH_PERF_ARGS:--g} -p "$pid" -o "$TARNWIC_BENCH_PERF" -- sleep "$seconds" >/dev/null 2>&1
else
  sleep "$seconds"
fi
c1=$(cpu_ticks)
switches >"$work/s1"
t1=$(date +%s%N)
kill -0 "$pid" || { echo "the program ended early:" >&2; cat "$work/program.log" >&2; exit 1; }

awk -v c0="$c0" -v c1="$c1" -v hz="$hz" -v ns=$((t1 - t0)) -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  BEGIN { s = ns / 1e9
          printf "program: %s\nmeasured: %.1f s, load average %s\n", "'"$program"'", s, load
          printf "CPU: %d ticks of %d, %.2f %% of one core\n", c1 - c0, s * hz, 100 * (c1 - c0) / (s * hz) }
  FNR == NR { v0[$1] = $3; n0[$1] = $4; k0[$1] = $5; r0[$1] = $6; next }
  { dv = $3 - v0[$1]; dn = $4 - n0[$1]; dr = $6 - r0[$1]; tv += dv; tn += dn; tr += dr
    printf "  thread %-16s %6.1f wake-ups/s, %6.1f ms on the CPU, %3d ticks (%d involuntary switches)\n", $2, dv / s, dr / 1e6, $5 - k0[$1], dn }
  END { printf "CPU by the scheduler'"'"'s clock: %.1f ms, %.3f %% of one core (the threads alive at the end)\n", tr / 1e6, 100 * tr / ns
        printf "wake-ups: %.1f a second in all (voluntary context switches), %.1f involuntary\n", tv / s, tn / s }
' FS='\t' "$work/s0" "$work/s1"

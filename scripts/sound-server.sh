#!/usr/bin/env bash
# A private PulseAudio server for the real-device sound tests, with no sound
# card: two 8000 Hz mono null sinks, "rx" (its monitor is the default source,
# the program's input) and "tx" (the default sink, the program's output), and
# an 8000 Hz stereo one, "rx2", whose monitor is a two-channel input for
# diversity reception.
#
#   scripts/sound-server.sh start DIR   starts it, prints PULSE_SERVER=...
#   scripts/sound-server.sh stop DIR    stops the server started in DIR
#
# Feed the input with `paplay -d rx`, record the output with
# `parec -d tx.monitor`, both with PULSE_SERVER set as printed.
set -euo pipefail
command=${1:?start or stop}
dir=${2:?folder for the server}

case $command in
start)
  mkdir -p "$dir/runtime" "$dir/home"
  cat >"$dir/server.pa" <<CONF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse.sock
load-module module-null-sink sink_name=rx rate=8000 channels=1 format=s16le
load-module module-null-sink sink_name=tx rate=8000 channels=1 format=s16le
load-module module-null-sink sink_name=rx2 rate=8000 channels=2 format=s16le
set-default-sink tx
set-default-source rx.monitor
CONF
  # Audio goes over the socket, not shared memory: the server's import of a
  # client's memfd blocks can fail an assertion under load and abort it.
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
    --disable-shm=yes --enable-memfd=no \
    --use-pid-file=no --log-target=file:"$dir/server.log" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    [[ -S $dir/pulse.sock ]] && PULSE_SERVER="unix:$dir/pulse.sock" pactl info >/dev/null 2>&1 &&
      { echo "PULSE_SERVER=unix:$dir/pulse.sock"; exit 0; }
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "the sound server did not start; see $dir/server.log" >&2
  exit 1
  ;;
stop)
  "$(dirname "$0")/stop-started.sh" "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# The listener's CPU with its messages published to an MQTT broker against
# without: a private Mosquitto broker on a free loopback port (with a
# subscriber taking everything), bench/listen_live.sh run with --mqtt and
# without, both at once, ROUNDS times; the scheduler's CPU figure of each run.
# Usage: bench/listen_mqtt.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-2}
cmake --build "$build" --target tarnwic-cli tarnwic_listen_signal >/dev/null

work=$(mktemp -d)
broker= subscriber=
cleanup() {
  [[ -n $subscriber ]] && kill "$subscriber" 2>/dev/null || true
  [[ -n $broker ]] && kill "$broker" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  echo "listener $port 127.0.0.1"
  echo "allow_anonymous true"
  [[ $(id -u) -eq 0 ]] && echo "user root"
} >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
broker=$!
sleep 0.5
mosquitto_sub -h 127.0.0.1 -p "$port" -t '#' -v >"$work/arrived.txt" &
subscriber=$!
# A station file: the topics carry its callsign.
export LISTEN_STATION_CALL=Q0XYZ

# The two runs of a round at once (each on its own sound server), so that
# both see the same load on the machine.
cpu() { grep "scheduler's clock" "$1" | sed 's/.*: //'; }
for ((i = 1; i <= rounds; i++)); do
  "$root/bench/listen_live.sh" "$build" >"$work/off.txt" &
  off=$!
  LISTEN_ARGS="--mqtt mqtt://127.0.0.1:$port/bench" "$root/bench/listen_live.sh" "$build" \
    >"$work/on.txt" &
  on=$!
  wait "$off" "$on"
  echo "round $i: without MQTT $(cpu "$work/off.txt"); with MQTT $(cpu "$work/on.txt")"
done
echo "messages the broker passed on: $(grep -c . "$work/arrived.txt")"

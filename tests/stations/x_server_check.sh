#!/usr/bin/env bash
# The private X displays the window scripts run on: two started side by side
# get a display each, and a display that is taken is an error of the start,
# so bench/live_window.sh stops there instead of starting a window with no
# display (which Qt aborts).
# Usage: tests/stations/x_server_check.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build folder}
work=$(mktemp -d)
holder=
lock=
cleanup() {
  for d in a b taken; do "$root/scripts/x-server.sh" stop "$work/$d" || true; done
  [[ -n $holder ]] && kill "$holder" 2>/dev/null
  [[ -n $lock ]] && rm -f "$lock"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Side by side: two displays, each answered by its own server.
a=$("$root/scripts/x-server.sh" start "$work/a")
b=$("$root/scripts/x-server.sh" start "$work/b")
[[ $a == DISPLAY=:* && $b == DISPLAY=:* ]] || fail "no display printed: '$a' '$b'"
[[ $a != "$b" ]] || fail "both servers on $a"
for d in "$a" "$b"; do xdpyinfo -display "${d#DISPLAY=}" >/dev/null || fail "${d#DISPLAY=} does not answer"; done
"$root/scripts/x-server.sh" stop "$work/a"
! xdpyinfo -display "${a#DISPLAY=}" >/dev/null 2>&1 || fail "${a#DISPLAY=} still answers after stop"

# A display whose lock a live process holds, as a server starting or
# stopping beside this one does: no server can start there.
for n in $(seq 900 999); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || break
done
sleep 600 &
holder=$!
lock=/tmp/.X$n-lock
printf '%10d\n' "$holder" >"$lock"
if TARNWIC_DISPLAY=$n "$root/scripts/x-server.sh" start "$work/taken" 2>"$work/start.err"; then
  fail "started on the taken display $n"
fi
grep -q "did not start" "$work/start.err" || fail "no message: $(cat "$work/start.err")"

# The window's live measurement on it ends with that message, its window
# never started.
set +e
TARNWIC_DISPLAY=$n TARNWIC_BENCH_SETTLE=0 "$root/bench/live_window.sh" "$build" 1 >"$work/live.out" 2>&1
status=$?
set -e
[[ $status != 0 ]] || fail "live_window.sh ran on the taken display"
grep -q "the X server did not start" "$work/live.out" || fail "live_window.sh: $(cat "$work/live.out")"
! grep -q "ended early" "$work/live.out" || fail "live_window.sh started the window: $(cat "$work/live.out")"
echo "x server check: ok"

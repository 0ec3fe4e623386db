#!/usr/bin/env bash
# A private Xvfb display for running the real station window without a
# desktop. Xvfb picks a display number no other server holds and says which
# once it takes connections, so scripts run side by side never share or race
# for one; a server that does not come up is an error here, before a window
# is started on a display that is not there (Qt aborts such a window).
#
#   scripts/x-server.sh start DIR [XVFB_OPTION]...   prints DISPLAY=:N
#   scripts/x-server.sh stop DIR                     stops the server started in DIR
#
# TARNWIC_DISPLAY=N starts it on display N instead, and fails when that
# display is taken.
set -euo pipefail
command=${1:?start or stop}
dir=${2:?folder for the server}
shift 2

case $command in
start)
  mkdir -p "$dir"
  : >"$dir/display"
  if [[ -n ${TARNWIC_DISPLAY:-} ]]; then
    Xvfb ":$TARNWIC_DISPLAY" -nolisten tcp "$@" </dev/null >"$dir/server.log" 2>&1 &
  else
    Xvfb -displayfd 3 -nolisten tcp "$@" </dev/null >"$dir/server.log" 2>&1 3>"$dir/display" &
  fi
  pid=$!
  echo "$pid" >"$dir/pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    display=${TARNWIC_DISPLAY:-$(tr -d '\n' <"$dir/display")}
    # Answered, and by this server: one that found the display taken exits.
    if [[ -n $display ]] && xdpyinfo -display ":$display" >/dev/null 2>&1 &&
      kill -0 "$pid" 2>/dev/null; then
      echo "DISPLAY=:$display"
      exit 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  echo "the X server did not start; see $dir/server.log" >&2
  exit 1
  ;;
stop)
  "$(dirname "$0")/stop-started.sh" "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR [XVFB_OPTION]..." >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Stops the server a start script of these (sound-server.sh, x-server.sh)
# started in DIR, by the PID it kept there, and waits a while for it to end.
#   scripts/stop-started.sh DIR
set -euo pipefail
dir=${1:?folder of the server}
[[ -f $dir/pid ]] || exit 0
pid=$(cat "$dir/pid")
kill "$pid" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
rm -f "$dir/pid"

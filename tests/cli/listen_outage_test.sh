#!/usr/bin/env bash
# tarnwic-cli listen through what an unattended station meets, shortened:
# a folder that is not there yet (made), a second listener on the same
# folder (refused with the first one's PID), the sound server stopped for
# over a minute and started again (said once, the minutes recorded as lost,
# reception back), a SIGKILL (the lock let go: the next listener starts),
# and its recording. Usage: listen_outage_test.sh TARNWIC_CLI SOUND_SERVER_SH
set -euo pipefail
cli=${1:?tarnwic-cli}
server_script=${2:?scripts/sound-server.sh}
work=$(mktemp -d)
listener=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null || true
  "$server_script" stop "$work/sound" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export $("$server_script" start "$work/sound")
folder=$work/not/yet/there

"$cli" listen --record --folder "$folder" >"$work/out.txt" 2>"$work/err.txt" &
listener=$!
sleep 2
status=0
(cd "$folder" && "$cli" listen 2>"$work/second.txt") || status=$?
((status == 2)) || fail "the second listener: status $status"
# The folder named as it is, not as "$folder/.".
grep -q "another listener (PID $listener) is using $folder;" "$work/second.txt" ||
  fail "the second listener was told: $(cat "$work/second.txt")"

"$server_script" stop "$work/sound" >/dev/null
# The server away over a whole minute of the path record: up to 3 s into
# the minute after the next one begins.
back=$((($(date +%s) / 60 + 2) * 60 + 3))
while (($(date +%s) < back)); do sleep 0.5; done
"$server_script" start "$work/sound" >/dev/null
for _ in $(seq 100); do
  grep -q "receiving again" "$work/err.txt" && break
  sleep 0.1
done
grep -q "receiving again" "$work/err.txt" || fail "not receiving again: $(cat "$work/err.txt")"
kill -0 "$listener" || fail "the listener ended: $(cat "$work/err.txt")"
kill -KILL "$listener"
wait "$listener" 2>/dev/null || true

"$cli" listen --record --folder "$folder" >>"$work/out.txt" 2>"$work/err2.txt" &
listener=$!
sleep 2
kill -TERM "$listener"
status=0
wait "$listener" || status=$?
listener=
((status == 0)) || fail "the listener after the SIGKILL: status $status: $(cat "$work/err2.txt")"
grep -q "receiving from the sound input" "$work/err2.txt" ||
  fail "the listener after the SIGKILL did not start: $(cat "$work/err2.txt")"

cat "$work/err.txt"
(($(grep -c "Audio Input Device Failed" "$work/err.txt") == 1)) ||
  fail "the server's loss was not said once"
day=$(date -u +%F)
csv=$folder/received/$day.csv
cat "$csv"
head -1 "$csv" | grep -q ",input,input_dbfs$" || fail "no input columns"
grep -q ",,,,no,,lost,$" "$csv" || fail "no lost minute in the path record"
# Nothing copied from before the loss: every row of the outage is empty.
! grep -q ",yes," "$csv" || fail "a signal in the path record"
ls "$folder/audio"/*.flac >/dev/null || fail "no recording"
echo "refused, lost, back, restarted after SIGKILL"

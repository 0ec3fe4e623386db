#!/usr/bin/env bash
# tarnwic-cli listen live on the private sound server (PULSE_SERVER): a text
# played into the input is printed and lands in the text file, the page log
# and the path record are written, and SIGTERM ends it with status 0 within
# 3 s. With --diversity the mono input "rx.monitor" is said so once and the
# stereo "rx2.monitor" opens without a word. Usage: listen_live_test.sh TARNWIC_CLI
set -euo pipefail
cli=${1:?tarnwic-cli}
work=$(mktemp -d)
listener=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" encode "CQ DE Q1ABC" -o "$work/cq.wav" >/dev/null
"$cli" listen --folder "$work" >"$work/out.txt" 2>"$work/err.txt" &
listener=$!
start=$SECONDS
sleep 2
paplay -d rx "$work/cq.wav"
# Past a minute's change, for a row of the path record.
while ((SECONDS - start < 63)); do sleep 1; done
kill -0 "$listener" || fail "the listener ended by itself: $(cat "$work/err.txt")"

kill -TERM "$listener"
stopped=$(date +%s%N)
status=0
wait "$listener" || status=$?
listener=
took=$((($(date +%s%N) - stopped) / 1000000))
cat "$work/err.txt"
((status == 0)) || fail "exit status $status"
((took < 3000)) || fail "took $took ms to end"
grep -q "Q1ABC" "$work/out.txt" || fail "no text printed: $(cat "$work/out.txt")"
lines=$(wc -l <"$work/out.txt")
want="blocks, $lines lines"
((lines == 1)) && want="blocks, 1 line\$"
grep -q "stopped after [0-9]* $want" "$work/err.txt" || fail "the end is told: $(tail -1 "$work/err.txt")"
day=$(date -u +%F)
received=$work/received
grep -qF "$(grep Q1ABC "$work/out.txt")" "$received/$day.txt" || fail "the text file lacks the line"
[[ -s $received/$day.png ]] || fail "no page log"
[[ -s $received/$day-path.png ]] || fail "no path picture"
head -1 "$received/$day.csv" | grep -qx "utc,snr_db_2500hz,offset_hz,clock_ppm,signal_present,spread_hz,input,input_dbfs" ||
  fail "no path record"
(($(wc -l <"$received/$day.csv") >= 2)) || fail "no row in the path record"
ls "$received" | grep -q '\.part$' && fail "a temporary file is left"
echo "printed: $(cat "$work/out.txt"); ended in $took ms"

mono_text="Diversity reception needs two channels"
for input in rx.monitor rx2.monitor; do
  "$cli" listen --diversity --input "$input" --folder "$work" >/dev/null 2>"$work/err-$input.txt" &
  listener=$!
  sleep 1.5
  kill -TERM "$listener"
  wait "$listener" || fail "listen --diversity on $input: exit status $?"
  listener=
  said=$(grep -c "$mono_text" "$work/err-$input.txt" || true)
  grep -q "receiving from the sound input" "$work/err-$input.txt" ||
    fail "listen --diversity on $input did not receive: $(cat "$work/err-$input.txt")"
  if [[ $input == rx.monitor ]]; then
    ((said == 1)) || fail "the mono input was said $said times: $(cat "$work/err-$input.txt")"
  else
    ((said == 0)) || fail "the stereo input was said to be mono"
  fi
done
echo "listen --diversity: the mono input said once, the stereo one opened"

#!/usr/bin/env bash
# Runs the start-up probe and checks it: exit status 0 (so a crash after the
# text fails too), the text expected (an extended regular expression over the
# whole output) and nothing printed by the sound libraries.
#
#   quiet_startup.sh PROBE EXPECTED
set -uo pipefail
probe=${1:?the probe}
expected=${2:?the text expected}
output=$("$probe" 2>&1)
status=$?
printf '%s\n' "$output"
failed=0
if [[ $status -ne 0 ]]; then
  echo "FAILED: the probe ended with status $status"
  failed=1
fi
if ! [[ $output =~ $expected ]]; then
  echo "FAILED: no match for: $expected"
  failed=1
fi
if grep -Eq "ALSA lib|[Jj]ack|JACK|Expression '.*' failed" <<<"$output"; then
  echo "FAILED: the sound libraries printed on the way"
  failed=1
fi
exit $failed

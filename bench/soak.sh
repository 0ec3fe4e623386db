#!/usr/bin/env bash
# The week-long soak of the headless station on the virtual clock: receive and
# transmit periods alternating, with one transmit period of 6.3 days that
# carries the transmit counters past 2^32. Prints simulated and wall time,
# peak memory, periods, blocks played and analysed; fails on any fault.
# Usage: bench/soak.sh BUILD_DIR [simulated days]
set -euo pipefail
build=${1:?build folder}
days=${2:-7}
cmake --build "$build" --target tarnwic_soak >/dev/null
"$build/bench/tarnwic_soak" "$days"

#!/usr/bin/env bash
# The listener for a simulated week on the headless sound (bench/listen_soak.cpp):
# wall time, memory and live allocations after the first day and at the end.
# Usage: bench/listen_soak.sh BUILD_DIR [simulated days]
set -euo pipefail
build=${1:?build folder}
days=${2:-7}
cmake --build "$build" --target tarnwic_listen_soak >/dev/null
"$build/bench/tarnwic_listen_soak" "$days"

#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: once as
# shipped and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

"$root/scripts/build.sh" build -DTARNWIC_TESTS=ON -DTARNWIC_BENCH=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWIC_TESTS=ON \
  -DTARNWIC_BENCH=OFF -DTARNWIC_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

# A short run of every fuzz target.
"$root/scripts/fuzz.sh" 15

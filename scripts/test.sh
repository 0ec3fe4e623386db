#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test: once as shipped
# (with the real-device sound tests against a private sound server started
# here and stopped by its PID), once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the callback/tick interplay once more under
# ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

server_dir=$(mktemp -d)
cleanup() {
  "$root/scripts/sound-server.sh" stop "$server_dir" || true
  rm -rf "$server_dir"
}
trap cleanup EXIT

"$root/scripts/build.sh" build -DTARNWIC_TESTS=ON -DTARNWIC_BENCH=ON
pulse=$("$root/scripts/sound-server.sh" start "$server_dir")
(cd "$root/build" && env "$pulse" ctest --output-on-failure -j "$jobs")
"$root/scripts/sound-server.sh" stop "$server_dir"

# A short run of every fuzz target.
"$root/scripts/fuzz.sh" 15

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWIC_TESTS=ON -DTARNWIC_BENCH=OFF -DTARNWIC_GUI=OFF -DTARNWIC_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --target thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/thread_tests"

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWIC_TESTS=ON \
  -DTARNWIC_BENCH=OFF -DTARNWIC_SANITIZE=address,undefined
# The real-time sound tests ran above, against the server; not again here.
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs" -LE realtime)

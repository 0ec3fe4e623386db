#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test: once as shipped
# and once under AddressSanitizer and UndefinedBehaviorSanitizer, each time
# with the real-device sound tests against a private sound server started here
# and stopped by its PID, and the callback/tick interplay, the rig worker's
# hand-offs and the network senders' threads once more under ThreadSanitizer. Every build treats warnings as
# errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

# One sound server for each run of the tests, each in its own folder.
server_dir=$(mktemp -d)
cleanup() {
  for run in shipped sanitized; do
    "$root/scripts/sound-server.sh" stop "$server_dir/$run" || true
  done
  rm -rf "$server_dir"
}
trap cleanup EXIT

"$root/scripts/build.sh" build -DTARNWIC_TESTS=ON -DTARNWIC_BENCH=ON
pulse=$("$root/scripts/sound-server.sh" start "$server_dir/shipped")
(cd "$root/build" && env "$pulse" ctest --output-on-failure -j "$jobs")
"$root/scripts/sound-server.sh" stop "$server_dir/shipped"

# A short run of every fuzz target.
"$root/scripts/fuzz.sh" 15

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWIC_WERROR=ON -DTARNWIC_TESTS=ON -DTARNWIC_BENCH=OFF -DTARNWIC_GUI=OFF \
  -DTARNWIC_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --target thread_tests rig_device_tests network_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/thread_tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/rig_device_tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/adapters/mosquitto_tsan.supp \
  "$root/build-tsan/tests/network_tests"

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWIC_TESTS=ON \
  -DTARNWIC_BENCH=OFF -DTARNWIC_SANITIZE=address,undefined
pulse=$("$root/scripts/sound-server.sh" start "$server_dir/sanitized")
(cd "$root/build-asan" && env "$pulse" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")
"$root/scripts/sound-server.sh" stop "$server_dir/sanitized"

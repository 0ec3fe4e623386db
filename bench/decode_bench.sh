#!/usr/bin/env bash
# Whole-process timing of tarnwic-cli decode on a one-hour recording, both
# pictures written. Usage: bench/decode_bench.sh [BUILD_DIR]
#
# Makes two recordings of exactly 3600 s (14062 blocks and a short tail) from
# the encoder's own output, once, and keeps them in $TMPDIR for later runs
# (making the noisy one takes Python about half a minute): a clean one, and
# one at an eighth of the amplitude in white noise of the same power (0 dB
# over 0..4000 Hz), whose grainy waterfall is the harder picture to compress.
# A third holds the clean hour at 48000 Hz stereo (each sample repeated, 691 MB),
# which decode mixes to mono and converts to 8000 Hz.
# Prints each run's wall time and peak memory, and the median of the runs
# (DECODE_BENCH_RUNS, default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tarnwic-cli
runs=${DECODE_BENCH_RUNS:-5}
work=${TMPDIR:-/tmp}/tarnwic-decode-bench
mkdir -p "$work"

make_recordings() {
    local text="" seconds=0
    # About 200 s per repetition of this call.
    while ((seconds < 3600)); do
        text+="CQ CQ CQ DE Q0XYZ Q0XYZ PSE K "
        seconds=$((seconds + 200))
    done
    "$cli" encode "$text" -o "$work/encoded.wav" >/dev/null
    python3 - "$work" <<'PY'
import array, random, sys, wave
work = sys.argv[1]
with wave.open(f"{work}/encoded.wav") as w:
    frames = w.readframes(w.getnframes())
hour = 3600 * 8000 * 2
frames = frames[:hour] + bytes(max(0, hour - len(frames)))
def write(name, data):
    with wave.open(f"{work}/{name}", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
        w.writeframes(data)
write("hour-clean.wav", frames)
# 48000 Hz stereo: each 16-bit sample six times over, on both channels.
with wave.open(f"{work}/hour-48k-stereo.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    step = 8000 * 2 * 60
    for start in range(0, len(frames), step):
        piece = frames[start:start + step]
        wide = bytearray(len(piece) * 12)
        for k in range(12):
            wide[2 * k::24] = piece[0::2]
            wide[2 * k + 1::24] = piece[1::2]
        w.writeframes(bytes(wide))
samples = array.array("h", frames)
rng = random.Random(1)
gauss = rng.gauss
for i, s in enumerate(samples):
    v = int(s / 8 + gauss(0.0, 2800.0))
    samples[i] = 32767 if v > 32767 else (-32767 if v < -32767 else v)
write("hour-noisy.wav", samples.tobytes())
PY
    rm -f "$work/encoded.wav"
}

[[ -f $work/hour-clean.wav && -f $work/hour-noisy.wav && -f $work/hour-48k-stereo.wav ]] ||
    make_recordings

for name in clean noisy 48k-stereo; do
    walls=()
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time.txt" \
            "$cli" decode "$work/hour-$name.wav" -o "$work/out-$name" >/dev/null 2>&1
        read -r wall peak <"$work/time.txt"
        walls+=("$wall")
        echo "$name run $((i + 1)): ${wall} s wall, ${peak} KiB peak"
    done
    median=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "$name: median ${median} s over $runs runs" \
        "($(stat -c %s "$work/out-$name-waterfall.png") bytes of waterfall PNG)"
done

#!/usr/bin/env python3
"""The Doppler spread the matched receiver measures against the truth.

Each path is a random text through a scatter path of the given rms spread
(make_path --spread) at one SNR, 20 s of noise first; the receiver's estimate
and SNR are read from tarnwic_rx_trace two minutes after the signal began.
Python 3 standard library only.
"""

import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import tempfile

LEAD_S = 20
TRACE = re.compile(r"^\s*(\d+\.\d) s .* snr\s+(\S+)\s+spread\s+(\S+) Hz")


def run(job):
    build, spread, snr, k, after_s, work = job
    wav = os.path.join(work, f"s{spread}-{k}.wav")
    subprocess.run([os.path.join(build, "bench/channel/make_path"), "-o", wav, "--random-text",
                    "40", str(300 + k), "--lead", str(LEAD_S), "--snr", str(snr), "--seed",
                    str(k + 1), "--offset", str((k * 37) % 41 - 20), "--ppm",
                    "80" if k % 2 == 0 else "-80", "--spread", str(spread)],
                   check=True, stderr=subprocess.DEVNULL)
    out = subprocess.run([os.path.join(build, "bench/tarnwic_rx_trace"), wav, "4"], check=True,
                         capture_output=True, text=True).stdout
    os.remove(wav)
    for line in out.splitlines():
        m = TRACE.match(line)
        if m and float(m.group(1)) >= LEAD_S + after_s:
            return spread, float(m.group(3)), float(m.group(2))
    return spread, 0.0, -40.0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--spreads", default="1,2,3,5,10,20,30")
    p.add_argument("--snr", type=float, default=-16)
    p.add_argument("--paths", type=int, default=6)
    p.add_argument("--after", type=float, default=120, help="seconds of signal before reading")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    spreads = [float(s) for s in a.spreads.split(",")]
    work = tempfile.mkdtemp(prefix="tarnwic-spread-")
    jobs = [(os.path.abspath(a.build), s, a.snr, k, a.after, work) for s in spreads
            for k in range(a.paths)]
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(run, jobs))
    os.rmdir(work)
    print(f"Spread estimate at {a.snr:g} dB after {a.after:g} s of signal, {a.paths} paths a spread\n")
    print("| spread (rms) | estimates | mean | worst error | SNR reported, mean |")
    print("|---|---|---|---|---|")
    for s in spreads:
        got = [(e, snr) for t, e, snr in results if t == s]
        est = [e for e, _ in got]
        worst = max(est, key=lambda e: abs(e - s))
        print(f"| {s:g} Hz | " + ", ".join(f"{e:.1f}" for e in est) +
              f" | {statistics.mean(est):.2f} Hz | {100 * (worst - s) / s:+.0f} % ({worst - s:+.1f} Hz) | "
              f"{statistics.mean(snr for _, snr in got):+.1f} dB |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Below a single pass: the stacked text and the expected beacon against SNR.

Every path is a beacon made by make_path: a text of a callsign twice and a
locator ("DE Q3XKD Q3XKD JN47", about 2.2 minutes), sent again and again with
10 s between, after 20 s of noise, at an offset of up to 350 Hz either way and
a sender's clock 50 ppm off, in white noise or Rayleigh fading at 0.2 Hz.
Seeds are fixed: path k of every point sends the same text through the same
noise.

stack:  `tarnwic-cli decode --stack --period P` on 16 repeats; characters wrong
        (edit distance over the length sent) of the stack line after K = 1, 2,
        4, 8, 16 repeats; the SNR where 10 % are wrong, interpolated.
period: `decode --stack` without the period: the repeats sent before the
        stack's first line (the period found).
expect: `decode --expect TEXT` on 6 passes: passes found (start within 3 s,
        offset within 4 Hz of the truth), their SNR against the true SNR, and
        every other pass reported (false); with --period, the passes at a
        schedule from the recording's start.
noise:  `decode --expect TEXT` on hours of noise with two carriers and static
        crashes, without and with a schedule: every pass reported is false.

Python 3 standard library only. bench/stacking_plot.sh runs it.
"""

import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

LEAD_S = 20
SPREAD_HZ = 0  # --spread: every path a scatter path of this Doppler spread, Hz rms
PAUSE_S = 10
KS = [1, 2, 4, 8, 16]


def beacon_text(k):
    rng = random.Random(500 + k)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    call = "Q" + str(rng.randrange(10)) + "".join(rng.choice(letters) for _ in range(3))
    loc = rng.choice(letters[:18]) + rng.choice(letters[:18]) + "%02d" % rng.randrange(100)
    return f"DE {call} {call} {loc}"


def path_args(k):
    rng = random.Random(900 + k)
    return ["--offset", str(rng.randint(-350, 350)), "--ppm", str(50 if k % 2 == 0 else -50),
            "--seed", str(k + 1)]


def read_truth(path):
    starts = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] == "transmission":
                starts.append(float(parts[1]))
            elif parts and parts[0] == "offset_hz":
                offset = float(parts[1])
    return starts, offset


def distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def seconds(stamp):
    h, m, s = stamp.rstrip("Z").split("T")[-1].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def make(build, out, texts, snr, fading, k, lead=LEAD_S):
    cmd = [f"{build}/bench/channel/make_path", "-o", out + ".wav", "--truth", out + ".truth",
           "--snr", str(snr), "--pause", str(PAUSE_S), "--lead", str(lead),
           "--tail", str(4 * PAUSE_S)]
    for t in texts:
        cmd += ["--text", t]
    if fading:
        cmd += ["--fading", str(fading)]
    cmd += path_args(k)
    if SPREAD_HZ:
        cmd += ["--spread", str(SPREAD_HZ)]
    subprocess.run(cmd, check=True, capture_output=True)


def decode(build, out, args):
    subprocess.run([f"{build}/tarnwic-cli", "decode", out + ".wav", "-o", out] + args,
                   check=True, capture_output=True)


def stack_job(job):
    build, tmp, snr, fading, k, given = job
    out = os.path.join(tmp, f"s{snr}_{fading}_{k}_{int(given)}")
    text = beacon_text(k)
    make(build, out, [text] * 16, snr, fading, k)
    starts, _ = read_truth(out + ".truth")
    period = starts[1] - starts[0]
    args = ["--stack"] + (["--period", f"{period:.3f}"] if given else [])
    decode(build, out, args)
    lines = {}
    first = None
    with open(out + "-stack.txt") as f:
        for line in f:
            m = re.match(r"(\S+)Z\s+(-?\d+) dB\s+([+-]\d+) Hz\s+x(\d+)  ?(.*)$", line.rstrip("\n"))
            if not m:
                continue
            repeats = int(m.group(4))
            if first is None:
                # The repeats whole on the air by then.
                at = seconds(m.group(1))
                first = sum(1 for s in starts if s + period - PAUSE_S <= at + period)
            lines[repeats] = (m.group(5), int(m.group(2)))
    for ext in (".wav", ".truth", "-hell.png", "-waterfall.png", "-stack-hell.png"):
        try:
            os.remove(out + ext)
        except FileNotFoundError:
            pass
    result = {}
    for K in KS:
        read, snr_read = lines.get(K, ("", None))
        result[K] = (distance(text, read), len(text), snr_read)
    if os.environ.get("STK_KEEP"): result["lines"] = lines
    return snr, fading, k, given, result, first, len(lines)


def period_job(job):
    """Whether decode --stack finds the period from the signal within the
    repeats of the path, to half a second."""
    build, tmp, snr, k, repeats = job
    out = os.path.join(tmp, f"p{snr}_{k}_{repeats}")
    make(build, out, [beacon_text(k)] * repeats, snr, 0, k)
    starts, _ = read_truth(out + ".truth")
    period = starts[1] - starts[0]
    run = subprocess.run([f"{build}/tarnwic-cli", "decode", out + ".wav", "-o", out, "--stack"],
                         check=True, capture_output=True, text=True)
    m = re.search(r"the repeat period found: ([\d.]+) s", run.stdout)
    for ext in (".wav", ".truth", "-hell.png", "-waterfall.png", "-stack.txt", "-stack-hell.png"):
        try:
            os.remove(out + ext)
        except FileNotFoundError:
            pass
    found = m is not None and abs(float(m.group(1)) - period) < 0.5
    return snr, k, repeats, found


def expect_job(job):
    build, tmp, snr, fading, k, scheduled = job
    out = os.path.join(tmp, f"e{snr}_{fading}_{k}_{int(scheduled)}")
    text = beacon_text(k)
    passes = 6
    make(build, out, [text] * passes, snr, fading, k, 0 if scheduled else LEAD_S)
    starts, offset = read_truth(out + ".truth")
    args = ["--expect", text]
    if scheduled:
        args += ["--period", f"{starts[1] - starts[0]:.3f}"]
    decode(build, out, args)
    found, false, errors = 0, 0, []
    with open(out + "-expect.csv") as f:
        next(f)
        for row in f:
            utc, snr_read, off, _ = row.strip().split(",")
            t = seconds(utc)
            hit = [s for s in starts if abs(s - t) < 3]
            if hit and abs(float(off) - offset) < 4:
                found += 1
                starts.remove(hit[0])
                errors.append(float(snr_read) - snr)
            else:
                false += 1
    for ext in (".wav", ".truth", "-hell.png", "-waterfall.png", "-expect.csv"):
        try:
            os.remove(out + ext)
        except FileNotFoundError:
            pass
    return snr, fading, k, scheduled, found, passes, false, errors


def noise_job(job):
    build, tmp, hour, text, period = job
    out = os.path.join(tmp, f"n{hour}_{int(period)}")
    rng = random.Random(hour)
    cmd = [f"{build}/bench/channel/make_path", "-o", out + ".wav", "--text", " ", "--snr", "-80",
           "--lead", "0", "--tail", "3598", "--seed", str(7000 + hour),
           "--carrier", f"{rng.randint(600, 1400)}:66", "--carrier", f"{rng.randint(600, 1400)}:60",
           "--static", "0.5:25"]
    subprocess.run(cmd, check=True, capture_output=True)
    decode(build, out, ["--expect", text] + (["--period", str(period)] if period else []))
    with open(out + "-expect.csv") as f:
        rows = [r.strip() for r in f][1:]
    for ext in (".wav", "-hell.png", "-waterfall.png", "-expect.csv"):
        os.remove(out + ext)
    return hour, rows


def write_columns(prefix, data):
    """The plot's columns: PREFIX.stack (SNR, then characters wrong for each K
    in white noise, then in fading) and PREFIX.expect (SNR, then the share of
    passes found: white noise with the timing unknown, on a schedule, fading)."""
    stack, expect = {}, {}
    for row in data:
        if row[0] == "expect":
            _, fading, scheduled, snr, rate = row
            expect.setdefault(snr, {})[(fading, scheduled)] = rate
        else:
            fading, snr, rates = row
            stack.setdefault(snr, {})[fading] = rates
    nan = float("nan")
    with open(prefix + ".stack", "w") as f:
        for snr in sorted(stack):
            cols = stack[snr].get(0, [nan] * len(KS)) + stack[snr].get(0.2, [nan] * len(KS))
            f.write(f"{snr} " + " ".join(f"{c:.4f}" for c in cols) + "\n")
    with open(prefix + ".expect", "w") as f:
        for snr in sorted(expect):
            e = expect[snr]
            cols = [e.get((0, False), nan), e.get((0, True), nan), e.get((0.2, False), nan)]
            f.write(f"{snr} " + " ".join(f"{c:.4f}" for c in cols) + "\n")


def crossing(points, target=0.10):
    """The SNR where the rate falls through target, interpolated between points."""
    points = sorted(points)
    for (s0, r0), (s1, r1) in zip(points, points[1:]):
        if r0 > target >= r1:
            return s0 + (r0 - target) * (s1 - s0) / (r0 - r1)
    return float("nan")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--paths", type=int, default=6)
    p.add_argument("--stack-snrs", default="-34,-33,-32,-31,-30,-29,-28,-27,-26,-25,-24,-23,-22")
    p.add_argument("--expect-snrs", default="-35,-34,-33,-32,-31,-30,-29,-28")
    p.add_argument("--period-snrs", default="-30,-28,-26,-24")
    p.add_argument("--hours", type=int, default=24)
    p.add_argument("--parts", default="stack,period,expect,noise")
    p.add_argument("--data", help="write the plot's columns to this file")
    p.add_argument("--spread", type=float, default=0,
                   help="every path a scatter path of this Doppler spread, Hz rms")
    a = p.parse_args()
    global SPREAD_HZ
    SPREAD_HZ = a.spread
    parts = a.parts.split(",")
    tmp = tempfile.mkdtemp(prefix="stacking")
    pool = concurrent.futures.ProcessPoolExecutor(a.jobs)
    data = []

    if "stack" in parts:
        for fading in (0, 0.2) if not SPREAD_HZ else (0,):
            snrs = [int(s) for s in a.stack_snrs.split(",")]
            jobs = [(a.build, tmp, s, fading, k, True) for s in snrs for k in range(a.paths)]
            rates = {}
            for snr, _, _, _, result, _, _ in pool.map(stack_job, jobs):
                for K in KS:
                    e, n, _ = result[K]
                    acc = rates.setdefault((snr, K), [0, 0])
                    acc[0] += e
                    acc[1] += n
            what = "0.2 Hz Rayleigh fading" if fading else "white noise"
            print(f"\nStacked text, {what}, period given: characters wrong, {a.paths} paths a point\n")
            print("| SNR (dB) | " + " | ".join(f"K = {K}" for K in KS) + " |")
            print("|---|" + "---|" * len(KS))
            for s in snrs:
                cells = [f"{100 * rates[(s, K)][0] / rates[(s, K)][1]:.1f} %" for K in KS]
                print(f"| {s} | " + " | ".join(cells) + " |")
                data.append((fading, s, [rates[(s, K)][0] / rates[(s, K)][1] for K in KS]))
            cross = [crossing([(s, rates[(s, K)][0] / rates[(s, K)][1]) for s in snrs]) for K in KS]
            print("| 10 % wrong at | " + " | ".join(f"{c:.1f} dB" for c in cross) + " |")

    if "period" in parts:
        snrs = [int(s) for s in a.period_snrs.split(",")]
        counts = [2, 3, 4, 6]
        jobs = [(a.build, tmp, s, k, r) for s in snrs for k in range(a.paths) for r in counts]
        found = {}
        for snr, _, repeats, ok in pool.map(period_job, jobs):
            found.setdefault((snr, repeats), []).append(ok)
        print(f"\nPeriod found from the signal (decode --stack, no --period) on paths of R repeats: "
              f"paths of {a.paths} where it was found, to half a second\n")
        print("| SNR (dB) | " + " | ".join(f"R = {r}" for r in counts) + " |")
        print("|---|" + "---|" * len(counts))
        for s in snrs:
            cells = [f"{sum(found[(s, r)])} of {len(found[(s, r)])}" for r in counts]
            print(f"| {s} | " + " | ".join(cells) + " |")

    if "expect" in parts:
        snrs = [int(s) for s in a.expect_snrs.split(",")]
        for fading in (0, 0.2) if not SPREAD_HZ else (0,):
            for scheduled in (False, True):
                if fading and scheduled:
                    continue
                jobs = [(a.build, tmp, s, fading, k, scheduled) for s in snrs for k in range(a.paths)]
                acc = {}
                for snr, _, _, _, f, n, false, errors in pool.map(expect_job, jobs):
                    x = acc.setdefault(snr, [0, 0, 0, []])
                    x[0] += f
                    x[1] += n
                    x[2] += false
                    x[3] += errors
                what = ("0.2 Hz Rayleigh fading" if fading else "white noise") + (
                    ", on a schedule given with --period" if scheduled else ", timing unknown")
                print(f"\nExpected beacon, {what}: {a.paths} paths of 6 passes a point\n")
                print("| SNR (dB) | found | false | SNR read, mean error | worst error |")
                print("|---|---|---|---|---|")
                for s in snrs:
                    f, n, false, errors = acc[s]
                    mean = sum(errors) / len(errors) if errors else float("nan")
                    worst = max(errors, key=abs) if errors else float("nan")
                    print(f"| {s} | {f} of {n} ({100 * f / n:.0f} %) | {false} | {mean:+.1f} dB | {worst:+.1f} dB |")
                    data.append(("expect", fading, scheduled, s, f / n))

    if "noise" in parts:
        text = beacon_text(0)
        # Without a schedule, and on one (--period 150: the starts it allows,
        # and every pass added to the one before).
        for period in (0, 150):
            jobs = [(a.build, tmp, h, text, period) for h in range(a.hours)]
            rows = []
            for _, r in pool.map(noise_job, jobs):
                rows += r
            what = f", --period {period}" if period else ""
            print(f"\nNoise with two carriers (at -14 and -20 dB in 2500 Hz) and static crashes "
                  f"(0.5 a second, 25 dB over the noise), {a.hours} hours, --expect \"{text}\"{what}: "
                  f"{len(rows)} false passes")
            for r in rows:
                print("    " + r)

    if a.data:
        write_columns(a.data, data)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Characters wrong against SNR for each real-channel fault, beside the clean path.

Every path is a random text of about 12 minutes after 20 s of noise, made by
make_path and read by `tarnwic-cli decode --text --receiver matched`. The
characters-wrong rate is the edit distance between the text sent and the text
read over the length sent, summed over the paths of a point. Seeds are fixed:
path k of every fault and SNR sends the same text through the same noise.

Also, where the decoder's text lines carry them (`HH:MM:SSZ  -21 dB  +37 Hz
TEXT`), the SNR and offset it reports against the truth; and the acquisition
time: from the first element of the signal to the start of the first character
read correctly with the next two characters sent also read correctly.

Python 3 standard library only. bench/channel/measure.sh runs it.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LEAD_S = 20
TEXT_CHARS = 117  # about 13 minutes
MINUTES = 13.3  # lead and text: the middle of a drifting path lies at half of it


def base(k):
    """The clean path's small mistuning and clock error, different for each path."""
    return {"offset": (k * 37) % 41 - 20, "ppm": 80 if k % 2 == 0 else -80}


def text_args(k):
    return ["--random-text", str(TEXT_CHARS), str(100 + k)]


def clean(k):
    b = base(k)
    return text_args(k) + ["--offset", str(b["offset"]), "--ppm", str(b["ppm"])], b["offset"], 0


def offset(k):
    sign = 1 if k % 2 == 0 else -1
    hz = sign * round(60 + 340 * (k % 4) / 3)  # 60, 173, 287, 400 Hz, alternately low and high
    return text_args(k) + ["--offset", str(hz), "--ppm", str(base(k)["ppm"])], hz, 0


def drift(rate):
    def make(k):
        sign = 1 if k % 2 == 0 else -1
        start = -sign * rate * MINUTES / 2  # through zero at the middle
        args = ["--offset", f"{start:.1f}", "--drift", str(sign * rate), "--ppm", str(base(k)["ppm"])]
        return text_args(k) + args, None, sign * rate

    return make


def carrier(distances, db):
    def make(k):
        args, hz, _ = clean(k)
        tone, away = distances[k % len(distances)]
        return args + ["--carrier", f"{tone + away + hz}:{db}"], hz, 0

    return make


def silence_between(k):
    b = base(k)
    half = TEXT_CHARS // 2
    args = ["--random-text", str(half), str(100 + k), "--random-text", str(half), str(200 + k)]
    args += ["--pause", str(16 + k % 5), "--mute-pauses"]
    return args + ["--offset", str(b["offset"]), "--ppm", str(b["ppm"])], b["offset"], 0


def silence_inside(k):
    args, hz, _ = clean(k)
    return args + ["--silence", f"{LEAD_S + 300 + 17 * (k % 4)}:{16 + k % 5}"], hz, 0


def crashes(k):
    args, hz, _ = clean(k)
    return args + ["--static", "1.5:25"], hz, 0


def fading(hz):
    def make(k):
        args, offset_hz, _ = clean(k)
        return args + ["--fading", str(hz)], offset_hz, 0

    return make


# name, what the path is, how path k is made: (make_path arguments, the true
# offset when it is steady, the drift).
FAULTS = [
    ("clean", "clean: offset within ±20 Hz, clock ±80 ppm", clean),
    ("offset", "offset 60 to 400 Hz, either way", offset),
    ("drift5", "drift 5 Hz a minute", drift(5)),
    ("drift10", "drift 10 Hz a minute", drift(10)),
    ("drift30", "drift 30 Hz a minute", drift(30)),
    ("carrier0", "carrier as strong as the signal, 10-18 Hz from a tone",
     carrier([(1000, 15), (750, -12), (1000, -18), (750, 10)], 0)),
    ("carrier6", "carrier 6 dB stronger, 40 Hz from a tone",
     carrier([(1000, 40), (750, -40), (1000, -40), (750, 40)], 6)),
    ("mute_between", "16-20 s muted between two texts", silence_between),
    ("mute_inside", "16-20 s muted inside the text", silence_inside),
    ("static", "static 1.5 a second, 25 dB over the noise", crashes),
]
def spread(hz):
    def make(k):
        args, offset_hz, _ = clean(k)
        return args + ["--spread", str(hz)], offset_hz, 0

    return make


# Measured only when named in --faults (they are no fault of the receiver's).
FADING = [
    ("fading0.2", "Rayleigh fading, 0.2 Hz Doppler", fading(0.2)),
    ("fading1", "Rayleigh fading, 1 Hz Doppler", fading(1)),
] + [(f"spread{hz:g}", f"scatter, spread {hz:g} Hz rms", spread(hz))
     for hz in (0.3, 1, 3, 10, 30, 60)]

# A text line with its time, and the SNR and offset when the decoder gives them;
# each separated by two spaces: "13:28:11Z  -21 dB  +37 Hz  CQ CQ DE Q1ABC".
LINE = re.compile(r"^(?:\d{4}-\d\d-\d\d[ T])?\d\d:\d\d:\d\dZ +"
                  r"(?:(\S+) dB +)?(?:(\S+) Hz  )?(.*)$")
LINE_MOST = 48  # characters on a full line (station/text_lines.h)


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def read_truth(path):
    chars, transmissions = [], []
    for line in open(path):
        f = line.split()
        if f[0] == "char":
            chars.append((chr(int(f[1], 16)), float(f[2]), f[4] == "1"))
        elif f[0] == "transmission":
            transmissions.append((float(f[1]), float(f[2])))
    # The text a receiver can read: what a silence covers left out, one space
    # between transmissions, spaces collapsed.
    ref, current = [], 0
    for ch, start, muted in chars:
        while current + 1 < len(transmissions) and start >= transmissions[current + 1][0] - 1e-6:
            current += 1
            if ref and ref[-1][0] != " ":
                ref.append((" ", start))
        if muted or (ch == " " and (not ref or ref[-1][0] == " ")):
            continue
        ref.append((ch, start))
    while ref and ref[-1][0] == " ":
        ref.pop()
    return ref, transmissions[0][0]


def read_decoded(path):
    """The text read, and the (SNR, offset) of each line that reports them."""
    parts, reports = [], []
    for line in open(path):
        line = line.rstrip("\n")
        m = LINE.match(line)
        text = m.group(3) if m else line
        if m and text.strip(" _"):
            snr, offset = number(m.group(1)), number(m.group(2))
            if snr is not None:
                reports.append((snr, offset))
        # A line ends at idle columns (its spaces dropped) or a gap, where a
        # space stood, or full, where the text runs straight on.
        parts.append(text if len(text) >= LINE_MOST else text + " ")
    text = re.sub(" +", " ", "".join(parts)).strip(" _")
    return text, reports


def align(ref, read):
    """Edit distance, and for each character of ref whether it was read as it is."""
    n, m = len(ref), len(read)
    d = [list(range(m + 1))]
    for i in range(1, n + 1):
        row = [i] + [0] * m
        prev, r = d[i - 1], ref[i - 1]
        for j in range(1, m + 1):
            row[j] = min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (r != read[j - 1]))
        d.append(row)
    matched = [False] * n
    i, j = n, m
    while i > 0 and j > 0:
        if d[i][j] == d[i - 1][j - 1] + (ref[i - 1] != read[j - 1]):
            matched[i - 1] = ref[i - 1] == read[j - 1]
            i, j = i - 1, j - 1
        elif d[i][j] == d[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return d[n][m], matched


def acquisition(ref, matched, signal_start):
    """Seconds from the signal's start to the first character read right with the next two sent."""
    letters = [i for i, (ch, _) in enumerate(ref) if ch != " "]
    for a in range(len(letters) - 2):
        if all(matched[letters[a + b]] for b in range(3)):
            return ref[letters[a]][1] - signal_start
    return None


def run_path(job):
    fault, k, snr, build, work = job
    args, true_offset, _ = dict((f[0], f[2]) for f in FAULTS + FADING)[fault](k)
    folder = tempfile.mkdtemp(dir=work)
    try:
        wav, truth, out = (os.path.join(folder, n) for n in ("path.wav", "truth.txt", "out"))
        subprocess.run([os.path.join(build, "bench/channel/make_path"), "-o", wav, "--truth", truth,
                        "--lead", str(LEAD_S), "--snr", str(snr), "--seed", str(k + 1)] + args,
                       check=True, stderr=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "tarnwic-cli"), "decode", wav, "-o", out, "--text",
                        "--receiver", "matched"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        ref, signal_start = read_truth(truth)
        read, reports = read_decoded(out + "-text.txt")
        ref_text = "".join(ch for ch, _ in ref)
        edits, matched = align(ref_text, read)
        return {"fault": fault, "snr": snr, "k": k, "edits": edits, "sent": len(ref_text),
                "acquired": acquisition(ref, matched, signal_start),
                "snr_errors": [s - snr for s, _ in reports],
                "offset_errors": [] if true_offset is None else
                [o - true_offset for _, o in reports if o is not None]}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def crossing(snrs, rates, target=0.10):
    """The SNR where the rate falls through target, interpolated; from the highest SNR down."""
    pts = sorted(zip(snrs, rates), reverse=True)
    if pts[0][1] > target:
        return None, f"above {pts[0][0]:g}"
    for (s1, r1), (s0, r0) in zip(pts, pts[1:]):
        if r0 > target:
            return s1 + (s0 - s1) * (target - r1) / (r0 - r1), None
    return None, f"below {pts[-1][0]:g}"


def percent(x):
    return "0" if x == 0 else f"{100 * x:.3g}"


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--snrs", default="-26,-25,-24,-23,-22,-21,-20,-18,-16,-14",
                   help="SNRs in 2500 Hz, dB, comma-separated")
    p.add_argument("--paths", type=int, default=4, help="paths (texts) per point")
    p.add_argument("--first-path", type=int, default=0,
                   help="number of the first path (its seed, text and tuning): other paths than the usual")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--faults", default=",".join(f[0] for f in FAULTS))
    p.add_argument("--acquire-at", type=float, default=-20, help="SNR of the acquisition figures")
    p.add_argument("--data", help="write the rates as columns for a plot")
    a = p.parse_args()

    snrs = sorted(float(s) for s in a.snrs.split(","))
    faults = [f for f in FAULTS + FADING if f[0] in a.faults.split(",")]
    work = tempfile.mkdtemp(prefix="tarnwic-channel-")
    jobs = [(f[0], k, s, os.path.abspath(a.build), work) for f in faults for s in snrs
            for k in range(a.first_path, a.first_path + a.paths)]
    began = time.monotonic()
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            for i, r in enumerate(pool.map(run_path, jobs)):
                results.append(r)
                if sys.stderr.isatty():
                    print(f"\r{i + 1}/{len(jobs)} paths", end="", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    seconds = time.monotonic() - began
    if sys.stderr.isatty():
        print(file=sys.stderr)

    def point(fault, snr):
        rs = [r for r in results if r["fault"] == fault and r["snr"] == snr]
        return rs, sum(r["edits"] for r in rs) / sum(r["sent"] for r in rs)

    sent = sum(r["sent"] for r in results if r["fault"] == faults[0][0] and r["snr"] == snrs[0])
    print(f"Characters wrong (%), {a.paths} paths of about {TEXT_CHARS} characters a point "
          f"({sent} characters for the first fault); SNR in 2500 Hz.\n")
    print("| path | " + " | ".join(f"{s:g}" for s in snrs) + " | 10 % wrong at | cost |")
    print("|---" * (len(snrs) + 3) + "|")
    rates = {f[0]: [point(f[0], s)[1] for s in snrs] for f in faults}
    clean_at, _ = crossing(snrs, rates["clean"]) if "clean" in rates else (None, None)
    for name, label, _ in faults:
        at, where = crossing(snrs, rates[name])
        cost = ""
        if name != "clean" and clean_at is not None:
            if at is not None:
                cost = f"{at - clean_at:+.1f} dB"
            elif where.startswith("above"):
                cost = f"over {snrs[-1] - clean_at:.1f} dB"
        print(f"| {label} | " + " | ".join(percent(r) for r in rates[name]) +
              f" | {f'{at:.1f} dB' if at is not None else where + ' dB'} | {cost} |")

    if a.acquire_at in snrs:
        print(f"\nAcquisition at {a.acquire_at:g} dB: seconds from the signal's first element to the "
              "first character read right with the next two\n")
        print("| path | median | longest | never |")
        print("|---|---|---|---|")
        for name, label, _ in faults:
            rs, _ = point(name, a.acquire_at)
            got = [r["acquired"] for r in rs if r["acquired"] is not None]
            never = len(rs) - len(got)
            print(f"| {label} | " + (f"{statistics.median(got):.0f} s | {max(got):.0f} s" if got else "- | -") +
                  f" | {never} of {len(rs)} |")

    reported = [r for r in results if r["snr_errors"]]
    if reported:
        print("\nSNR and offset the decoder reports, against the truth (over its text lines)\n")
        print("| SNR | lines | SNR error, mean | SNR error, worst | offset error, mean abs (steady paths) |")
        print("|---|---|---|---|---|")
        for s in snrs:
            errs = [e for r in reported if r["snr"] == s for e in r["snr_errors"]]
            offs = [abs(e) for r in reported if r["snr"] == s for e in r["offset_errors"]]
            if errs:
                print(f"| {s:g} | {len(errs)} | {statistics.mean(errs):+.2f} dB | "
                      f"{max(errs, key=abs):+.1f} dB | " + (f"{statistics.mean(offs):.1f} Hz" if offs else "-") + " |")
    else:
        print("\nThe decoder's text carries no SNR or offset figures: nothing to check them against.")
    print(f"\n{len(results)} paths in {seconds:.0f} s wall, {a.jobs} jobs.")

    if a.data:
        with open(a.data, "w") as out:
            out.write("# snr " + " ".join(f[0] for f in faults) + "\n")
            out.write("# titles\t" + "\t".join(f[1] for f in faults) + "\n")
            for i, s in enumerate(snrs):
                out.write(f"{s:g} " + " ".join(f"{rates[f[0]][i]:.6f}" for f in faults) + "\n")


if __name__ == "__main__":
    main()

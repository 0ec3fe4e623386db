#!/usr/bin/env python3
"""tarnwic-cli beacon live on a private sound server, against the clock.

Usage: bench/beacon_live.py [BUILD_DIR]   (FRAMES=10, CAT_FRAMES=3, SIGNALS=5)

- FRAMES frames of "E" (callsign Q1ABC) every minute, keyed on the serial
  lines of a pseudo-terminal that the test library emulates and logs with
  times: each frame's first sound in the output's recording against its UTC
  instant (plus where that sound sits in `encode --cwid` of the frame), the
  frame compared sample for sample with `encode --cwid`, the lines' release
  against the frame's end, and the CPU between frames;
- CAT_FRAMES more on Hamlib's dummy rig through rigctld (its PTT polled every
  5 ms): the release against the frame's end;
- SIGNALS runs each way ended by SIGTERM 3 s into a frame: the release against
  the signal.

The recording's time base is the least of (time seen - samples recorded) over
its growth, so its times are late by the smallest delivery delay of the
recorder (a few ms at --latency-msec=5): start errors read that much larger,
release delays that much smaller.
"""
import array
import datetime
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CLI = os.path.join(BUILD, "tarnwic-cli")
PRELOAD = os.path.join(BUILD, "tests", "libmodem_preload.so")
FRAMES = int(os.environ.get("FRAMES", "10"))
CAT_FRAMES = int(os.environ.get("CAT_FRAMES", "3"))
SIGNALS = int(os.environ.get("SIGNALS", "5"))
RATE = 8000

work = tempfile.mkdtemp(prefix="beacon-bench-")
server = subprocess.check_output([os.path.join(ROOT, "scripts/sound-server.sh"), "start",
                                  os.path.join(work, "sound")]).decode()
pulse = re.search(r"PULSE_SERVER=(\S+)", server).group(1)
station = os.path.join(work, "station")
os.makedirs(station)
os.makedirs(os.path.join(work, "config"))
with open(os.path.join(station, "XYZTTONE.INI"), "w") as f:
    f.write("Q1ABC COM1")
master, slave_fd = os.openpty()
slave = os.ttyname(slave_fd)
modem_log = os.path.join(work, "modem.log")
ENV = dict(os.environ, PULSE_SERVER=pulse, XDG_CONFIG_HOME=os.path.join(work, "config"),
           LD_PRELOAD=PRELOAD, TARNWIC_MODEM_DEVICE=slave, TARNWIC_MODEM_LOG=modem_log,
           TARNWIC_MODEM_LOG_TIMES="1", TARNWIC_COM1=slave)
children = []


def cleanup():
    for c in children:
        if c.poll() is None:
            c.kill()
            c.wait()
    subprocess.call([os.path.join(ROOT, "scripts/sound-server.sh"), "stop",
                     os.path.join(work, "sound")])


def read_samples(path):
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


# The frame as encode writes it.
ref_path = os.path.join(work, "ref.wav")
subprocess.check_call([CLI, "encode", "E", "--cwid", "Q1ABC", "-o", ref_path])
with wave.open(ref_path) as w:
    ref = array.array("h")
    ref.frombytes(w.readframes(w.getnframes()))
first_sound = next(i for i, v in enumerate(ref) if v)


class Recorder:
    def __init__(self, path):
        self.path = path
        self.t0 = float("inf")
        self.proc = subprocess.Popen(["parec", "--latency-msec=5", "-d", "tx.monitor", "--raw",
                                      "--format=s16le", "--rate=8000", "--channels=1"],
                                     stdout=open(path, "wb"), env=ENV)
        children.append(self.proc)
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            size = os.path.getsize(self.path)
            if size > 0:
                self.t0 = min(self.t0, time.time() - size / 2 / RATE)
            time.sleep(0.001)

    def stop(self):
        time.sleep(1)
        self.running = False
        self.proc.terminate()
        self.proc.wait()
        return read_samples(self.path)


class RigPoller:
    """rigctld's PTT every 5 ms; the times it changed."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.changes = []
        self.state = None
        self.running = True
        threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        f = self.sock.makefile("r")
        while self.running:
            self.sock.sendall(b"t\n")
            line = f.readline().strip()
            now = time.time()
            if line in ("0", "1") and line != self.state:
                self.state = line
                self.changes.append((now, line))
            time.sleep(0.005)


def modem_moves():
    moves = []
    if os.path.exists(modem_log):
        for line in open(modem_log):
            m = re.match(r"(TIOCMBIS|TIOCMBIC) DTR RTS @([0-9.]+)", line)
            if m:
                moves.append((m.group(1), float(m.group(2))))
    return moves


def utc(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc).timestamp()


def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def run_frames(args, frames, idle):
    """Runs the beacon for frames frames; its frame lines and, with idle, the
    share of a core it used between frames."""
    proc = subprocess.Popen([CLI, "beacon", "E", "--every", "1", "--folder", station] + args,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV, text=True)
    children.append(proc)
    lines, shares = [], []
    while len(lines) < frames:
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line.strip())
        if idle and len(lines) < frames:
            time.sleep(1)
            a, ta = cpu_ns(proc.pid), time.monotonic()
            time.sleep(38)
            b, tb = cpu_ns(proc.pid), time.monotonic()
            shares.append((b - a) / 1e9 / (tb - ta))
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    return lines, shares


def frame_figures(rec, t0, lines):
    """Per frame: start error, sample-exact, end time."""
    out = []
    for line in lines:
        start = utc(line[:19])
        expected = int((start + first_sound / RATE - t0) * RATE)
        lo = max(0, expected - RATE)
        idx = next(i for i in range(lo, min(len(rec), expected + RATE)) if rec[i])
        err = (t0 + idx / RATE) - (start + first_sound / RATE)
        begin = idx - first_sound
        exact = rec[idx:begin + len(ref)] == ref[first_sound:]
        out.append((start, err, exact, t0 + (begin + len(ref)) / RATE))
    return out


def ms(values):
    return ", ".join(f"{v * 1000:.1f}" for v in values)


def summary(name, values):
    print(f"{name}: median {statistics.median(values) * 1000:.1f} ms, "
          f"min {min(values) * 1000:.1f}, max {max(values) * 1000:.1f} (n={len(values)})")


try:
    recorder = Recorder(os.path.join(work, "tx.raw"))
    time.sleep(2)
    daemon_port = 4532 + os.getpid() % 1000
    rigctld = subprocess.Popen(["rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                                str(daemon_port)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    children.append(rigctld)
    time.sleep(1)
    poller = RigPoller(daemon_port)
    cat = ["--ptt", "cat", "--rig-model", "2", "--rig-address", f"127.0.0.1:{daemon_port}"]

    serial_lines, idle = run_frames([], FRAMES, True)
    serial_moves = modem_moves()
    cat_lines, _ = run_frames(cat, CAT_FRAMES, False)

    # SIGTERM 3 s into a frame, its first a second and a half after the start.
    def sigterm_run(args, keyed, released):
        now = time.time() * 1000
        offset = 60000 - int(now) % 60000 - 1500
        proc = subprocess.Popen([CLI, "beacon", "TEST", "--every", "1", "--folder", station] +
                                args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(ENV, TARNWIC_CLOCK_OFFSET_MS=str(offset)))
        children.append(proc)
        for _ in range(1000):
            if keyed():
                break
            time.sleep(0.01)
        time.sleep(3)
        sent = time.time()
        proc.send_signal(signal.SIGTERM)
        proc.wait()
        ended = time.time()
        time.sleep(0.2)
        return released(sent) - sent, ended - sent

    sig_serial, sig_cat, exits = [], [], []
    for _ in range(SIGNALS):
        before = len(modem_moves())
        d, e = sigterm_run([], lambda: len(modem_moves()) > before and
                           modem_moves()[-1][0] == "TIOCMBIS",
                           lambda s: next(t for k, t in modem_moves() if k == "TIOCMBIC" and t > s))
        sig_serial.append(d)
        exits.append(e)
        before = len(poller.changes)
        d, e = sigterm_run(cat, lambda: poller.state == "1",
                           lambda s: next(t for t, v in poller.changes if v == "0" and t > s))
        sig_cat.append(d)
        exits.append(e)
    poller.running = False
    rec = recorder.stop()

    frames = frame_figures(rec, recorder.t0, serial_lines)
    cat_frames = frame_figures(rec, recorder.t0, cat_lines)
    print(f"{len(frames)} frames of 'E' (frame {len(ref) / RATE:.3f} s, first sound at "
          f"{first_sound / RATE * 1000:.0f} ms) every minute, serial PTT")
    summary("first sound against its instant", [f[1] for f in frames])
    print("  each:", ms([f[1] for f in frames]), "ms")
    print("sample-exact against encode --cwid:", sum(f[2] for f in frames + cat_frames), "of",
          len(frames) + len(cat_frames))
    keys = [t for k, t in serial_moves if k == "TIOCMBIS"]
    releases = [t for k, t in serial_moves if k == "TIOCMBIC"][1:]  # the first is the idle drop
    summary("serial keyed after the instant", [k - f[0] for k, f in zip(keys, frames)])
    summary("serial released after the frame's end", [r - f[3] for r, f in zip(releases, frames)])
    cat_off = [t for t, v in poller.changes if v == "0"]
    cat_release = [next(t for t in cat_off if t > f[3] - 1) - f[3] for f in cat_frames]
    summary("CAT released after the frame's end", cat_release)
    summary("serial released after SIGTERM", sig_serial)
    summary("CAT released after SIGTERM", sig_cat)
    summary("process ended after SIGTERM", exits)
    print(f"idle between frames: median {statistics.median(idle) * 100:.4f} % of a core, "
          f"max {max(idle) * 100:.4f} % ({len(idle)} gaps of 38 s)")
finally:
    cleanup()

#!/usr/bin/python3
"""Side-by-side timing of the everyday 2-D pipeline as whole processes.

Writes a synthetic States 2-D FID (1024 x 4096 complex int32) as a Bruker
ser file, then times
  * `tarvik-batch run` with the pipeline steps, saving the result as .mat, and
  * a plain numpy program doing the same steps the way a scripting user would
    (numpy.fromfile, element-wise window and phase, numpy.fft, transposes for
    the indirect axis, numpy.save of the result),
and checks that both give the same spectrum (peak positions and relative
heights of the real plane). The processing alone is timed inside the numpy
program and, for tarvik, by bench_pipeline's BM_PipelineSteps (the same steps
on the same record in memory).

usage: bench/peer_2d.py [--build build/release] [--repeat 3]
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

ROWS, POINTS = 1024, 4096          # acquired rows (two per States pair), complex points per row
SW_DIRECT, SW_INDIRECT = 50000.0, 10000.0
SFO_DIRECT, SFO_INDIRECT = 400.1, 100.6
LOR_DIRECT, LOR_INDIRECT = 20.0, 30.0
PHASE_DIRECT = (0.3, -0.5)         # radians: phase0, phase1
PHASE_INDIRECT = (0.1, 0.2)

STEPS = [
    f"apodize({LOR_DIRECT}, None, (None, None), None, 0.0, 0.0, None, -1)",
    f"resize({2 * POINTS}, {POINTS}, -1)",
    "complexFourier(-1,)",
    f"phase({PHASE_DIRECT[0]}, {PHASE_DIRECT[1]}, -1)",
    "states(-2,)",
    f"apodize({LOR_INDIRECT}, None, (None, None), None, 0.0, 0.0, None, -2)",
    f"resize({ROWS}, {ROWS // 2}, -2)",
    "complexFourier(-2,)",
    f"phase({PHASE_INDIRECT[0]}, {PHASE_INDIRECT[1]}, -2)",
]

# The numpy program, run as its own process: argv = ser, output .npy.
PEER = f"""
import sys, time
import numpy as np
t0 = time.perf_counter()
raw = np.fromfile(sys.argv[1], dtype='<i4').reshape({ROWS}, {2 * POINTS}).astype(np.float64)
fid = raw[:, 0::2] + 1j * raw[:, 1::2]
t1 = time.perf_counter()
# direct dimension: window, zero fill, transform (first point halved), phase
n2 = {POINTS}
fid = fid * np.exp(-np.pi * {LOR_DIRECT} * np.arange(n2) / {SW_DIRECT})
fid = np.concatenate([fid, np.zeros_like(fid)], axis=1)
fid[:, 0] *= 0.5
spec = np.fft.fftshift(np.fft.fft(fid, axis=1), axes=1)
m2 = 2 * n2
spec = spec * np.exp(1j * ({PHASE_DIRECT[0]} + {PHASE_DIRECT[1]} * (np.arange(m2) - m2 // 2) / m2))
# States: cosine and sine rows; the indirect axis is transformed as rows of the transposes
cos, sin = spec[0::2], spec[1::2]
n1 = {ROWS // 2}
w1 = np.exp(-np.pi * {LOR_INDIRECT} * np.arange(n1) / {SW_INDIRECT})
m1 = 2 * n1
p1 = np.exp(1j * ({PHASE_INDIRECT[0]} + {PHASE_INDIRECT[1]} * (np.arange(m1) - m1 // 2) / m1))
out = []
for part in (cos.real + 1j * sin.real, cos.imag + 1j * sin.imag):
    x = part.T * w1
    x = np.concatenate([x, np.zeros_like(x)], axis=1)
    x[:, 0] *= 0.5
    x = np.fft.fftshift(np.fft.fft(x, axis=1), axes=1)
    out.append((x * p1).T)
t2 = time.perf_counter()
np.save(sys.argv[2], np.stack(out))
t3 = time.perf_counter()
print(t1 - t0, t2 - t1, t3 - t2)
"""


def write_experiment(folder):
    """A States 2-D FID of three peaks, as a TopSpin experiment folder."""
    t2 = np.arange(POINTS) / SW_DIRECT
    t1 = np.arange(ROWS // 2) / SW_INDIRECT
    peaks = [(-8000.0, 1500.0, 1.0), (3000.0, -2500.0, 0.6), (12000.0, 700.0, 0.35)]  # Hz direct, Hz indirect, amplitude
    fid = np.zeros((ROWS, POINTS), dtype=complex)
    for f2, f1, a in peaks:
        direct = np.exp(2j * np.pi * f2 * t2 - t2 * 60.0)
        phase1 = 2 * np.pi * f1 * t1
        decay1 = np.exp(-t1 * 80.0)
        fid[0::2] += a * np.outer(np.cos(phase1) * decay1, direct)
        fid[1::2] += a * np.outer(np.sin(phase1) * decay1, direct)
    rng = np.random.default_rng(7)
    fid += 0.002 * (rng.standard_normal(fid.shape) + 1j * rng.standard_normal(fid.shape))
    scale = 2.0e8 / np.abs(fid).max()
    raw = np.empty((ROWS, 2 * POINTS), dtype='<i4')
    raw[:, 0::2] = np.round(fid.real * scale)
    raw[:, 1::2] = np.round(fid.imag * scale)
    raw.tofile(os.path.join(folder, "ser"))
    with open(os.path.join(folder, "acqus"), "w") as f:
        f.write(f"##TITLE= peer\n##$TD= {2 * POINTS}\n##$SFO1= {SFO_DIRECT}\n##$SW_h= {SW_DIRECT}\n"
                "##$O1= 0\n##$BYTORDA= 0\n##$DTYPA= 0\n##$NS= 1\n##END=\n")
    with open(os.path.join(folder, "acqu2s"), "w") as f:
        f.write(f"##TITLE= peer\n##$TD= {ROWS}\n##$SFO1= {SFO_INDIRECT}\n##$SW_h= {SW_INDIRECT}\n"
                "##$O1= 0\n##END=\n")


def mat_field(path, wanted):
    """The named field of the struct in a level-5 MAT file (uncompressed), as a numpy array."""
    buf = open(path, "rb").read()

    def element(pos):
        typ, nbytes = struct.unpack_from("<II", buf, pos)
        if typ >> 16:  # small element: size in the upper half, data in the tag
            return typ & 0xFFFF, typ >> 16, pos + 4, pos + 8
        return typ, nbytes, pos + 8, pos + 8 + ((nbytes + 7) // 8) * 8

    def numbers(pos):
        typ, nbytes, start, end = element(pos)
        kinds = {1: "i1", 2: "u1", 3: "i2", 4: "u2", 5: "i4", 6: "u4", 7: "f4", 9: "f8", 12: "i8", 13: "u8"}
        return np.frombuffer(buf, dtype="<" + kinds[typ], count=nbytes // np.dtype(kinds[typ]).itemsize,
                             offset=start), end

    def matrix(start):
        # array flags, dimensions, name, then the class's content
        typ, _, fstart, pos = element(start)
        flags = struct.unpack_from("<I", buf, fstart)[0]
        cls, complex_ = flags & 0xFF, bool(flags & 0x800)
        dims, pos = numbers(pos)
        _, _, _, pos = element(pos)
        if cls == 2:  # struct
            (length,), pos = numbers(pos)
            names, pos = numbers(pos)
            names = bytes(names).decode()
            fields = {}
            for k in range(len(names) // length):
                name = names[k * length:(k + 1) * length].rstrip("\0")
                _, _, sub, nxt = element(pos)
                fields[name] = sub
                pos = nxt
            return fields
        re, pos = numbers(pos)
        values = re.astype(np.float64)
        if complex_:
            im, pos = numbers(pos)
            values = values + 1j * im
        return values.reshape(tuple(dims), order="F")

    _, _, body, _ = element(128)
    return matrix(matrix(body)[wanted])


def peaks(plane, count=3):
    """Positions and heights (relative to the largest) of the largest local maxima."""
    inner = plane[1:-1, 1:-1]
    is_max = np.ones_like(inner, dtype=bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if dy or dx:
                is_max &= inner > plane[1 + dy:plane.shape[0] - 1 + dy, 1 + dx:plane.shape[1] - 1 + dx]
    idx = np.argwhere(is_max)
    heights = inner[is_max]
    order = np.argsort(heights)[::-1][:count]
    top = heights[order]
    return [tuple(int(v) + 1 for v in idx[i]) for i in order], top / top[0]


def run(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    batch = os.path.join(args.build, "src", "batch", "tarvik-batch")
    bench = os.path.join(args.build, "bench", "bench_pipeline")
    work = tempfile.mkdtemp(prefix="tarvik-peer-")
    try:
        exp = os.path.join(work, "exp")
        os.mkdir(exp)
        write_experiment(exp)
        peer = os.path.join(work, "peer.py")
        with open(peer, "w") as f:
            f.write(PEER)
        mat, npy = os.path.join(work, "tarvik.mat"), os.path.join(work, "numpy.npy")
        cmd = [batch, "run"] + [a for s in STEPS for a in ("-s", s)] + [exp, "-o", mat]

        tarvik_times, numpy_times, numpy_steps = [], [], []
        for _ in range(args.repeat):
            t, _ = run(cmd)
            tarvik_times.append(t)
            t, out = run([sys.executable, peer, os.path.join(exp, "ser"), npy])
            numpy_times.append(t)
            numpy_steps.append(float(out.split()[1]))

        # the same spectrum: the real plane of the first part
        ours = mat_field(mat, "data")[0].real
        theirs = np.load(npy)[0].real
        pos_a, h_a = peaks(ours)
        pos_b, h_b = peaks(theirs)
        same = pos_a == pos_b and np.allclose(h_a, h_b, rtol=1e-9, atol=0)
        deviation = np.abs(ours - theirs).max() / np.abs(theirs).max()
        print(f"peaks tarvik {pos_a} {np.round(h_a, 6).tolist()}")
        print(f"peaks numpy  {pos_b} {np.round(h_b, 6).tolist()}")
        print(f"largest difference over the largest value: {deviation:.2e}")

        steps = None
        if os.path.exists(bench):
            csv = subprocess.run([bench, "--benchmark_filter=BM_PipelineSteps", "--benchmark_format=csv",
                                  "--benchmark_repetitions=" + str(args.repeat), "--benchmark_report_aggregates_only=true"],
                                 check=True, capture_output=True, text=True).stdout
            for line in csv.splitlines():
                cells = line.split(",")
                name = cells[0].strip('"')
                if name.startswith("BM_PipelineSteps") and (steps is None or name.endswith("_median")):
                    steps = float(cells[2]) / 1e3  # real_time in ms
        t_tarvik, t_numpy = min(tarvik_times), min(numpy_times)
        print(f"end to end: tarvik-batch {t_tarvik:.3f} s, numpy {t_numpy:.3f} s, ratio {t_numpy / t_tarvik:.2f}")
        if steps:
            print(f"processing: tarvik {steps:.3f} s, numpy {min(numpy_steps):.3f} s, ratio {min(numpy_steps) / steps:.2f}")
        if not same:
            print("the spectra differ", file=sys.stderr)
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

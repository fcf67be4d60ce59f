# The bearing diagnosis's main pass in NumPy, for comparison: for each of two signals the
# kurtosis, the amplitude spectrum with its four band levels and the velocity RMS, the envelope
# (one-sided band from 1800 Hz to the top of the usable spectrum, inverse transform, magnitude,
# mean removed) and its windowed spectrum as the excess over the noise level, and the windowed
# acceleration spectrum. Serves the benchmark as a helper process: argv[1] holds the two signals
# as float64, argv[2] the sampling rate. "check" answers the largest line of the windowed
# spectra, the sum of the excess lines and the second signal's velocity RMS; each line "k" runs
# the pass k times and answers with the seconds of one run; an empty line ends it.
import sys
import time

import numpy as np

signals = np.fromfile(sys.argv[1], dtype=np.float64).reshape(2, -1)
rate = float(sys.argv[2])
n = signals.shape[1]
df = rate / n
lines = int(round(n / 2.56))
window = 0.54 - 0.46 * np.cos(2 * np.pi * np.arange(n) / (n - 1))
nul_db = 0.0003
min_ampl = 0.4
bands = [(50, 10000), (50, 300), (300, 1800), (1800, 10000)]
freq = np.arange(1, lines) * df


def line_of(f):
    return min(int(np.rint(f / df)), lines - 1)


def db(v, ref):
    return int(np.rint(np.clip(20 * np.log10(v / ref) if v > 0 else 0, 0, 255)))


def noise_level(s):
    inner = s[1:-1]
    hi, lo = inner.max(), inner.min()
    peaks = inner[(inner > s[:-2]) & (s[2:] < inner)]
    level = (hi + lo) / 2
    count = np.count_nonzero(peaks > level)
    step = 0
    while count != 32 and hi - lo > 1e-7 and step < 200:
        level = (hi + lo) / 2
        count = np.count_nonzero(peaks > level)
        if count > 32:
            lo = level
        else:
            hi = level
        step += 1
    return level


def one(x):
    peak = np.abs(x).max()
    q = x * x
    m2 = q.sum() / n
    kurtosis = int(np.rint((np.sum(q * q) / n / (m2 * m2) - 3) * 100)) if peak >= min_ampl else 0
    transform = np.fft.rfft(x)
    a = np.abs(transform[:lines]) / n * 2
    velocity = np.zeros(lines)
    velocity[1:] = a[1:] / (2 * np.pi * freq)
    band = []
    for low, high in bands:
        lo, hi = line_of(low), line_of(high)
        acc = np.sqrt(np.sum(a[lo:hi + 1] ** 2 / 2))
        vel = np.sqrt(np.sum(velocity[lo:hi + 1] ** 2 / 2))
        band.append(db(vel, 5e-8) * 256 + db(acc, nul_db))
    vrms = np.sqrt(np.sum(velocity[line_of(10):line_of(1000) + 1] ** 2 / 2))
    usable = int(np.rint(n / 2.56))
    first = int(np.rint(1800 / df))
    last = int(np.rint(np.rint((usable - 1) * df) / df))
    one_sided = np.zeros(n, dtype=complex)
    one_sided[0] = transform[0]
    one_sided[n // 2] = transform[n // 2]
    one_sided[first:last + 1] = 2 * transform[first:last + 1]
    envelope = np.abs(np.fft.ifft(one_sided))
    envelope -= envelope.mean()
    e = 1.8519 * np.abs(np.fft.rfft(envelope * window)[:lines]) / n * 2
    positive = e > 0
    e[positive] = 20 * np.log10(e[positive] / nul_db)
    h = 10.0 ** ((e - noise_level(e)) / 10) - 1
    excess = np.where(h > 0, np.sqrt(np.maximum(h, 0)), 0)
    spectrum = 1.8519 * np.abs(np.fft.rfft(x * window)[:lines]) / n * 2
    return spectrum, excess, vrms, band, kurtosis


def run():
    return [one(x) for x in signals]


run()
print("ready", flush=True)
for line in sys.stdin:
    line = line.strip()
    if not line:
        break
    if line == "check":
        r = run()
        peak = max(s[0].max() for s in r)
        total = sum(s[1].sum() for s in r)
        print(f"{peak:.17g} {total:.17g} {r[1][2]:.17g}", flush=True)
        continue
    k = max(1, int(line))
    t0 = time.perf_counter()
    for _ in range(k):
        run()
    print(f"{(time.perf_counter() - t0) / k:.9f}", flush=True)

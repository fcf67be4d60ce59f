"""The FFT-based reference of bench_wavelet: the same transform as the engine's (kernel
exp(-t^2/2) * e^(i*2*pi*t) at t = lag * f, cut where t^2 > 30, and at every output sample the
sine and cosine parts less the least-squares line times the Gaussian over the lags inside the
signal), each line's four correlations (sine, cosine, Gaussian, lag times Gaussian) by FFT and
the per-sample sums from running sums over the lags. A helper process: argv[1] holds the samples
(float64), argv[2] the line frequencies in cycles per sample, argv[3] the file "check" writes the
rows to (sine then cosine part of each line, float64); each line "k" runs the transform k times
and answers with the seconds of one run; an empty line ends it."""
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1], dtype="<f8")
freqs = np.fromfile(sys.argv[2], dtype="<f8")
out_path = sys.argv[3]
n = x.size


def line(xs, f, size):
    two_pi = 6.283185307179586476925286766559
    reach = min(n - 1, int(np.floor(np.sqrt(30.0) / f)) + 1)
    lags = np.arange(-reach, reach + 1, dtype=np.float64)
    t = lags * f
    inside = t * t <= 30
    g = np.where(inside, np.exp(-(t * t) / 2), 0.0)
    c = np.where(inside, np.cos(two_pi * t) * g, 0.0)
    s = np.where(inside, np.sin(two_pi * t) * g, 0.0)
    g[reach], c[reach], s[reach] = 1.0, 1.0, 0.0
    # Correlations sum_i k(i - j) x(i): the kernel reversed, convolved, shifted by reach.
    spectrum = np.fft.fft(xs, size)
    both = np.fft.ifft(spectrum * np.fft.fft((c + 1j * s)[::-1], size))[reach:reach + n]
    gauss = np.fft.ifft(spectrum * np.fft.fft((g + 1j * lags * g)[::-1], size))[reach:reach + n]
    xc, xs_, xg, xdg = both.real, both.imag, gauss.real, gauss.imag
    # The kernel's sums over the lags -j .. n-1-j that lie in the signal, from running sums.
    def window_sums(k):
        run = np.concatenate(([0.0], np.cumsum(k)))
        j = np.arange(n)
        lo = np.clip(-j + reach, 0, 2 * reach + 1)
        hi = np.clip(n - 1 - j + reach + 1, 0, 2 * reach + 1)
        return run[hi] - run[lo]
    sg, sdg, sd2g = window_sums(g), window_sums(lags * g), window_sums(lags * lags * g)
    ss, sds, sc, sdc = window_sums(s), window_sums(lags * s), window_sums(c), window_sums(lags * c)
    stg, st2g, sts, stc = f * sdg, f * f * sd2g, f * sds, f * sdc
    d = sg * st2g - stg * stg
    a_s, b_s = (ss * st2g - sts * stg) / d, (sts * sg - ss * stg) / d
    a_c, b_c = (sc * st2g - stc * stg) / d, (stc * sg - sc * stg) / d
    return xs_ - a_s * xg - b_s * f * xdg, xc - a_c * xg - b_c * f * xdg


def run():
    xs = x - x.sum() / n
    rows = []
    for f in freqs:
        reach = min(n - 1, int(np.floor(np.sqrt(30.0) / f)) + 1)
        size = 1 << int(np.ceil(np.log2(n + 2 * reach + 1)))
        rows.append(line(xs, f, size))
    return rows


run()
print("ready", flush=True)
for request in sys.stdin:
    request = request.strip()
    if not request:
        break
    if request == "check":
        rows = run()
        np.concatenate([np.concatenate(r) for r in rows]).astype("<f8").tofile(out_path)
        print("written", flush=True)
        continue
    k = max(1, int(request))
    t0 = time.perf_counter()
    for _ in range(k):
        run()
    print(f"{(time.perf_counter() - t0) / k:.9f}", flush=True)

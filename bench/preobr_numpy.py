# The velocity spectrum pipeline of the conversion benchmark in NumPy, for comparison:
# Hamming window, real FFT, amplitudes and phases of the usable lines, division by 2*pi*f.
# Serves the benchmark as a helper process: each line "k" on standard input runs the pipeline k
# times and answers with the seconds of one run (timed here, so the pipe is not counted); an empty
# line or the end of input ends it.
import sys
import time

import numpy as np

n = int(sys.argv[1]) if len(sys.argv) > 1 else 65536
fs = 25600.0
t = np.arange(n) / fs
x = np.sin(2 * np.pi * 160 * t) + 0.3 * np.sin(2 * np.pi * 2300 * t)
window = 0.54 - 0.46 * np.cos(2 * np.pi * np.arange(n) / (n - 1))
lines = int(round(n / 2.56))
freq = np.arange(lines) * fs / n


def run():
    spectrum = np.fft.rfft(x * window)[:lines]
    amplitude = np.abs(spectrum) * 2 / n * 1.8
    phase = (np.angle(spectrum, deg=True) + 90) % 360
    velocity = np.zeros(lines)
    velocity[1:] = amplitude[1:] * 1000 / (2 * np.pi * freq[1:])
    return velocity, phase


run()
print("ready", flush=True)
for line in sys.stdin:
    line = line.strip()
    if not line:
        break
    k = max(1, int(line))
    t0 = time.perf_counter()
    for _ in range(k):
        run()
    print(f"{(time.perf_counter() - t0) / k:.9f}", flush=True)

# The velocity spectrum pipeline of the conversion benchmark in NumPy, for comparison:
# Hamming window, real FFT, amplitudes and phases of the usable lines, division by 2*pi*f.
# Prints the best time of one run in microseconds.
import sys
import timeit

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


best = min(timeit.repeat(run, number=50, repeat=7)) / 50
print(f"{best * 1e6:.1f}")

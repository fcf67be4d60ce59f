"""The PyWavelets reference of bench_wavelet: the complex Morlet cmor2.0-1.0, exp(-t^2/2) *
e^(i*2*pi*t) up to its factor (the engine's kernel), on the samples of argv[1] and the scales of
argv[2] (float64), by the method of argv[3] ("conv" or "fft"). A helper process: each line "k"
runs the cwt k times and answers with the seconds of one run, timed here; an empty line ends it."""
import sys
import time

import numpy as np
import pywt

data = np.fromfile(sys.argv[1], dtype="<f8")
scales = np.fromfile(sys.argv[2], dtype="<f8")
method = sys.argv[3] if len(sys.argv) > 3 else "conv"
pywt.cwt(data, scales[:1], "cmor2.0-1.0", method=method)
print("ready", flush=True)
for line in sys.stdin:
    line = line.strip()
    if not line:
        break
    k = max(1, int(line))
    t0 = time.perf_counter()
    for _ in range(k):
        coefs, _ = pywt.cwt(data, scales, "cmor2.0-1.0", method=method)
    print(f"{(time.perf_counter() - t0) / k:.9f}", flush=True)

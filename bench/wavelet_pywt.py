"""The PyWavelets reference of bench_wavelet: a helper process that loads the samples and scales
once, then answers every "go" line with one cwt of them (Morlet), timed inside."""
import sys
import time

import numpy as np
import pywt

data = np.fromfile(sys.argv[1], dtype="<f8")
scales = np.fromfile(sys.argv[2], dtype="<f8")
method = sys.argv[3] if len(sys.argv) > 3 else "conv"
print("ready", flush=True)
for line in sys.stdin:
    if line.strip() != "go":
        break
    t0 = time.perf_counter()
    coefs, _ = pywt.cwt(data, scales, "morl", method=method)
    t1 = time.perf_counter()
    print(f"{t1 - t0:.9f} {coefs.shape[0]}", flush=True)

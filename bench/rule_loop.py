# The rule loop of bench_rule_loop in CPython, for comparison: a while loop of 20000 passes with
# arithmetic and assignments on names, as the rule runs it. Serves the benchmark as a helper
# process: each line "k" on standard input runs the loop k times and answers with the seconds of
# one run (timed here, so the pipe is not counted); an empty line or the end of input ends it.
import sys
import time


def run():
    n = 0
    s = 0
    x = 0
    while n < 20000:
        n = n + 1
        s = s + n * 2
        x = s - n / 4
    return s, x


# The same sums as the rule's, so both sides do the whole loop.
if run() != (20000 * 20001, 20000 * 20001 - 20000 / 4):
    sys.exit("the loop gave other sums")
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

#!/usr/bin/env python3
"""Times two commands as whole processes in pairs, A then B and B then A in turn, with a sync of
the disks before every run so that neither pays for the other's writes, and compares their output
files byte for byte after every pair. The ratio is the median of the per-pair ratios A/B.

Usage: paired.py RUNS OUT.json NAME_A OUTPUT_A NAME_B OUTPUT_B -- COMMAND_A -- COMMAND_B
(commands are run through the shell; OUTPUT_X is the file each one writes)."""
import json
import os
import statistics
import subprocess
import sys
import time

runs = int(sys.argv[1])
out_json = sys.argv[2]
name_a, output_a, name_b, output_b = sys.argv[3:7]
rest = sys.argv[7:]
split = [i for i, a in enumerate(rest) if a == "--"]
command_a = " ".join(rest[split[0] + 1:split[1]])
command_b = " ".join(rest[split[1] + 1:])


def timed(command):
    os.sync()
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True)
    return time.perf_counter() - start


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            ba, bb = fa.read(1 << 20), fb.read(1 << 20)
            if ba != bb:
                return False
            if not ba:
                return True


# One warm-up of each, not counted.
timed(command_a)
timed(command_b)
times_a, times_b, ratios = [], [], []
for r in range(runs):
    if r % 2 == 0:
        a = timed(command_a)
        b = timed(command_b)
    else:
        b = timed(command_b)
        a = timed(command_a)
    if not same(output_a, output_b):
        sys.exit("%s and %s wrote different bytes" % (output_a, output_b))
    times_a.append(a)
    times_b.append(b)
    ratios.append(a / b)
result = {
    "results": [
        {"command": name_a, "times": times_a, "median": statistics.median(times_a)},
        {"command": name_b, "times": times_b, "median": statistics.median(times_b)},
    ],
    "pair_ratios": ratios,
    "ratio": statistics.median(ratios),
}
with open(out_json, "w") as f:
    json.dump(result, f)
print("%s %.1f ms, %s %.1f ms, median pair ratio %.2f" % (
    name_a, statistics.median(times_a) * 1000, name_b, statistics.median(times_b) * 1000, result["ratio"]))

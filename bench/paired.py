#!/usr/bin/env python3
"""Times two commands as whole processes in pairs, A then B and B then A in turn, with a sync of
the disks before every run so that neither pays for the other's writes, and compares their output
files byte for byte after every pair. Reports each command's times and the per-pair ratios A/B,
each as min, median and max, and each command's peak resident memory from one more run.

Usage: paired.py RUNS OUT.json NAME_A OUTPUT_A NAME_B OUTPUT_B -- COMMAND_A -- COMMAND_B
(commands are run through the shell; OUTPUT_X is the file each one writes, or - for none)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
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


def peak_kb(command):
    """Peak resident KiB of one more run, untimed. GNU time forks a small process of its own, so
    the figure is the command's, not this script's (a child's peak includes what its parent had
    mapped when it was forked)."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, "sh", "-c", "exec " + command],
                       check=True)
        return int(out.read().split()[-1])


def same(a, b):
    if a == "-" or b == "-":
        return True
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            ba, bb = fa.read(1 << 20), fb.read(1 << 20)
            if ba != bb:
                return False
            if not ba:
                return True


def spread(values):
    return {"min": min(values), "median": statistics.median(values), "max": max(values)}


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
        dict(command=name_a, times=times_a, peak_kb=peak_kb(command_a), **spread(times_a)),
        dict(command=name_b, times=times_b, peak_kb=peak_kb(command_b), **spread(times_b)),
    ],
    "pair_ratios": ratios,
    "ratio": statistics.median(ratios),
    "ratios": spread(ratios),
}
with open(out_json, "w") as f:
    json.dump(result, f)
print("%s %.1f ms, %s %.1f ms (medians); pair ratio min %.2f, median %.2f, max %.2f" % (
    name_a, result["results"][0]["median"] * 1000, name_b, result["results"][1]["median"] * 1000,
    result["ratios"]["min"], result["ratios"]["median"], result["ratios"]["max"]))

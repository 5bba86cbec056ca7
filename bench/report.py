#!/usr/bin/env python3
"""Prints the table of bench/run.sh from its results folder. Usage: report.py RESULTS_DIR"""
import json
import os
import statistics
import sys

results = sys.argv[1]


def load(name):
    with open(os.path.join(results, name)) as f:
        return json.load(f)


def hyperfine_medians(name):
    """Median seconds of each command of a hyperfine export, by its name."""
    return {r["command"]: statistics.median(r["times"]) for r in load(name)["results"]}


def have(name):
    """A part left out (PARTS=...) has no results: its rows are left out too."""
    return os.path.exists(os.path.join(results, name))


rows = []


def row(figure, case, ours, reference, ratio, goal, met):
    """met None: a floor shown beside the figures, with no goal of its own."""
    rows.append((figure, case, ours, reference, ratio, goal, "" if met is None else "yes" if met else "**no**"))


def ms(seconds):
    return "%.1f ms" % (seconds * 1000) if seconds < 10 else "%.2f s" % seconds


def mib(kb):
    return "%.1f MiB" % (kb / 1024)


def spread_ms(p, name):
    """A command's run times of a paired result as min / median / max."""
    r = next(r for r in p["results"] if r["command"] == name)
    return "%s (%s to %s)" % (ms(r["median"]), ms(r["min"]), ms(r["max"]))


def spread_ratio(p):
    return "%.2fx (%.2fx to %.2fx)" % (p["ratios"]["median"], p["ratios"]["min"], p["ratios"]["max"])


if have("p1_1k.json"):
    for size, label in (("1k", "1 KB"), ("10m", "10 MB"), ("100m", "100 MB"), ("1g", "1 GB"),
                        ("10m_tmpfs", "10 MB, tmpfs")):
        p = load("p1_%s.json" % size)
        # The goal holds for every run, so the worst pair decides.
        row("P1 wire", label, "wynpost " + spread_ms(p, "wynpost"), "curl " + spread_ms(p, "curl"),
            spread_ratio(p), "<= 1.0x in every run", p["ratios"]["max"] <= 1.0)
    for size, label in (("100m", "100 MB"), ("1g", "1 GB")):
        p = load("p1_%s.json" % size)
        peak_kb = next(r for r in p["results"] if r["command"] == "wynpost")["peak_kb"]
        curl_kb = next(r for r in p["results"] if r["command"] == "curl")["peak_kb"]
        with open(os.path.join(results, "p1_%s.bytes" % size)) as f:
            body = int(f.read())
        peak = peak_kb * 1024 / body
        row("P1 memory", label, "wynpost peak " + mib(peak_kb), "reply %.1f MiB (curl peak %s)" % (
            body / 2**20, mib(curl_kb)), "%.3fx" % peak, "<= 1.05x", peak <= 1.05)
    server = hyperfine_medians("server_100m.json")["server"]

if have("p2_1m.json"):
    FLOWS = (("load", "slot load"), ("save", "Save"), ("stop", "Stop"), ("slot", "slot change"),
             ("typing", "typing"))
    for size, label in (("1m", "1 MB"), ("10m", "10 MB"), ("100m", "100 MB"), ("1m_tmpfs", "1 MB, tmpfs"),
                        ("1m_line", "1 MB, one line"), ("10m_line", "10 MB, one line")):
        p = load("p2_%s.json" % size)
        ratio = p["post_ms"] / p["floor_ms"]
        cleared = p["cleared_post_ms"] / p["floor_ms"]
        row("P2 show", label, "post again %.0f ms (emptied editor %.0f ms, %.2fx)" % (
            p["post_ms"], p["cleared_post_ms"], cleared), "setPlainText + paint %.0f ms" % p["floor_ms"],
            "%.2fx" % ratio, "<= 1.1x", ratio <= 1.1)
        stall = p["stall_ms"] / p["floor_set_ms"]
        row("P2 stall", label, "post again %.1f ms (emptied editor %.1f ms)" % (p["stall_ms"], p["cleared_stall_ms"]),
            "setPlainText %.0f ms" % p["floor_set_ms"], "%.3fx" % stall, "<= 0.25x",
            max(p["stall_ms"], p["cleared_stall_ms"]) <= 0.25 * p["floor_set_ms"])
        longest = max(p[f + "_stall_ms"] for f, _ in FLOWS)
        row("P2 stall", label + ", other flows",
            ", ".join("%s %.1f" % (name, p[f + "_stall_ms"]) for f, name in FLOWS) + " ms",
            "setPlainText %.0f ms" % p["floor_set_ms"], "%.3fx" % (longest / p["floor_set_ms"]), "<= 0.25x",
            longest <= 0.25 * p["floor_set_ms"])
        row("slot load", label, "LoadSlot to shown %.0f ms" % p["load_ms"],
            "setPlainText + paint %.0f ms" % p["floor_ms"], "%.2fx" % (p["load_ms"] / p["floor_ms"]),
            "as fast as a post's display", p["load_ms"] <= p["post_ms"] * 1.1)

if have("p3.json"):
    p3 = load("p3.json")
    row("P3 responsiveness", "1 byte / 50 ms", "longest gap %.1f ms" % p3["longest_gap_ms"], "", "", "<= 10 ms",
        p3["longest_gap_ms"] <= 10)

if have("p4.json"):
    for name, label in (("p4.json", "two posts of 100 MB"), ("p4_10m_line.json", "two posts of 10 MB, one line")):
        p4 = load(name)
        peak = p4["peak_kb"] * 1024 / p4["body_bytes"]
        row("P4 memory", label, "peak " + mib(p4["peak_kb"]), "reply %.1f MiB" % (p4["body_bytes"] / 2**20),
            "%.2fx" % peak, "<= 8x", peak <= 8)
    idle_goal_kb = 30e6 / 1024
    for name, label in (("p4.json", "idle, off-screen"), ("p4_idle_xvfb.json", "idle, Xvfb")):
        idle = load(name)["idle_kb"]
        row("P4 memory", label, mib(idle), "", "", "<= 30 MB (28.6 MiB)", idle <= idle_goal_kb)
    # What a bare Qt Widgets window holds idle, empty and with one label of text, on the same platforms.
    for platform, label in (("offscreen", "off-screen"), ("xvfb", "Xvfb")):
        bare = load("p4_bare_%s.json" % platform)["idle_kb"]
        text = load("p4_bare_text_%s.json" % platform)["idle_kb"]
        row("P4 floor", "idle, %s" % label, "bare Qt Widgets with one label %s" % mib(text),
            "empty bare Qt Widgets %s" % mib(bare), "", "", None)

if have("p5.json"):
    p5 = load("p5.json")
    row("P5 start-up", "to first paint", "window " + spread_ms(p5, "window"),
        "bare Qt Widgets " + spread_ms(p5, "bare"), spread_ratio(p5), "<= 1.2x", p5["ratios"]["median"] <= 1.2)
    p5_text = load("p5_text.json")
    row("P5 floor", "to first paint", "bare Qt Widgets with one label " + spread_ms(p5_text, "text"),
        "bare Qt Widgets " + spread_ms(p5_text, "bare"), spread_ratio(p5_text), "", None)

if have("p6_10m.json"):
    for size, label in (("10m", "10 MB"), ("100m", "100 MB")):
        m = hyperfine_medians("p6_%s.json" % size)
        ratio = m["wyn_strip"] / m["grep"]
        row("P6 blank lines", label, "wyn_strip " + ms(m["wyn_strip"]), "grep -v " + ms(m["grep"]), "%.2fx" % ratio,
            "<= 1.0x", ratio <= 1.0)

if have("p7_1k.json"):
    for size, label in (("1k", "1 KB"), ("10m", "10 MB"), ("100m", "100 MB")):
        p = load("p7_%s.json" % size)
        row("P7 https", label, "wynpost " + spread_ms(p, "wynpost"), "curl " + spread_ms(p, "curl"),
            spread_ratio(p), "<= 1.0x in every run", p["ratios"]["max"] <= 1.0)
    p = load("p7_100m.json")
    peak_kb = next(r for r in p["results"] if r["command"] == "wynpost")["peak_kb"]
    curl_kb = next(r for r in p["results"] if r["command"] == "curl")["peak_kb"]
    row("P7 https memory", "100 MB", "wynpost peak " + mib(peak_kb), "curl peak " + mib(curl_kb),
        "%.2fx" % (peak_kb / curl_kb), "", None)
    first = load("p7_first.json")
    https = next(r for r in first["results"] if r["command"] == "https")
    plain = next(r for r in first["results"] if r["command"] == "plain")
    row("P7 first https post", "1 KB", "https %s, peak %s" % (spread_ms(first, "https"), mib(https["peak_kb"])),
        "plain %s, peak %s" % (spread_ms(first, "plain"), mib(plain["peak_kb"])),
        "+%.1f ms, +%s" % ((https["median"] - plain["median"]) * 1000, mib(https["peak_kb"] - plain["peak_kb"])),
        "", None)

head = ("Figure", "Case", "Ours", "Reference (same run)", "Ratio", "Goal", "Met")
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in rows:
    print("| " + " | ".join(r) + " |")
print()
if have("server_100m.json"):
    print("Server alone (nginx, 100 MB reply to curl -o /dev/null): %s" % ms(server))
if have("micro.json"):
    micro = load("micro.json")
    print()
    print("| Micro-benchmark (median of 3) | Time | Rate |")
    print("|---|---|---|")
    for b in micro["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        rate = b.get("bytes_per_second", 0) / 2**20
        print("| %s | %.1f ms | %.0f MiB/s |" % (b["run_name"], b["real_time"], rate))

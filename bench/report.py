#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from the lines run.sh recorded:
scale job target rtt_ms options tool messages bytes seconds peak_rss_kb copied

Each of the app's rows is set against mbsync's run of the same scale, job,
target and round trip: "app vs mbsync" is the app's throughput over
mbsync's (above 1 the app is faster). Where run.sh was given a baseline
build (BENCH_BASELINE), its run of the same row stands beside the app's:
"app vs baseline" is the app's throughput over the baseline's.

Beside each row of the seeded corpus stand the one-connection floor of
the same scale and round trip (vo-floor-fetch: EXAMINE and one UID FETCH
1:* per folder over one TLS connection, the bodies dropped) and CPU time
(user + system, from /usr/bin/time): "x floor" is the app's time over
the floor's, "CPU x floor" its CPU time over the floor's. The export rows
are also set against the same floor with every body handed to the
converter as the app hands it (base64 in JSON lines, the converter writing
the eml files, its CPU time counted): "CPU x floor with converter".

A run that went through several rounds (BENCH_ROUNDS) recorded each row
once per round: each figure is then the median of its rounds' times and
CPU times, the highest peak RSS and the fewest messages copied.
"""
import statistics
import sys

runs = {}
with open(sys.argv[1]) as fh:
    for line in fh:
        scale, job, target, rtt, options, tool, messages, nbytes, secs, rss, copied, *cpu = line.split()
        key = (int(scale), job, target, float(rtt), options, tool)
        runs.setdefault(key, []).append(dict(
            scale=int(scale), job=job, target=target, rtt=float(rtt), options=options, tool=tool,
            messages=int(messages), bytes=int(nbytes), secs=max(float(secs), 0.001), rss=int(rss),
            copied=int(copied), cpu=max(float(cpu[0]), 0.001) if cpu else None))


def combined(rounds):
    r = dict(rounds[0])
    r["secs"] = statistics.median(x["secs"] for x in rounds)
    cpus = [x["cpu"] for x in rounds if x["cpu"] is not None]
    r["cpu"] = statistics.median(cpus) if cpus else None
    r["rss"] = max(x["rss"] for x in rounds)
    r["copied"] = min(x["copied"] for x in rounds)
    return r


rows = [combined(rounds) for rounds in runs.values()]
rounds_run = max(len(r) for r in runs.values()) if runs else 1
if rounds_run > 1:
    print(f"Each figure is the median of {rounds_run} rounds (peak RSS: the highest; copied: the fewest).\n")


def group(r):
    return (r["scale"], r["job"], r["target"], r["rtt"])


mbsync = {group(r): r for r in rows if r["tool"] == "mbsync"}
floors = {(r["scale"], r["rtt"]): r for r in rows if r["tool"] == "floor"}
converter_floors = {(r["scale"], r["rtt"]): r for r in rows if r["tool"] == "floor-converter"}
jobs = {("migration", "main"): "migration", ("migration", "plain"): "migration, LITERAL+ target without MULTIAPPEND",
        ("migration", "minus"): "migration, LITERAL- target (no LITERAL+, no MULTIAPPEND)",
        ("export", "-"): "export to eml (mbsync: Maildir)",
        ("migration", "large"): "migration, 5 MB messages",
        ("migration", "large-lying"): "migration, 5 MB messages, sizes announced at 1/1000",
        ("export", "large"): "export to eml, 5 MB messages",
        ("export", "large-lying"): "export to eml, 5 MB messages, sizes announced at 1/1000"}
option_names = {"none": "none", "defaults": "page defaults"}


def mb(kb):
    return f"{kb / 1024:.0f}"


def cpu(r):
    return f"{r['cpu']:.2f}" if r and r["cpu"] is not None else ""


def against_floor(r):
    """The floor columns of a row: floor s, x floor, CPU s, floor CPU s, CPU x floor,
    CPU x floor with converter."""
    # The floor reads the seeded corpus; the rows of 5 MB messages read another.
    key = None if r["target"].startswith("large") else (r["scale"], r["rtt"])
    floor = floors.get(key)
    if not floor:
        return ["", "", cpu(r), "", "", ""]
    with_converter = converter_floors.get(key) if r["job"] == "export" else None
    return [f"{floor['secs']:.2f}", f"{r['secs'] / floor['secs']:.2f}x", cpu(r), cpu(floor), cpu_ratio(r, floor),
            cpu_ratio(r, with_converter)]


def cpu_ratio(r, floor):
    return f"{r['cpu'] / floor['cpu']:.2f}x" if floor and r["cpu"] is not None and floor["cpu"] is not None else ""


baselines = {(group(r), r["options"]): r for r in rows if r["tool"] == "baseline"}
with_baseline = bool(baselines)

header = ("| job | options | scale | messages | MB | RTT | mbsync s | app s | app vs mbsync "
          "| app peak RSS MB | mbsync peak RSS MB | copied app / mbsync "
         "| floor s | x floor | app CPU s | floor CPU s | CPU x floor | CPU x floor with converter |")
rule = "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
if with_baseline:
    header += " baseline s | app vs baseline | baseline peak RSS MB | copied baseline | baseline x floor | baseline CPU s |"
    rule += "---:|---:|---:|---:|---:|---:|"
print(header)
print(rule)
for r in rows:
    if r["tool"] != "app":
        continue
    ref = mbsync.get(group(r))
    ref_secs, ratio, ref_rss, ref_copied = (
        (f"{ref['secs']:.2f}", f"{ref['secs'] / r['secs']:.2f}x", mb(ref["rss"]), ref["copied"]) if ref else
        ("", "", "", ""))
    line = (f"| {jobs[(r['job'], r['target'])]} | {option_names.get(r['options'], r['options'])} | {r['scale']}x "
            f"| {r['messages']} | {r['bytes'] / 1e6:.0f} | {r['rtt']:g} ms | {ref_secs} | {r['secs']:.2f} | {ratio} "
            f"| {mb(r['rss'])} | {ref_rss} | {r['copied']} / {ref_copied} | "
            + " | ".join(against_floor(r)) + " |")
    if with_baseline:
        base = baselines.get((group(r), r["options"]))
        line += (f" {base['secs']:.2f} | {base['secs'] / r['secs']:.2f}x | {mb(base['rss'])} | {base['copied']} "
                 f"| {against_floor(base)[1]} | {cpu(base)} |" if base else " | | | | | |")
    print(line)

if floors:
    print("\nOne-connection floor (vo-floor-fetch: EXAMINE and one UID FETCH 1:* per folder, bodies dropped):\n")
    print("| scale | messages | MB | RTT | floor s | floor CPU s | peak RSS MB | bodies read "
          "| with converter s | with converter CPU s | eml files |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for key, r in floors.items():
        c = converter_floors.get(key)
        print(f"| {r['scale']}x | {r['messages']} | {r['bytes'] / 1e6:.0f} | {r['rtt']:g} ms | {r['secs']:.2f} "
              f"| {cpu(r)} | {mb(r['rss'])} | {r['copied']} | "
              + (f"{c['secs']:.2f} | {cpu(c)} | {c['copied']} |" if c else " | | |"))

# Rows where not every message arrived are worth a look before the figures.
short = [r for r in rows if r["copied"] != r["messages"]]
for r in short:
    print(f"\nnote: {r['tool']} {r['job']} ({r['target']}, {r['options']}, {r['rtt']:g} ms, {r['scale']}x) "
          f"copied {r['copied']} of {r['messages']} messages")

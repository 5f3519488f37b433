#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from the lines run.sh recorded:
scale job target rtt_ms options tool messages bytes seconds peak_rss_kb copied

Each of the app's rows is set against mbsync's run of the same scale, job,
target and round trip: "app vs mbsync" is the app's throughput over
mbsync's (above 1 the app is faster). Where run.sh was given a baseline
build (BENCH_BASELINE), its run of the same row stands beside the app's:
"app vs baseline" is the app's throughput over the baseline's.
"""
import sys

rows = []
with open(sys.argv[1]) as fh:
    for line in fh:
        scale, job, target, rtt, options, tool, messages, nbytes, secs, rss, copied = line.split()
        rows.append(dict(scale=int(scale), job=job, target=target, rtt=float(rtt), options=options, tool=tool,
                         messages=int(messages), bytes=int(nbytes), secs=max(float(secs), 0.001), rss=int(rss),
                         copied=int(copied)))


def group(r):
    return (r["scale"], r["job"], r["target"], r["rtt"])


mbsync = {group(r): r for r in rows if r["tool"] == "mbsync"}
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


baselines = {(group(r), r["options"]): r for r in rows if r["tool"] == "baseline"}
with_baseline = bool(baselines)

header = ("| job | options | scale | messages | MB | RTT | mbsync s | app s | app vs mbsync "
          "| app peak RSS MB | mbsync peak RSS MB | copied app / mbsync |")
rule = "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
if with_baseline:
    header += " baseline s | app vs baseline | baseline peak RSS MB | copied baseline |"
    rule += "---:|---:|---:|---:|"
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
            f"| {mb(r['rss'])} | {ref_rss} | {r['copied']} / {ref_copied} |")
    if with_baseline:
        base = baselines.get((group(r), r["options"]))
        line += (f" {base['secs']:.2f} | {base['secs'] / r['secs']:.2f}x | {mb(base['rss'])} | {base['copied']} |"
                 if base else " | | | |")
    print(line)

# Rows where not every message arrived are worth a look before the figures.
short = [r for r in rows if r["copied"] != r["messages"]]
for r in short:
    print(f"\nnote: {r['tool']} {r['job']} ({r['target']}, {r['options']}, {r['rtt']:g} ms, {r['scale']}x) "
          f"copied {r['copied']} of {r['messages']} messages")

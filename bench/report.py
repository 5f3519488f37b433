#!/usr/bin/env python3
"""Prints the benchmark table from the lines run.sh recorded:
scale job tool messages bytes seconds peak_rss_kb copied
"""
import sys

rows = []
with open(sys.argv[1]) as fh:
    for line in fh:
        scale, job, tool, messages, nbytes, secs, rss, copied = line.split()
        rows.append(dict(scale=int(scale), job=job, tool=tool, messages=int(messages), bytes=int(nbytes),
                         secs=max(float(secs), 0.001), rss=int(rss), copied=int(copied)))

mbsync = {(r["scale"], r["job"]): r for r in rows if r["tool"] == "mbsync"}
names = {("migration", "app"): "vantorel run_migration", ("migration", "mbsync"): "mbsync IMAP->IMAP",
         ("export", "app"): "vantorel run_export eml", ("export", "mbsync"): "mbsync IMAP->Maildir"}

header = f"{'scale':>5}  {'tool':<24} {'messages':>8} {'MB':>8} {'seconds':>8} {'msg/s':>8} {'MB/s':>7} " \
         f"{'vs mbsync':>9} {'peak RSS MB':>11} {'copied':>7}"
print(header)
print("-" * len(header))
for r in rows:
    rate = r["messages"] / r["secs"]
    mbs = r["bytes"] / 1e6 / r["secs"]
    ref = mbsync.get((r["scale"], r["job"]))
    ratio = f"{rate / (ref['messages'] / ref['secs']):.2f}x" if ref and r["tool"] == "app" else ""
    print(f"{str(r['scale']) + 'x':>5}  {names[(r['job'], r['tool'])]:<24} {r['messages']:>8} "
          f"{r['bytes'] / 1e6:>8.1f} {r['secs']:>8.2f} {rate:>8.0f} {mbs:>7.1f} {ratio:>9} "
          f"{r['rss'] / 1024:>11.1f} {r['copied']:>7}")

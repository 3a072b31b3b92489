"""Medians of the start-up runs, and whether the targets are met."""

import json, statistics, sys
rows = {}
for line in sys.stdin:
    label, data = line.split(" ", 1)
    rows.setdefault(label, []).append(json.loads(data))
med = lambda label, key: statistics.median(r[key] for r in rows[label])
floor = med("floor", "first_painted_ms")
splash = med("penrift", "first_painted_ms")
main = med("penrift", "second_mapped_ms")
handover = statistics.median(r["second_mapped_ms"] - r["first_painted_ms"] for r in rows["penrift"])
rss = max(r["peak_rss_kib"] for r in rows["penrift"]) / 1024
n = len(rows["penrift"])
print(f"median of {n} runs each")
print(f"  floor: bare WebKitGTK page painted   {floor:7.1f} ms")
print(f"  splash page painted                  {splash:7.1f} ms  ({splash / floor:.2f} x floor; target <= 1.15)")
print(f"  main window mapped                   {main:7.1f} ms  after the start")
print(f"  ... after the splash's first paint   {handover:7.1f} ms  (target <= 2200 ms)")
print(f"  native process peak resident memory  {rss:7.1f} MiB (largest of the runs)")
ok = splash <= 1.15 * floor and 0 < handover <= 2200
print("targets met" if ok else "targets NOT met")
sys.exit(0 if ok else 1)

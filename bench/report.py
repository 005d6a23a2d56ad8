#!/usr/bin/env python3
"""Turns a diacase-bench JSON run into docs/benchmarks.md and gnuplot input.

usage: report.py RUN.json OUT.md PLOT_DIR
"""
import json
import os
import platform
import subprocess
import sys
from collections import defaultdict

SHAPES = ["identical", "ascii_case", "accented_case", "file_names", "early_diff"]
LENGTHS = [8, 16, 32, 64, 256, 4096]
PLOTTED = ["diacase::compare", "memdiacasecmp", "strdiacasecmp", "baseline", "strcmp",
           "strcasecmp", "icu_u_strcasecmp"]
# Peers that do not fold the shape's differences stop at the first of them,
# doing another job; they are left out of those panels of the plot.
NOT_THE_SAME_JOB = {
    "ascii_case": {"strcmp", "memcmp"},
    "accented_case": {"strcmp", "memcmp", "strcasecmp", "strncasecmp"},
    "file_names": {"strcmp", "memcmp", "strcasecmp", "strncasecmp"},
    "early_diff": set(),
}
PEERS = ["strdiacasecmp", "strndiacasecmp", "memdiacasecmp", "diacase::equal", "baseline",
         "strcmp", "memcmp",
         "strcasecmp", "strncasecmp", "icu_u_strcasecmp"]

# (label, benchmark of diacase, benchmark of the peer, goal): the ratio is the
# peer's median time over diacase's.
def _c(candidate, shape, length):
    return f"compare/{candidate}/{shape}/{length}"


GOALS = [
    ("diacase::compare vs strcasecmp, 16 B ASCII differing in case",
     _c("diacase::compare", "ascii_case", 16), _c("strcasecmp", "ascii_case", 16), 1.0),
    ("diacase::compare vs strcasecmp, 64 B ASCII differing in case",
     _c("diacase::compare", "ascii_case", 64), _c("strcasecmp", "ascii_case", 64), 1.0),
    ("diacase::compare vs baseline, 16 B accented file names differing in case",
     _c("diacase::compare", "file_names", 16), _c("baseline", "file_names", 16), 2.0),
    ("diacase::hash vs std::hash<std::string_view>, names (hash/)",
     "hash/diacase::hash", "hash/std::hash", 0.8),
    ("std::sort of 1,000,000 names: diacase::less vs baseline",
     "sort/diacase::less", "sort/baseline", 1.5),
    ("memdiacasecmp vs strcasecmp, 16 B ASCII differing in case",
     _c("memdiacasecmp", "ascii_case", 16), _c("strcasecmp", "ascii_case", 16), 1.0),
    ("memdiacasecmp vs strcasecmp, 4 KiB ASCII differing in case",
     _c("memdiacasecmp", "ascii_case", 4096), _c("strcasecmp", "ascii_case", 4096), 1.0),
    ("strdiacasecmp vs baseline, 4 KiB identical",
     _c("strdiacasecmp", "identical", 4096), _c("baseline", "identical", 4096), 2.0),
    ("diacase::compare vs strcmp, 4 KiB identical",
     _c("diacase::compare", "identical", 4096), _c("strcmp", "identical", 4096), 1.0),
    ("diacase::compare vs strcasecmp, 4 KiB ASCII differing in case",
     _c("diacase::compare", "ascii_case", 4096), _c("strcasecmp", "ascii_case", 4096), 1.0),
    ("diacase::compare vs baseline, 4 KiB accented differing in case",
     _c("diacase::compare", "accented_case", 4096), _c("baseline", "accented_case", 4096), 5.0),
    ("diacase::compare vs ICU u_strcasecmp (UTF-16), 4 KiB accented",
     _c("diacase::compare", "accented_case", 4096), _c("icu_u_strcasecmp", "accented_case", 4096),
     100.0),
    ("diacase::compare vs ICU u_strcasecmp (UTF-16), 4 KiB ASCII in case",
     _c("diacase::compare", "ascii_case", 4096), _c("icu_u_strcasecmp", "ascii_case", 4096),
     100.0),
]


def load(path):
    with open(path) as f:
        run = json.load(f)
    times = {}  # name -> median real time in ns
    for b in run["benchmarks"]:
        if b.get("aggregate_name") not in (None, "median"):
            continue
        name = b.get("run_name", b["name"])
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times[name] = b["real_time"] * unit
    return run["context"], times


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def compiler():
    try:
        out = subprocess.run(["c++", "--version"], capture_output=True, text=True, check=True)
        return out.stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def gbps(ns, length):
    return length / ns  # bytes per ns == GB/s


def fmt_ratio(r):
    return f"{r:.2f}×" if r < 100 else f"{r:.0f}×"


# The line that opens the hand-written part of the page: everything from it
# to the end is figures of other scripts, which this run does not make.
HAND_WRITTEN = "<!-- Written by hand below this line; bench/report keeps it as it stands. -->"


def hand_written_part(md_path):
    """The lines of an existing page from HAND_WRITTEN to its end, or an
    empty list."""
    try:
        with open(md_path) as f:
            old = f.read().split("\n")
    except OSError:
        return []
    return old[old.index(HAND_WRITTEN):] if HAND_WRITTEN in old else []


def main():
    run_path, md_path, plot_dir = sys.argv[1:4]
    context, times = load(run_path)
    cmp = defaultdict(dict)  # (shape, length) -> candidate -> ns
    for name, ns in times.items():
        parts = name.split("/")
        if parts[0] == "compare" and len(parts) == 4:
            cmp[(parts[2], int(parts[3]))][parts[1]] = ns
    candidates = sorted({c for d in cmp.values() for c in d})

    lines = []
    w = lines.append
    w("# diacase benchmarks")
    w("")
    w("The page has two parts. This one is made by `bench/report` from one run of")
    w("`diacase-bench`; every figure is the median of its repetitions, and every ratio compares")
    w("two candidates of that same run. On a shared machine single figures move between runs")
    w("(by up to ±40% where this page was made), so read ratios near 1 as \"about the same\".")
    w("The second part,")
    w("[Figures of the other benchmarks](#figures-of-the-other-benchmarks), is written by hand")
    w("from the runs of the other scripts in `bench/`, and `bench/report` keeps it.")
    w("")
    w("| | |")
    w("|---|---|")
    w(f"| CPU | {cpu_model()} ({context.get('num_cpus', '?')} logical CPUs, run pinned to one) |")
    w(f"| kernel chosen by diacase | `{context.get('diacase_kernel', '?')}` |")
    w(f"| compiler | {compiler()} |")
    w(f"| build | Release (`cmake --preset release`) |")
    w(f"| date | {context.get('date', '?')} |")
    w("")
    w("The **baseline** is the comparison written exactly as its definition reads, one byte")
    w("and two table look-ups at a time. `strcmp`, `memcmp`, `strcasecmp` and `strncasecmp`")
    w("are the C library's (ASCII only, and free to read past the end of a string within a")
    w("page, which diacase never does); ICU's `u_strcasecmp` runs on the same text already")
    w("converted to UTF-16. A ratio above 1 means diacase is faster.")
    w("")
    w("Where a shape differs in case (or in accented letters' case), `strcmp` and `memcmp`")
    w("(and, for accented text, `strcasecmp`) stop at the first such difference and so do")
    w("another job: their figures there say how fast that early stop is, not how fast the")
    w("comparison could be. The plot leaves them out of those panels.")
    w("")
    w("## Goals")
    w("")
    w("| measure | ratio | goal | met |")
    w("|---|---|---|---|")
    for label, cand, peer, goal in GOALS:
        if cand in times and peer in times:
            r = times[peer] / times[cand]
            w(f"| {label} | {fmt_ratio(r)} | ≥ {goal:g}× | {'yes' if r >= goal else 'no'} |")
        else:
            w(f"| {label} | — | ≥ {goal:g}× | not measured |")
    w("")
    w("## Throughput (GB/s of one string) and ratios")
    w("")
    w("`compare[k]` is `diacase::compare` forced onto kernel `k`.")
    for shape in SHAPES:
        w("")
        w(f"### {shape}")
        w("")
        cols = [c for c in candidates if any(c in cmp.get((shape, n), {}) for n in LENGTHS)]
        w("| length | " + " | ".join(f"`{c}`" for c in cols) + " |")
        w("|---:|" + "---:|" * len(cols))
        for n in LENGTHS:
            d = cmp.get((shape, n), {})
            cells = [f"{gbps(d[c], n):.2f}" if c in d else "—" for c in cols]
            w(f"| {n} | " + " | ".join(cells) + " |")
        w("")
        peers = [p for p in PEERS if p in cols]
        w("`diacase::compare` against each peer (peer time / diacase time):")
        w("")
        w("| length | " + " | ".join(f"`{p}`" for p in peers) + " |")
        w("|---:|" + "---:|" * len(peers))
        for n in LENGTHS:
            d = cmp.get((shape, n), {})
            me = d.get("diacase::compare")
            cells = [fmt_ratio(d[p] / me) if me and p in d else "—" for p in peers]
            w(f"| {n} | " + " | ".join(cells) + " |")

    sorts = {name.split("/", 1)[1]: ns for name, ns in times.items() if name.startswith("sort/")}
    if sorts:
        w("")
        w("## Sorting 1,000,000 names")
        w("")
        w("`std::sort` of the same realistic names (words, digits, accents, mixed case, case")
        w("duplicates) with each comparator.")
        w("")
        w("| comparator | ms per sort | time / `diacase::less` |")
        w("|---|---:|---:|")
        me = sorts.get("diacase::less")
        for name, ns in sorted(sorts.items(), key=lambda kv: kv[1]):
            ratio = fmt_ratio(ns / me) if me else "—"
            w(f"| `{name}` | {ns / 1e6:.2f} | {ratio} |")
    hashes = {name.split("/", 1)[1]: ns for name, ns in times.items() if name.startswith("hash/")}
    if hashes:
        w("")
        w("## Hashing names")
        w("")
        w("One hash after another over 4,096 of the names, as a hash table's insertions do;")
        w("`diacase::hash` folds case, `std::hash<std::string_view>` hashes the bytes as they are.")
        w("")
        w("| hash | ns per name | time / `diacase::hash` |")
        w("|---|---:|---:|")
        me = hashes.get("diacase::hash")
        for name, ns in sorted(hashes.items(), key=lambda kv: kv[1]):
            ratio = fmt_ratio(ns / me) if me else "—"
            w(f"| `{name}` | {ns:.2f} | {ratio} |")
    w("")
    w("![Throughput against length](benchmarks.svg)")
    w("")
    w("## AArch64")
    w("")
    w("The NEON kernel of the AArch64 build is tested in CI under emulation only; its")
    w("instruction counts beside the AVX2 kernel's, and what they predict on ARM cores, are")
    w("in [aarch64.md](aarch64.md).")
    w("")
    # The figures of bench/postgresql_sort, bench/sqlite_sort and the other
    # scripts are not made by this run: the hand-written part is kept.
    lines.extend(hand_written_part(md_path))
    with open(md_path, "w") as f:
        f.write("\n".join(lines))

    os.makedirs(plot_dir, exist_ok=True)
    plotted = [c for c in PLOTTED if c in candidates]
    panels = ["identical", "ascii_case", "accented_case", "file_names"]
    for shape in panels:
        with open(os.path.join(plot_dir, f"{shape}.dat"), "w") as f:
            f.write("# length " + " ".join(plotted) + "\n")
            for n in LENGTHS:
                d = cmp.get((shape, n), {})
                row = [f"{gbps(d[c], n):.4f}" if c in d else "NaN" for c in plotted]
                f.write(f"{n} " + " ".join(row) + "\n")
    svg = os.path.join(os.path.dirname(md_path), "benchmarks.svg")
    with open(os.path.join(plot_dir, "plot.gp"), "w") as f:
        f.write(f'set terminal svg size 1100,800 dynamic font "sans,11"\n')
        f.write(f'set output "{svg}"\n')
        f.write("set multiplot layout 2,2 title "
                '"diacase and peers: throughput (GB/s) against string length (bytes)"\n')
        f.write("set termoption noenhanced\nset logscale xy\nset grid\n"
                "set key top left font \",9\"\n")
        f.write("set xtics (8,16,32,64,256,4096)\nset xlabel \"length (bytes)\"\n"
                "set ylabel \"GB/s\"\n")
        for shape in panels:
            dat = os.path.join(plot_dir, f"{shape}.dat")
            f.write(f'set title "{shape}"\n')
            # linetype by candidate, so each keeps its colour in every panel
            series = [f'"{dat}" using 1:{i + 2} with linespoints lt {i + 1} title "{c}"'
                      for i, c in enumerate(plotted)
                      if c not in NOT_THE_SAME_JOB.get(shape, set())]
            f.write("plot " + ", ".join(series) + "\n")
        f.write("unset multiplot\n")


if __name__ == "__main__":
    main()

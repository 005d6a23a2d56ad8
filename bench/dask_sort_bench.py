#!/usr/bin/python3
"""diacase.dask.sort_files on a LocalCluster against diacase-sort --utf8, on
the same files of names.

    PYTHONPATH=build/dev/python /usr/bin/python3 bench/dask_sort_bench.py \\
        --sort build/dev/tools/diacase-sort --names 2000000 --workers 4

Writes the names (bench/python_bench.py's generator) into --files files in a
scratch folder, then times each way --runs times, interleaved, and prints the
medians; checks that both give the same bytes. The cluster is started once,
before the timing, as a running cluster would be.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from python_bench import make_names  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sort", required=True, help="the diacase-sort program")
    parser.add_argument("--names", type=int, default=2_000_000)
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--blocksize", default="16MiB")
    parser.add_argument("--unique", action="store_true")
    args = parser.parse_args()

    import distributed

    import diacase.dask

    scratch = tempfile.mkdtemp(prefix="diacase-dask-bench-")
    try:
        names = make_names(args.names)
        paths = []
        per_file = -(-len(names) // args.files)
        for f in range(args.files):
            path = os.path.join(scratch, f"names-{f}.txt")
            with open(path, "w", encoding="utf-8") as out:
                out.writelines(n + "\n" for n in names[f * per_file:(f + 1) * per_file])
            paths.append(path)
        size = sum(os.path.getsize(p) for p in paths)
        del names
        flags = ["--utf8"] + (["-u"] if args.unique else [])

        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                      processes=True, host="127.0.0.1",
                                      local_directory=os.path.join(scratch, "workers"),
                                      dashboard_address=None,
                                      scheduler_kwargs={"dashboard": False},
                                      worker_dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            tool_times, tool_n_times, dask_times = [], [], []
            for run in range(args.runs):
                expected = os.path.join(scratch, "expected.txt")
                start = time.perf_counter()
                subprocess.run([args.sort, *flags, "-o", expected, *paths], check=True)
                tool_times.append(time.perf_counter() - start)
                # The tool with as many threads as the cluster has workers.
                start = time.perf_counter()
                subprocess.run([args.sort, *flags, f"--parallel={args.workers}", "-o", expected,
                                *paths], check=True)
                tool_n_times.append(time.perf_counter() - start)

                out_dir = os.path.join(scratch, f"out-{run}")
                start = time.perf_counter()
                parts = diacase.dask.sort_files(paths, out_dir, unique=args.unique,
                                                blocksize=args.blocksize, client=client)
                dask_times.append(time.perf_counter() - start)
                if run == 0:
                    with open(expected, "rb") as f:
                        want = f.read()
                    got = b"".join(open(p, "rb").read() for p in parts)
                    if got != want:
                        sys.exit("dask_sort_bench: the outputs differ")
                shutil.rmtree(out_dir)

        tool, dask = statistics.median(tool_times), statistics.median(dask_times)
        tool_n = statistics.median(tool_n_times)
        print(f"{args.names:,} names, {size / 1e6:.0f} MB in {args.files} files, "
              f"{'unique, ' if args.unique else ''}medians of {args.runs} runs")
        print(f"  diacase-sort {' '.join(flags)}: {tool:7.2f} s  {args.names / tool / 1e6:6.2f} M names/s")
        print(f"  diacase-sort {' '.join(flags)} --parallel={args.workers}: {tool_n:7.2f} s  "
              f"{args.names / tool_n / 1e6:6.2f} M names/s")
        print(f"  diacase.dask, {args.workers} workers: {dask:7.2f} s  "
              f"{args.names / dask / 1e6:6.2f} M names/s  ({dask / tool:.1f}x and "
              f"{dask / tool_n:.1f}x the time)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

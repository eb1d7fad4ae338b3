#!/usr/bin/env python3
"""Two builds' render_frame_bench, run by run in turn, as one table per scene and per pass.

    bench/render_frame_pairs.py [--pairs N] [--frames N] [--warm N] [--scenes demo,match,...]
        [--threads 16] BENCH_BEFORE BENCH_AFTER

Each pair runs the before build, then the after build (the order swaps every other pair), so a load
that drifts from minute to minute weighs on both alike. For every figure this prints the median of
each build over its runs with their spread (lowest to highest), and the median ratio after/before
of the pairs; and the machine's load average over the runs.
"""
import argparse
import os
import re
import statistics
import subprocess
from collections import defaultdict

ROW = re.compile(r"^row (\S+) (frame|pass (\S+)|stats) (.*)$")


def run(bench, args, threads):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS=str(threads))
    out = subprocess.run([bench, *args], env=env, capture_output=True, text=True, check=True).stdout
    figures = {}
    for line in out.splitlines():
        m = ROW.match(line)
        if not m:
            continue
        scene, kind, pass_name, rest = m.group(1), m.group(2), m.group(3), m.group(4).split()
        prefix = "pass " + pass_name if pass_name else kind
        for key, value in zip(rest[0::2], rest[1::2]):
            try:
                figures[(scene, f"{prefix} {key}")] = float(value)
            except ValueError:
                pass
    return figures


def spread(values):
    return f"{statistics.median(values):8.1f} ({min(values):.1f}-{max(values):.1f})"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pairs", type=int, default=5)
    p.add_argument("--frames", type=int, default=30)
    p.add_argument("--warm", type=int, default=150)
    p.add_argument("--scenes", default="demo,match,lab,keep,glacier")
    p.add_argument("--threads", type=int, default=16)
    p.add_argument("before")
    p.add_argument("after")
    a = p.parse_args()
    args = ["--scene", a.scenes, "--frames", str(a.frames), "--warm", str(a.warm)]
    runs = {a.before: [], a.after: []}
    loads = []
    for i in range(a.pairs):
        order = [a.before, a.after] if i % 2 == 0 else [a.after, a.before]
        for bench in order:
            loads.append(os.getloadavg()[0])
            runs[bench].append(run(bench, args, a.threads))
        print(f"pair {i + 1} of {a.pairs} done, load {loads[-1]:.1f}", flush=True)
    keys = sorted({k for r in runs[a.before] for k in r} & {k for r in runs[a.after] for k in r},
                  key=lambda k: (a.scenes.split(",").index(k[0]) if k[0] in a.scenes.split(",") else 99, k[1]))
    print(f"llvmpipe threads {a.threads}; {a.pairs} pairs; load average (1 min) {min(loads):.1f}-{max(loads):.1f}, "
          f"median {statistics.median(loads):.1f}")
    print(f"{'scene':<8} {'figure':<28} {'before median (range)':>24} {'after median (range)':>24} {'after/before':>12}")
    for key in keys:
        before = [r[key] for r in runs[a.before] if key in r]
        after = [r[key] for r in runs[a.after] if key in r]
        ratios = [y / x for x, y in zip(before, after) if x > 0]
        ratio = f"{statistics.median(ratios):.2f}" if ratios else "-"
        print(f"{key[0]:<8} {key[1]:<28} {spread(before):>24} {spread(after):>24} {ratio:>12}")


if __name__ == "__main__":
    main()

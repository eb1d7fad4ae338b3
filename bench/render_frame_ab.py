#!/usr/bin/env python3
"""Render demo frame time at several llvmpipe thread counts, one or two builds run in turn.

    bench/render_frame_ab.py [--runs N] [--frames N] [--threads 1,2,4,8] DEMO [DEMO_B]

Each run prints its own median and p95; this prints the median of those over the runs and, with
two builds, the ratio B/A of run pairs. The two builds alternate run by run so a machine whose
load drifts weighs on both alike.
"""
import argparse
import os
import re
import statistics
import subprocess

LINE = re.compile(r"median ([\d.]+) ms p95 ([\d.]+) ms")
CPU = re.compile(r"main thread ([\d.]+) ms, all threads ([\d.]+) ms")


def run(demo, threads, frames, extra):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", LP_NUM_THREADS=str(threads))
    out = subprocess.run([demo, "--bench", "--frames", str(frames), *extra], env=env, capture_output=True,
                         text=True, check=True).stdout
    m = LINE.search(out)
    c = CPU.search(out)
    return float(m.group(1)), float(m.group(2)), (float(c.group(1)) if c else float("nan"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--frames", type=int, default=120)
    p.add_argument("--threads", default="1,2,4,8")
    p.add_argument("--arg", action="append", default=[], help="passed to every demo run")
    p.add_argument("demos", nargs="+")
    a = p.parse_args()
    for t in [int(x) for x in a.threads.split(",")]:
        results = {d: [] for d in a.demos}
        for _ in range(a.runs):
            for d in a.demos:
                results[d].append(run(d, t, a.frames, a.arg))
        row = [f"threads {t}:"]
        for d in a.demos:
            r = results[d]
            row.append(f"{os.path.basename(d)} median {statistics.median(x[0] for x in r):.2f} ms "
                       f"p95 {statistics.median(x[1] for x in r):.2f} ms main-thread cpu "
                       f"{statistics.median(x[2] for x in r):.2f} ms")
        if len(a.demos) == 2:
            ratios = [b[0] / x[0] for x, b in zip(results[a.demos[0]], results[a.demos[1]])]
            row.append(f"B/A {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
        print("  ".join(row), flush=True)


if __name__ == "__main__":
    main()

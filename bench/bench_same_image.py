#!/usr/bin/python3
"""Same-image mosaic benchmark: tesserine-cli against the Pillow/numpy peer, side by side.

Usage: bench/bench_same_image.py [--runs N] [--cli PATH] [--corpus DIR] [--cases S1,S2,S3]

Each case runs both programs on the same 4000 x 3000 photo, alternating them run by run so that
noise on this shared machine hits both alike. Reports the median whole-process wall time, the
ratio, and the peak resident memory (largest over the runs) of each."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from bench_common import run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SHARED = os.path.join(os.path.dirname(ROOT), "shared", "bench")

CASES = {
    # name: (count, size, margin, tilt, speed target, memory target or None)
    "S1": (80, 40, 2, "0", 8.0, None),
    "S2": (80, 40, 2, "random", 8.0, None),
    "S3": (200, 47, 0, "random", 6.0, 0.60),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "src", "cli", "tesserine-cli"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    ap.add_argument("--cases", default="S1,S2,S3")
    args = ap.parse_args()

    picture = os.path.join(args.corpus, "in4000.jpg")
    if not os.path.exists(picture):
        subprocess.run(["/usr/bin/python3", os.path.join(SHARED, "make_corpus.py"), args.corpus, "20"],
                       check=True)
    out_dir = tempfile.mkdtemp(prefix="tesserine-bench-")
    print(f"{'case':4} {'settings':28} {'peer s':>8} {'ours s':>8} {'ratio':>7} {'target':>7}"
          f" {'peer MiB':>9} {'ours MiB':>9} {'mem':>6}")
    ok = True
    for name in args.cases.split(","):
        count, size, margin, tilt, speed_target, mem_target = CASES[name]
        peer = ["/usr/bin/python3", os.path.join(SHARED, "peer_pillow.py"), picture,
                os.path.join(out_dir, "peer.jpg"), str(count), str(size), str(margin), tilt, "76"]
        ours = [args.cli, "mosaic", picture, os.path.join(out_dir, "ours.jpg"), "--count", str(count),
                "--size", str(size), "--margin", str(margin), "--quiet"]
        ours += ["--random-tilt"] if tilt == "random" else ["--tilt", tilt]
        peer_t, ours_t, peer_m, ours_m = [], [], 0, 0
        for _ in range(args.runs):
            t, m = run(peer)
            peer_t.append(t)
            peer_m = max(peer_m, m)
            t, m = run(ours)
            ours_t.append(t)
            ours_m = max(ours_m, m)
        p, o = statistics.median(peer_t), statistics.median(ours_t)
        ratio = p / o
        mem = ours_m / peer_m
        good = ratio >= speed_target and (mem_target is None or mem <= mem_target)
        ok &= good
        settings = f"count {count} size {size} margin {margin} tilt {tilt}"
        mem_text = f"{mem:.0%}" + (f"<={mem_target:.0%}" if mem_target else "")
        print(f"{name:4} {settings:28} {p:8.3f} {o:8.3f} {ratio:6.1f}x {speed_target:6.1f}x"
              f" {peer_m / 1024:9.0f} {ours_m / 1024:9.0f} {mem_text:>6} {'ok' if good else 'MISSED'}")
    print(f"median of {args.runs} runs each, whole-process wall time, {os.cpu_count()} cores")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

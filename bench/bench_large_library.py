#!/usr/bin/python3
"""A best-match mosaic from a library of 20,000 photos: peak resident memory and time.

Usage: bench/bench_large_library.py [--cli PATH] [--corpus DIR] [--count N] [--prepare-only]
The photos are small JPEGs (160 x 120) cut from the corpus's picture at random places and sizes,
made once into CORPUS/many/. The mosaic is the corpus picture at count 80, size 40, --match best,
first with --no-cache (every photo decoded), then twice with a fresh cache (cold, then warm).
Target: peak resident memory under 400 MiB."""
import argparse
import os
import random
import shutil
import sys
import tempfile

from PIL import Image

from bench_common import run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/ci/src/cli/tesserine-cli"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench/corpus"))
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--prepare-only", action="store_true",
                        help="only make the photos (for other benchmarks)")
    args = parser.parse_args()
    picture = os.path.join(args.corpus, "in4000.jpg")
    folder = os.path.join(args.corpus, "many")
    if len(os.listdir(folder) if os.path.isdir(folder) else []) != args.count:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        source = Image.open(picture).convert("RGB")
        rng = random.Random(20000)
        for i in range(args.count):
            w = rng.randint(200, 1600)
            h = w * 3 // 4
            x, y = rng.randint(0, source.width - w), rng.randint(0, source.height - h)
            source.crop((x, y, x + w, y + h)).resize((160, 120), Image.BILINEAR).save(
                os.path.join(folder, f"p{i:05d}.jpg"), quality=85)
    if args.prepare_only:
        return 0
    work = tempfile.mkdtemp(prefix="tesserine-bench-many-")
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    out = os.path.join(work, "out.jpg")
    cmd = [args.cli, "mosaic", picture, out, "--tiles", folder, "--count", "80", "--size", "40",
           "--match", "best", "--quiet"]
    print(f"{args.count} photos, best match, count 80, size 40")
    for label, extra in (("no cache", ["--no-cache"]), ("cold cache", []), ("warm cache", [])):
        t, peak = run(cmd + extra)
        print(f"{label:11} {t:7.2f} s  peak {peak / 1024:6.0f} MiB  (target: under 400 MiB)")
    shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Best match's colour options measured on a picture: the mosaic of today's best match, with the
library's colours moved towards the picture's (--harmony 25, 50, 75, 100), with the fine shift,
and with both; for each, the time of the whole command (the tile analysis read from its cache,
warmed by a first run) and mosaic_quality.py's figures at 4 x 4 and 8 x 8 samples a tile.

Usage: bench_best_match_colour.py TESSERINE_CLI QUALITY_PY PICTURE TILES_DIR OUTDIR [--runs R]
Every mosaic has 80 tiles of 40 px and --overlay 5 (an effective 20 % of picture).
"""
import argparse
import os
import re
import statistics
import subprocess
import time

CASES = [("today", []), ("harmony 25", ["--harmony", "25"]), ("harmony 50", ["--harmony", "50"]),
         ("harmony 75", ["--harmony", "75"]), ("harmony 100", ["--harmony", "100"]),
         ("fine shift", ["--fine-shift"]),
         ("harmony 50 + fine", ["--harmony", "50", "--fine-shift"]),
         ("harmony 100 + fine", ["--harmony", "100", "--fine-shift"])]


def quality(script, picture, mosaic):
    text = subprocess.run([script, picture, mosaic, "--tiles-across", "80", "--scales", "4,8"],
                          check=True, capture_output=True, text=True).stdout
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("quality")
    parser.add_argument("picture")
    parser.add_argument("tiles")
    parser.add_argument("outdir")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    base = [args.cli, "mosaic", args.picture, "", "--tiles", args.tiles, "--match", "best",
            "--count", "80", "--size", "40", "--overlay", "5", "--quiet"]
    for name, extra in CASES:
        out = os.path.join(args.outdir, re.sub(r"\W+", "-", name) + ".png")
        command = base[:3] + [out] + base[4:] + extra
        subprocess.run(command, check=True)  # warms the analysis cache
        times = []
        for _ in range(args.runs):
            start = time.monotonic()
            subprocess.run(command, check=True)
            times.append(time.monotonic() - start)
        print(f"== {name}: median {statistics.median(times):.2f} s of {args.runs}")
        print(quality(args.quality, args.picture, out), flush=True)


if __name__ == "__main__":
    main()

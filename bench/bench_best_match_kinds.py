#!/usr/bin/python3
"""Best match's options on pictures of different kinds and on more than one library: for each
library and each case, mosaic_quality.py's mean dE76 and SSIM(L*) at 4 x 4 samples a tile and the
tile detail at 8 x 8, per picture and on average, and how many of the library's photos the mosaic
laid (the most uses of one); then each case against the first, as the ratios the targets name.

Usage: bench_best_match_kinds.py TESSERINE_CLI QUALITY_PY OUTDIR --pictures PATH
           --library NAME=DIR [--library NAME=DIR ...] [--case 'NAME=OPTIONS' ...] [--overlay P]

--pictures is one picture or a folder of them (bench/make_kinds_corpus.py writes five). Every mosaic has
80 tiles of 40 px and --match best. The first case is the reference (default: today's options
written out). The tile analysis is read from its cache, warmed by a first mosaic.
"""
import argparse
import glob
import os
import re
import shlex
import statistics
import subprocess
import time

from bench_common import mosaic_quality

DEFAULT_CASES = [
    "today=--harmony 0 --no-fine-shift --max-uses 0",
    "defaults=",
    "defaults, --max-uses 20=--max-uses 20",
    "defaults, --max-uses 20 --use-all=--max-uses 20 --use-all",
]


def quality(script, picture, mosaic):
    rows = mosaic_quality(picture, mosaic, scales="4,8", script=script)
    return {"dE": rows["4x4"][0], "SSIM": rows["4x4"][1], "detail8": rows["8x8"][2]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("quality")
    parser.add_argument("outdir")
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--library", action="append", required=True)
    parser.add_argument("--case", action="append")
    parser.add_argument("--overlay", default="5")
    args = parser.parse_args()
    cases = [c.split("=", 1) for c in (args.case or DEFAULT_CASES)]
    pictures = ([args.pictures] if os.path.isfile(args.pictures)
                else sorted(glob.glob(os.path.join(args.pictures, "*"))))
    os.makedirs(args.outdir, exist_ok=True)
    print(f"{os.cpu_count()} cores; 80 tiles of 40 px, --overlay {args.overlay}")
    for library in args.library:
        lib_name, lib_dir = library.split("=", 1)
        results = {}
        # Warms the tile analysis cache, so that every case's time is that of a mosaic alone.
        subprocess.run([args.cli, "mosaic", pictures[0], os.path.join(args.outdir, "warm.png"),
                        "--tiles", lib_dir, "--match", "best", "--quiet"], check=True)
        for case_name, options in cases:
            per_picture = {}
            for picture in pictures:
                name = os.path.splitext(os.path.basename(picture))[0]
                out = os.path.join(args.outdir,
                                   f"{lib_name}-{re.sub(r'[^a-z0-9]+', '-', case_name)}-{name}.png")
                command = [args.cli, "mosaic", picture, out, "--tiles", lib_dir, "--match", "best",
                           "--count", "80", "--size", "40", "--overlay", args.overlay]
                command += shlex.split(options)
                start = time.monotonic()
                run = subprocess.run(command, check=True, capture_output=True, text=True)
                seconds = time.monotonic() - start
                used = re.search(r"tiles: (\d+) of (\d+) photos used, the most used (\d+)",
                                 run.stderr)
                figures = quality(args.quality, picture, out)
                figures["used"] = int(used.group(1)) if used else 0
                figures["most"] = int(used.group(3)) if used else 0
                figures["seconds"] = seconds
                per_picture[name] = figures
            results[case_name] = per_picture

        print(f"\n## library {lib_name} ({lib_dir})")
        names = list(next(iter(results.values())).keys())
        print("| case | " + " | ".join(f"{n} dE / SSIM / detail8 / used (most)" for n in names) +
              " | mean dE | mean SSIM | mean detail8 |")
        print("|---" * (len(names) + 4) + "|")
        means = {}
        for case_name, per_picture in results.items():
            cells = [f"{f['dE']:.2f} / {f['SSIM']:.3f} / {f['detail8']:.2f} / "
                     f"{f['used']} ({f['most']})" for f in per_picture.values()]
            mean = {k: statistics.mean(f[k] for f in per_picture.values())
                    for k in ("dE", "SSIM", "detail8", "used", "seconds")}
            means[case_name] = mean
            print(f"| {case_name} | " + " | ".join(cells) +
                  f" | {mean['dE']:.2f} | {mean['SSIM']:.3f} | {mean['detail8']:.2f} |")
        reference_name = cases[0][0]
        reference = means[reference_name]
        print(f"\nagainst {reference_name}:")
        for case_name, mean in means.items():
            worse = [n for n in names
                     if results[case_name][n]["dE"] > results[reference_name][n]["dE"]]
            used = statistics.mean(results[case_name][n]["used"] / max(
                1, results[reference_name][n]["used"]) for n in names)
            most = max(results[case_name][n]["most"] for n in names)
            print(f"  {case_name}: dE x{mean['dE'] / reference['dE']:.3f}, "
                  f"SSIM {mean['SSIM'] - reference['SSIM']:+.3f}, "
                  f"detail8 {mean['detail8'] - reference['detail8']:+.2f}, "
                  f"photos used x{used:.2f}, most uses {most}, "
                  f"time x{mean['seconds'] / reference['seconds']:.2f}, "
                  f"worse dE on: {', '.join(worse) or 'none'}")


if __name__ == "__main__":
    main()

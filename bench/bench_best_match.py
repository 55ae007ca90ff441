#!/usr/bin/python3
"""Best-match tiles: quality against our random placement and against metapixel, and speed.

Usage: bench/bench_best_match.py [--cli PATH] [--corpus DIR] [--photos A.jpg,B.jpg,...]
                                  [--runs N] [--keep DIR]

Quality: for each photo (default: three of mate-backgrounds' nature photos of different kinds
and the corpus's elephants), cut to 3200 pixels wide and a whole number of 40-pixel rows so that
both programs lay the same 80-column grid, three mosaics from the corpus's 500 tile photos:
  random  tesserine-cli --tiles --count 80 --size 40 --overlay 5
  best    the same with --match best (repeat distance 2, the default)
  peer    metapixel --metapixel --width=40 --height=40 --cheat=20 (library by metapixel-prepare)
--overlay 5 is an effective 20 % of the picture, as --cheat=20 (see mosaic_quality.py). Each is
measured by ../shared/bench/mosaic_quality.py; the targets are printed with the figures.

Speed, on the corpus picture (4000 x 3000, count 80, size 40), medians of --runs runs side by
side: best match against random (warm cache both), the warm-cache --tiles mosaic against
metapixel-prepare + metapixel, and the analysis alone with a warm cache (a 20 x 15 mosaic of a
64 x 48 picture, whose time is nearly all listing and cache look-ups)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from PIL import Image

from bench_common import mosaic_quality, run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MATE = "/usr/share/backgrounds/mate"
DEFAULT_PHOTOS = [f"{MATE}/nature/LadyBird.jpg", f"{MATE}/nature/Storm.jpg",
                  f"{MATE}/nature/Wood.jpg", f"{MATE}/abstract/Elephants_5640x3172.jpg"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/ci/src/cli/tesserine-cli"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench/corpus"))
    parser.add_argument("--photos", default=",".join(DEFAULT_PHOTOS))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="folder to keep the mosaics in")
    args = parser.parse_args()
    tiles = os.path.join(args.corpus, "tiles")
    work = tempfile.mkdtemp(prefix="tesserine-bench-best-")
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    library = os.path.join(work, "metapixel-library")
    os.mkdir(library)
    subprocess.run(["metapixel-prepare", "--width=40", "--height=40", tiles, library], check=True,
                   capture_output=True)

    def ours(picture, out, *extra):
        subprocess.run([args.cli, "mosaic", picture, out, "--tiles", tiles, "--count", "80",
                        "--size", "40", "--overlay", "5", "--quiet", *extra], check=True, env=env,
                       capture_output=True)

    print("Quality (mean dE76 lower is better, SSIM(L*) higher is better, detail = tile detail)")
    print(f"{'photo':22} {'mosaic':7} {'dE 1x1':>7} {'dE 4x4':>7} {'SSIM 1x1':>9} {'SSIM 4x4':>9}"
          f" {'SSIM 8x8':>9} {'dE 8x8':>7} {'detail 8x8':>10} {'(input)':>8}")
    rows = []
    for photo in args.photos.split(","):
        name = os.path.splitext(os.path.basename(photo))[0][:22]
        image = Image.open(photo).convert("RGB")
        lines = max(1, round(3200 * image.height / image.width / 40))
        picture = os.path.join(work, f"{name}.jpg")
        image.resize((3200, 40 * lines), Image.LANCZOS).save(picture, quality=92)
        outputs = {}
        for kind, extra in (("random", ()), ("best", ("--match", "best"))):
            outputs[kind] = os.path.join(work, f"{name}-{kind}.png")
            ours(picture, outputs[kind], *extra)
        outputs["peer"] = os.path.join(work, f"{name}-peer.png")
        subprocess.run(["metapixel", "--metapixel", "--width=40", "--height=40",
                        f"--library={library}", "--cheat=20", picture, outputs["peer"]],
                       check=True, capture_output=True)
        measured = {kind: mosaic_quality(picture, path) for kind, path in outputs.items()}
        rows.append(measured)
        for kind, q in measured.items():
            print(f"{name:22} {kind:7} {q['1x1'][0]:7.2f} {q['4x4'][0]:7.2f} {q['1x1'][1]:9.3f}"
                  f" {q['4x4'][1]:9.3f} {q['8x8'][1]:9.3f} {q['8x8'][0]:7.2f} {q['8x8'][2]:10.2f}"
                  f" {q['8x8'][3]:8.2f}")
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for kind, path in outputs.items():
                shutil.copy(path, os.path.join(args.keep, os.path.basename(path)))
            shutil.copy(picture, os.path.join(args.keep, os.path.basename(picture)))

    def mean(kind, scale, index):
        return statistics.mean(r[kind][scale][index] for r in rows)
    de_ratio = mean("best", "4x4", 0) / mean("random", "4x4", 0)
    ssim_gain = mean("best", "4x4", 1) - mean("random", "4x4", 1)
    over_peer = all(r["best"]["4x4"][1] > r["peer"]["4x4"][1] for r in rows)
    detail = min(r["best"]["8x8"][2] / r["random"]["8x8"][2] for r in rows)
    no_worse = all(mean("best", s, 0) <= mean("random", s, 0) and
                   mean("best", s, 1) >= mean("random", s, 1) for s in ("1x1", "8x8"))
    print(f"dE76 4x4 best/random, mean over photos: {de_ratio:.2f} (target at most 0.75)")
    print(f"SSIM 4x4 best - random, mean: {ssim_gain:+.3f} (target at least +0.05); above the peer's"
          f" on every photo: {over_peer}")
    print(f"no worse than random at 1x1 and 8x8 on average: {no_worse}; tile detail 8x8 best/random,"
          f" lowest: {detail:.2f} (target at least 0.70)")

    print(f"\nSpeed, corpus picture, count 80, size 40, medians of {args.runs} runs (wall s, peak MiB)")
    picture = os.path.join(args.corpus, "in4000.jpg")
    tiny = os.path.join(work, "tiny.jpg")
    Image.open(picture).convert("RGB").resize((64, 48), Image.BOX).save(tiny, quality=92)
    picture3200 = os.path.join(work, "in3200.jpg")
    Image.open(picture).convert("RGB").resize((3200, 2400), Image.LANCZOS).save(picture3200,
                                                                                  quality=92)
    out = os.path.join(work, "speed.jpg")
    base = [args.cli, "mosaic", picture, out, "--tiles", tiles, "--count", "80", "--size", "40",
            "--quiet"]
    os.environ["XDG_CACHE_HOME"] = env["XDG_CACHE_HOME"]  # run() inherits it
    run(base)  # warms the cache
    cases = {
        "random": [base],
        "best": [base + ["--match", "best"]],
        "analysis (warm cache)": [[args.cli, "mosaic", tiny, out, "--tiles", tiles, "--count",
                                   "20", "--size", "40", "--quiet"]],
        "metapixel prepare+mosaic": [["metapixel-prepare", "--width=40", "--height=40", tiles,
                                      library + "-speed"],
                                     ["metapixel", "--metapixel", "--width=40", "--height=40",
                                      f"--library={library}-speed", picture3200, out]],
    }
    times = {k: [] for k in cases}
    peaks = {k: 0 for k in cases}
    for _ in range(args.runs):
        for kind, steps in cases.items():
            shutil.rmtree(library + "-speed", ignore_errors=True)
            os.mkdir(library + "-speed")
            total = 0.0
            for cmd in steps:
                t, m = run(cmd)
                total += t
                peaks[kind] = max(peaks[kind], m)
            times[kind].append(total)
    med = {k: statistics.median(v) for k, v in times.items()}
    for kind in cases:
        print(f"{kind:26} {med[kind]:7.3f} s {peaks[kind] / 1024:8.0f} MiB")
    print(f"best / random: {med['best'] / med['random']:.2f} (target at most 1.2)")
    print(f"metapixel / ours (best, warm cache): "
          f"{med['metapixel prepare+mosaic'] / med['best']:.1f}x (target at least 25x)")
    shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())

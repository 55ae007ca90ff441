#!/usr/bin/python3
"""Tile-folder benchmark: tesserine-cli --tiles against metapixel, side by side.

Usage: bench/bench_tiles.py [--runs N] [--cli PATH] [--corpus DIR] [--cases A,M,L]

Cases, each on the corpus's folder of tile photos (tiles/) at tile size 40:
  A  analysis of the folder: ours makes a 20 x 15 mosaic of a 64 x 48 picture, so nearly all of
     its time is the analysis; the peer runs metapixel-prepare on the folder.
  M  the whole mosaic of the 4000 x 3000 picture, count 80: ours is one tesserine-cli run, the
     peer is metapixel-prepare followed by metapixel --metapixel on a 3200 x 2400 copy (the same
     80 x 60 tiles); the peer's time is the sum of its two steps.
  L  ours alone, the mosaic of case M from a folder of 12 photos of 8000 x 6000 pixels (half of
     them progressive): peak memory must not grow with the size of the photos.
Ours runs with --no-cache, so that every run analyses the folder afresh as the peer's
preparation does (the warm cache has its own figures in bench_best_match.py).
Both programs write JPEG. Runs alternate so that noise on this shared machine hits both alike;
the table gives median whole-process wall times and the largest peak resident memory. The decode
floor printed last is libjpeg's own decoding of the folder's photos at the analysis' scale, the
processor time under which the analysis of case A cannot go while it reads them with libjpeg."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from PIL import Image

from bench_common import run, run_timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SHARED = os.path.join(os.path.dirname(ROOT), "shared", "bench")
MEMORY_LIMIT_MIB = 300

CASES = {
    # name: (description, speed target or None)
    "A": ("analysis of the folder", 20.0),
    "M": ("mosaic 4000x3000 count 80", 20.0),
    "L": ("mosaic from 8000x6000 photos", None),
}


def run_steps(steps, before=None):
    """Runs commands one after the other; returns their summed wall time, largest peak RSS and
    summed processor time."""
    if before:
        before()
    total, peak, cpu = 0.0, 0, 0.0
    for cmd in steps:
        t, m, c = run_timed(cmd)
        total += t
        peak = max(peak, m)
        cpu += c
    return total, peak, cpu


def large_photos(corpus):
    """A folder of 12 large photos, made once from the corpus's picture."""
    folder = os.path.join(corpus, "large")
    if len(os.listdir(folder) if os.path.isdir(folder) else []) == 12:
        return folder
    os.makedirs(folder, exist_ok=True)
    source = Image.open(os.path.join(corpus, "in4000.jpg")).convert("RGB")
    for i in range(12):
        w, h = (8000, 6000) if i % 3 else (6000, 8000)
        im = source.rotate(i * 30, resample=Image.BICUBIC, expand=False).resize((w, h),
                                                                                Image.BICUBIC)
        im.save(os.path.join(folder, f"large{i:02d}.jpg"), quality=90, progressive=bool(i % 2))
    return folder


# Run in a child so that its processor time is the decoding's alone.
FLOOR_SCRIPT = """
import os, sys
from PIL import Image
folder, least = sys.argv[1], int(sys.argv[2])
start = os.times()
for name in sorted(os.listdir(folder)):
    with Image.open(os.path.join(folder, name)) as im:
        if im.format == "JPEG":
            im.draft("RGB", (least, least))
        im.load()
end = os.times()
print(end.user + end.system - start.user - start.system)
"""


def decode_floor(tiles, tile_size):
    """Processor seconds libjpeg takes to decode every photo of the folder at the DCT scale the
    analysis uses (the smallest that keeps twice the tile size; 1/8 for the corpus's photos of
    about 1000 pixels), one after the other in one process: the work no analysis built on libjpeg
    can do without, since each tile needs its photo's entropy-coded data walked to the end."""
    out = subprocess.run(["/usr/bin/python3", "-c", FLOOR_SCRIPT, tiles, str(2 * tile_size)],
                         check=True, capture_output=True, text=True).stdout
    return float(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "src", "cli", "tesserine-cli"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus500"))
    ap.add_argument("--cases", default="A,M,L")
    args = ap.parse_args()

    tiles = os.path.join(args.corpus, "tiles")
    if not os.path.isdir(tiles):
        subprocess.run(["/usr/bin/python3", os.path.join(SHARED, "make_corpus.py"), args.corpus, "500"],
                       check=True)
    picture = os.path.join(args.corpus, "in4000.jpg")
    work = tempfile.mkdtemp(prefix="tesserine-bench-tiles-")
    tiny = os.path.join(work, "tiny.jpg")
    Image.open(picture).convert("RGB").resize((64, 48), Image.BOX).save(tiny, quality=92)
    picture3200 = os.path.join(work, "in3200.jpg")
    Image.open(picture).convert("RGB").resize((3200, 2400), Image.LANCZOS).save(picture3200, quality=92)
    library = os.path.join(work, "metapixel-library")

    def fresh_library():
        shutil.rmtree(library, ignore_errors=True)
        os.mkdir(library)

    prepare = ["metapixel-prepare", "--width=40", "--height=40", tiles, library]
    matching = ["metapixel", "--metapixel", "--width=40", "--height=40", f"--library={library}",
                picture3200, os.path.join(work, "peer.jpg")]
    ours_out = os.path.join(work, "ours.jpg")

    print(f"{len(os.listdir(tiles))} photos in {tiles}")
    print(f"{'case':4} {'what':30} {'peer s':>8} {'ours s':>8} {'ratio':>7} {'target':>7}"
          f" {'peer MiB':>9} {'ours MiB':>9} {'peer cpu':>9} {'ours cpu':>9} {'ratio':>6}")
    ok = True
    for name in args.cases.split(","):
        what, speed_target = CASES[name]
        if name == "A":
            peer = [prepare]
            ours = [args.cli, "mosaic", tiny, ours_out, "--tiles", tiles, "--count", "20", "--size",
                    "40", "--no-cache", "--quiet"]
        elif name == "M":
            peer = [prepare, matching]
            ours = [args.cli, "mosaic", picture, ours_out, "--tiles", tiles, "--count", "80",
                    "--size", "40", "--no-cache", "--quiet"]
        else:
            peer = None
            ours = [args.cli, "mosaic", picture, ours_out, "--tiles", large_photos(args.corpus),
                    "--count", "80", "--size", "40", "--no-cache", "--quiet"]
        peer_t, ours_t, peer_m, ours_m, peer_c, ours_c = [], [], 0, 0, [], []
        for _ in range(args.runs):
            if peer:
                t, m, c = run_steps(peer, fresh_library)
                peer_t.append(t)
                peer_m = max(peer_m, m)
                peer_c.append(c)
            t, m, c = run_timed(ours)
            ours_t.append(t)
            ours_m = max(ours_m, m)
            ours_c.append(c)
        o = statistics.median(ours_t)
        good = ours_m / 1024 < MEMORY_LIMIT_MIB
        if peer:
            p = statistics.median(peer_t)
            ratio = p / o
            good &= ratio >= speed_target
            line = f"{p:8.3f} {o:8.3f} {ratio:6.1f}x {speed_target:6.1f}x {peer_m / 1024:9.0f}"
            pc, oc = statistics.median(peer_c), statistics.median(ours_c)
            cpu = f"{pc:9.2f} {oc:9.2f} {pc / oc:5.1f}x"
        else:
            line = f"{'-':>8} {o:8.3f} {'-':>7} {'-':>7} {'-':>9}"
            cpu = f"{'-':>9} {statistics.median(ours_c):9.2f} {'-':>6}"
        ok &= good
        print(f"{name:4} {what:30} {line} {ours_m / 1024:9.0f} {cpu} {'ok' if good else 'MISSED'}")
    floors = [decode_floor(tiles, 40) for _ in range(args.runs)]
    print(f"decode floor: libjpeg at the analysis' scale, every photo of {tiles}, one process:"
          f" {statistics.median(floors):.2f} s cpu (median of {args.runs})")
    print(f"median of {args.runs} runs each, whole-process wall time, {os.cpu_count()} cores;"
          f" our peak memory limit {MEMORY_LIMIT_MIB} MiB; cpu: processor seconds (user + system,"
          f" all threads), the work done whatever the load")
    shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

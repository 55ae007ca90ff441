#!/usr/bin/python3
"""Posters: mosaics far past what memory holds, written as a stream.

Usage: bench/bench_poster.py [--cli PATH] [--corpus DIR] [--runs N] [--cases P1,P2,P3,P4]
                             [--keep DIR]

P1  The same-image mosaic at a 30,000 px longer side (count 750, size 40) written as a tiled
    pyramidal JPEG TIFF, against the libvips peer of ../shared/bench/peer_vips_mosaic.c writing
    the same mosaic to 'poster.tif[tile,pyramid,compression=jpeg,Q=80,bigtiff]', alternated run
    by run, with and without the peer's three JPEG copies (a poster makes none of the copies of
    the picture, only the tile's). Targets: our time at most 0.5x the peer's, our peak memory at
    most the peer's.
P2  A 100,000 x 75,000 best-match poster from the corpus's 500 photos (count 1000, size 100) as a
    pyramidal BigTIFF and as Deep Zoom. Target: peak resident memory under 1 GiB each.
P3  The same from a library of 20,000 photos (those of bench_large_library.py, made once into
    CORPUS/many) at tile size 150 (count 666: 99,900 x 74,850). Target: under 1 GiB.
P4  Time per megapixel of the best-match TIFF poster at a 20,000 px longer side (count 200) and
    at 100,000 (count 1000). Target: the second within 1.25x of the first.

The posters are written to a scratch folder (or --keep DIR) and removed after each run: a
100,000 px poster takes a few GB of disk. Each figure is the median of --runs runs (peak: the
largest)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_common import run_timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SHARED = os.path.join(os.path.dirname(ROOT), "shared", "bench")


def build_peer(folder):
    peer = os.path.join(folder, "peer_vips_mosaic")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vips"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(SHARED, "peer_vips_mosaic.c"), "-o", peer] + flags,
                   check=True)
    return peer


def many_photos(corpus, picture, count=20000):
    """The library of bench_large_library.py: small JPEGs cut from the corpus's picture."""
    folder = os.path.join(corpus, "many")
    if len(os.listdir(folder) if os.path.isdir(folder) else []) != count:
        subprocess.run([sys.executable, os.path.join(HERE, "bench_large_library.py"), "--corpus",
                        corpus, "--count", str(count), "--prepare-only"], check=True)
    return folder


def timed_runs(cmd, runs, scratch):
    times, peak, cpu = [], 0, []
    for _ in range(runs):
        t, m, c = run_timed(cmd)
        times.append(t)
        cpu.append(c)
        peak = max(peak, m)
        clear(scratch)
    return statistics.median(times), peak, statistics.median(cpu)


def clear(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "src", "cli",
                                                  "tesserine-cli"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus500"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cases", default="P1,P2,P3,P4")
    ap.add_argument("--keep", help="folder for the posters (default: a scratch folder)")
    args = ap.parse_args()

    picture = os.path.join(args.corpus, "in4000.jpg")
    tiles = os.path.join(args.corpus, "tiles")
    if not os.path.exists(picture):
        subprocess.run(["/usr/bin/python3", os.path.join(SHARED, "make_corpus.py"), args.corpus,
                        "500"], check=True)
    work = tempfile.mkdtemp(prefix="tesserine-bench-poster-")
    out = args.keep or os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    cases = args.cases.split(",")
    ok = True
    print(f"{os.cpu_count()} cores, median of {args.runs} runs, peak memory the largest")

    def ours(name, count, size, extra=()):
        return [args.cli, "mosaic", picture, os.path.join(out, name), "--count", str(count),
                "--size", str(size), "--quiet"] + list(extra)

    if "P1" in cases:
        peer = build_peer(work)
        target = os.path.join(out, "peer.tif") + "[tile,pyramid,compression=jpeg,Q=80,bigtiff]"
        peer_cmd = [peer, picture, target, "750", "40", "0", "0", "76"]
        rows = []
        for label, cmd in (("peer", peer_cmd), ("peer, no copies", peer_cmd + ["--no-round-trips"]),
                           ("ours", ours("poster.tif", 750, 40))):
            rows.append((label,) + timed_runs(cmd, args.runs, out))
        peer_t, peer_m = rows[0][1], rows[0][2]
        print("P1 same-image 30000 x 22480, tiled pyramidal JPEG TIFF")
        for label, t, m, c in rows:
            print(f"   {label:16} {t:7.2f} s  {c:7.2f} s cpu  peak {m / 1024:6.0f} MiB")
        ratio = rows[2][1] / peer_t
        good = ratio <= 0.5 and rows[2][2] <= peer_m
        ok &= good
        print(f"   ours / peer: time {ratio:.2f} (target <= 0.50), memory "
              f"{rows[2][2] / peer_m:.2f} (target <= 1.00), against the peer without its copies: "
              f"time {rows[2][1] / rows[1][1]:.2f}  {'ok' if good else 'MISSED'}")

    best = ["--tiles", tiles, "--match", "best"]
    if "P2" in cases:
        print("P2 best match 100000 x 75000 from 500 photos, tile size 100")
        for name in ("poster.tif", "poster.dzi"):
            t, m, c = timed_runs(ours(name, 1000, 100, best), args.runs, out)
            good = m < 1024 * 1024
            ok &= good
            print(f"   {name:16} {t:7.2f} s  {c:7.2f} s cpu  peak {m / 1024:6.0f} MiB "
                  f"(target < 1024)  {'ok' if good else 'MISSED'}")

    if "P3" in cases:
        many = many_photos(args.corpus, picture)
        print("P3 best match 99900 x 74850 from 20000 photos, tile size 150")
        for name in ("poster.tif", "poster.dzi"):
            cmd = ours(name, 666, 150, ["--tiles", many, "--match", "best"])
            t, m, c = timed_runs(cmd, args.runs, out)
            good = m < 1024 * 1024
            ok &= good
            print(f"   {name:16} {t:7.2f} s  {c:7.2f} s cpu  peak {m / 1024:6.0f} MiB "
                  f"(target < 1024)  {'ok' if good else 'MISSED'}")

    if "P4" in cases:
        print("P4 time per megapixel, best-match TIFF poster, tile size 100")
        per_mp = {}
        for count in (200, 1000):
            t, m, c = timed_runs(ours("poster.tif", count, 100, best), args.runs, out)
            mp = count * 100 * (count * 3 // 4) * 100 / 1e6
            per_mp[count] = t / mp
            print(f"   count {count:4}: {t:7.2f} s for {mp:7.0f} MP, {1e3 * t / mp:6.2f} ms/MP, "
                  f"peak {m / 1024:6.0f} MiB")
        ratio = per_mp[1000] / per_mp[200]
        good = ratio <= 1.25
        ok &= good
        print(f"   100000 px / 20000 px: {ratio:.2f} (target <= 1.25)  {'ok' if good else 'MISSED'}")

    shutil.rmtree(work)
    print("all targets met" if ok else "some targets MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

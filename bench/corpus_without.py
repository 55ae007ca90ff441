#!/usr/bin/python3
"""A tile library without the crops of some photos, to measure a mosaic of a photo from a library
that does not hold pieces of that very photo.

Usage: bench/corpus_without.py CORPUS OUT NAME [NAME...]

CORPUS is a corpus made by ../shared/bench/make_corpus.py (its 500 tiles are crops of
mate-backgrounds' photos, drawn from a fixed seed). The draws are replayed here to learn which
photo each tile was cut from; tiles cut from a photo whose file name starts with one of the NAMEs
are left out, the others are hard-linked into OUT/tiles, and OUT/in4000.jpg links to CORPUS's.
Checks every tile's size against the replayed draw, so a corpus made otherwise is refused."""
import glob
import os
import random
import sys

from PIL import Image

if len(sys.argv) < 4:
    sys.exit(__doc__)
corpus, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
root = "/usr/share/backgrounds/mate"
photos = sorted(glob.glob(f"{root}/nature/*.jpg")) + sorted(glob.glob(f"{root}/abstract/*.jpg"))
sizes = [Image.open(p).size for p in photos]
tiles = sorted(glob.glob(os.path.join(corpus, "tiles", "tile*.jpg")))
os.makedirs(os.path.join(out, "tiles"), exist_ok=True)
rng = random.Random(7)
kept = 0
for i, tile in enumerate(tiles):
    k = rng._randbelow(len(photos))  # what random.choice draws
    width, height = sizes[k]
    w = rng.randint(800, 1600)
    h = int(w * rng.choice([0.75, 0.66, 1.0, 1.33]))
    w, h = min(w, width), min(h, height)
    rng.randint(0, width - w)
    rng.randint(0, height - h)
    if Image.open(tile).size != (w, h):
        sys.exit(f"corpus_without.py: {tile} is not the crop make_corpus.py draws")
    if any(os.path.basename(photos[k]).startswith(n) for n in names):
        continue
    target = os.path.join(out, "tiles", os.path.basename(tile))
    if not os.path.exists(target):
        os.link(tile, target)
    kept += 1
picture = os.path.join(out, "in4000.jpg")
if not os.path.exists(picture):
    os.symlink(os.path.abspath(os.path.join(corpus, "in4000.jpg")), picture)
print(f"{out}: {kept} of {len(tiles)} tiles, none cut from {', '.join(names)}")

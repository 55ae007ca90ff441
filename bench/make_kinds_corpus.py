#!/usr/bin/python3
"""Pictures of different kinds, and a second tile library, from Debian packages that have nothing
to do with mate-backgrounds (the source of the 500-photo corpus), to measure best match on photos
that no tile was cut from.

Usage: bench/make_kinds_corpus.py OUT [N]

Downloads (apt-get download, no installation, no root) python3-skimage, plasma-workspace-wallpapers
and ukui-wallpapers into OUT/debs, unpacks them into OUT/root, and writes:
  OUT/pictures/face.png       scikit-image's astronaut: a portrait, 512 x 512
  OUT/pictures/cat.png        scikit-image's chelsea: fur and whiskers, 451 x 300
  OUT/pictures/coffee.png     scikit-image's coffee: a cup on a table, 600 x 400
  OUT/pictures/logo.png       scikit-image's logo: flat shapes and text, on white, 500 x 500
  OUT/pictures/landscape.jpg  Plasma's EveningGlow: boats on a lake at dusk, 2560 x 1600
  OUT/tiles/tileNNNN.jpg      N crops (default 500) of the other Plasma and UKUI wallpapers,
                              800-1600 pixels, mixed aspect ratios, JPEG quality 88, fixed seed
No tile is cut from the landscape, and the other pictures come from a third source.
Needs python3-pil and apt-get with Debian's package lists."""
import glob
import os
import random
import subprocess
import sys

from PIL import Image

PACKAGES = ["python3-skimage", "plasma-workspace-wallpapers", "ukui-wallpapers"]
SKIMAGE = "usr/lib/python3/dist-packages/skimage/data"
PLASMA = "usr/share/wallpapers"
LANDSCAPE = "EveningGlow"


def unpack(out):
    debs = os.path.join(out, "debs")
    root = os.path.join(out, "root")
    os.makedirs(debs, exist_ok=True)
    for package in PACKAGES:
        if not glob.glob(os.path.join(debs, f"{package}_*.deb")):
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True)
        deb = sorted(glob.glob(os.path.join(debs, f"{package}_*.deb")))[-1]
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return root


def library_photos(root):
    """The largest picture of each Plasma wallpaper but the landscape, and UKUI's photos."""
    photos = []
    for folder in sorted(glob.glob(os.path.join(root, PLASMA, "*"))):
        if os.path.basename(folder) == LANDSCAPE:
            continue
        images = glob.glob(os.path.join(folder, "contents", "images", "*"))
        if images:
            photos.append(max(images, key=lambda p: Image.open(p).size[0] * Image.open(p).size[1]))
    photos += sorted(glob.glob(os.path.join(root, "usr/share/backgrounds", "*.jpg")))
    return photos


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    root = unpack(out)
    pictures = os.path.join(out, "pictures")
    os.makedirs(pictures, exist_ok=True)
    for name, source in [("face", "astronaut"), ("cat", "chelsea"), ("coffee", "coffee")]:
        Image.open(os.path.join(root, SKIMAGE, f"{source}.png")).convert("RGB").save(
            os.path.join(pictures, f"{name}.png"))
    logo = Image.open(os.path.join(root, SKIMAGE, "logo.png")).convert("RGBA")
    flat = Image.new("RGBA", logo.size, "white")
    flat.alpha_composite(logo)
    flat.convert("RGB").save(os.path.join(pictures, "logo.png"))
    landscape = os.path.join(root, PLASMA, LANDSCAPE, "contents", "images", "2560x1600.jpg")
    Image.open(landscape).convert("RGB").save(os.path.join(pictures, "landscape.jpg"), quality=95)

    photos = library_photos(root)
    tiles = os.path.join(out, "tiles")
    os.makedirs(tiles, exist_ok=True)
    rng = random.Random(7)
    images = [Image.open(p).convert("RGB") for p in photos]
    for i in range(n):
        im = rng.choice(images)
        w = rng.randint(800, 1600)
        h = int(w * rng.choice([0.75, 0.66, 1.0, 1.33]))
        w, h = min(w, im.width), min(h, im.height)
        x, y = rng.randint(0, im.width - w), rng.randint(0, im.height - h)
        im.crop((x, y, x + w, y + h)).save(os.path.join(tiles, f"tile{i:04d}.jpg"), quality=88)
    print(f"{out}: 5 pictures and {n} tiles cut from {len(photos)} wallpapers")


if __name__ == "__main__":
    main()

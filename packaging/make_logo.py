#!/usr/bin/python3
"""Makes the program's logo with the program itself: a simple drawing of a sunset becomes a
photo mosaic (tesserine-cli), which is rounded off, titled and reduced to 365 x 365.

Magenta (255, 0, 255) is the colour key: the splash window shows those pixels see-through.
Usage: packaging/make_logo.py [path/to/tesserine-cli]   (default: build/release/src/cli/tesserine-cli)
"""
import pathlib
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIDE = 365
KEY = (255, 0, 255)
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def drawing(side=720):
    image = Image.new("RGB", (side, side))
    d = ImageDraw.Draw(image)
    top, bottom = (38, 42, 112), (247, 148, 62)
    horizon = int(side * 0.62)
    for y in range(horizon):
        t = y / horizon
        d.line([(0, y), (side, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    d.ellipse([side * 0.30, side * 0.30, side * 0.70, side * 0.70], fill=(255, 214, 90))
    for y in range(horizon, side):
        t = (y - horizon) / (side - horizon)
        d.line([(0, y), (side, y)], fill=(int(30 + 20 * t), int(70 + 40 * t), int(120 + 30 * t)))
    for k in range(7):
        y = horizon + 14 + k * 26
        d.line([(side * 0.36 - k * 10, y), (side * 0.64 + k * 10, y)], fill=(255, 200, 110), width=6)
    d.polygon([(0, horizon), (side * 0.18, side * 0.47), (side * 0.38, horizon)], fill=(44, 30, 60))
    d.polygon([(side * 0.55, horizon), (side * 0.82, side * 0.42), (side, side * 0.55), (side, horizon)],
              fill=(58, 36, 70))
    return image


def main():
    cli = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build/release/src/cli/tesserine-cli"
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "sunset.png"
        made = pathlib.Path(folder) / "mosaic.png"
        drawing().save(source)
        subprocess.run([str(cli), "mosaic", str(source), str(made), "--count", "24", "--size", "20",
                        "--margin", "1", "--random-tilt", "--overlay", "25", "--background", "1a1420",
                        "--quiet"], check=True)
        mosaic = Image.open(made).convert("RGB")
    side = min(mosaic.size)
    mosaic = mosaic.crop((0, 0, side, side)).resize((SIDE, SIDE), Image.LANCZOS)

    title = Image.new("L", (SIDE, SIDE), 0)
    font = ImageFont.truetype(BOLD, 46)
    d = ImageDraw.Draw(title)
    box = d.textbbox((0, 0), "TESSERINE", font=font)
    at = ((SIDE - (box[2] - box[0])) / 2 - box[0], SIDE - 78 - box[1])
    d.text(at, "TESSERINE", font=font, fill=255)
    shadow = title.filter(ImageFilter.GaussianBlur(4))
    mosaic.paste((20, 12, 30), mask=shadow)
    mosaic.paste((255, 255, 255), mask=title)

    # Rounded corners: outside them the key colour, hard-edged so the key matches exactly.
    shape = Image.new("L", (SIDE, SIDE), 0)
    ImageDraw.Draw(shape).rounded_rectangle([0, 0, SIDE - 1, SIDE - 1], radius=48, fill=255)
    logo = Image.new("RGB", (SIDE, SIDE), KEY)
    logo.paste(mosaic, mask=shape.point(lambda v: 255 if v >= 128 else 0))
    logo.save(ROOT / "packaging" / "logo.png")

    icon = Image.new("RGBA", (SIDE, SIDE), (0, 0, 0, 0))
    icon.paste(mosaic, mask=shape)
    # The menu icon in the sizes desktops look for.
    for size in (16, 32, 48, 64, 128, 256):
        folder = ROOT / "packaging" / "icons" / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        icon.resize((size, size), Image.LANCZOS).save(folder / "tesserine.png")


if __name__ == "__main__":
    main()

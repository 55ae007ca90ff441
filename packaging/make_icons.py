#!/usr/bin/python3
"""Draws the command buttons' own pictures (used when the desktop's icon theme has none).

Each picture is drawn at four times its size and reduced, which smooths its edges.
Run from anywhere: packaging/make_icons.py
"""
import math
import pathlib

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 54, 55
SCALE = 4
OUT = pathlib.Path(__file__).resolve().parent / "icons"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def canvas():
    image = Image.new("RGBA", (WIDTH * SCALE, HEIGHT * SCALE), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def s(*values):
    return [v * SCALE for v in values]


def save(image, name):
    image.resize((WIDTH, HEIGHT), Image.LANCZOS).save(OUT / name)


def open_folder():
    image, d = canvas()
    d.rounded_rectangle(s(5, 12, 44, 46), radius=3 * SCALE, fill=(196, 146, 38), outline=(120, 84, 16), width=2 * SCALE)
    d.rectangle(s(5, 9, 22, 14), fill=(196, 146, 38), outline=(120, 84, 16), width=2 * SCALE)
    d.polygon(s(12, 22, 50, 22, 43, 46, 5, 46), fill=(250, 204, 84), outline=(120, 84, 16), width=2 * SCALE)
    save(image, "open.png")


def save_disk():
    image, d = canvas()
    d.rounded_rectangle(s(7, 7, 47, 48), radius=4 * SCALE, fill=(52, 101, 164), outline=(32, 64, 110), width=2 * SCALE)
    d.rectangle(s(15, 9, 39, 22), fill=(236, 240, 244))
    d.rectangle(s(31, 11, 36, 20), fill=(52, 101, 164))
    d.rectangle(s(13, 29, 41, 46), fill=(250, 250, 250))
    for y in (34, 38, 42):
        d.line(s(17, y, 37, y), fill=(150, 160, 170), width=SCALE)
    save(image, "save.png")


def filters():
    image = Image.new("RGBA", (WIDTH * SCALE, HEIGHT * SCALE), (0, 0, 0, 0))
    for (cx, cy), colour in (((20, 21), (230, 40, 40)), ((34, 21), (40, 180, 60)), ((27, 34), (40, 90, 230))):
        layer = Image.new("RGBA", image.size, (0, 0, 0, 0))
        ImageDraw.Draw(layer).ellipse(s(cx - 14, cy - 14, cx + 14, cy + 14), fill=colour + (150,))
        image = Image.alpha_composite(image, layer)
    save(image, "filters.png")


def mosaic():
    image, d = canvas()
    colours = [(214, 69, 65), (241, 169, 60), (88, 170, 90), (64, 120, 200), (150, 90, 180)]
    for row in range(4):
        for col in range(4):
            x, y = 5 + col * 11.5, 6 + row * 11.5
            colour = colours[(row * 2 + col * 3) % len(colours)]
            d.rectangle(s(x, y, x + 9.5, y + 9.5), fill=colour)
    save(image, "mosaic.png")


def undo():
    image, d = canvas()
    d.arc(s(12, 14, 46, 46), start=200, end=90, fill=(60, 60, 60), width=6 * SCALE)
    d.polygon(s(4, 22, 20, 10, 22, 30), fill=(60, 60, 60))
    save(image, "undo.png")


def fit():
    image, d = canvas()
    d.rectangle(s(14, 15, 40, 40), outline=(80, 80, 80), width=2 * SCALE)
    arrow = (36, 110, 200)
    for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        cx, cy = 27 + sx * 19, 27.5 + sy * 19
        d.line(s(27 + sx * 8, 27.5 + sy * 8, cx, cy), fill=arrow, width=3 * SCALE)
        d.polygon(s(cx, cy, cx - sx * 9, cy, cx, cy - sy * 9), fill=arrow)
    save(image, "fit.png")


def letter_disc(text, colour, name):
    image, d = canvas()
    d.ellipse(s(5, 5, 49, 49), fill=colour, outline=tuple(c // 2 for c in colour), width=2 * SCALE)
    font = ImageFont.truetype(BOLD, 32 * SCALE)
    box = d.textbbox((0, 0), text, font=font)
    w, h = box[2] - box[0], box[3] - box[1]
    d.text(((WIDTH * SCALE - w) / 2 - box[0], (54 * SCALE - h) / 2 - box[1]), text, font=font, fill="white")
    save(image, name)


if __name__ == "__main__":
    OUT.mkdir(exist_ok=True)
    open_folder()
    save_disk()
    filters()
    mosaic()
    undo()
    fit()
    letter_disc("i", (52, 101, 164), "about.png")
    letter_disc("?", (78, 154, 6), "help.png")

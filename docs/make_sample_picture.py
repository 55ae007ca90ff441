#!/usr/bin/python3
"""Draws docs/sample.jpg, the picture the README's first command turns into a mosaic: an evening
landscape (sky gradient, sun, hills, a lake) drawn from scratch so the repository ships no
third-party photo. Needs python3-pil and python3-numpy."""
import os
import numpy as np
from PIL import Image, ImageDraw, ImageFilter

W, H = 1600, 1067
y = np.linspace(0.0, 1.0, H)[:, None]
x = np.linspace(0.0, 1.0, W)[None, :]
sky = np.stack([255 * (0.35 + 0.65 * y), 120 + 110 * y, 200 - 120 * y], axis=-1) * np.ones((H, W, 1))
glow = np.exp(-(((x - 0.68) ** 2) * 9 + ((y - 0.5) ** 2) * 14))[..., None]
img = np.clip(sky + glow * np.array([60, 50, 0]), 0, 255).astype(np.uint8)
pic = Image.fromarray(img, "RGB")
d = ImageDraw.Draw(pic)
d.ellipse((1000, 380, 1180, 560), fill=(255, 214, 120))
rng = np.random.default_rng(3)
for layer, (base, colour) in enumerate([(620, (92, 70, 110)), (690, (60, 82, 70)), (760, (34, 58, 40))]):
    xs = np.arange(0, W + 40, 40)
    ys = base + 60 * np.sin(xs / (170 + 60 * layer) + layer) + rng.integers(-18, 18, xs.size)
    d.polygon([(0, H)] + list(zip(xs.tolist(), ys.tolist())) + [(W, H)], fill=colour)
d.rectangle((0, 880, W, H), fill=(40, 70, 120))
for i in range(60):
    yy = 885 + i * 3
    d.line((1090 - 140 + i, yy, 1090 + 140 - i, yy), fill=(230, 170, 110), width=1)
pic = pic.filter(ImageFilter.GaussianBlur(1.2))
pic.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.jpg"), quality=90)

#!/usr/bin/python3
"""Draws the image-list icons of volume objects, each at 32 x 32 and 16 x 16:
a one-channel volume (a stack of grey slices) and a single one-channel slice.

Run with Debian's python3 (Pillow): /usr/bin/python3 resources/make_icons.py
The PNG files it writes to resources/icons/ are committed beside this script.
"""
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUTLINE = (40, 40, 40, 255)


def slice_picture(draw, x0, y0, size, shade):
    """One grey slice with a bright round structure in it, like an MR slice."""
    x1, y1 = x0 + size - 1, y0 + size - 1
    draw.rectangle([x0, y0, x1, y1], fill=(shade, shade, shade, 255), outline=OUTLINE)
    inset = max(2, size // 4)
    bright = min(255, shade + 110)
    draw.ellipse([x0 + inset, y0 + inset, x1 - inset, y1 - inset],
                 fill=(bright, bright, bright, 255))


def single_slice(size):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    margin = max(1, size // 10)
    slice_picture(draw, margin, margin, size - 2 * margin, 90)
    return image


def volume(size):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    step = max(2, size // 8)
    side = size - 3 * step
    # Back to front: each slice a little lower, further left and brighter.
    for i, shade in enumerate((50, 80, 110, 140)):
        offset = (3 - i) * step
        slice_picture(draw, offset, i * step, side, shade)
    return image


def main():
    folder = os.path.join(HERE, "icons")
    os.makedirs(folder, exist_ok=True)
    for size in (32, 16):
        volume(size).save(os.path.join(folder, "pixmap.volume.1channel.%d.png" % size))
        single_slice(size).save(os.path.join(folder, "pixmap.1slice.1channel.%d.png" % size))


if __name__ == "__main__":
    main()

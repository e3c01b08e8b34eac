#!/usr/bin/python3
"""Draws the icons of the slice-view window and its layer tree: the window's
eye, the decoration of grid-image rows (a small grey picture) and that of
contour-fragment rows (an open curve with its end points).

Run with Debian's python3 (Pillow): /usr/bin/python3 resources/make_sliceview_icons.py
The PNG files it writes to resources/icons/ are committed beside this script.
"""
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUTLINE = (40, 40, 40, 255)


def eye(size=32):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    m = size // 8
    # The lids: a lens shape made of two chords.
    draw.chord([m, size // 4, size - m - 1, size * 5 // 4], 200, 340, fill=(255, 255, 255, 255),
               outline=OUTLINE)
    draw.chord([m, -size // 4, size - m - 1, size * 3 // 4], 20, 160, fill=(255, 255, 255, 255),
               outline=OUTLINE)
    r = size // 5
    c = size // 2
    draw.ellipse([c - r, c - r, c + r, c + r], fill=(60, 120, 200, 255), outline=OUTLINE)
    draw.ellipse([c - r // 2, c - r // 2, c + r // 2, c + r // 2], fill=(10, 10, 10, 255))
    return image


def pixmap_image(size=16):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rectangle([1, 2, size - 2, size - 3], fill=(90, 90, 90, 255), outline=OUTLINE)
    draw.ellipse([4, 5, size - 5, size - 6], fill=(200, 200, 200, 255))
    return image


def fragment(size=16):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    points = [(2, size - 4), (4, 6), (8, 3), (12, 5), (size - 3, 11)]
    draw.line(points, fill=(191, 147, 145, 255), width=2)
    for x, y in (points[0], points[-1]):
        draw.rectangle([x - 1, y - 1, x + 1, y + 1], fill=OUTLINE)
    return image


def main():
    folder = os.path.join(HERE, "icons")
    os.makedirs(folder, exist_ok=True)
    eye().save(os.path.join(folder, "eye.png"))
    pixmap_image().save(os.path.join(folder, "pixmapimage.png"))
    fragment().save(os.path.join(folder, "slicedcontoursfragment.png"))


if __name__ == "__main__":
    main()

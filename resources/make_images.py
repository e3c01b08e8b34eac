#!/usr/bin/python3
"""Draws the splash picture (640 x 480) and the window icon (64 x 64).

Run with Debian's python3 (Pillow): /usr/bin/python3 resources/make_images.py
The PNG files it writes are committed beside this script.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (0, 129, 158)
ORANGE = (235, 140, 40)
BONE = (232, 226, 210)


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    for folder in ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def knee(draw, cx, top, scale):
    """A sagittal sketch of a knee: femoral condyle over the tibial plateau,
    each with its cartilage layer."""
    r = 70 * scale
    cy = top + r
    # Femur shaft and condyle.
    draw.rectangle([cx - 0.55 * r, top - 1.4 * r, cx + 0.55 * r, cy], fill=BONE)
    draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=BONE)
    # Femoral cartilage: a band on the lower arc of the condyle.
    draw.arc([cx - r - 6 * scale, cy - r - 6 * scale, cx + r + 6 * scale, cy + r + 6 * scale],
             20, 160, fill=TEAL, width=max(2, int(8 * scale)))
    # Tibial plateau with its cartilage.
    gap = 12 * scale
    pt = cy + r + gap
    draw.rectangle([cx - 1.25 * r, pt + 7 * scale, cx + 1.25 * r, pt + 1.6 * r], fill=BONE)
    draw.rectangle([cx - 1.2 * r, pt, cx + 1.2 * r, pt + 7 * scale], fill=ORANGE)
    # A traced contour: small points along the femoral cartilage.
    for a in range(25, 160, 15):
        t = math.radians(a)
        x = cx + (r + 12 * scale) * math.cos(t)
        y = cy + (r + 12 * scale) * math.sin(t)
        draw.ellipse([x - 2 * scale, y - 2 * scale, x + 2 * scale, y + 2 * scale], fill=ORANGE)


def splash():
    w, h = 640, 480
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = (x / w) * 0.35 + (y / h) * 0.65
            px[x, y] = (int(14 + 20 * t), int(30 + 50 * t), int(48 + 70 * t))
    draw = ImageDraw.Draw(img)
    knee(draw, 500, 50, 0.75)
    draw.text((40, 90), "Tivore", font=font(72, bold=True), fill=(255, 255, 255))
    draw.text((44, 180), "Knee cartilage segmentation", font=font(22), fill=(200, 225, 235))
    draw.text((44, 210), "in 3-D MR image volumes", font=font(22), fill=(200, 225, 235))
    # Light band behind the progress bar and status line.
    draw.rectangle([10, 284, 632, 336], fill=(245, 248, 250))
    draw.text((40, 430), "VARO", font=font(16, bold=True), fill=(160, 190, 205))
    img.save(os.path.join(HERE, "images", "splashscreen.png"))


def icon():
    s = 64
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([0, 0, s - 1, s - 1], radius=12, fill=(20, 45, 70, 255))
    knee(draw, 32, 8, 0.28)
    img.save(os.path.join(HERE, "icons", "tivore.png"))


if __name__ == "__main__":
    splash()
    icon()

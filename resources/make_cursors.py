#!/usr/bin/python3
"""Draws the mode cursors of the slice view, 32 x 32 with the hot spot at the
centre: an open hand (Move), a fist (Move while dragging), a magnifier with
nothing, a plus or a minus in its lens (Zoom), and a half-dark disc (Window).

Run with Debian's python3 (Pillow): /usr/bin/python3 resources/make_cursors.py
The PNG files it writes to resources/cursors/ are committed beside this script.
"""
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
SIZE = 32


def canvas():
    image = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def hand(closed):
    image, draw = canvas()
    # Palm, then four fingers (short when closed) and a thumb.
    draw.rounded_rectangle([9, 14, 23, 26], radius=4, fill=WHITE, outline=BLACK)
    top = 11 if closed else 5
    for x in (9, 13, 17, 21):
        draw.rounded_rectangle([x - 1, top, x + 2, 17], radius=2, fill=WHITE, outline=BLACK)
    draw.rounded_rectangle([5, 15, 10, 19], radius=2, fill=WHITE, outline=BLACK)
    return image


def magnifier(sign):
    image, draw = canvas()
    draw.line([20, 20, 28, 28], fill=BLACK, width=4)
    draw.ellipse([6, 6, 22, 22], fill=WHITE, outline=BLACK, width=2)
    if sign in "+-":
        draw.line([10, 14, 18, 14], fill=BLACK, width=2)
    if sign == "+":
        draw.line([14, 10, 14, 18], fill=BLACK, width=2)
    return image


def window():
    image, draw = canvas()
    draw.ellipse([6, 6, 26, 26], fill=WHITE, outline=BLACK, width=2)
    draw.pieslice([6, 6, 26, 26], 90, 270, fill=BLACK)
    return image


def main():
    folder = os.path.join(HERE, "cursors")
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "hand.png": hand(False),
        "fist.png": hand(True),
        "magnifier.png": magnifier(""),
        "magnifier-plus.png": magnifier("+"),
        "magnifier-minus.png": magnifier("-"),
        "window.png": window(),
    }
    for name, image in pictures.items():
        image.save(os.path.join(folder, name))


if __name__ == "__main__":
    main()

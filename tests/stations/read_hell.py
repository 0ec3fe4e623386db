#!/usr/bin/env python3
"""Reads the Hell display of a station window's screenshot.

Usage: read_hell.py SCREENSHOT.png TEXT
Finds the current Hell line (hellCurrent) below the menu bar, reads every painted
element as mark (dark) or space (light) in painting order, and checks that the
elements of TEXT, as the font draws them, stand in that order among them.
Prints what it read; exits 0 when the text is found, 1 otherwise.
"""
import subprocess
import sys

# Columns of each glyph, bottom pixel = bit 0, as the transmitter sends them.
FONT = {
    ' ': [0],
    'H': [0x00, 0x1F, 0x04, 0x04, 0x1F],
    'I': [0x00, 0x11, 0x1F, 0x11],
    'E': [0x00, 0x1F, 0x15, 0x15, 0x15],
    'L': [0x00, 0x1F, 0x01, 0x01, 0x01],
    'O': [0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E],
}


def elements_of(text):
    out = []
    for ch in text:
        for column in FONT[ch]:
            out.append(0)  # the always-white bottom element
            out.extend((column >> bit) & 1 for bit in range(5))
    return out


def read_ppm(path):
    data = subprocess.run(['convert', path, 'ppm:-'], check=True, capture_output=True).stdout
    # P6\n<w> <h>\n255\n<bytes>
    parts = data.split(b'\n', 3)
    width, height = map(int, parts[1].split())
    return width, height, parts[3]


def main():
    path, text = sys.argv[1], sys.argv[2]
    width, height, pixels = read_ppm(path)

    def rgb(x, y):
        i = 3 * (y * width + x)
        return pixels[i], pixels[i + 1], pixels[i + 2]

    # The window's client area starts below its one-line menu bar; waterfall
    # (the waterfall) is the first row from the top at client y 16 that is
    # not the window's background at x 0..511 -- find the menu bar's height
    # from it, then hellCurrent lies at client (2, 90).
    background = rgb(width - 1, height - 1)
    top = None
    for y in range(0, 80):
        if rgb(300, y) == (255, 255, 255) != background and \
                all(rgb(x, y) == (255, 255, 255) for x in range(150, 170)):
            top = y
            break
    menubar = 22 if top is None else top - 16
    x0, y0 = 2, menubar + 90

    levels = []
    for column in range(0, 508, 2):
        for row in (24, 20, 16, 12, 8, 4):
            r, g, b = rgb(x0 + column, y0 + row - 1)
            levels.append(g)
    # Elements not painted yet are the picture's white; trailing ones are cut.
    marks = [1 if g < 128 else 0 for g in levels]
    want = elements_of(text)
    found = -1
    for start in range(0, len(marks) - len(want) + 1):
        if marks[start:start + len(want)] == want:
            found = start
            break
    dark = sum(marks)
    print(f'menu bar {menubar} px; {dark} dark elements; {text!r} '
          f'{"found at element " + str(found) if found >= 0 else "not found"}')
    sys.exit(0 if found >= 0 else 1)


if __name__ == '__main__':
    main()

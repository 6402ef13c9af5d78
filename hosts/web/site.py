#!/usr/bin/python3
"""Makes the page's site, a folder of static files, from what the build made.

  site.py BUILT SITE

BUILT is the build's folder of the page (index.html, page.js, page.css,
worklet.js and emscripten's plumpedal.js, .wasm and .data); SITE, made
afresh, gets those and the page's pictures, drawn from the game's own: its
icons (the player's face from the sprite sheet) and the title picture.
"""

import os
import shutil
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PICTURES = os.path.join(ROOT, "assets", "pictures")
PAGE_FILES = ["index.html", "page.js", "page.css", "worklet.js", "plumpedal.js", "plumpedal.wasm", "plumpedal.data"]


def read_rix(name):
    """The palette (RGB, 8 bits a component) and the 320 x 200 pixels of one of the game's pictures."""
    data = open(os.path.join(PICTURES, name + ".rix"), "rb").read()
    if len(data) != 64784 or data[:4] != b"RIX3":
        raise SystemExit("site.py: %s.rix is not a RIX3 picture" % name)
    palette = [(v << 2) | (v >> 4) for v in data[10:10 + 768]]
    return [tuple(palette[3 * i:3 * i + 3]) for i in range(256)], data[778:778 + 64000]


def png(width, height, rows):
    """An 8-bit RGBA PNG of `rows`, one bytes object of 4 bytes a pixel each."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def picture(name, x0, y0, w, h, scale, margin):
    """A part of a picture enlarged `scale` times, pixel for pixel, with a
    transparent `margin` round it; colour 0 is transparent too."""
    colours, pixels = read_rix(name)
    side = w * scale + 2 * margin
    blank = bytes(4 * side)
    rows = [blank] * margin
    for y in range(y0, y0 + h):
        line = b"".join((bytes(colours[p]) + b"\xff" if p else bytes(4)) * scale
                        for p in pixels[320 * y + x0:320 * y + x0 + w])
        rows += [bytes(4 * margin) + line + bytes(4 * margin)] * scale
    rows += [blank] * margin
    return png(side, h * scale + 2 * margin, rows)


def draw_pictures(site):
    """The icons (the player's neutral face, 20 x 20 in the sprite sheet) and
    the title picture (its logo and lines, rows 0..57 of the title)."""
    made = {}
    for size, scale in [(48, 2), (192, 9), (512, 25)]:
        made["icon-%d.png" % size] = picture("sprites", 0, 0, 20, 20, scale, (size - 20 * scale) // 2)
    made["title.png"] = picture("title", 0, 0, 320, 58, 1, 0)
    for name, data in made.items():
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: site.py BUILT SITE")
    built, site = sys.argv[1:]
    for name in PAGE_FILES:
        if not os.path.isfile(os.path.join(built, name)):
            raise SystemExit("site.py: %s is not in %s" % (name, built))
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    for name in PAGE_FILES:
        shutil.copyfile(os.path.join(built, name), os.path.join(site, name))
    draw_pictures(site)


main()

#!/usr/bin/env python3
# Reads an xwd picture of the game's window and checks the black bars round
# a 4:3 picture of w x h (centred): every sampled bar pixel black, and
# something drawn inside.
#   window_bars.py WINDOW.xwd PICTURE_W PICTURE_H
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd  # noqa: E402

width, height, pixel = xwd.read(sys.argv[1])
pw, ph = int(sys.argv[2]), int(sys.argv[3])
left, top = (width - pw) // 2, (height - ph) // 2
bars = [(x, y) for y in range(0, height, 3) for x in list(range(0, left, 3)) + list(range(left + pw, width, 3))]
bars += [(x, y) for x in range(left, left + pw, 3) for y in list(range(0, top, 3)) + list(range(top + ph, height, 3))]
lit = [p for p in bars if pixel(*p)]
inside = sum(1 for y in range(top, top + ph, 4) for x in range(left, left + pw, 4) if pixel(x, y))
if not bars or lit or inside == 0:
    print(f'window {width}x{height}: {len(lit)} of {len(bars)} bar pixels not black, {inside} lit inside')
    sys.exit(1)
print(f'window {width}x{height}: bars black round the {pw}x{ph} picture')

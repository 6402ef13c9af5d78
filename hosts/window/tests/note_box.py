#!/usr/bin/env python3
# Reads an xwd picture of the game's window and prints the size of the note
# box drawn over the picture's middle, in the note's own cells: the columns
# of text and the lines it holds (its edge is 0x9AA0B0, the box 8 + 8 per
# column + 8 wide and 6 + 16 per line + 6 high, times the note's scale).
# Prints "none" when no note is drawn.
#   note_box.py WINDOW.xwd
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd  # noqa: E402

width, height, pixel = xwd.read(sys.argv[1])
EDGE = 0x9AA0B0
row = [x for x in range(width) if pixel(x, height // 2) == EDGE]
column = [y for y in range(height) if pixel(width // 2, y) == EDGE]
if not row or not column:
    print('none')
    sys.exit(0)
w, h = row[-1] - row[0] + 1, column[-1] - column[0] + 1
# The edge is one scale wide: the scale is the run of edge pixels at the left.
scale = 1
while pixel(row[0] + scale, height // 2) == EDGE:
    scale += 1
print(f'{(w // scale - 16) // 8} {(h // scale - 12) // 16}')

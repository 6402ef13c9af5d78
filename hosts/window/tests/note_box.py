#!/usr/bin/env python3
# Reads an xwd picture of the game's window and prints the size of the note
# box drawn over the picture's middle, in the note's own cells: the columns
# of text and the lines it holds (its edge is 0x9AA0B0, the box 8 + 8 per
# column + 8 wide and 6 + 16 per line + 6 high, times the note's scale).
# Prints "none" when no note is drawn.
#   note_box.py WINDOW.xwd
import struct
import sys

data = open(sys.argv[1], 'rb').read()
fields = struct.unpack('>25I', data[:100])
header, width, height = fields[0], fields[4], fields[5]
byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
pixels = header + 12 * colours


def pixel(x, y):
    at = pixels + y * bytes_per_line + x * (bits_per_pixel // 8)
    return int.from_bytes(data[at:at + 4], 'little' if byte_order == 0 else 'big') & 0xFFFFFF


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

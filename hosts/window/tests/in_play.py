#!/usr/bin/env python3
# Whether a screenshot (the window's F12 PNG, 320 x 200 RGB) shows level
# play: its top ten rows are the status band, black with the green letters
# of "Level" and "Score" (85, 255, 85), which no other screen has. Exit 0
# when it does, 1 when not.
#   in_play.py SHOT.png
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return 0, 0, []
    at, idat, width, height = 8, b"", 0, 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                return 0, 0, []
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(min(height, 10)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


width, height, rows = pixels(sys.argv[1])
if (width, height) != (320, 200):
    sys.exit(1)
band = [row[x:x + 3] for row in rows for x in range(0, len(row), 3)]
black, green = band.count(b"\0\0\0"), band.count(bytes((85, 255, 85)))
sys.exit(0 if green >= 100 and black + green == len(band) else 1)

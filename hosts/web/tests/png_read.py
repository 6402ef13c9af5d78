"""The headless host's PNG pictures read back, for the tests that hold the
page's pictures against them (8-bit RGB, as hosts/png writes, or RGBA
as the site's pictures are)."""

import struct
import zlib


def read_png(path, alpha=False):
    """Width, height and RGB bytes of an 8-bit RGB PNG (as the headless host
    writes), or RGBA ones with `alpha` (as the site's pictures are)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == (6 if alpha else 2), "an 8-bit %s picture" % ("RGBA" if alpha else "RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = 4 if alpha else 3
    raw, stride, out = zlib.decompress(idat), width * step, bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        previous = row
    return width, height, bytes(out)

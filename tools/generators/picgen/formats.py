"""The stored forms: the RIX3 block the program carries, PNG for looking."""
import struct
import zlib


def rix3(canvas, palette):
    """64,784 bytes: "RIX3", 320, 200, AFh, 0, the 768-byte palette, the
    64,000 pixels, six zero bytes."""
    assert len(palette) == 768 and all(0 <= v <= 63 for v in palette)
    head = b"RIX3" + struct.pack("<HHBB", 320, 200, 0xAF, 0)
    return head + bytes(palette) + bytes(canvas.px) + bytes(6)


def png(width, height, rgb_rows, alpha=False):
    """rgb_rows: a list of bytes objects, one per row, 3 bytes a pixel (4 with alpha)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rgb_rows)
    colour_type = 6 if alpha else 2
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def level(c):
    return (c << 2) | (c >> 4)


def render(pixels, width, height, palette, scale=1, labels=(), font=None):
    """Indexed pixels to PNG bytes through a 6-bit palette, enlarged by scale;
    labels (x, y, text) in picture coordinates are written over it in small
    white letters with a dark shadow, at the enlarged size."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            i = pixels[y * width + x]
            rgb = bytes(level(palette[3 * i + k]) for k in range(3))
            row += rgb * scale
        rows += [bytearray(row) for _ in range(scale)]
    for x0, y0, text in labels:
        for dx, dy, rgb in ((1, 1, b"\0\0\0"), (0, 0, b"\xff\xff\xff")):
            px, py = x0 * scale + 2 + dx, y0 * scale + 2 + dy
            for ch in text.encode("cp865"):
                for r, bits in enumerate(font.get(ch, [])):
                    for b in range(8):
                        if bits & (0x80 >> b) and 0 <= py + r < height * scale and 0 <= px + b < width * scale:
                            rows[py + r][3 * (px + b):3 * (px + b) + 3] = rgb
                px += 6
    return png(width * scale, height * scale, [bytes(r) for r in rows])


def load_font(path):
    """The project's glyph text art: {code: [row bytes]}."""
    font, code = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("glyph "):
            code = int(line.split()[1], 16)
            font[code] = []
        elif code is not None and len(line) == 8 and set(line) <= set("#."):
            font[code].append(int(line.replace("#", "1").replace(".", "0"), 2))
    return font


def cp865(text):
    return text.encode("cp865")

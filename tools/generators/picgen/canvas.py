"""A 320 x 200 picture of palette indices, with the few drawing helpers the
project's pictures are made of."""
import math
import random

W, H = 320, 200


class Canvas:
    def __init__(self, fill=0):
        self.px = [fill] * (W * H)

    def get(self, x, y):
        return self.px[y * W + x] if 0 <= x < W and 0 <= y < H else None

    def set(self, x, y, c):
        if 0 <= x < W and 0 <= y < H and c is not None:
            self.px[y * W + x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Columns x0..x1, rows y0..y1, both ends included."""
        for y in range(max(y0, 0), min(y1, H - 1) + 1):
            for x in range(max(x0, 0), min(x1, W - 1) + 1):
                self.px[y * W + x] = c

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, y0, x, y1, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def ellipse(self, cx, cy, rx, ry, colour_at):
        """Fills an ellipse; colour_at(dx, dy, r) gives the colour, r in 0..1 from the centre."""
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                dx, dy = (x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry
                r = math.hypot(dx, dy)
                if r <= 1.0:
                    self.set(x, y, colour_at(dx, dy, r) if callable(colour_at) else colour_at)

    def polygon(self, points, c):
        ys = [p[1] for p in points]
        for y in range(max(int(min(ys)), 0), min(int(max(ys)) + 1, H)):
            xs = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= y + 0.5 < yb) or (yb <= y + 0.5 < ya):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.set(x, y, c)

    def text(self, font, x, y, s, c, scale_x=1, scale_y=1):
        """Draws code-page-865 bytes with an 8-wide bitmap font."""
        height = len(font[0x41])
        for ch in s:
            rows = font.get(ch, [0] * height)
            for r, bits in enumerate(rows):
                for b in range(8):
                    if bits & (0x80 >> b):
                        self.rect(x + b * scale_x, y + r * scale_y, x + b * scale_x + scale_x - 1,
                                  y + r * scale_y + scale_y - 1, c)
            x += 8 * scale_x

    def colours(self):
        return set(self.px)


def dither(x, y, level):
    """Ordered 4 x 4 dither: True where a fraction `level` (0..1) of pixels should be lit."""
    bayer = (0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)
    return level * 16 > bayer[(y % 4) * 4 + x % 4]


def ramp(colours, t, x=0, y=0):
    """Picks from a list of colours by t in 0..1, dithering between neighbours."""
    t = min(max(t, 0.0), 1.0) * (len(colours) - 1)
    i = int(t)
    if i >= len(colours) - 1:
        return colours[-1]
    return colours[i + 1] if dither(x, y, t - i) else colours[i]


def seeded(seed):
    return random.Random(seed)

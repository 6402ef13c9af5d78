"""The day background: a summer farm by the road."""
import math

from canvas import Canvas, ramp, dither, seeded
import palette as P


def sky(c):
    for y in range(0, 100):
        for x in range(320):
            t = y / 96
            c.set(x, y, ramp(P.SKY, t, x, y))
    # The sun's glow at the upper left: a white core fading into the sky.
    cx, cy = 38, 34
    for y in range(0, 100):
        for x in range(0, 160):
            d = math.hypot(x - cx, (y - cy) * 1.1)
            if d < 10:
                c.set(x, y, P.SUN[0])
            elif d < 70:
                # Out through the glow's yellows into the sky's own colour here.
                t = (d - 10) / 60
                here = c.get(x, y)
                c.set(x, y, ramp(P.SUN[:6] + [here] * 4, t ** 0.7, x, y))
    # A few soft clouds.
    rnd = seeded(7)
    for cx, cy, w in ((205, 30, 34), (268, 46, 24), (120, 22, 20)):
        for k in range(7):
            ox, oy = rnd.uniform(-w, w), rnd.uniform(-3, 3)
            c.ellipse(cx + ox, cy + oy, w * 0.45, 5, lambda dx, dy, r: 15 if dy < 0.2 else 7)


def far_hills(c):
    for x in range(320):
        top = 78 + 6 * math.sin(x / 37.0) + 3 * math.sin(x / 13.0 + 1)
        for y in range(int(top), 101):
            t = (y - top) / 22
            c.set(x, y, ramp([P.GRASS[12], P.GRASS[10], P.GRASS[8]], t, x, y))
    # Fields in stripes of another green and a yellow ripe one.
    for x in range(320):
        for y in range(101, 114):
            c.set(x, y, P.GRASS[8] if dither(x, y, 0.5) else P.GRASS[7])


def barn(c):
    x0, x1, top, base = 124, 196, 64, 113
    # Walls: vertical planks in barn red with dark seams.
    for y in range(top, base + 1):
        for x in range(x0, x1 + 1):
            shade = 5 if x < 160 else 4
            if (x - x0) % 6 == 0:
                shade = 2
            c.set(x, y, P.RED[shade] if not (y > 100 and dither(x, y, 0.3)) else P.RED[shade - 1])
    # The roof: a grey-black gambrel with a ridge.
    roof = [(x0 - 6, top), (x0 + 4, 48), (160, 38), (x1 - 4, 48), (x1 + 6, top)]
    c.polygon(roof, P.ROAD[1])
    for y in range(38, top):
        for x in range(x0 - 6, x1 + 7):
            if c.get(x, y) == P.ROAD[1] and (y - 38) % 4 == 0:
                c.set(x, y, P.ROAD[0])
    c.line(x0 - 6, top, x0 + 4, 48, P.ROAD[3])
    c.line(x0 + 4, 48, 160, 38, P.ROAD[3])
    c.line(160, 38, x1 - 4, 48, P.ROAD[3])
    c.line(x1 - 4, 48, x1 + 6, top, P.ROAD[3])
    # White trim: corners, the big door with its cross, the loft hatch.
    c.rect(x0, top, x0 + 1, base, 15)
    c.rect(x1 - 1, top, x1, base, 15)
    c.rect(146, 84, 174, base, P.RED[2])
    for d in range(29):
        c.set(146 + d, 84 + round(d * 29 / 28), 15)
        c.set(174 - d, 84 + round(d * 29 / 28), 15)
    c.rect(146, 84, 174, 85, 15)
    c.rect(146, 84, 147, base, 15)
    c.rect(173, 84, 174, base, 15)
    c.vline(160, 84, base, 15)
    c.rect(153, 54, 167, 66, P.RED[1])
    c.rect(153, 54, 167, 54, 15)
    c.rect(153, 66, 167, 66, 15)
    c.rect(153, 54, 153, 66, 15)
    c.rect(167, 54, 167, 66, 15)
    c.vline(160, 54, 66, 15)
    c.hline(153, 167, 60, 15)


def signpost(c, font):
    # A red board on two posts, with the place name painted in white.
    for px in (22, 60):
        c.rect(px, 76, px + 2, 113, P.WOOD[2])
        c.vline(px, 76, 113, P.WOOD[4])
    c.rect(14, 62, 70, 79, P.RED[6])
    c.rect(14, 62, 70, 62, P.RED[7])
    c.rect(14, 79, 70, 79, P.RED[2])
    c.rect(70, 62, 70, 79, P.RED[3])
    c.text(font, 23, 67, "BØMLO".encode("cp865"), 15)


def hedges(c):
    rnd = seeded(3)
    for x in range(320):
        if 118 <= x <= 202:
            continue  # the barn's yard
        top = 98 + 3 * math.sin(x / 5.0) + 2 * math.sin(x / 2.3) + rnd.uniform(-1, 1)
        for y in range(int(top), 114):
            t = (y - top) / 16
            col = ramp(P.HEDGE[::-1], t, x, y)
            if y < top + 3 and dither(x, y, 0.5):
                col = P.HEDGE[7]
            if not (12 < x < 74 and y < 80):
                c.set(x, y, col)
    # The yard in front of the barn: trodden earth.
    for y in range(110, 114):
        for x in range(118, 203):
            c.set(x, y, ramp([P.WOOD[5], P.WOOD[3]], (y - 110) / 4, x, y))


def road(c):
    rnd = seeded(11)
    for y in range(114, 125):
        for x in range(320):
            col = P.ROAD[3] if dither(x, y, 0.35) else P.ROAD[2]
            if rnd.random() < 0.04:
                col = P.ROAD[1]
            c.set(x, y, col)
    c.hline(0, 319, 114, P.ROAD[4])
    c.hline(0, 319, 115, P.ROAD[7])  # the light edge line
    for x in range(0, 320, 24):
        c.hline(x, x + 11, 120, P.ROAD[6])  # the dashed middle line
    c.hline(0, 319, 124, P.ROAD[1])


def grass(c):
    rnd = seeded(5)
    for y in range(125, 200):
        t = (y - 125) / 74
        for x in range(320):
            c.set(x, y, ramp(P.GRASS[14:4:-1], t, x, y))
    # Tufts and a few flowers, denser nearer the front.
    for k in range(900):
        x, y = rnd.randrange(320), rnd.randrange(127, 200)
        h = 1 + int((y - 125) / 25)
        col = P.GRASS[rnd.choice((2, 3, 6))] if y > 150 else P.GRASS[rnd.choice((7, 9))]
        c.vline(x, y - h, y, col)
    for k in range(40):
        x, y = rnd.randrange(320), rnd.randrange(130, 198)
        col = rnd.choice((15, 14, 13))
        c.set(x, y, col)
        c.set(x + 1, y, col)


def draw(fonts):
    c = Canvas(0)
    sky(c)
    far_hills(c)
    hedges(c)
    barn(c)
    signpost(c, fonts["bios8x8"])
    road(c)
    grass(c)
    return c

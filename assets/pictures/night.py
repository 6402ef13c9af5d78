"""The night background: the road past the churchyard under the moon."""
import math

from canvas import Canvas, ramp, dither, seeded
import palette as P


def sky(c):
    rnd = seeded(21)
    for k in range(70):
        x, y = rnd.randrange(320), rnd.randrange(20, 80)
        c.set(x, y, rnd.choice((15, 7, 8, 8)))
    # The moon near the top centre, with two darker seas.
    def moon(dx, dy, r):
        if math.hypot(dx + 0.3, dy + 0.25) < 0.28 or math.hypot(dx - 0.35, dy - 0.3) < 0.2:
            return P.MOON[1]
        return P.MOON[0] if dx - dy < 0.9 * r + 0.3 else P.MOON[1]
    c.ellipse(160, 38, 15, 15, moon)
    for a in range(0, 360, 3):
        x, y = 160 + 15 * math.cos(math.radians(a)), 38 + 15 * math.sin(math.radians(a))
        if 20 < a < 120:
            c.set(round(x), round(y), P.MOON[2])


def hills(c):
    for x in range(320):
        top = 74 + 9 * math.sin(x / 41.0 + 2) + 4 * math.sin(x / 17.0)
        for y in range(int(top), 114):
            c.set(x, y, ramp(P.HILLS[::-1], (y - top) / 30, x, y))


def lamps_and_railing(c):
    for x in range(320):
        for y in (103, 108):
            c.set(x, y, P.NIGHT_GREY[3])
        if x % 8 == 3:
            c.vline(x, 101, 113, P.NIGHT_GREY[2])
    for lx in (36, 106, 252, 306):
        # Light falling around the lamp head, then pole and head over it.
        for y in range(20, 114):
            for x in range(lx - 30, lx + 31):
                d = math.hypot(x - lx, (y - 56) * 0.8)
                if d < 28 and dither(x, y, 1 - d / 28):
                    c.set(x, y, P.LAMP_GLOW2 if d > 12 else P.LAMP_GLOW1)
        c.rect(lx - 1, 56, lx, 113, P.LAMP_POLE)
        c.rect(lx - 4, 52, lx + 3, 55, P.LAMP_GLASS)
        c.rect(lx - 5, 50, lx + 4, 51, P.LAMP_POLE)


def signpost(c, font):
    c.rect(74, 78, 75, 113, P.LAMP_POLE)
    c.rect(58, 66, 92, 79, P.STONE[1])
    c.rect(58, 66, 92, 66, P.STONE[3])
    c.text(font, 61, 68, "GRAV".encode("cp865"), P.STONE[4])


def road(c):
    for y in range(114, 125):
        for x in range(320):
            c.set(x, y, P.NIGHT_GREY[1] if dither(x, y, 0.4) else P.NIGHT_GREY[0])
    c.hline(0, 319, 114, P.NIGHT_GREY[2])
    c.hline(0, 319, 115, P.NIGHT_GREY[6])  # the light edge line
    for x in range(0, 320, 24):
        c.hline(x, x + 11, 120, P.NIGHT_GREY[3])
    c.hline(0, 319, 124, P.NIGHT_GREY[0])


def gravestone(c, x, y, kind):
    if kind == 0:  # a rounded stone
        c.rect(x, y, x + 11, y + 15, P.STONE[2])
        c.ellipse(x + 6, y, 6, 4, P.STONE[2])
        c.vline(x, y, y + 15, P.STONE[3])
        c.hline(x + 3, x + 8, y + 3, P.STONE[0])
        c.hline(x + 3, x + 8, y + 6, P.STONE[0])
    else:  # a cross
        c.rect(x + 4, y - 4, x + 6, y + 15, P.STONE[3])
        c.rect(x, y, x + 10, y + 2, P.STONE[3])
        c.vline(x + 6, y - 4, y + 15, P.STONE[1])
    c.hline(x - 2, x + 13, y + 16, P.GROUND[0])


def ground(c):
    rnd = seeded(9)
    for y in range(125, 200):
        for x in range(320):
            c.set(x, y, ramp(P.GROUND[4::-1], (y - 125) / 74, x, y))
    for x, y, kind in ((18, 132, 0), (52, 138, 1), (96, 131, 0), (232, 134, 1), (268, 130, 0), (300, 139, 0),
                       (140, 186, 1), (20, 184, 0), (284, 187, 1)):
        gravestone(c, x, y, kind)
    for k in range(260):
        x, y = rnd.randrange(320), rnd.randrange(128, 200)
        h = 1 + (y - 125) // 30
        col = P.NIGHT_GREEN[rnd.choice((2, 4, 6))]
        c.vline(x, y - h + 1, y, col)
        c.set(x - 1, y - h, col)
        c.set(x + 1, y - h, col)


def draw(fonts):
    c = Canvas(0)
    sky(c)
    hills(c)
    lamps_and_railing(c)
    signpost(c, fonts["bios8x8"])
    road(c)
    ground(c)
    return c

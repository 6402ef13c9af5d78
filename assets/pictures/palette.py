"""The one palette both backgrounds carry (they differ only in entry 254),
laid out for everything that is drawn with it:

   0..15   the sixteen PC colours (the game draws its texts and bar in them)
  16..29   day sky, deep blue at 16 to hazy near the horizon at 29
  30       dark purple (the game sets it to 8, 0, 8 itself)
  31       the player's shadow
  32..47   grass, dark to light
  48..55   hedges
  56..63   road and stone greys
  64..71   barn and signpost reds
  72..79   wood and earth browns
  80..87   skin, orange and pink for the faces and animals
  88..111  the highlighted menu words: a green ramp, bright to dark
 112..143  the menu words: a brown ramp, bright to dark
 144..160  the hi-score stars: white at 144..145, then darker (with 177..192)
 161..176  night greens and greys (the menu lays its purple title ramp here)
 177..192  the stars' ramp, continued to near black
 193..200  the sun's glow
 201..223  night: moon, hills, lamps, gravestones, dark ground
 224..238  grey (the title picture's own shades; never shown through this palette)
 239..253  black (the intro sets its own logo colours there)
 254       differs: day and night
 255       black outlines
"""

EGA = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0), (42, 42, 42),
       (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def ramp(first, last, a, b, entries):
    n = last - first
    for i in range(n + 1):
        entries[first + i] = lerp(a, b, i / n if n else 0)


SKY = list(range(16, 30))
GRASS = list(range(32, 48))
HEDGE = list(range(48, 56))
ROAD = list(range(56, 64))
RED = list(range(64, 72))
WOOD = list(range(72, 80))
SKIN, SKIN_MID, SKIN_DARK, SKIN_SHADE, ORANGE, DARK_ORANGE, PINK, HAIR = range(80, 88)
GREEN_WORDS = list(range(88, 112))
BROWN_WORDS = list(range(112, 144))
STARS = list(range(144, 161)) + list(range(177, 193))
NIGHT_GREEN = list(range(161, 169))
NIGHT_GREY = list(range(169, 177))
SUN = list(range(193, 201))
MOON = [201, 202, 203]
HILLS = list(range(204, 209))
LAMP_POLE, LAMP_GLASS, LAMP_GLOW1, LAMP_GLOW2 = 209, 210, 211, 212
STONE = list(range(213, 218))
GROUND = list(range(218, 224))
SHADOW, DARK_PURPLE, OUTLINE = 31, 30, 255


def build(night):
    e = [(0, 0, 0)] * 256
    e[0:16] = EGA
    ramp(16, 29, (8, 20, 52), (44, 52, 62), e)
    e[30] = (8, 0, 8)
    e[31] = (4, 8, 4)
    ramp(32, 47, (4, 16, 2), (34, 56, 14), e)
    ramp(48, 55, (2, 10, 4), (16, 36, 10), e)
    ramp(56, 63, (14, 14, 16), (52, 52, 50), e)
    ramp(64, 71, (24, 2, 2), (60, 14, 8), e)
    ramp(72, 79, (14, 7, 2), (46, 30, 14), e)
    e[80:88] = [(63, 50, 38), (56, 40, 28), (44, 28, 18), (32, 18, 10), (63, 38, 4), (46, 22, 2), (63, 32, 38), (30, 16, 6)]
    ramp(88, 111, (44, 63, 30), (2, 18, 4), e)
    ramp(112, 143, (62, 48, 26), (12, 5, 1), e)
    e[144] = (63, 63, 63)
    stars = list(range(145, 161)) + list(range(177, 193))
    for i, n in enumerate(stars):
        e[n] = lerp((63, 63, 63), (3, 3, 6), i / (len(stars) - 1))
    ramp(161, 168, (2, 6, 3), (12, 22, 10), e)
    ramp(169, 176, (6, 6, 9), (30, 30, 34), e)
    ramp(193, 200, (63, 63, 50), (48, 54, 60), e)
    e[201:204] = [(62, 62, 52), (50, 50, 42), (36, 36, 32)]
    ramp(204, 208, (2, 3, 8), (10, 12, 20), e)
    e[209:213] = [(14, 14, 18), (63, 60, 36), (44, 38, 14), (24, 20, 8)]
    ramp(213, 217, (12, 12, 14), (40, 40, 42), e)
    ramp(218, 223, (3, 5, 2), (12, 18, 6), e)
    ramp(224, 238, (63, 63, 63), (6, 6, 6), e)
    e[254] = (20, 8, 36) if night else (63, 56, 20)
    e[255] = (0, 0, 0)
    return [c for rgb in e for c in rgb]


def in_play(stored):
    """GamePalette as a game shows it: entry 12 plain red, 30 dark purple."""
    p = list(stored)
    p[36:39] = [63, 0, 0]
    p[90:93] = [8, 0, 8]
    return p

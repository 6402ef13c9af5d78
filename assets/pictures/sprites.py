"""The sprite sheet: the player's five faces, the animals, the flyers and
the title menu's words, each inside its rectangle of the sheet's map, on
colour 0 (transparent). Colours 0..143 and 255 only."""
import math

from canvas import Canvas, ramp, dither
import palette as P

K = P.OUTLINE
WHITE, LGREY, DGREY, YELLOW = 15, 7, 8, 14

# (x, y, w, h) of every region the game copies, by name.
MAP = {
    "face neutral": (0, 0, 20, 20), "face left": (20, 0, 20, 20), "face right": (40, 0, 20, 20),
    "face rising": (60, 0, 20, 20), "face landed": (80, 0, 20, 20),
    "plough right": (100, 0, 40, 20), "plough left": (140, 0, 40, 20),
    "sheep left": (0, 20, 20, 20), "sheep right": (20, 20, 20, 20), "sheep done": (40, 20, 20, 20),
    "head left": (60, 20, 20, 20), "head right": (80, 20, 20, 20),
    "car right": (0, 40, 40, 20), "car left": (40, 40, 40, 20),
    "duck left": (40, 80, 20, 20), "duck right": (60, 80, 20, 20), "duck done": (80, 80, 20, 20),
    "snake left": (40, 100, 20, 20), "snake right": (60, 100, 20, 20), "snake done": (80, 100, 20, 20),
    "ghoul left": (40, 120, 20, 20), "ghoul right": (60, 120, 20, 20), "ghoul done": (80, 120, 20, 20),
    "Lamest": (0, 171, 82, 19), "Lamer": (82, 171, 76, 19), "Lame": (158, 171, 62, 19),
}
WORDS = ["Play Game", "Options", "Credits", "Nothing", "Quit"]
for i, word in enumerate(WORDS, 1):
    MAP[word] = (186, 17 * (i - 1), 92, 17)
    MAP[word + " (selected)"] = (182, 17 * (i + 4), 104, 17)


class Tile:
    """Draws into one region of the sheet, in its own coordinates."""
    def __init__(self, sheet, name):
        self.sheet, (self.x, self.y, self.w, self.h) = sheet, MAP[name]

    def set(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.sheet.set(self.x + x, self.y + y, c)

    def get(self, x, y):
        return self.sheet.get(self.x + x, self.y + y) if 0 <= x < self.w and 0 <= y < self.h else 0

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    ellipse = Canvas.ellipse  # it draws through set(), in the tile's own coordinates

    def outline(self, colour=K):
        """A one-pixel outline around everything drawn so far."""
        drawn = {(x, y) for y in range(self.h) for x in range(self.w) if self.get(x, y)}
        for x, y in list(drawn):
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if (x + dx, y + dy) not in drawn:
                    self.set(x + dx, y + dy, colour)

    def art(self, rows, key, x0=0, y0=0):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + x, y0 + y, key[ch])


def mirror(sheet, source, target):
    sx, sy, w, h = MAP[source]
    tx, ty, _, _ = MAP[target]
    for y in range(h):
        for x in range(w):
            sheet.set(tx + w - 1 - x, ty + y, sheet.get(sx + x, sy + y))


# --- the player's faces -------------------------------------------------

def face_base(t, squash=0):
    """A plump round face standing on the tile's foot; lit from the upper left."""
    def skin(dx, dy, r):
        light = -0.55 * dx - 0.65 * dy + 0.35 - r * 0.5
        return P.SKIN if light > 0.25 else P.SKIN_MID if light > -0.15 else P.SKIN_DARK
    t.ellipse(10, 11 + squash / 2, 8.6 + squash / 2, 8.6 - squash / 2, skin)
    for x, y in ((8, 2), (9, 1), (10, 2), (11, 1), (12, 2)):
        t.set(x, y + squash, P.HAIR)
    t.outline()


def eyes(t, look=0, up=0, y=8):
    for ex in (6, 13):
        t.rect(ex - 1 + (1 if ex == 6 else 0), y - 1, ex + 1, y + 1, WHITE)
        t.set(ex + look, y + up, K)
        t.set(ex + look, y + up + 1 if up == 0 else y + up, K)


def draw_faces(sheet):
    n = Tile(sheet, "face neutral")
    face_base(n)
    eyes(n)
    for x in range(7, 13):
        n.set(x, 14, K)
    n.set(6, 13, K)
    n.set(13, 13, K)
    n.set(4, 12, P.PINK)
    n.set(15, 12, P.PINK)

    left = Tile(sheet, "face left")
    face_base(left)
    eyes(left, look=-1)
    for x in range(5, 10):
        left.set(x, 14, K)
    left.set(4, 13, K)
    left.set(3, 12, P.PINK)
    mirror(sheet, "face left", "face right")

    rising = Tile(sheet, "face rising")
    face_base(rising)
    eyes(rising, up=-1, y=7)
    rising.ellipse(10, 14, 2.2, 2.6, K)
    rising.ellipse(10, 14.6, 1.2, 1.4, P.PINK)

    landed = Tile(sheet, "face landed")
    face_base(landed, squash=2)
    for ex in (6, 13):  # happy closed eyes
        landed.set(ex - 1, 10, K)
        landed.set(ex, 9, K)
        landed.set(ex + 1, 10, K)
    for x in range(5, 15):
        landed.set(x, 13, K)
    for x in range(6, 14):
        landed.set(x, 14, WHITE if x % 3 else K)
    for x in range(7, 13):
        landed.set(x, 15, K)
    landed.set(3, 12, P.PINK)
    landed.set(16, 12, P.PINK)


# --- animals --------------------------------------------------------------

def draw_sheep(sheet):
    t = Tile(sheet, "sheep left")
    for cx, cy in ((7, 10), (10, 9), (13, 10), (15, 12), (11, 13), (7, 13)):
        t.ellipse(cx, cy, 3.6, 3.2, lambda dx, dy, r: WHITE if dx + dy < 0.4 else LGREY)
    for lx in (6, 8, 13, 15):
        t.rect(lx, 16, lx, 19, K)
    t.ellipse(3.5, 10, 2.6, 3.2, DGREY)  # the black face on the leading side
    t.set(2, 9, WHITE)
    t.set(5, 7, DGREY)
    t.outline()
    mirror(sheet, "sheep left", "sheep right")

    done = Tile(sheet, "sheep done")
    done.ellipse(10, 17, 9, 2.4, lambda dx, dy, r: WHITE if dy < 0 else LGREY)
    done.ellipse(2.5, 17, 2, 1.6, DGREY)
    for x, y in ((1, 16), (3, 18), (3, 16), (1, 18)):
        done.set(x, y, WHITE)  # crossed-out eyes
    done.outline()


def draw_duck(sheet):
    t = Tile(sheet, "duck left")
    t.ellipse(11, 13, 7, 4.2, lambda dx, dy, r: WHITE if dy < 0.3 else LGREY)
    t.ellipse(15, 10, 2.5, 2, WHITE)  # tail
    t.ellipse(5, 6, 3.2, 3.2, YELLOW)
    t.rect(5, 8, 7, 11, YELLOW)
    t.rect(0, 6, 2, 7, P.ORANGE)
    t.set(4, 5, K)
    t.rect(9, 17, 9, 19, P.ORANGE)
    t.rect(13, 17, 13, 19, P.ORANGE)
    t.rect(8, 19, 9, 19, P.ORANGE)
    t.rect(12, 19, 13, 19, P.ORANGE)
    t.ellipse(12, 12, 3.5, 1.8, LGREY)  # the wing
    t.outline()
    mirror(sheet, "duck left", "duck right")

    done = Tile(sheet, "duck done")
    done.ellipse(10, 17.5, 8.5, 2, WHITE)
    done.ellipse(3, 16.5, 2.2, 1.6, YELLOW)
    done.rect(0, 17, 1, 17, P.ORANGE)
    done.set(2, 16, K)
    for x in (7, 10, 13, 16):
        done.set(x, 14, WHITE)  # loose feathers
    done.outline()


def draw_snake(sheet):
    t = Tile(sheet, "snake left")
    green = [P.GRASS[13], P.GRASS[10], P.GRASS[6]]
    for x in range(5, 19):
        y = 16 + 1.6 * math.sin(x / 2.2)
        for k in range(3):
            t.set(x, y - 1 + k, green[k])
    t.rect(2, 8, 5, 15, P.GRASS[10])  # the raised neck
    t.rect(2, 8, 3, 15, P.GRASS[13])
    t.ellipse(3, 7, 3, 2.3, P.GRASS[12])
    t.set(2, 6, YELLOW)
    t.set(0, 8, P.RED[7])  # the tongue
    t.set(-1, 9, P.RED[7])
    for x in range(7, 18, 3):
        t.set(x, 16 + 1.6 * math.sin(x / 2.2), YELLOW)
    t.outline()
    mirror(sheet, "snake left", "snake right")

    done = Tile(sheet, "snake done")
    for x in range(1, 19):
        done.set(x, 18, P.GRASS[10])
        done.set(x, 17, P.GRASS[13] if x % 3 else YELLOW)
    done.ellipse(2.5, 17.5, 2.2, 1.5, P.GRASS[12])
    done.set(2, 17, K)
    done.outline()


def draw_ghoul(sheet):
    t = Tile(sheet, "ghoul left")
    t.ellipse(10, 18, 9.5, 3.5, lambda dx, dy, r: P.WOOD[2] if dy > -0.2 else P.WOOD[4])  # the mound
    t.ellipse(10, 8, 4.5, 5, lambda dx, dy, r: P.GRASS[11] if dx + dy < 0.2 else P.GRASS[7])
    t.rect(7, 12, 13, 16, P.GRASS[7])
    t.rect(2, 4, 3, 13, P.GRASS[9])  # an arm reaching out in front
    t.rect(1, 3, 3, 4, P.GRASS[11])
    t.rect(16, 8, 17, 14, P.GRASS[7])
    for x, y in ((8, 7), (12, 7)):
        t.set(x, y, P.RED[7])  # glowing eyes
    t.rect(9, 10, 11, 10, K)
    t.outline()
    mirror(sheet, "ghoul left", "ghoul right")

    done = Tile(sheet, "ghoul done")
    done.ellipse(10, 18, 9.5, 2.8, lambda dx, dy, r: P.WOOD[2] if dy > -0.2 else P.WOOD[4])
    done.rect(9, 8, 10, 16, LGREY)  # a little cross on the filled-in grave
    done.rect(7, 10, 12, 11, LGREY)
    done.outline()


def draw_head(sheet):
    t = Tile(sheet, "head left")
    t.ellipse(10, 11, 6, 6, lambda dx, dy, r: P.SKIN_MID if dx + dy < 0.3 else P.SKIN_DARK)
    for y in range(5, 9):  # wings
        for x in range(14, 20 - (y - 5)):
            t.set(x, y, WHITE if (x + y) % 3 else LGREY)
    for y in range(9, 12):
        for x in range(15, 19):
            t.set(x, y, LGREY)
    t.set(7, 9, WHITE)
    t.set(6, 9, K)
    t.rect(5, 13, 8, 13, K)  # a sour mouth
    t.rect(8, 5, 12, 5, P.HAIR)
    t.outline()
    mirror(sheet, "head left", "head right")


# --- vehicles ----------------------------------------------------------------

def wheel(t, cx):
    t.ellipse(cx, 16.5, 3, 3, lambda dx, dy, r: LGREY if r < 0.4 else K)


def draw_cars(sheet):
    t = Tile(sheet, "car right")
    t.rect(1, 9, 38, 15, P.RED[5])
    t.rect(1, 9, 38, 10, P.RED[7])
    t.rect(9, 3, 28, 8, P.RED[5])
    t.rect(11, 4, 18, 8, 11)  # windows
    t.rect(20, 4, 27, 8, 11)
    t.rect(37, 11, 38, 12, YELLOW)  # headlight
    t.rect(1, 11, 1, 12, P.RED[7])
    t.rect(1, 14, 38, 14, P.RED[2])
    wheel(t, 9)
    wheel(t, 30)
    t.outline()
    mirror(sheet, "car right", "car left")
    # The second car is blue.
    x0, y0, w, h = MAP["car left"]
    blue = {P.RED[5]: 1, P.RED[7]: 9, P.RED[2]: 1}
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            v = sheet.get(x, y)
            if v in blue:
                sheet.set(x, y, blue[v])


def draw_ploughs(sheet):
    t = Tile(sheet, "plough right")
    t.rect(2, 6, 26, 14, P.ORANGE)        # the load bed
    t.rect(2, 6, 26, 7, YELLOW)
    t.rect(26, 2, 34, 14, YELLOW)         # the cab
    t.rect(28, 4, 33, 8, 11)
    t.rect(28, 0, 30, 1, P.ORANGE)        # the warning light
    t.rect(35, 9, 36, 12, DGREY)
    for k in range(8):                    # the plough blade, slanted
        t.rect(37, 10 + k // 2, 39, 10 + k // 2, LGREY)
    t.rect(36, 17, 39, 18, LGREY)
    for x in range(4, 26, 5):
        t.set(x, 10, P.DARK_ORANGE)
    wheel(t, 8)
    wheel(t, 20)
    wheel(t, 30)
    t.outline()
    mirror(sheet, "plough right", "plough left")


# --- the menu's words -------------------------------------------------------

def word(sheet, name, text, font, colours, spacing=8, bold=False, top=1, left=4, scale=1):
    t = Tile(sheet, name)
    height = len(font[0x41])
    x = left
    for ch in text.encode("cp865"):
        rows = font[ch]
        for r, bits in enumerate(rows):
            if bold:
                bits |= bits >> 1
            for b in range(8):
                if bits & (0x80 >> b):
                    for sy in range(scale):
                        for sx in range(scale):
                            y = top + (r - (2 if height == 16 else 0)) * scale + sy
                            t.set(x + b * scale + sx, y, ramp(colours, y / (t.h - 2), x + b, y))
        x += spacing
    t.outline(colours[-1])


def draw_words(sheet, fonts):
    for text in WORDS:
        word(sheet, text, text, fonts["bios8x16"], P.BROWN_WORDS[:24])
        word(sheet, text + " (selected)", text, fonts["bios8x16"], P.GREEN_WORDS, spacing=9, bold=True, left=8)
    for text in ("Lamest", "Lamer", "Lame"):
        word(sheet, text, text, fonts["1"], P.BROWN_WORDS[:26], spacing=13, scale=2, top=1, left=2)


def draw(fonts):
    sheet = Canvas(0)
    draw_faces(sheet)
    draw_sheep(sheet)
    draw_duck(sheet)
    draw_snake(sheet)
    draw_ghoul(sheet)
    draw_head(sheet)
    draw_cars(sheet)
    draw_ploughs(sheet)
    draw_words(sheet, fonts)
    return sheet


def sheets(sheet, fonts):
    """The sheet with its map outlined (in colour 15 beside every region),
    under the game's palette, and the menu words under the menu's."""
    import palette
    import title
    shown = palette.in_play(palette.build(True))
    framed = list(sheet.px)
    for name, (x, y, w, h) in MAP.items():
        for xx in range(x, x + w):
            for yy in (y, y + h - 1):
                if framed[yy * 320 + xx] == 0:
                    framed[yy * 320 + xx] = 30
        for yy in range(y, y + h):
            for xx in (x, x + w - 1):
                if framed[yy * 320 + xx] == 0:
                    framed[yy * 320 + xx] = 30
    shown[3 * 30:3 * 30 + 3] = [20, 10, 26]  # the frames, for this sheet only
    labels = [(x, y, name if w > 40 else short(name, x, y)) for name, (x, y, w, h) in MAP.items()]
    return [("sprites", framed, 320, 200, shown, labels),
            ("sprites-menu", sheet.px, 320, 200, title.menu_palette(palette.build(False))),
            ("scene-day", scene(sheet, "day", ["face right", "sheep left", "car right"]), 320, 200, shown),
            ("scene-night", scene(sheet, "night", ["face rising", "ghoul right", "plough left", "head left"]), 320, 200,
             shown)]


def short(name, x, y):
    """A tile's label: its offset in the sheet, as the game's code names it."""
    return str(x + 320 * y)


def scene(sheet, background, names):
    """A frame of play put together the way the game does: the background,
    then tiles with their top row at 160 (objects), 100 (vehicles) or 50 (flyers)."""
    import day
    import night
    import formats
    import os
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fonts")
    fonts = {"bios8x8": formats.load_font(os.path.join(root, "bios-8x8.txt"))}
    frame = (day if background == "day" else night).draw(fonts)
    frame.rect(0, 0, 319, 19, 0)
    for k, name in enumerate(names):
        x0, y0, w, h = MAP[name]
        top = 100 if w == 40 else 50 if name.startswith("head") else 160
        left = 60 + 70 * k
        for y in range(h):
            for x in range(w):
                v = sheet.get(x0 + x, y0 + y)
                if v:
                    frame.set(left + x, top + y, v)
    frame.hline(left - 200, left - 170, 180, P.SHADOW) if False else None
    return frame.px

"""The title picture: "Plumpedal" in big rounded letters and a two-line
subtitle, in colour 0 and the shades 224 (brightest) .. 238 (darkest) only,
inside rows 1..86 and columns 25..281. The menu shows it through a purple
ramp after moving those shades to 161..175."""
from canvas import Canvas

BRIGHT, DARK = 224, 238
BANNER = (16, 38, 42)  # the banner's brightest shade, as the menu sets it


def scale2x(bits):
    """The EPX / Scale2x enlargement: doubles a bitmap, rounding its diagonals."""
    h, w = len(bits), len(bits[0])
    at = lambda y, x: bits[y][x] if 0 <= y < h and 0 <= x < w else 0
    out = [[0] * (2 * w) for _ in range(2 * h)]
    for y in range(h):
        for x in range(w):
            p, a, b, c, d = at(y, x), at(y - 1, x), at(y, x + 1), at(y, x - 1), at(y + 1, x)
            e = [p] * 4
            if c == a and c != d and a != b: e[0] = a
            if a == b and a != c and b != d: e[1] = b
            if d == c and d != b and c != a: e[2] = c
            if b == d and b != a and d != c: e[3] = d
            out[2 * y][2 * x], out[2 * y][2 * x + 1], out[2 * y + 1][2 * x], out[2 * y + 1][2 * x + 1] = e
    return out


def glyph_bits(font, code):
    rows = font[code]
    bits = [[(r >> (7 - b)) & 1 for b in range(8)] for r in rows]
    used = [b for b in range(8) if any(row[b] for row in bits)]
    return [row[min(used):max(used) + 1] for row in bits] if used else [[0] for _ in bits]


def word_bitmap(font, text, gap=1):
    glyphs = [glyph_bits(font, ord(ch)) for ch in text]
    height = len(glyphs[0])
    rows = [[] for _ in range(height)]
    for i, g in enumerate(glyphs):
        for r in range(height):
            rows[r] += g[r] + ([0] * gap if i < len(glyphs) - 1 else [])
    return rows


def big_title(c, font, top, rows):
    # The 8 x 16 face rounded by one Scale2x pass, then three columns in four
    # doubled and the rows spread evenly over `rows`.
    bits = scale2x(word_bitmap(font, "Plumpedal")[2:15])
    wide = [[v for i, v in enumerate(row) for _ in range(2 if i % 4 else 1)] for row in bits]
    tall = [wide[r * len(wide) // rows] for r in range(rows)]
    h, w = len(tall), len(tall[0])
    left = 153 - w // 2
    lit = lambda y, x: 0 <= y < h and 0 <= x < w and tall[y][x]
    for y in range(-2, h + 2):
        for x in range(-2, w + 2):
            if lit(y, x):
                # Bright at the top of each letter, darker toward its foot,
                # with a light rim up and left and a dark rim down and right.
                shade = BRIGHT + 1 + round(8 * y / h)
                if not lit(y - 1, x) or not lit(y, x - 1):
                    shade = BRIGHT
                elif not lit(y + 1, x) or not lit(y, x + 1):
                    shade = BRIGHT + 11
                c.set(left + x, top + y, shade)
            elif any(lit(y - dy, x - dx) for dy in (0, 1, 2) for dx in (0, 1, 2)):
                c.set(left + x, top + y, DARK - 1 if lit(y - 1, x - 1) else DARK)  # the drop shadow
    return top + h


def subtitle(c, font, y, text):
    width = 8 * len(text)
    x = 153 - width // 2
    c.text(font, x + 1, y + 1, text.encode("cp865"), DARK - 2)
    c.text(font, x, y, text.encode("cp865"), BRIGHT + 3)


def draw(fonts):
    c = Canvas(0)
    # The name is kept low enough for two subtitle lines to stand clear of
    # the p's foot and end above row 56, where the menu's cursor face starts
    # (the words begin at row 59). The second line has no descenders.
    foot = big_title(c, fonts["bios8x16"], 1, 34)
    subtitle(c, fonts["bios8x8"], foot + 3, "The great hop of the fjords")
    subtitle(c, fonts["bios8x8"], foot + 13, "four levels of sheer madness")
    for y in range(200):
        for x in range(320):
            if c.get(x, y):
                assert 1 <= y <= 55 and 25 <= x <= 281, (x, y)
    return c


def menu_palette(day_palette):
    """MenuPalette as the menu sets it up: the purple title ramp at 161..176,
    the blue ramp at 193..255 with the banner's shades 210..247, entry 0 very
    dark purple."""
    p = list(day_palette)
    for i in range(16):
        p[3 * (176 - i):3 * (176 - i) + 3] = [4 * i, i, 4 * i]
    for i in range(32):
        p[3 * (255 - i):3 * (255 - i) + 3] = [i // 4, 0, 2 * i]
        p[3 * (193 + i):3 * (193 + i) + 3] = [i // 4, 0, 2 * i]
    for c in range(210, 248):  # the banner's own shades, ice blue
        level = 40 + (c - 193 if c <= 224 else 255 - c)
        p[3 * c:3 * c + 3] = [v * level // 71 for v in BANNER]
    p[0:3] = [3, 0, 3]
    return p


def sheets(c, fonts):
    """The title as the menu shows it: prepared (shades moved to 161..175)."""
    import palette
    shown = menu_palette(palette.build(False))
    prepared = [(v - 63) % 256 if v else 0 for v in c.px]
    return [("title", prepared, 320, 200, shown)]

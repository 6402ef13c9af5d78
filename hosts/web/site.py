#!/usr/bin/python3
"""Makes the page's site, a folder of static files, from what the build made.

  site.py BUILT SITE

BUILT is the build's folder of the page (index.html, page.js, table.js,
viewer.js, kept.js, page.css, worklet.js, sw.js and emscripten's plumpedal.js, .wasm and .data, and
menu.dump, the title menu's screen as the native game showed it); SITE,
made afresh, gets those but menu.dump, the page's pictures, drawn from the
game's own (its icons, the player's face from the sprite sheet, and the
title picture in the colours the menu shows it in), and a web app
manifest. Every file but index.html and sw.js is named with its content's
hash (name.HASH.ext), which index.html lists (with sizes and SHA-256) for
the page and sw.js for the service worker; each file that compresses has a
gzip and a brotli copy beside it (.gz, .br). _headers gives the caching
headers (hosts/web/serve.py sends them).
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PICTURES = os.path.join(ROOT, "assets", "pictures")
# The picture generator's PNG writer and 6-bit levels, as the contact sheets have them.
sys.path.insert(0, os.path.join(ROOT, "tools", "generators", "picgen"))
import formats  # noqa: E402
PAGE_FILES = ["index.html", "page.js", "table.js", "viewer.js", "kept.js", "page.css", "worklet.js", "sw.js",
              "plumpedal.js", "plumpedal.wasm", "plumpedal.data"]
# The title menu's screen (mode byte, DAC, pixels; plumpedal-headless --dump).
MENU_SCREEN = "menu.dump"
# What the page fetches itself before the game can start.
PROGRAM_FILES = ["plumpedal.js", "plumpedal.wasm", "plumpedal.data", "worklet.js"]
COMPRESSED = (".html", ".js", ".css", ".wasm", ".data", ".webmanifest")
HEADERS = """# The caching headers the site wants (this file's format is understood by
# some static hosts as it is; hosts/web/serve.py sends the same).
/
  Cache-Control: no-cache
/index.html
  Cache-Control: no-cache
/sw.js
  Cache-Control: no-cache
/*.wasm
  Content-Type: application/wasm
# Every other file has its content's hash in its name and never changes.
/*
  Cache-Control: public, max-age=31536000, immutable
"""


def read_rix(name):
    """The palette (RGB, 8 bits a component) and the 320 x 200 pixels of one of the game's pictures."""
    data = open(os.path.join(PICTURES, name + ".rix"), "rb").read()
    if len(data) != 64784 or data[:4] != b"RIX3":
        raise SystemExit("site.py: %s.rix is not a RIX3 picture" % name)
    palette = [formats.level(v) for v in data[10:10 + 768]]
    return [tuple(palette[3 * i:3 * i + 3]) for i in range(256)], data[778:778 + 64000]


def picture(name, x0, y0, w, h, scale, margin):
    """A part of a picture enlarged `scale` times, pixel for pixel, with a
    transparent `margin` round it; colour 0 is transparent too."""
    colours, pixels = read_rix(name)
    side = w * scale + 2 * margin
    blank = bytes(4 * side)
    rows = [blank] * margin
    for y in range(y0, y0 + h):
        line = b"".join((bytes(colours[p]) + b"\xff" if p else bytes(4)) * scale
                        for p in pixels[320 * y + x0:320 * y + x0 + w])
        rows += [bytes(4 * margin) + line + bytes(4 * margin)] * scale
    rows += [blank] * margin
    return formats.png(side, h * scale + 2 * margin, rows, alpha=True)


def title_as_shown(menu_screen, rows=58):
    """The title picture's logo and lines (its rows 0..57) as the title menu
    shows them. Its stored palette is not what a player sees: the menu sets
    the title's colours itself, so they come from the menu's own screen (the
    native game's dump of it), its pixels where the title has them; the rest
    is transparent."""
    data = open(menu_screen, "rb").read()
    if len(data) != 1 + 768 + 64000 or data[0] != 0x13:
        raise SystemExit("site.py: %s is not a dump of a mode 13h screen" % menu_screen)
    dac, shown = data[1:769], data[769:]
    _, title = read_rix("title")
    # The screen must be the menu's, faded in: the title's shape and nothing
    # else above row 56 (where the menu's cursor face starts), not all black.
    drawn = [i for i in range(320 * rows) if title[i]]
    if any(bool(shown[i]) != bool(title[i]) for i in range(320 * 56)) or \
            not any(dac[3 * shown[i]:3 * shown[i] + 3] != b"\0\0\0" for i in drawn):
        raise SystemExit("site.py: %s does not show the title menu" % menu_screen)
    colours = [tuple(formats.level(v) for v in dac[3 * c:3 * c + 3]) for c in range(256)]
    lines = []
    for y in range(rows):
        lines.append(b"".join(bytes(colours[shown[i]]) + b"\xff" if title[i] else bytes(4)
                              for i in range(320 * y, 320 * y + 320)))
    return formats.png(320, rows, lines, alpha=True)


def draw_pictures(menu_screen):
    """The icons (the player's neutral face, 20 x 20 in the sprite sheet) and
    the title picture as the menu shows it."""
    made = {}
    for size, scale in [(48, 2), (192, 9), (512, 25)]:
        made["icon-%d.png" % size] = picture("sprites", 0, 0, 20, 20, scale, (size - 20 * scale) // 2)
    made["title.png"] = title_as_shown(menu_screen)
    return made


def hashed(name, data):
    stem, ext = name.rsplit(".", 1)
    return "%s.%s.%s" % (stem, hashlib.sha256(data).hexdigest()[:16], ext)


def replace_once(text, old, new, where):
    if text.count(old) != 1:
        raise SystemExit("site.py: %r is not in %s once" % (old, where))
    return text.replace(old, new)


def make_site(built, site):
    files = {name: open(os.path.join(built, name), "rb").read() for name in PAGE_FILES}
    files.update(draw_pictures(os.path.join(built, MENU_SCREEN)))
    names = {name: hashed(name, data) for name, data in files.items() if name not in ("index.html", "sw.js")}
    manifest = {
        "name": "Plumpedal", "short_name": "Plumpedal",
        "description": "A small arcade game of the DOS era: hop, jump on the animals, keep your money.",
        "start_url": "./", "scope": "./", "display": "fullscreen", "orientation": "any",
        "background_color": "#000000", "theme_color": "#000000",
        "icons": [{"src": names["icon-%d.png" % n], "sizes": "%dx%d" % (n, n), "type": "image/png"}
                  for n in (48, 192, 512)]}
    files["manifest.webmanifest"] = json.dumps(manifest, indent=1).encode()
    names["manifest.webmanifest"] = hashed("manifest.webmanifest", files["manifest.webmanifest"])

    listed = {name: {"url": names[name], "size": len(files[name]), "sha256": hashlib.sha256(files[name]).hexdigest()}
              for name in PROGRAM_FILES + ["title.png"]}
    build_id = hashlib.sha256(" ".join(sorted(names.values())).encode()).hexdigest()[:16]
    page = files["index.html"].decode()
    for old, new in [('href="page.css"', 'href="%s"' % names["page.css"]),
                     ('src="page.js"', 'src="%s"' % names["page.js"]),
                     ('src="table.js"', 'src="%s"' % names["table.js"]),
                     ('src="viewer.js"', 'src="%s"' % names["viewer.js"]),
                     ('src="kept.js"', 'src="%s"' % names["kept.js"]),
                     ('href="icon-48.png"', 'href="%s"' % names["icon-48.png"]),
                     ('src="title.png"', 'src="%s"' % names["title.png"])]:
        page = replace_once(page, old, new, "index.html")
    page = replace_once(page, "</head>", '<link rel="manifest" href="%s">\n<meta name="theme-color" content="#000000">\n'
                        '<link rel="apple-touch-icon" href="%s">\n</head>' % (names["manifest.webmanifest"],
                                                                            names["icon-192.png"]), "index.html")
    page = replace_once(page, '<script src="%s">' % names["page.js"],
                        '<script id="files" type="application/json">%s</script>\n<script src="%s">'
                        % (json.dumps({"build": build_id, "files": listed}), names["page.js"]), "index.html")
    files["index.html"] = page.encode()
    # The service worker caches the whole version, the page first.
    cached = [{"url": "./"}] + [{"url": names[n], "sha256": hashlib.sha256(files[n]).hexdigest()}
                                for n in sorted(names)]
    worker = files["sw.js"].decode()
    worker = replace_once(worker, "const build = { id: 'unbuilt', files: [] };",
                          "const build = %s;" % json.dumps({"id": build_id, "files": cached}), "sw.js")
    files["sw.js"] = worker.encode()

    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    for name, data in files.items():
        path = os.path.join(site, names.get(name, name))
        with open(path, "wb") as f:
            f.write(data)
        if path.endswith(COMPRESSED):
            for tool, ext in ((["gzip", "-9", "-n", "-c"], ".gz"), (["brotli", "-q", "11", "-c"], ".br")):
                with open(path + ext, "wb") as out:
                    subprocess.run(tool + [path], stdout=out, check=True)
    with open(os.path.join(site, "_headers"), "w") as f:
        f.write(HEADERS)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: site.py BUILT SITE")
    built, site = sys.argv[1:]
    for name in PAGE_FILES + [MENU_SCREEN]:
        if not os.path.isfile(os.path.join(built, name)):
            raise SystemExit("site.py: %s is not in %s" % (name, built))
    make_site(built, site)


main()

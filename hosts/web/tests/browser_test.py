#!/usr/bin/python3
"""The browser edition in a real browser (Debian's Chromium, headless).

Loads the built page from a server on 127.0.0.1 and plays it as a player
would: the page's own first screen, a key, the start-up screen, the menu, a
game ended with Esc and the hi-score screen. What the canvas shows is held
pixel for pixel against the headless host's picture of the same retrace, in
a replay of the recording the page made, which must replay exactly. Then the
hi-score file must be there after a reload, a damaged stored file must
play as the same damaged file does in the game's folder, a save must keep
what another tab saved meanwhile, and a full storage must be said on the
page.

  browser_test.py SITE HEADLESS DATA

SITE is the built page (tools/web), HEADLESS the native plumpedal-headless,
DATA the data files the page was built with.
"""

import base64
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, PageServer  # noqa: E402
from checks import check, finish  # noqa: E402
from png_read import read_png  # noqa: E402

SITE, HEADLESS, DATA = sys.argv[1:4]

# The canvas, read back whole with the retrace it shows, in one turn of the
# page (nothing draws in between).
SNAP = """(() => {
  const c = document.getElementById('screen');
  const all = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, j = 0; i < all.length; i += 4, j += 3) {
    rgb[j] = all[i]; rgb[j + 1] = all[i + 1]; rgb[j + 2] = all[i + 2];
  }
  let text = '';
  for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
  return {retrace: plumpedal.state.shownRetrace, width: c.width, height: c.height, rgb: btoa(text)};
})()"""


def sharp_taps(source, output):
    """Where each output pixel of one axis takes its colour from, as the
    window's sharp mode has it: enlarged by the whole number that fits, each
    output pixel then blending the enlarged pixels it covers by their share.
    (a, b, b's share in 256ths) for each output pixel."""
    k = max(1, output // source)
    enlarged = k * source
    step = enlarged / output
    taps = []
    for j in range(output):
        start, end = j * step, (j + 1) * step
        p = min(math.floor(start), enlarged - 1)
        a, b = p // k, min(p + 1, enlarged - 1) // k
        weight = 0
        if b != a and end > p + 1:
            weight = math.floor((end - (p + 1)) / step * 256 + 0.5)
        if weight >= 256:
            a, weight = b, 0
        taps.append((a, a if weight == 0 else b, weight))
    return taps


def enlarge(width, height, rgb, out_w, out_h):
    """The picture as the window's default shows it in out_w x out_h: the
    largest 4:3 box, centred, black round it."""
    w, h = out_w, out_w * 3 // 4
    if h > out_h:
        h, w = out_h, out_h * 4 // 3
    x0, y0 = (out_w - w) // 2, (out_h - h) // 2
    columns, rows = sharp_taps(width, w), sharp_taps(height, h)

    def blend(p, q, weight):
        return bytes((cp * (256 - weight) + cq * weight) >> 8 for cp, cq in zip(p, q)) if weight else p

    made = {}

    def source_row(y):
        if y not in made:
            line = rgb[3 * width * y:3 * width * (y + 1)]
            made[y] = b"".join(blend(line[3 * a:3 * a + 3], line[3 * b:3 * b + 3], wb) for a, b, wb in columns)
        return made[y]

    black = bytes(3 * out_w)
    out = [black] * out_h
    side = bytes(3 * x0), bytes(3 * (out_w - x0 - w))
    for y, (a, b, wb) in enumerate(rows):
        ra = source_row(a)
        line = ra if wb == 0 else bytes((ca * (256 - wb) + cb * wb) >> 8 for ca, cb in zip(ra, source_row(b)))
        out[y0 + y] = side[0] + line + side[1]
    return b"".join(out)


def table_bytes(entries):
    """The hi-score file of these (name, score) entries, difficulty 1, by the
    tests' one writer of the layout (build/tools/plumpedal-hiscore-file)."""
    tool = os.path.join(os.path.dirname(HEADLESS), "..", "..", "tools", "plumpedal-hiscore-file")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "Snurrbas.hi")
        subprocess.run([tool, out] + ["%s:%d:1" % (n.decode("latin-1"), score) for n, score in entries], check=True)
        return open(out, "rb").read()


def stored_text(data):
    return base64.b64encode(data).decode()


def read_text_row(dump, x, y, cells):
    """Text in the 22.fnt glyphs at (x, y) of a mode 13h dump: set pixels are colours 8..14."""
    font = open(os.path.join(DATA, "22.fnt"), "rb").read()
    picture = dump[1 + 768:]
    text = ""
    for k in range(cells):
        rows = bytes(sum(0x80 >> b for b in range(8) if 8 <= picture[(y + r) * 320 + x + 8 * k + b] <= 14)
                     for r in range(16))
        found = next((chr(c) for c in range(0x20, 0x7F) if font[16 * c:16 * c + 16] == rows), "?")
        text += found
    return text.rstrip()


def play_until(browser, retrace, timeout=60):
    """Whether the game still runs once retrace `retrace` has begun (it may end first)."""
    browser.wait_for("plumpedal.state.retrace >= %d || plumpedal.state.phase === 'ended'" % retrace, timeout,
                     "retrace %d" % retrace)
    return browser.evaluate("plumpedal.state.phase") == "running"


# The tab hidden or shown, as the browser tells the page.
HIDE = ("Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => '%s'});"
        " document.dispatchEvent(new Event('visibilitychange'))")
NOTE = "document.getElementById('note').hidden ? '' : document.getElementById('note').textContent"


# A gamepad (the standard mapping) of the page's own, as headless Chromium has none.
TEST_PAD = """(() => {
  window.testPad = {mapping: 'standard', axes: [0, 0, 0, 0],
                    buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
  window.padLooks = 0;  // how often the page has looked at its pads
  navigator.getGamepads = () => (++window.padLooks, [window.testPad]);
  window.dispatchEvent(new Event('gamepadconnected'));
})()"""


def pad_button(browser, button, pressed):
    """A pad's button, and the page's next looks at its pads after it; a page
    that does not listen for pads had 30 animation frames to look."""
    browser.evaluate("window.testPad.buttons[%d].pressed = %s" % (button, "true" if pressed else "false"))
    browser.evaluate("new Promise(done => { const from = window.padLooks; let left = 30; const turn = () =>"
                     " window.padLooks >= from + 2 || --left <= 0 ? done(true) : requestAnimationFrame(turn);"
                     " requestAnimationFrame(turn); })")


def start_session(browser, url, hidden=False, by_pad=False):
    """The page's first screen and the key that starts the game; `hidden`:
    the tab is hidden as the game starts (and shown again once checked);
    `by_pad`: a pad's button starts it instead."""
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page's first screen")
    check(browser.evaluate("document.getElementById('start-button').textContent") == "Click or press a key to start",
          "the page asks for a click or a key before the game starts")
    check(browser.evaluate("plumpedal.state.presents") == 0, "the game has not drawn before the player's key")
    if hidden:
        browser.evaluate(HIDE % "hidden")
    if by_pad:
        browser.evaluate(TEST_PAD)
        pad_button(browser, 0, True)
        pad_button(browser, 0, False)
    else:
        browser.tap("Space")
    if hidden:
        browser.wait_for("plumpedal.state.phase === 'running'", 10, "the game's start")
        browser.frames(20)  # time for it to go, did it not stand
        retrace, note = browser.evaluate("plumpedal.state.retrace"), browser.evaluate(NOTE)
        check(retrace == 0 and note == "Paused",
              "a game started as the tab is hidden stands still (retrace %d; note \"%s\")" % (retrace, note))
        browser.evaluate(HIDE % "visible")
    browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.presents > 0", 10, "the first frame")
    if by_pad:
        check(browser.evaluate("plumpedal.state.padsListened") is True, "a game started by a pad listens to it on")


def end_session(browser):
    browser.evaluate("plumpedal.stop()")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
    return browser.evaluate("plumpedal.recording()")


def replay(recording, hiscores, work, snaps=(), dumps=()):
    """Replays a recording in the headless host, in a copy of the data with the
    hi-score file the session began with; its exit status and what it wrote."""
    folder = tempfile.mkdtemp(dir=work)
    for name in os.listdir(DATA):
        if name != "Snurrbas.hi":
            shutil.copy(os.path.join(DATA, name), folder)
    if hiscores is not None:
        open(os.path.join(folder, "Snurrbas.hi"), "wb").write(hiscores)
    path = os.path.join(folder, "session.rec")
    open(path, "w").write(recording)
    args = [HEADLESS, "--data", folder, "--replay", path, "--verify"]
    for n in snaps:
        args += ["--snap", "%s:%s/%s.png" % (n, folder, n)]
    for n in dumps:
        args += ["--dump", "%s:%s/%s.dump" % (n, folder, n)]
    run = subprocess.run(args, capture_output=True, text=True, timeout=300)
    return run, folder


def check_pausing(browser):
    """The game stands still while paused by F1 or while the tab is hidden,
    and goes on after; the note says so."""
    def stands_still(what):
        before = browser.evaluate("plumpedal.state.retrace")
        browser.frames(36)  # time for it to go, did it not stand
        after = browser.evaluate("plumpedal.state.retrace")
        note = browser.evaluate(NOTE)
        check(after == before and note == "Paused", "%s: the game stands still (retrace %d, then %d; note \"%s\")"
              % (what, before, after, note))

    def goes_on(what):
        before = browser.evaluate("plumpedal.state.retrace")
        check(browser.becomes("plumpedal.state.retrace > %d" % before), "%s: the game goes on" % what)

    browser.tap("F1")
    stands_still("F1")
    # The program's memory grows while nothing is drawn (the canvas's view
    # of its pixels goes empty), then the window changes size: the last
    # picture is stretched to it, and the game goes on.
    grew = browser.evaluate("(() => { const before = HEAPU8.buffer.byteLength; Module._malloc(64 << 20); "
                            "return HEAPU8.buffer.byteLength > before; })()")
    browser.send("Emulation.setDeviceMetricsOverride", width=800, height=600, deviceScaleFactor=1, mobile=False)
    browser.becomes("document.getElementById('screen').width < 800")
    browser.frames(3)  # and drawn
    lit = browser.evaluate("""(() => {
      const c = document.getElementById('screen'), all = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 0; i < all.length; i += 4) if (all[i] || all[i + 1] || all[i + 2]) ++lit;
      return [c.width, lit];
    })()""")
    phase = browser.evaluate("plumpedal.state.phase")
    check(grew and phase == "running" and lit[0] < 800 and lit[1] > 0,
          "a resize after the program's memory grew shows the last picture stretched (phase %s, %d pixels across, "
          "%d lit; memory grew: %s)" % (phase, lit[0], lit[1], grew))
    browser.send("Emulation.clearDeviceMetricsOverride")
    browser.frames(10)  # laid out again
    browser.tap("F1")
    goes_on("F1 again")
    browser.evaluate(HIDE % "hidden")
    stands_still("the tab hidden")
    browser.evaluate(HIDE % "visible")
    goes_on("the tab shown again")
    # The page's own keys: softer, and full screen on and off again.
    browser.tap("F9")
    note = browser.evaluate("document.getElementById('note').textContent")
    check(note == "Volume 90", "F9 turns the sound down a step (note \"%s\")" % note)
    browser.tap("F10")
    browser.key("AltLeft", True)
    browser.tap("Enter")
    full = browser.wait_for("document.fullscreenElement && document.fullscreenElement.id", 5, "full screen")
    browser.tap("Enter")
    browser.key("AltLeft", False)
    browser.wait_for("!document.fullscreenElement", 5, "the window again")
    check(full == "play", "Alt+Enter switches to full screen and back")


def game_session(browser, url, check_pause=False, by_pad=False):
    """Start-up screen, menu, a game ended with Esc, the hi-score screen, with
    the canvas snapped on the way; a session that ends by itself (a damaged
    file) is snapped at its end. The recording, the snaps, when the first
    frame came and the sound's figures half a second apart."""
    start_session(browser, url, by_pad=by_pad)
    first_frame = browser.evaluate("plumpedal.state.firstFrameMs")
    snaps = []
    # Esc once the level has come (about 430 retraces after the difficulty).
    steps = [(150, "the start-up screen", None), (600, None, "Space"), (690, "the menu", "Enter"),
             (720, None, "Enter"), (1250, None, "Escape"), (2050, "the hi-score screen", None)]
    running, late = True, 0
    for retrace, what, key in steps:
        running = play_until(browser, retrace + late)
        if not running:
            break
        if what:
            snaps.append((what, browser.evaluate(SNAP)))
        if what == "the menu" and check_pause:
            check_pausing(browser)
            # The menu waits; what follows keeps its distance from it.
            late = browser.evaluate("plumpedal.state.retrace") - retrace
        if key:
            browser.tap(key)  # Space leaves the start-up screen and the intro: the menu
    stats = browser.evaluate("plumpedal.stats()")
    browser.becomes("plumpedal.stats().played > %d" % stats["played"])
    later = browser.evaluate("plumpedal.stats()")
    if running:
        recording = end_session(browser)
    else:
        recording = browser.evaluate("plumpedal.recording()")
        snaps.append(("the last screen", dict(browser.evaluate(SNAP), retrace="end")))
    # The program's memory is given back as its session ends: what the
    # canvas shows from then on must be the page's own copy.
    check(browser.evaluate("plumpedal.state.pixelsLent") is False,
          "the canvas no longer draws from the program's memory once its session is over")
    return recording, snaps, first_frame, stats, later


def compare_snaps(recording, hiscores, work, snaps, label):
    if not check(recording is not None, "%s: the page made a recording" % label):
        return None
    run, folder = replay(recording, hiscores, work, snaps=[s["retrace"] for _, s in snaps],
                         dumps=[snaps[-1][1]["retrace"]])
    check(run.returncode == 0, "%s: the page's recording replays exactly in the headless host (%s)"
          % (label, (run.stderr or "").strip().replace("\n", "; ")))
    for what, snap in snaps:
        width, height, rgb = read_png("%s/%s.png" % (folder, snap["retrace"]))
        expected = enlarge(width, height, rgb, snap["width"], snap["height"])
        shown = base64.b64decode(snap["rgb"])
        if shown != expected and len(shown) == len(expected):
            rows = sorted({i // (3 * snap["width"]) for i in range(len(shown)) if shown[i] != expected[i]})
            print("     %s: %d rows differ, %d to %d" % (what, len(rows), rows[0], rows[-1]))
        check(shown == expected,
              "%s: the canvas shows %s pixel for pixel as the headless host's %dx%d picture of retrace %s, "
              "enlarged sharp to %dx%d" % (label, what, width, height, snap["retrace"], snap["width"], snap["height"]))
    return folder


MESSAGE = "document.getElementById('message').hidden ? '' : document.getElementById('message-text').textContent"


RECT = "(() => { const r = document.querySelector(%r).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()"


def touch(browser, *selectors):
    """Fingers on the centres of these elements (none: every finger lifted)."""
    points = []
    for i, selector in enumerate(selectors):
        left, top, right, bottom = browser.evaluate(RECT % selector)
        points.append({"x": (left + right) / 2, "y": (top + bottom) / 2, "id": i})
    browser.send("Input.dispatchTouchEvent", type="touchStart" if points else "touchEnd", touchPoints=points)


def touch_tap(browser, selector):
    touch(browser, selector)
    browser.frames(3)  # a finger on it for a few of the page's frames
    touch(browser)


def check_touch(browser, url, work):
    """A phone upright and on its side (scale 3, touch only): the controls
    stand beside or below the picture, never over it; touches on them reach
    the game as the keys' presses and releases, two at once; the session
    replays exactly."""
    browser.evaluate("localStorage.removeItem('plumpedal:Snurrbas.hi')")
    key = "[data-key=%s]"
    for width, height in [(390, 844), (844, 390)]:
        what = "%dx%d" % (width, height)
        browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3, mobile=True)
        browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        browser.navigate(url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page on a phone")
        touch_tap(browser, "#start-button")
        browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.presents > 0", 10, "the game")
        screen = browser.evaluate(RECT % "#screen")
        over = []
        for code in ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "ControlLeft", "Enter", "Escape"]:
            r = browser.evaluate(RECT % (key % code))
            inside = r[0] >= 0 and r[1] >= 0 and r[2] <= width and r[3] <= height and r[2] - r[0] >= 48
            if not inside or (r[0] < screen[2] and r[2] > screen[0] and r[1] < screen[3] and r[3] > screen[1]):
                over.append(code)
        browser.screenshot(os.path.join(work, "touch-%s.png" % what))
        check(not over and screen[2] - screen[0] >= 0.55 * width,
              "%s: the touch controls are on the screen, thumb-sized, none over the picture (%s; picture %s)"
              % (what, over or "all clear", screen))
        play_until(browser, 600)
        touch_tap(browser, key % "Enter")  # leaves the start-up screen and the intro
        play_until(browser, 690)
        for code in ["ArrowDown", "ArrowUp", "Enter"]:
            touch_tap(browser, key % code)
            browser.retraces(20)  # the menu moved
        touch_tap(browser, key % "Enter")  # the difficulty
        play_until(browser, browser.evaluate("plumpedal.state.retrace") + 450)
        # Running right and jumping at once, then left, then back to the menu.
        touch(browser, key % "ArrowRight")
        touch(browser, key % "ArrowRight", key % "ControlLeft")
        browser.retraces(70)  # held a second of the game's time: what the test plays
        touch(browser)
        touch_tap(browser, key % "ArrowLeft")
        touch_tap(browser, key % "Escape")
        browser.retraces(20)  # taken
        recording = end_session(browser) or ""
        events = re.findall(r"^\d+\+\d+ (press|release) (\S+)$", recording, re.M)
        wanted = [(kind, name) for name in ["Left", "Right", "LCtrl", "Enter", "Up", "Down", "Esc"]
                  for kind in ("press", "release")]
        missing = [" ".join(e) for e in wanted if e not in events]
        both = ("press", "LCtrl") in events and ("release", "Right") in events and \
            events.index(("press", "LCtrl")) < events.index(("release", "Right"))
        check(not missing and both, "%s: touches reach the game as key presses and releases, Right and LCtrl held "
              "at once (%s missing)" % (what, missing or "none"))
        run, _ = replay(recording, None, work)
        check(run.returncode == 0, "%s: the touch session replays exactly (%s)" % (what, run.stderr.strip()))
    browser.send("Emulation.setTouchEmulationEnabled", enabled=False)
    browser.send("Emulation.clearDeviceMetricsOverride")


def check_serving(server):
    """The page's server sends each file precompressed when asked, and the caching headers."""
    import gzip
    import urllib.request
    wasm = os.path.basename(site_file(SITE, "plumpedal.wasm"))
    for path, coding, cache in [(wasm, "br", "immutable"), (wasm, "gzip", "immutable"), ("", "gzip", "no-cache"),
                                ("sw.js", "identity", "no-cache")]:
        request = urllib.request.Request(server.url + path, headers={"Accept-Encoding": coding})
        with urllib.request.urlopen(request) as response:
            body, headers = response.read(), response.headers
        plain = open(os.path.join(SITE, path or "index.html"), "rb").read()
        sent = headers.get("Content-Encoding", "identity")
        same = sent == coding and (coding != "gzip" or gzip.decompress(body) == plain) and \
            (coding != "identity" or body == plain) and (coding != "br" or len(body) < len(plain) // 2)
        check(same and cache in headers.get("Cache-Control", ""),
              "the server sends /%s as %s (%s) with Cache-Control %s" % (path, coding, sent, headers.get("Cache-Control")))


def resources(browser):
    return set(browser.evaluate("performance.getEntriesByType('resource').map((e) => e.name.split('/').pop())"))


def check_offline_and_update(browser, server, work):
    """The service worker serves the page with the server stopped; a new
    version on the server is what the next visit loads, none of the old
    version's files with it, and then what plays offline."""
    built = os.path.join(os.path.dirname(os.path.abspath(DATA)), "site")
    first = browser.evaluate("plumpedal.state.build")
    browser.wait_for("navigator.serviceWorker.controller !== null && caches.keys().then((k) => k.includes('plumpedal-%s'))"
                     % first, 30, "the service worker to hold the game")
    server.close()
    try:
        browser.navigate(server.url)
        browser.wait_for("window.plumpedal && ['ready', 'failed'].includes(plumpedal.state.phase)", 30,
                         "the page offline")
        check(browser.evaluate("plumpedal.state.phase") == "ready" and browser.evaluate("plumpedal.state.build") == first,
              "with the server stopped the page loads and is ready to play (%s)" % browser.evaluate(MESSAGE))
    finally:
        server.start()
    # A new version: one file changed.
    changed = os.path.join(work, "built-again")
    shutil.copytree(built, changed)
    with open(os.path.join(changed, "page.css"), "a") as f:
        f.write("/* the next version */\n")
    new_site = os.path.join(work, "site-again")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "site.py"),
                    changed, new_site], check=True)
    old_only = set(os.listdir(SITE)) - set(os.listdir(new_site))
    server.serve(new_site)
    try:
        browser.navigate(server.url)
        browser.wait_for("window.plumpedal && ['ready', 'failed'].includes(plumpedal.state.phase)", 30, "the new version")
        second, loaded = browser.evaluate("plumpedal.state.build"), resources(browser)
        check(second != first and browser.evaluate("plumpedal.state.phase") == "ready" and not loaded & old_only and
              os.path.basename(site_file(new_site, "page.css")) in loaded,
              "the next visit loads the new version and no file of the old one (old ones loaded: %s)"
              % (sorted(loaded & old_only) or "none"))
        browser.wait_for("caches.keys().then((k) => k.length === 1 && k[0] === 'plumpedal-%s')" % second, 30,
                         "the service worker to hold the new version alone")
        server.close()
        try:
            browser.navigate(server.url)
            browser.wait_for("window.plumpedal && ['ready', 'failed'].includes(plumpedal.state.phase)", 30,
                             "the new version offline")
            check(browser.evaluate("plumpedal.state.build") == second and not resources(browser) & old_only,
                  "offline, the page is the new version whole")
        finally:
            server.start()
    finally:
        server.serve(SITE)


def check_leaving_and_abort(browser, url):
    """Leaving a game asks first; an abort inside the game says so and offers a new start."""
    start_session(browser, url)
    play_until(browser, 100)
    browser.dialogs.clear()
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page again")
    check([d["type"] for d in browser.dialogs] == ["beforeunload"], "leaving a game in play asks first (%s)"
          % [d["type"] for d in browser.dialogs])
    browser.dialogs.clear()
    browser.navigate(url)  # not in a game: no question
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page again")
    check(browser.dialogs == [], "leaving the page before a game asks nothing")
    browser.tap("Space")
    play_until(browser, 100)
    browser.evaluate("setTimeout(() => abort('a test of the page'), 0)")
    browser.wait_for("plumpedal.state.phase === 'stopped'", 10, "the page to see the game stop")
    text, label = browser.evaluate(MESSAGE), browser.evaluate("document.getElementById('retry').textContent")
    check("The game stopped on an error" in text and "console" in text and label == "Start again",
          "an abort inside the game says so in words, with a new start (\"%s\", \"%s\")" % (text, label))
    browser.evaluate("document.getElementById('retry').click()")
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page after \"Start again\"")


def check_no_sound(browser, url):
    """A browser that will not start the sound: the page says so, and either
    tries again or plays on without it."""
    for choice, audio in [("retry", "running"), ("silent", "none")]:
        browser.navigate(url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
        browser.evaluate("window.RealAudioContext = AudioContext;"
                         " window.AudioContext = function () { throw new Error('no sound device here'); }")
        browser.tap("Space")
        browser.wait_for("plumpedal.state.phase === 'nosound'", 10, "the question about the sound")
        text = browser.evaluate(MESSAGE)
        check(text.startswith("No sound") and "no sound device here" in text and
              browser.evaluate("!document.getElementById('silent').hidden"),
              "no sound: the page says so and offers to try again or play without (\"%s\")" % text)
        browser.evaluate("window.AudioContext = window.RealAudioContext; document.getElementById('%s').click()"
                         % choice)
        browser.wait_for("plumpedal.state.phase === 'running'", 10, "the game")
        play_until(browser, 140)
        check(browser.evaluate("plumpedal.stats().audio") == audio,
              "no sound, then \"%s\": the game plays (sound %s)" % (choice, audio))


def site_file(site, name):
    """The file that is `name` in a site (its name carries its hash there)."""
    stem, ext = name.rsplit(".", 1)
    found = [f for f in os.listdir(site) if re.fullmatch(r"%s(\.[0-9a-f]+)?\.%s" % (re.escape(stem), ext), f)]
    assert len(found) == 1, "one %s in %s" % (name, site)
    return os.path.join(site, found[0])


def check_title_picture(work):
    """The start screen's title picture is the title as the game's menu
    shows it: every pixel it has is the colour of the same place in the
    headless game's snap of its menu (the menu sets the title's colours; the
    picture's stored palette is grey)."""
    script = os.path.join(work, "to-the-menu.script")
    with open(script, "w") as f:
        f.write("3 tap Space\n640 tap Space\n")  # the start-up screen's key, the intro cut short
    snap = os.path.join(work, "menu.png")
    subprocess.run([HEADLESS, "--data", DATA, "--script", script, "--until", "1100", "--snap", "1100:" + snap],
                   check=True)
    _, _, menu = read_png(snap)
    width, height, title = read_png(site_file(SITE, "title.png"), alpha=True)
    drawn = [(x, y) for y in range(height) for x in range(width) if title[4 * (width * y + x) + 3]]
    wrong = [(x, y) for x, y in drawn
             if title[4 * (width * y + x):4 * (width * y + x) + 3] != menu[3 * (320 * y + x):3 * (320 * y + x) + 3]]
    check(width == 320 and len(drawn) > 2000 and not wrong,
          "the title picture on the start screen has the menu's colours (%d of %d pixels differ, first at %s)"
          % (len(wrong), len(drawn), wrong[:1] or "none"))


def check_damaged_files(browser, work):
    """Each file the page needs, missing or damaged on the server: the page
    names it in words, the console has the details, and "Try again" loads
    the page once the file is back. Each on a server of its own (its own
    origin: nothing cached from another)."""
    def missing(path):
        os.remove(path)

    def cut_short(path):
        data = open(path, "rb").read()
        open(path, "wb").write(data[:len(data) // 2])

    def scrambled(path):
        data = bytearray(open(path, "rb").read())
        data[8:4096] = bytes(4088)
        open(path, "wb").write(bytes(data))

    cases = [("plumpedal.data", missing, "is missing on the server (it answered 404"),
             ("plumpedal.data", cut_short, "arrived damaged"),
             ("plumpedal.wasm", missing, "is missing on the server"),
             ("plumpedal.wasm", scrambled, "arrived damaged"),
             ("plumpedal.js", missing, "is missing on the server"),
             ("worklet.js", missing, "is missing on the server")]
    for name, damage, words in cases:
        folder = tempfile.mkdtemp(dir=work)
        site = os.path.join(folder, "site")
        shutil.copytree(SITE, site)
        path = site_file(site, name)
        kept = open(path, "rb").read()
        for variant in (path + ".gz", path + ".br"):
            if os.path.exists(variant):
                os.remove(variant)  # served as it is, not from a sound copy
        damage(path)
        server = PageServer(site)
        try:
            before = len(browser.events)
            browser.navigate(server.url)
            browser.wait_for("window.plumpedal && plumpedal.state.phase === 'failed'", 30, "the page's message")
            text = browser.evaluate(MESSAGE)
            logged = [e for e in browser.events[before:] if e.get("method") == "Runtime.consoleAPICalled" and
                      os.path.basename(path) in json.dumps(e["params"]["args"])]
            check(name in text and words in text and logged,
                  "%s %s: the page says so (\"%s\"), the console has the details" % (name, damage.__name__, text))
            open(path, "wb").write(kept)
            browser.evaluate("document.getElementById('retry').click()")
            browser.wait_for("plumpedal.state.phase === 'ready' || plumpedal.state.phase === 'failed'", 30,
                             "the page after \"Try again\"")
            check(browser.evaluate("plumpedal.state.phase") == "ready",
                  "%s %s: once it is back, \"Try again\" loads the page" % (name, damage.__name__))
        finally:
            server.close()


def main():
    work = tempfile.mkdtemp(prefix="plumpedal-browser-test-")
    check_title_picture(work)
    server = PageServer(SITE)
    browser = Browser()
    try:
        url = server.url
        browser.send("Network.enable")
        # 1. A first visit: nothing stored.
        recording, snaps, first_frame, stats, later = game_session(browser, url, check_pause=True)
        # The end bar below takes room from the stage; the last screen stays whole in what is left.
        fits = browser.evaluate("(() => { const s = document.getElementById('stage').getBoundingClientRect(),"
                                " c = document.getElementById('screen').getBoundingClientRect();"
                                " return [s.top, s.bottom, c.top, c.bottom]; })()")
        check(fits[2] >= fits[0] and fits[3] <= fits[1],
              "the game's last screen stays whole above the end bar (stage %g to %g, screen %g to %g)" % tuple(fits))
        check(recording is not None and "file Snurrbas.hi missing" in recording,
              "the first visit starts without a hi-score file")
        folder = compare_snaps(recording, None, work, snaps, "first visit") or work
        dump = open("%s/%s.dump" % (folder, snaps[-1][1]["retrace"]), "rb").read()
        check(dump[0] == 0x13 and read_text_row(dump, 5, 2, 37) == " Name                  Score    Level",
              "the scripted game reached the hi-score screen")
        check(stats["audio"] == "running", "the audio context runs (%s)" % stats["audio"])
        check(later["played"] > stats["played"] and later["posted"] - later["played"] < 44100,
              "the card's output is being drained (%d then %d frames played, %d given)"
              % (stats["played"], later["played"], later["posted"]))
        print("     first frame of the start-up screen %.0f ms after navigation; %d underruns"
              % (first_frame, later["underruns"]))
        # Enter on the focused link saves the recording and does not play again.
        browser.evaluate("window.stillHere = true; document.getElementById('save').focus()")
        browser.tap("Enter")
        browser.frames(30)  # time for a page to go, did it go
        check(browser.evaluate("window.stillHere === true && plumpedal.state.phase === 'ended'"),
              "Enter on the focused \"Save the recording\" link only activates it")
        stored = browser.evaluate("plumpedal.storedHiScores()")
        check(stored is not None and len(base64.b64decode(stored)) == 432,
              "the hi-score file (432 bytes) is kept in the browser's storage")

        # 2. After a reload the table is still there, in the game's folder.
        browser.navigate(url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page after a reload")
        there = browser.evaluate("(() => { try { const b = Module.FS.readFile('/plumpedal/Snurrbas.hi');"
                                 " let t = ''; for (const c of b) t += String.fromCharCode(c); return btoa(t); }"
                                 " catch (e) { return null; } })()")
        check(stored is not None and there == stored, "after a reload the hi-score file is back in the game's folder")
        start_session(browser, url, hidden=True)
        play_until(browser, 200)
        # A screen of twice the density, the window's size as it was: twice the canvas's pixels.
        size = "[document.getElementById('screen').width, document.getElementById('screen').clientWidth]"
        browser.send("Emulation.setDeviceMetricsOverride", width=1024, height=800, deviceScaleFactor=1, mobile=False)
        browser.frames(3)
        browser.send("Emulation.setDeviceMetricsOverride", width=1024, height=800, deviceScaleFactor=2, mobile=False)
        browser.becomes("(([pixels, box]) => pixels === 2 * box)(%s)" % size)
        pixels, box = browser.evaluate(size)
        check(pixels == 2 * box, "the canvas follows the screen's density (%d pixels across a %d-pixel box)" % (pixels, box))
        browser.send("Emulation.clearDeviceMetricsOverride")
        # Typed text in the player's layout: a letter, and the key right of
        # L on a Norwegian keyboard, whose ø is 9Bh in code page 865.
        browser.tap("KeyA")
        browser.tap("Semicolon", key="\u00f8")
        play_until(browser, 230)
        # Mid-game, until a pad has shown itself, the page does not listen
        # for one (listening has the browser poll the hardware): a pad that
        # comes now is not heard. A pad of the page's own stands in for one,
        # as headless Chromium has none.
        check(browser.evaluate("plumpedal.state.padsListened") is False,
              "a game started without a pad does not listen for one")
        browser.evaluate(TEST_PAD)
        pad_button(browser, 12, True)
        play_until(browser, browser.evaluate("plumpedal.state.retrace") + 3)
        pad_button(browser, 12, False)
        # While the game is paused the page listens, and a pad joins.
        browser.tap("F1")
        check(browser.evaluate("plumpedal.state.padsListened") is True, "a paused game listens for pads")
        browser.evaluate("window.dispatchEvent(new Event('gamepadconnected'))")
        browser.tap("F1")
        check(browser.evaluate("plumpedal.state.padsListened") is True, "a pad once seen is listened to on")
        # A gamepad (the standard mapping) plays as the keys: its d-pad left
        # as the Left arrow, Start as Enter.
        for button, pressed in [(14, "true"), (14, "false"), (9, "true"), (9, "false")]:
            browser.evaluate("window.testPad.buttons[%d].pressed = %s" % (button, pressed))
            play_until(browser, browser.evaluate("plumpedal.state.retrace") + 3)
        # Its Y pauses and goes on again, its shoulders turn the sound down and up.
        pad_button(browser, 3, True)
        pad_button(browser, 3, False)
        before = browser.evaluate("plumpedal.state.retrace")
        browser.frames(24)  # time for it to go, did it not stand
        check(browser.evaluate("plumpedal.state.retrace") == before and browser.evaluate(NOTE) == "Paused",
              "a pad's Y pauses the game")
        pad_button(browser, 3, True)
        pad_button(browser, 3, False)
        check(browser.becomes("plumpedal.state.retrace > %d" % before), "a pad's Y again: the game goes on")
        notes = []
        for button in (4, 5):
            pad_button(browser, button, True)
            pad_button(browser, button, False)
            notes.append(browser.evaluate(NOTE))
        check(notes == ["Volume 90", "Volume 100"], "a pad's shoulder buttons turn the sound down and up (%s)" % notes)
        # Ended while paused, with a note (F8's) still to time out.
        browser.tap("F1")
        browser.tap("F8")
        recording = end_session(browser)
        # F8's note times out after a second and a half, session or none.
        check(browser.becomes("(" + NOTE + ") === ''") is not None,
              "no note stays over the end of a session ended while paused")
        check(recording is not None and all(re.search(r"^\d+\+\d+ %s$" % line, recording, re.M)
                                            for line in ["press Left", "release Left", "press Enter", "release Enter"]),
              "a gamepad's d-pad and Start play as the arrow and Enter keys")
        check(recording is not None and not re.search(r"^\d+\+\d+ press Up$", recording, re.M),
              "a pad that came mid-game, before a pause, was not heard")
        check(recording is not None and re.search(r"^\d+\+\d+ typed 61 1E$", recording, re.M) is not None and
              re.search(r"^\d+\+\d+ typed 9B 27$", recording, re.M) is not None,
              "keys type their characters in the player's layout, in code page 865")
        check(recording is not None and re.search(r"^file Snurrbas.hi [0-9a-f]{32}$", recording, re.M) is not None,
              "the session after the reload reads the kept file")
        run, _ = replay(recording, base64.b64decode(stored) if stored else None, work)
        check(run.returncode == 0, "the session after the reload replays exactly (%s)" % run.stderr.strip())

        # 3. Damaged stored files play as the same damaged files in the folder.
        for label, text in [("a stored file cut short", base64.b64encode(base64.b64decode(stored)[:100]).decode()),
                            ("a stored value that is not Base64", "not a table!")]:
            browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % text)
            # The first started by a pad's button.
            recording, snaps, _, _, _ = game_session(browser, url, by_pad=label.endswith("short"))
            damaged = base64.b64decode(text) if label.startswith("a stored file") else text.encode("latin-1")
            compare_snaps(recording, damaged, work, snaps, label)
            code = browser.evaluate("plumpedal.state.exitCode")
            print("     %s: the session ended with exit status %s" % (label, code))
            check(browser.evaluate("localStorage.getItem('plumpedal:Snurrbas.hi')") == text,
                  "%s: the stored value is left as it was" % label)

        # 4. Another tab saves while this one waits at the name prompt: the
        # save reads the stored table again and both entries stay.
        low = [(b"Lowe", -32000)] * 10
        browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % stored_text(table_bytes(low)))
        start_session(browser, url)
        for retrace, key in [(600, "Space"), (690, "Enter"), (720, "Enter"), (1250, "Escape")]:
            play_until(browser, retrace)
            browser.tap(key)
        play_until(browser, 1800)  # any result beats the table: the prompt waits for a name
        other = table_bytes([(b"Bert", 999)] + low[:9])
        browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % stored_text(other))
        for c in "Ola":
            browser.tap("Key" + c.upper(), key=c)
        browser.tap("Enter")
        play_until(browser, browser.evaluate("plumpedal.state.retrace") + 30)
        kept = base64.b64decode(browser.evaluate("plumpedal.storedHiScores()") or "")
        names = [kept[r + 1:r + 1 + kept[r]] for r in range(0, len(kept) - 36, 44)]
        check(names[:3] == [b"Bert", b"Ola", b"Lowe"] and names.count(b"Ola") == 1,
              "a save keeps what another tab saved meanwhile, and enters its own name once (%r)" % names[:4])
        end_session(browser)

        # 5. The browser's storage full: the player is told on the page, and
        # the table stays in the game's folder for the visit.
        browser.evaluate("""(() => {
          localStorage.removeItem('plumpedal:Snurrbas.hi');
          for (let n = 1 << 22, i = 0; n >= 1;) {
            try { localStorage.setItem('filler' + i, 'x'.repeat(n)); ++i; } catch (e) { n >>= 1; }
          }
        })()""")
        recording, snaps, _, _, _ = game_session(browser, url)
        warning = browser.evaluate("(() => { const w = document.getElementById('storage-warning');"
                                   " return w && !w.hidden ? w.textContent : null; })()")
        check(warning is not None and "could not be saved" in warning,
              "a table the full storage cannot take is said on the page (%r)" % warning)
        there = browser.evaluate("Module.FS.readFile('/plumpedal/Snurrbas.hi').length")
        check(there == 432, "the table the storage could not take stays in the game's folder (%r bytes)" % there)
        browser.evaluate("localStorage.clear()")
        # (The page's question for an online table is answered 404 here: this server has none.)
        refused = sorted({"%s %s" % (e["params"]["response"]["status"], e["params"]["response"]["url"])
                          for e in browser.events if e.get("method") == "Network.responseReceived"
                          and e["params"]["response"]["status"] >= 400
                          and "/api/" not in e["params"]["response"]["url"]})
        check(not refused, "every file the page asked for was there (the icon too): %s" % (refused or "none refused"))

        # 4. A phone.
        check_touch(browser, url, work)

        # 5. Served precompressed; offline; a new version.
        check_serving(server)
        check_offline_and_update(browser, server, work)

        # 6. What goes wrong, in words, with a way on.
        check_leaving_and_abort(browser, url)
        check_no_sound(browser, url)
        check_damaged_files(browser, work)
    finally:
        browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    finish("browser test")


main()

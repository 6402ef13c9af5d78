#!/usr/bin/python3
"""The page on a phone (headless Chromium's touch emulation, 390 x 844 at
scale 3, and on its side): a game steered by touch alone plays with no
underrun, a name typed on the phone's keyboard at the game's prompt reaches
the game as typed keys (a character the game cannot show refused in words)
and the recording verifies in the headless host, and a first visit
downloads each of the site's files once.

  phone_test.py SITE HEADLESS DATA

SITE is the built page (tools/web), HEADLESS the native plumpedal-headless,
DATA the data files the page was built with. Screenshots of the phone go
to PLUMPEDAL_PHONE_SHOTS when it names a folder.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, PageServer  # noqa: E402
from checks import check, finish  # noqa: E402
import downloads  # noqa: E402
import touch  # noqa: E402

SITE, HEADLESS, DATA = sys.argv[1:4]
SHOTS = os.environ.get("PLUMPEDAL_PHONE_SHOTS")


def shot(browser, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        browser.screenshot(os.path.join(SHOTS, name + ".png"))


def table_bytes(entries):
    """The hi-score file of these (name, score) entries, difficulty 1, by the
    tests' one writer of the layout (build/tools/plumpedal-hiscore-file)."""
    tool = os.path.join(os.path.dirname(HEADLESS), "..", "..", "tools", "plumpedal-hiscore-file")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "Snurrbas.hi")
        subprocess.run([tool, out] + ["%s:%d:1" % (n, score) for n, score in entries], check=True)
        return open(out, "rb").read()


def replay(recording, hiscores, work):
    """The recording replayed and verified in the headless host, in a copy of
    the data with the hi-score file the session began with."""
    folder = tempfile.mkdtemp(dir=work)
    for name in os.listdir(DATA):
        if name != "Snurrbas.hi":
            shutil.copy(os.path.join(DATA, name), folder)
    open(os.path.join(folder, "Snurrbas.hi"), "wb").write(hiscores)
    path = os.path.join(folder, "session.rec")
    open(path, "w").write(recording)
    return subprocess.run([HEADLESS, "--data", folder, "--replay", path, "--verify"], capture_output=True, text=True,
                          timeout=300)


def stored_names(browser):
    kept = base64.b64decode(browser.evaluate("plumpedal.storedHiScores()") or "")
    return [kept[r + 1:r + 1 + kept[r]] for r in range(0, len(kept) - 36, 44)]


def check_first_visit(browser, server):
    """A first visit (a fresh profile) downloads each file of the site at
    most once, the offline copy included: the service worker takes the
    page's own downloads from the browser's cache."""
    sent = downloads.count_sent(server)
    browser.navigate(server.url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page's first screen")
    build = browser.evaluate("plumpedal.state.build")
    browser.wait_for("caches.keys().then((k) => k.includes('plumpedal-%s'))" % build, 30,
                     "the service worker to hold the game")
    browser.wait_for("navigator.serviceWorker.getRegistration().then((r) => !!r && !!r.active)", 30,
                     "the service worker's install")
    twice = sorted("%s %d times" % (path, len(sends)) for path, sends in sent.items() if len(sends) > 1)
    total = sum(size for sends in sent.values() for size, _ in sends)
    codings = {coding for sends in sent.values() for _, coding in sends}
    whole = max(downloads.site_bytes(SITE, c) for c in codings | {"identity"} if c != "identity" or codings == {"identity"})
    check(not twice and total <= whole, "a first visit downloads each file once (%d bytes, %s; the site is %d): %s"
          % (total, "/".join(sorted(codings)), whole, twice or "none twice"))


SIZES = """(() => {
  const size = (e) => parseFloat(getComputedStyle(e).fontSize);
  const start = document.getElementById('start-button').getBoundingClientRect();
  const overlay = document.getElementById('prompt').getBoundingClientRect();
  return {startShown: start.top >= overlay.top && start.bottom <= overlay.bottom,
          smallest: Math.min(...[...document.querySelectorAll('#howto p, footer span, #start-button')]
                             .filter((e) => e.offsetParent !== null).map(size))};
})()"""


RULES = """(() => {
  const rules = document.getElementById('rules'), p = rules.querySelector('p');
  const line = rules.querySelector('summary').getBoundingClientRect();
  const overlay = document.getElementById('prompt').getBoundingClientRect();
  return {open: rules.open, summaryShown: line.top >= overlay.top && line.bottom <= overlay.bottom,
          text: p.offsetParent !== null && p.textContent.includes('150 Kr'),
          sizes: parseFloat(getComputedStyle(p).fontSize)};
})()"""


def check_start_screen(browser, url):
    """Upright, the start screen shows its button whole, and what a player
    must read is at least 16 px; an empty ?run= names no recording and is
    no refusal."""
    browser.navigate(url + "?run=")
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the start screen")
    shot(browser, "phone-upright-start")
    sizes = browser.evaluate(SIZES)
    check(sizes["startShown"] and sizes["smallest"] >= 16,
          "upright, the start screen shows its start button whole, its text 16 px at least (%s)" % sizes)
    said = browser.evaluate("document.getElementById('message').hidden ? '' : "
                            "document.getElementById('message-text').textContent")
    check(said == "" and browser.evaluate("document.getElementById('start').hidden") is False,
          "an empty ?run= is no recording to refuse (%r)" % said)
    # The rules are a touch away, and the touch that opens them starts nothing.
    rules = browser.evaluate(RULES)
    check(not rules["open"] and rules["summaryShown"], "upright, the rules wait behind one line (%s)" % rules)
    touch.fingers(browser, "#rules summary")
    touch.fingers(browser)
    browser.wait_for("document.getElementById('rules').open", 5, "the rules to open")
    rules = browser.evaluate(RULES)
    check(rules["text"] and rules["sizes"] >= 16 and browser.evaluate("plumpedal.state.phase") == "ready",
          "a touch opens the rules at 16 px at least, and the game waits (%s)" % rules)


def check_steering(browser, url):
    """A stretch of a level steered by touch alone: the sound never runs dry.
    (A touch the page left unclaimed held its timers back, and the program
    with them.) The longest gap between the program's turns is said."""
    touch.start_by_touch(browser, url)
    touch.to_first_level(browser)
    shot(browser, "phone-upright-play")
    low = [browser.evaluate(touch.RECT % (touch.KEY % c))[3] for c in ("ArrowDown", "ControlLeft")]
    check(min(low) > 0.75 * 844, "upright, the controls sit low, where the thumbs rest (their bottoms at %s of 844)"
          % [round(v) for v in low])
    before = browser.evaluate("plumpedal.stats().underruns")
    browser.evaluate("plumpedal.state.longestGapMs = 0")
    touches = touch.steer(browser, 10)
    underruns = browser.evaluate("plumpedal.stats().underruns") - before
    gap = browser.evaluate("plumpedal.state.longestGapMs")
    check(browser.evaluate("plumpedal.state.phase") == "running" and underruns == 0,
          "10 s steered by touch (%d touches): no underrun (%d; the longest gap %.0f ms)" % (touches, underruns, gap))
    browser.evaluate("plumpedal.stop()")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")


FIELD = "(() => { const f = document.getElementById('line'); return !f.hidden && f.offsetHeight > 0; })()"
REFUSED = "(() => { const r = document.getElementById('line-refused'); return r.hidden ? '' : r.textContent; })()"


def check_name_by_touch(browser, url, work, width, height):
    """A game ended by touch that beats the table: at the name prompt a text
    field brings up the phone's keyboard; what is typed there (a letter the
    game's code page has but a US keyboard lacks, one taken back, one the
    game cannot show) goes to the game as typed keys, the refused one is
    said, and Enter stores the name; the recording verifies headless."""
    what = "%dx%d" % (width, height)
    low = table_bytes([("Lowe", -32000)] * 10)
    browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % base64.b64encode(low).decode())
    touch.start_by_touch(browser, url)
    check(browser.evaluate("document.getElementById('line').hidden"), "%s: no text field while no line is read" % what)
    touch.to_first_level(browser)
    touch.tap_key(browser, "Escape")
    browser.wait_for("plumpedal.state.lineInput", 60, "the game's name prompt")
    browser.wait_for(FIELD, 5, "the text field")
    shot(browser, "phone-%s-name" % ("upright" if height > width else "sideways"))
    field = browser.evaluate(touch.RECT % "#line-text")
    check(field[0] >= 0 and field[2] <= width and field[3] <= height and field[3] - field[1] >= 30,
          "%s: at the game's name prompt a text field is on the screen (%s)" % (what, field))
    touch.tap(browser, "#line-text", held=0)
    browser.wait_for("document.activeElement === document.getElementById('line-text')", 5, "the field's focus")
    browser.send("Input.insertText", text="\u00c5sex")
    browser.send("Input.dispatchKeyEvent", type="rawKeyDown", code="Backspace", key="Backspace",
                 windowsVirtualKeyCode=8)
    browser.send("Input.dispatchKeyEvent", type="keyUp", code="Backspace", key="Backspace", windowsVirtualKeyCode=8)
    browser.send("Input.insertText", text="\u20ac")
    refused = browser.wait_for(REFUSED, 5, "the refusal")
    check("\u20ac" in refused and browser.evaluate("document.getElementById('line-text').value") == "\u00c5se",
          "%s: a character the game cannot show is refused in words (%r)" % (what, refused))
    touch.play_on(browser, 5)
    touch.tap(browser, "#line button", held=0)
    browser.wait_for("!plumpedal.state.lineInput", 10, "the name's end")
    browser.wait_for("document.getElementById('line').hidden", 5, "the field to go")
    names = browser.wait_for("(() => { const t = plumpedal.storedHiScores(); return t && atob(t).includes('\\x8fse') "
                             "&& t; })()", 30, "the name in the stored table")
    check(names and stored_names(browser)[0] == b"\x8fse", "%s: the table holds the name typed by touch (%r)"
          % (what, stored_names(browser)[:2]))
    browser.evaluate("plumpedal.stop()")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
    recording = browser.evaluate("plumpedal.recording()") or ""
    # As the window has typed keys: the key down (its text to follow), the
    # character in code page 865 with the key's scan code, the key up.
    typed = re.findall(r"^\d+\+\d+ press (\S+)\n\d+\+\d+ typed ([0-9A-F]{2}) ([0-9A-F]{2})\n\d+\+\d+ release (\S+)$",
                       recording, re.M)
    chars = [int(c, 16) for _, c, _, _ in typed]
    check(chars == [0x8F, 0x73, 0x65, 0x78] and all(p.endswith("/text") and r == p[:-5] for p, _, _, r in typed) and
          re.search(r"^\d+\+\d+ press Backspace$", recording, re.M) is not None,
          "%s: the name goes to the game as typed keys, a Backspace for the one taken back (%s)" % (what, typed))
    run = replay(recording, low, work)
    check(run.returncode == 0, "%s: the game named by touch replays and verifies headless (%s)"
          % (what, run.stderr.strip()[-300:]))
    browser.evaluate("localStorage.removeItem('plumpedal:Snurrbas.hi')")
    return recording


VISIBLE = "(() => { const e = document.querySelector(%r); return !!e && e.offsetParent !== null; })()"
VIEWER_BUTTONS = ["#viewer-start", "#viewer-back", "#viewer-step-back", "#viewer-pause", "#viewer-step-on",
                  "#viewer-on", "#viewer-speed", "#viewer-bar", "#viewer-stop"]


def check_watching(browser, recording, width, height):
    """Watching a recording on the phone: the game's controls (which do
    nothing then) give their place to the viewer's, each at touch size on
    the screen, the help line names what a finger does, and a touch on the
    viewer's buttons pauses and stops it."""
    what = "%dx%d" % (width, height)
    browser.evaluate("plumpedal.viewer.watch('named by touch', %s)" % json.dumps(recording))
    browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.watching && "
                     "plumpedal.state.presents > 0", 30, "the recording to play")
    touch.play_on(browser, 70)
    shot(browser, "phone-%s-watching" % ("upright" if height > width else "sideways"))
    shown = [code for code in ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "ControlLeft", "Enter", "Escape"]
             if browser.evaluate(VISIBLE % (touch.KEY % code))]
    small = []
    for selector in VIEWER_BUTTONS:
        r = browser.evaluate(touch.RECT % selector)
        if r[3] - r[1] < 44 or r[2] - r[0] < 44 or r[0] < 0 or r[1] < 0 or r[2] > width or r[3] > height:
            small.append("%s %s" % (selector, [round(v) for v in r]))
    picture, bar = browser.evaluate(touch.RECT % "#screen"), browser.evaluate(touch.RECT % "#viewer")
    if picture[3] - picture[1] < 0.5 * min(height, width * 3 / 4) or picture[3] > bar[1] + 2 or picture[1] < -2:
        small.append("the picture %s above the viewer at %d" % ([round(v) for v in picture], bar[1]))
    help_line = browser.evaluate("document.getElementById('viewer-keys').innerText")
    check(not shown and not small and "Touch" in help_line and "Space" not in help_line,
          "%s: watching, the viewer's controls take the game controls' place at touch size, under the picture "
          "(game controls shown: %s; too small or off the screen: %s; help: %r)" % (what, shown or "none", small or "none", help_line))
    touch.tap(browser, "#viewer-pause", held=0)
    paused = comes(browser, "plumpedal.viewer.state.paused")
    touch.tap(browser, "#viewer-stop", held=0)
    stopped = comes(browser, "plumpedal.state.phase !== 'running' || !plumpedal.state.watching")
    check(paused and stopped, "%s: the viewer's buttons pause (%s) and stop (%s) by touch" % (what, paused, stopped))


def comes(browser, expression, timeout=10):
    """Whether the page comes to this within the deadline."""
    try:
        return bool(browser.wait_for(expression, timeout, expression))
    except AssertionError:
        return False


MESSAGE = "document.getElementById('message').hidden ? '' : document.getElementById('message-text').textContent"
BUTTONS = "['retry', 'silent'].filter((b) => document.getElementById(b).offsetParent !== null)"


def check_no_webassembly(browser, url):
    """A browser without WebAssembly is told so, with no "Try again" (which
    would only download the file again)."""
    script = browser.send("Page.addScriptToEvaluateOnNewDocument", source="delete window.WebAssembly;")["identifier"]
    try:
        browser.navigate(url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'failed'", 30, "the page without WebAssembly")
        said, buttons = browser.evaluate(MESSAGE), browser.evaluate(BUTTONS)
        check("cannot run WebAssembly" in said and "damaged" not in said and buttons == [],
              "without WebAssembly the page says so, with no retry (%r; buttons %s)" % (said, buttons))
    finally:
        browser.send("Page.removeScriptToEvaluateOnNewDocument", identifier=script)


def check_plain_http(server):
    """Served on plain http under another name than this machine's (not a
    secure context: no sound worklet, no service worker), the page says
    that sound and offline play need https, offers to play without sound
    and no retry, and plays."""
    class ByName(server.httpd.RequestHandlerClass):
        # Asked as a proxy is (the browser's way to reach a name of the test's own).
        def parse_request(self):
            ok = super().parse_request()
            if ok and self.path.startswith("http://"):
                self.path = "/" + self.path.split("/", 3)[3]
            return ok

    server.httpd.RequestHandlerClass = ByName
    flags = os.environ.get("PLUMPEDAL_CHROMIUM_FLAGS", "")
    os.environ["PLUMPEDAL_CHROMIUM_FLAGS"] = flags + " --proxy-server=127.0.0.1:%d" % server.port
    try:
        browser = Browser()
    finally:
        os.environ["PLUMPEDAL_CHROMIUM_FLAGS"] = flags
    try:
        touch.phone(browser)
        browser.navigate("http://plumpedal.test/")
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page on plain http")
        secure = browser.evaluate("window.isSecureContext")
        said = browser.evaluate("(() => { const e = document.getElementById('insecure'); "
                                "return e.offsetParent !== null ? e.textContent : ''; })()")
        check(secure is False and "https" in said, "on plain http the start screen says what needs https (%r)" % said)
        touch.tap(browser, "#start-button", held=0)
        browser.wait_for("plumpedal.state.phase === 'nosound'", 10, "the page's word on the sound")
        said, buttons = browser.evaluate(MESSAGE), browser.evaluate(BUTTONS)
        check("need https" in said and "undefined" not in said and buttons == ["silent"],
              "on plain http starting says sound needs https, and offers only to play without it (%r; %s)"
              % (said, buttons))
        touch.tap(browser, "#silent", held=0)
        check(comes(browser, "plumpedal.state.phase === 'running' && plumpedal.state.presents > 0"),
              "on plain http the game plays without sound")
    finally:
        browser.close()


def main():
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        print("phone_test.py: skipped: %s is not a built site (run tools/web)" % SITE)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="plumpedal-phone-test-")
    server = PageServer(SITE)
    browser = Browser()
    try:
        touch.phone(browser)
        check_first_visit(browser, server)
        check_start_screen(browser, server.url)
        check_steering(browser, server.url)
        for width, height in [(390, 844), (844, 390)]:
            touch.phone(browser, width, height)
            recording = check_name_by_touch(browser, server.url, work, width, height)
            check_watching(browser, recording, width, height)
        check_no_webassembly(browser, server.url)
        check_plain_http(server)
    finally:
        browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    finish("phone test")


main()

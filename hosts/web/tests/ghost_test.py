#!/usr/bin/python3
"""The page racing a ghost, in headless Chromium.

Watching a recording held at a retrace of play with its own ghost raced
(plumpedal.raceGhost, as the online table's ghost comes), the picture is
exactly the headless host's --snap of it outside the status band, where the
note is; another run's ghost changes one face's box of it. A session played
with a ghost, G tapped in play, verifies with the headless host, which has
none; bytes that are no ghost are refused in words.

  ghost_test.py SITE HEADLESS DATA

Without a built page (tools/web not run) it skips (exit 77).
"""

import base64
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, PageServer  # noqa: E402
from checks import check, finish  # noqa: E402
from png_read import read_png  # noqa: E402

SITE, HEADLESS, DATA = (os.path.abspath(a) for a in sys.argv[1:4])
AT = 2031


def game(first, second):
    return ("575 tap Space\n800 tap Enter\n830 tap Enter\n1000 press %s\n1200 press LCtrl\n1500 release LCtrl\n"
            "1600 release %s\n1700 press %s\n2000 press LCtrl\n2400 release LCtrl\n2500 release %s\n3000 tap Esc\n"
            % (first, first, second, second))


def changed(held, snap):
    width, height, rgb = snap
    page = base64.b64decode(held["rgb"])
    if held["width"] != width or held["height"] != height:
        return None
    return [(i // 3 % width, i // 3 // width) for i in range(0, len(rgb), 3) if page[i:i + 3] != rgb[i:i + 3]]


def watch_with(browser, url, ghost, whose):
    browser.navigate(url + "?run=runs/a.rec&at=r%d&paused" % AT)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' &&"
                     " document.getElementById('start-button').textContent.includes('watch')", 30, "the watch prompt")
    refused = browser.evaluate("plumpedal.raceGhost(new Uint8Array(%s), %r)" % (list(ghost), whose))
    check(refused is None, "the ghost of %s is taken (%r)" % (whose, refused))
    browser.tap("Space")
    browser.wait_for("(() => { const h = plumpedal.viewer.state.held; return h && h.retrace === %d &&"
                     " !plumpedal.viewer.state.seeking; })()" % AT, 60, "the hold at r%d" % AT)
    return browser.evaluate("plumpedal.viewer.held()")


def main():
    if not glob.glob(os.path.join(SITE, "viewer.*.js")):
        print("ghost_test.py: skipped: %s is not a built site (run tools/web)" % SITE)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="plumpedal-ghost-test-")
    site = os.path.join(work, "site")
    shutil.copytree(SITE, site)
    os.makedirs(os.path.join(site, "runs"))
    data = os.path.join(work, "data")
    shutil.copytree(DATA, data, ignore=shutil.ignore_patterns("Snurrbas.hi", "snurrbas.hi"))
    for name, keys in (("a", game("Right", "Left")), ("b", game("Left", "Right"))):
        open(os.path.join(work, name + ".keys"), "w").write(keys)
        subprocess.run([HEADLESS, "--data", data, "--script", os.path.join(work, name + ".keys"), "--until", "3600",
                        "--record", os.path.join(site, "runs", name + ".rec"), "--ghost",
                        os.path.join(work, name + ".ghost"), "--snap", "%d:%s/%s.png" % (AT, work, name)],
                       check=True, timeout=120)
    ghost = {n: open(os.path.join(work, n + ".ghost"), "rb").read() for n in "ab"}
    snap = read_png(os.path.join(work, "a.png"))
    server = PageServer(site)
    browser = Browser()
    try:
        own = changed(watch_with(browser, server.url, ghost["a"], "A"), snap)
        check(own is not None and own and all(11 <= y <= 18 for _, y in own),
              "its own ghost sits on the face: only the note in the band differs from --snap (%s pixels)"
              % (len(own) if own is not None else "another size"))
        other = changed(watch_with(browser, server.url, ghost["b"], "B"), snap) or []
        face = [(x, y) for x, y in other if not 11 <= y <= 18]
        xs, ys = [x for x, _ in face], [y for _, y in face]
        check(face and max(xs) - min(xs) < 20 and max(ys) - min(ys) < 20,
              "another run's ghost changes one face's box (%s)"
              % ("%d..%d x %d..%d" % (min(xs), max(xs), min(ys), max(ys)) if face else "nothing"))

        # Played with B's ghost, G tapped in play: the recording verifies without one.
        browser.navigate(server.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
        refused = browser.evaluate("plumpedal.raceGhost(new Uint8Array([80, 76, 71, 72, 9]), 'x')")
        check(refused and "version 9" in refused, "bytes that are no ghost are refused in words (%r)" % refused)
        check(browser.evaluate("plumpedal.raceGhost(new Uint8Array(%s), 'B')" % list(ghost["b"])) is None,
              "B's ghost is taken")
        browser.tap("Space")
        browser.wait_for("plumpedal.state.retrace >= 600", 30, "the start-up screen's end")
        browser.tap("Space")
        browser.wait_for("plumpedal.state.retrace >= 690", 10, "the menu")
        browser.tap("Enter")
        browser.wait_for("plumpedal.state.retrace >= 720", 10, "the difficulty")
        browser.tap("Enter")
        browser.wait_for("plumpedal.state.retrace >= 1300", 30, "the first level")
        browser.key("ArrowRight", True)
        browser.tap("KeyG", key="g")
        browser.wait_for("plumpedal.state.retrace >= 1400", 30, "a moment of play")
        browser.tap("KeyG", key="g")
        browser.key("ArrowRight", False)
        browser.wait_for("plumpedal.state.retrace >= 1450", 30, "another")
        browser.evaluate("plumpedal.stop()")
        browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
        recording = browser.evaluate("plumpedal.recording()") or ""
        path = os.path.join(work, "played.rec")
        open(path, "w").write(recording)
        check(recording.count(" press scan:22/67") == 2, "G reached the game twice")
        run = subprocess.run([HEADLESS, "--data", data, "--replay", path, "--verify"], capture_output=True, text=True,
                             timeout=120)
        check(run.returncode == 0, "the session played with a ghost verifies without one (%s)" % run.stderr.strip())
    finally:
        browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    finish("ghost test")


main()

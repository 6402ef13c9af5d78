#!/usr/bin/python3
"""The page's viewer and kept sessions in headless Chromium.

A recording made by the headless host, with a table of its own, is watched
on the page, by ?run= on the page's own site and by the file input; every
hold (a seek forward, back, a step, a pause) must show exactly the picture
`plumpedal-headless --replay --snap N` writes at that retrace. A damaged
recording, one of other data files, one of the older format whose table is
not the one shipped, one on another site and an address that is none are
each said in words. The time bar let go where its seek landed seeks no
more, and a recording opened during a game or a watch is let go.
Watching leaves the stored table and the kept sessions as they were.
A session played is kept (the newest 50 and those in the table), listed,
and its download is the page's recording byte for byte and verifies; a
full storage makes room for it, or says it could not. "Play again" loads
the page anew, whatever fragment its address had.

  viewer_test.py SITE HEADLESS DATA

Without a built page with the viewer (tools/web not run) it skips (exit 77).
"""

import base64
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, PageServer  # noqa: E402
from checks import check, finish  # noqa: E402
from png_read import read_png  # noqa: E402

SITE, HEADLESS, DATA = (os.path.abspath(a) for a in sys.argv[1:4])
HISCORE_FILE = os.path.join(os.path.dirname(HEADLESS), "..", "..", "tools", "plumpedal-hiscore-file")
# Into a menu, a game on easy, a long run to the right with jumps, Esc, and
# the hi-score screen: the recording's own table (of low scores) asks for a
# name, where the player's table (of high ones) would not.
KEYS = ("575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
        "2400 release LCtrl\n2450 tap Esc\n")
UNTIL = 3400
MESSAGE = "document.getElementById('message').hidden ? '' : document.getElementById('message-text').textContent"
HELD = "plumpedal.viewer.held()"

def data_folder(work, table_entries=None):
    folder = tempfile.mkdtemp(dir=work)
    for name in os.listdir(DATA):
        if name.lower() != "snurrbas.hi":
            shutil.copy(os.path.join(DATA, name), folder)
    if table_entries:
        subprocess.run([HISCORE_FILE, os.path.join(folder, "Snurrbas.hi"), "--all", table_entries], check=True)
    return folder


def snaps(recording, retraces, work):
    """The headless host's pictures of a replay at these retraces (RGB bytes by retrace)."""
    folder = data_folder(work)
    args = [HEADLESS, "--data", folder, "--replay", recording]
    for n in retraces:
        args += ["--snap", "%d:%s/%d.png" % (n, folder, n)]
    subprocess.run(args, check=True, capture_output=True, timeout=120)
    return {n: read_png("%s/%d.png" % (folder, n)) for n in retraces}


class Viewer:
    def __init__(self, browser, recording, work):
        self.browser, self.recording, self.work = browser, recording, work

    def held_at(self, retrace, what, timeout=60):
        """Waits for the viewer to hold at `retrace`; the page's picture there."""
        self.browser.wait_for("(() => { const h = plumpedal.viewer.state.held; return h && h.retrace === %d &&"
                              " !plumpedal.viewer.state.seeking; })()" % retrace, timeout, what)
        return self.browser.evaluate(HELD)

    def same_picture(self, held, label):
        n = held["retrace"]
        width, height, rgb = snaps(self.recording, [n], self.work)[n]
        check(held["width"] == width and held["height"] == height and base64.b64decode(held["rgb"]) == rgb,
              "%s: the page holds at retrace %d on the headless host's --snap picture of it (%dx%d)"
              % (label, n, width, height))

    def command(self, name, value=0):
        self.browser.evaluate("plumpedal.viewer.command(%r, %d)" % (name, value))


def stored(browser):
    """The stored table and the kept sessions' names, as the page has them."""
    return browser.evaluate("(async () => [plumpedal.storedHiScores(), await plumpedal.kept.names()])()")


CANVAS_HASH = """(() => { const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let h = 0;
  for (let i = 0; i < d.length; ++i) h = (h * 31 + d[i]) >>> 0; return [c.width, c.height, h]; })()"""
STAGE_SIZE = """((w, h) => { const s = document.getElementById('stage'); s.style.flex = 'none';
  s.style.width = w + 'px'; s.style.height = h + 'px'; window.dispatchEvent(new Event('resize'));
  return [document.getElementById('screen').width, document.getElementById('screen').height]; })"""


def resized_while_still(browser):
    """Held, the canvas changes size and comes back, the program's paints in
    every order: the picture on it is drawn at its size again each time,
    never left as the browser's stretched copy of another size."""
    browser.evaluate(STAGE_SIZE + "(800, 600)")
    time.sleep(0.5)
    steady = browser.evaluate(CANVAS_HASH)
    # The paints held back while the size changes twice: a picture waits
    # for 500 x 375, then for 800 x 600 again.
    browser.evaluate("window.__raf = requestAnimationFrame; window.__held = [];"
                     " requestAnimationFrame = (f) => { __held.push(f); return 1; }; 0")
    browser.evaluate(STAGE_SIZE + "(500, 375)")
    time.sleep(0.2)
    browser.evaluate(STAGE_SIZE + "(800, 600)")
    time.sleep(0.2)
    # In one turn: another size, the paint there, and back.
    browser.evaluate("""(() => { (%s)(700, 525); const held = __held; __held = [];
      for (const f of held) f(performance.now());
      (%s)(800, 600); requestAnimationFrame = __raf; for (const f of __held) requestAnimationFrame(f); return 0; })()"""
                     % (STAGE_SIZE, STAGE_SIZE))
    time.sleep(1)
    check(browser.evaluate(CANVAS_HASH) == steady,
          "held, the canvas resized and back (a paint at another size between) shows the picture drawn at its size")
    browser.evaluate("(() => { const s = document.getElementById('stage'); s.style.flex = s.style.width ="
                     " s.style.height = ''; window.dispatchEvent(new Event('resize')); return 0; })()")
    time.sleep(0.3)


def watch_by_run(browser, url, viewer):
    """?run= on the page's own site, at r1200 paused: seeks on and back, steps and a pause."""
    browser.navigate(url + "?run=runs/run.rec&at=r1200&paused")
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' &&"
                     " document.getElementById('start-button').textContent.includes('watch')", 30, "the watch prompt")
    before = stored(browser)
    browser.tap("Space")
    held = viewer.held_at(1200, "the hold at r1200")
    check(browser.evaluate("plumpedal.state.watching && !document.getElementById('viewer').hidden"),
          "?run=: the page watches the recording, its controls under the picture")
    viewer.same_picture(held, "?run=...&at=r1200&paused")
    resized_while_still(browser)
    viewer.command("Seek", 1800)
    viewer.same_picture(viewer.held_at(1800, "a seek on to 1800"), "a seek forward")
    viewer.command("Seek", 1049)
    viewer.same_picture(viewer.held_at(1049, "a seek back to 1049"), "a seek back (played again from the start)")
    viewer.command("StepOn")
    viewer.same_picture(viewer.held_at(1050, "a step on"), "one retrace on")
    # The keys as the window has them: a comma steps back, Left seeks 5 s back.
    browser.tap("Comma", key=",")
    viewer.same_picture(viewer.held_at(1049, "a step back by the comma key"), "one retrace back (,)")
    browser.tap("ArrowLeft")
    viewer.same_picture(viewer.held_at(699, "Left, 5 s back"), "Left: 5 s back")
    # Going on at 1x, then paused: wherever it is held, the picture is the headless host's.
    viewer.command("Pause")
    time.sleep(0.8)
    going = browser.evaluate("plumpedal.viewer.state.shown")
    check(going > 699 + 20, "paused no more, the recording plays on (at retrace %d)" % going)
    viewer.command("Pause")
    browser.wait_for("plumpedal.viewer.state.paused && plumpedal.viewer.state.held &&"
                     " plumpedal.viewer.state.held.retrace > %d" % going, 10, "the pause")
    viewer.same_picture(browser.evaluate(HELD), "a pause")
    # Sound at 1x only: none paused, none at 2x.
    posted = []
    for command, value in [(None, 0), ("Pause", 0), ("Speed", 3)]:
        if command:
            viewer.command(command, value)
        time.sleep(0.2)
        given = browser.evaluate("plumpedal.stats().posted")
        time.sleep(0.6)
        posted.append(browser.evaluate("plumpedal.stats().posted") - given)
    check(posted[0] == 0 and posted[1] > 10000 and posted[2] == 0,
          "sound plays at 1x only (frames given paused, at 1x, at 2x: %s)" % posted)
    # Held, the time bar dragged to a retrace and let go there.
    viewer.command("Pause")
    browser.wait_for("plumpedal.viewer.state.paused", 10, "the hold")
    bar_event = "(() => { const bar = document.getElementById('viewer-bar'); bar.value = '1500';" \
        " bar.dispatchEvent(new Event('%s')); })()"
    browser.evaluate(bar_event % "input")
    viewer.same_picture(viewer.held_at(1500, "the time bar's seek"), "the time bar")
    # Let go once the seek has landed: the same retrace, not sought again
    # (a seek to the retrace held plays the recording again from its start).
    browser.evaluate("window.seen = []; new MutationObserver(() => seen.push(document.getElementById('viewer-time')"
                     ".textContent)).observe(document.getElementById('viewer-time'), { childList: true })")
    browser.evaluate(bar_event % "change")
    time.sleep(0.6)
    seen = browser.evaluate("seen")
    check(not any("seeking" in t for t in seen) and browser.evaluate("plumpedal.viewer.state.held.retrace") == 1500,
          "the time bar let go where its seek landed seeks no more (%s)" % seen[-1:])
    viewer.command("Pause")
    # As fast as it goes, to the end.
    viewer.command("Speed", 6)
    browser.wait_for("plumpedal.viewer.state.ended", 60, "the recording's end")
    length = browser.evaluate("plumpedal.viewer.state.length")
    check(length >= UNTIL, "the time bar has the run's length (%d retraces)" % length)
    # From its end it still seeks back.
    started = time.time()
    viewer.command("StepBack")
    held = viewer.held_at(length - 1, "a step back from the end")
    print("     a seek back to retrace %d played the recording again in %.2f s, %.0fx real time"
          % (length - 1, time.time() - started, (length - 1) / 70 / (time.time() - started)))
    viewer.same_picture(held, "a step back from the end, at the name prompt of the recording's own table")
    browser.tap("Escape")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the watch's end")
    after = stored(browser)
    check(after == before, "watching changed neither the stored table nor the kept sessions (%d kept, then %d)"
          % (len(before[1]), len(after[1])))


def set_file(browser, path):
    root = browser.send("DOM.getDocument")["root"]["nodeId"]
    node = browser.send("DOM.querySelector", nodeId=root, selector="#watch-file")["nodeId"]
    browser.send("DOM.setFileInputFiles", files=[path], nodeId=node)


# What a recording opened mid-session must leave as it was.
SESSION = ("[plumpedal.state.phase, plumpedal.state.watching, document.getElementById('message').hidden,"
           " document.getElementById('start').hidden, plumpedal.viewer.state.name, plumpedal.viewer.state.refused,"
           " plumpedal.viewer.state.held && plumpedal.viewer.state.held.retrace]")


def opened_midway(browser, viewer, work, during):
    """Recordings opened during a game or a watch, one too long and one to
    watch: let go with a note, the session going on as it was."""
    huge = os.path.join(work, "huge.rec")
    with open(huge, "wb") as f:
        f.truncate(17 << 20)
    before = browser.evaluate(SESSION)
    for path in [huge, viewer.recording]:
        set_file(browser, path)
        time.sleep(0.4)
        after = browser.evaluate(SESSION)
        note = browser.evaluate("document.getElementById('note').textContent")
        check(after == before and "can be watched once" in note,
              "a recording opened during %s (%s) is let go, nothing else changes (%s, then %s; \"%s\")"
              % (during, os.path.basename(path), before, after, note))


def watch_by_file(browser, url, viewer, work):
    """The file input, after a game on the page; and the recordings it refuses."""
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
    set_file(browser, viewer.recording)
    browser.wait_for("plumpedal.state.watching && plumpedal.viewer.state.shown > 100", 30, "the file watched")
    browser.tap("Period", key=".")  # held where it is
    browser.wait_for("plumpedal.viewer.state.paused && plumpedal.viewer.state.held", 10, "the hold")
    held = browser.evaluate(HELD)
    viewer.same_picture(held, "the file input, held by '.'")
    browser.tap("Period", key=".")
    viewer.same_picture(viewer.held_at(held["retrace"] + 1, "'.' again"), "the file input, '.' steps one retrace")
    opened_midway(browser, viewer, work, "a watch")
    browser.tap("Escape")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the watch's end")

    text = open(viewer.recording).read()
    open(os.path.join(work, "damaged.rec"), "w").write(text.replace("format 2\n", "format 2\nbogus line\n", 1))
    open(os.path.join(work, "other.rec"), "w").write(
        re.sub(r"^file Game.mod \S+$", "file Game.mod " + "0" * 32, text, flags=re.M))
    # Of the older format, naming its table by its hash alone: the page plays
    # it with the table as shipped (none), never the player's.
    open(os.path.join(work, "old.rec"), "w").write(
        "".join(line for line in text.splitlines(True) if not re.match(r"(format|program|hiscore-bytes) ", line)))
    for name in ["damaged.rec", "other.rec", "old.rec"]:
        set_file(browser, os.path.join(work, name))
        said = browser.wait_for(MESSAGE, 20, "the message for " + name)
        headless = subprocess.run([HEADLESS, "--data", data_folder(work), "--replay", name], capture_output=True,
                                  text=True, cwd=work).stderr.splitlines()[0]
        # As the headless host says it, but for its name and its folders; a
        # file that is no recording at all is said in words first.
        expected = headless.split(": ", 1)[1].split(" (here")[0]
        lines = said.splitlines()
        if name == "damaged.rec":
            check(lines[0] == '"damaged.rec" is not a recording this game can play: it is damaged, or it is '
                  'another kind of file.' and lines[1] == "(" + expected + ")",
                  "%s: the page says it in words, then the line at fault (\"%s\")" % (name, said))
        else:
            check(lines[0] == expected, "%s: the page says why, as the headless host words it (\"%s\")" % (name, said))
        browser.evaluate("document.getElementById('retry').click()")


def refused_runs(browser, url, other_url, site):
    """?run= addresses the page refuses before it plays anything; and a ?run=
    whose speed the program refuses."""
    with open(os.path.join(site, "runs", "huge.rec"), "wb") as f:
        f.truncate(17 << 20)
    cases = [(other_url + "runs/run.rec", "is on another site (%s)" % other_url.rstrip("/")),
             ("javascript:alert(1)", "is on another site (null)"),
             ("runs/missing.rec", "could not be fetched (the server answered 404"),
             ("runs/huge.rec", "17.0 MiB: a recording holds at most 16 MiB"),
             # A '%' that decodes to no character in the recording's name.
             ("runs/a%25E0.rec", '"runs/a%E0.rec" is not a web address of a recording')]
    for address, words in cases:
        browser.navigate(url + "?run=" + address)
        said = browser.wait_for("location.search.includes('run=') && window.plumpedal && plumpedal.state.phase === "
                                "'ready' && " + MESSAGE, 30, "the message for " + address)
        time.sleep(0.3)
        check(words in said and browser.evaluate("plumpedal.state.presents") == 0,
              "?run=%s is refused in words, nothing played (\"%s\")" % (address, said))
    browser.navigate(url + "?run=runs/run.rec&speed=3")
    browser.wait_for("location.search.includes('speed=') && window.plumpedal && plumpedal.state.phase === 'ready'",
                     30, "the watch prompt")
    browser.tap("Space")
    said = browser.wait_for(MESSAGE, 20, "the message for speed=3")
    check('the speed "3" is none of' in said, "?speed=3 is refused in words (\"%s\")" % said)


def kept_sessions(browser, url, work):
    """A session played is kept and listed; its download is the recording and verifies."""
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
    # 52 older sessions already kept, one of them in the table.
    browser.evaluate("""new Promise((done, fail) => {
      const r = indexedDB.open('plumpedal', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('sessions', { keyPath: 'name' });
      r.onsuccess = () => {
        const t = r.result.transaction('sessions', 'readwrite'), s = t.objectStore('sessions');
        for (let i = 0; i < 52; ++i)
          s.put({ name: '2000-01-01_00.00.' + String(i).padStart(2, '0') + (i === 3 ? '_500_table' : '_100'),
                  text: 'old' });
        t.oncomplete = () => { r.result.close(); done(true); };
        t.onerror = () => fail(t.error);
      };
    })""")
    browser.tap("Space")
    browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.retrace > 300", 30, "the game")
    opened_midway(browser, Viewer(browser, os.path.join(work, "site", "runs", "run.rec"), work), work, "a game")
    browser.evaluate("plumpedal.stop()")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
    names = browser.evaluate("plumpedal.kept.names()")
    newest = names[0] if names else ""
    check(re.fullmatch(r"\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d", newest) is not None,
          "the session is kept under its date (%s)" % newest)
    plain = [n for n in names if "_table" not in n]
    check(len(plain) == 50 and "2000-01-01_00.00.03_500_table" in names and "2000-01-01_00.00.00_100" not in names,
          "the newest 50 are kept, and every one in the table (%d kept)" % len(names))
    listed = browser.evaluate("document.querySelectorAll('#kept-list li').length")
    check(listed == len(names) and not browser.evaluate("document.getElementById('kept').hidden"),
          "the kept sessions are listed (%d)" % listed)
    # The newest's download link, as the player clicks it.
    downloaded = browser.evaluate("""(async () => {
      const link = document.querySelector('#kept-list li a');
      link.click();
      for (let i = 0; i < 100 && !link.dataset.ready; ++i) await new Promise((r) => setTimeout(r, 20));
      return await (await fetch(link.href)).text();
    })()""")
    recording = browser.evaluate("plumpedal.recording()")
    check(downloaded == recording and recording, "the kept download is the page's recording byte for byte")
    path = os.path.join(work, "kept.rec")
    open(path, "w").write(downloaded or "")
    run = subprocess.run([HEADLESS, "--data", data_folder(work), "--replay", path, "--verify"], capture_output=True,
                         text=True, timeout=120)
    check(run.returncode == 0, "the kept download verifies (%s)" % run.stderr.strip())
    # A storage that cannot take it: said on the page, and the recording still offered.
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
    browser.evaluate("indexedDB.open = () => { throw new DOMException('no room', 'QuotaExceededError'); }")
    browser.tap("Space")
    browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.retrace > 100", 30, "the game")
    browser.evaluate("plumpedal.stop()")
    warning = browser.wait_for("(() => { const w = document.getElementById('storage-warning');"
                               " return !w.hidden && w.textContent; })()", 10, "the warning")
    check("QuotaExceededError" in warning and browser.evaluate("!document.getElementById('save').hidden"),
          "a storage that cannot keep the session says so; \"Save the recording\" still gives it (%r)" % warning)
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' &&"
                     " !!document.querySelector('#kept-list li')",
                     30, "the page with its kept sessions")
    # A storage that fails when the Watch button asks for it: said.
    browser.evaluate("window.openStorage = indexedDB.open; indexedDB.open = () => {"
                     " throw new DOMException('gone', 'UnknownError'); };"
                     " document.querySelector('#kept-list li button').click()")
    try:
        note = browser.wait_for("(() => { const n = document.getElementById('note');"
                                " return !n.hidden && n.textContent.includes('kept') && n.textContent; })()",
                                10, "the note")
    except AssertionError:
        note = ""
    check("UnknownError" in note, "a kept session the storage fails to give is said (%r)" % note)
    browser.evaluate("indexedDB.open = openStorage")
    # Its Watch button shows it.
    browser.evaluate("document.querySelector('#kept-list li button').click()")
    browser.wait_for("plumpedal.state.watching && plumpedal.viewer.state.shown > 10", 30, "the kept session watched")
    check(True, "a kept session's Watch button shows it")


def play_again(browser, url):
    """Enter at the end loads the page anew for a game, whatever address it had."""
    for address, starts in [(url + "#top", "game"), (url + "?run=runs/run.rec&paused#top", "watch"),
                            (url, "game")]:
        browser.navigate("about:blank")  # from the same page, a fragment alone would not load it
        browser.wait_for("location.href === 'about:blank'", 10, "a blank page")
        browser.navigate(address)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30,
                         "the page at " + address)
        browser.tap("Space")
        browser.wait_for("plumpedal.state.phase === 'running'", 30, "the " + starts)
        browser.evaluate("plumpedal.stop()" if starts == "game" else "plumpedal.viewer.command('Stop', 0)")
        browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the end of the " + starts)
        browser.evaluate("window.plumpedal.loadedAgain = false")
        browser.tap("Enter")
        browser.wait_for("window.plumpedal && plumpedal.loadedAgain === undefined && plumpedal.state.phase === 'ready'",
                         30, "the page loaded anew")
        check(browser.evaluate("location.href") == url,
              "Enter after the %s of %s loads %s anew" % (starts, address, browser.evaluate("location.href")))


def full_storage(browser, url):
    """A storage too full for the session's recording: room is made (the
    oldest plain session, never one in the table) and it is put again once;
    failing again, that is said."""
    for fails, kept in [(1, True), (1000, False)]:
        browser.navigate(url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
        before = browser.evaluate("plumpedal.kept.names()")
        browser.evaluate("(() => { let fails = %d; const put = IDBObjectStore.prototype.put;"
                         " IDBObjectStore.prototype.put = function (...a) {"
                         " if (fails-- > 0) throw new DOMException('no room', 'QuotaExceededError');"
                         " return put.apply(this, a); }; })()" % fails)
        browser.tap("Space")
        browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.retrace > 100", 30, "the game")
        browser.evaluate("plumpedal.stop()")
        browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
        after = browser.evaluate("plumpedal.kept.names()")
        warning = browser.evaluate("(() => { const w = document.getElementById('storage-warning');"
                                   " return w.hidden ? '' : w.textContent; })()")
        oldest = sorted(n for n in before if "_table" not in n)[0]
        tables = sorted(n for n in before if "_table" in n)
        check(oldest not in after and tables == sorted(n for n in after if "_table" in n) and
              (after[0] not in before) == kept and ("QuotaExceededError" in warning) != kept,
              "a full storage (the put failing %d time(s)) lets the oldest plain session go and %s (%d kept, then "
              "%d; %r)" % (fails, "keeps the new one" if kept else "says it could not keep it", len(before),
                           len(after), warning))


def main():
    if not glob.glob(os.path.join(SITE, "viewer.*.js")):
        print("viewer_test.py: skipped: %s is not a site with the viewer (run tools/web)" % SITE)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="plumpedal-viewer-test-")
    site = os.path.join(work, "site")
    shutil.copytree(SITE, site)
    os.makedirs(os.path.join(site, "runs"))
    made = data_folder(work, "Lowe:-32000:1")
    recording = os.path.join(site, "runs", "run.rec")
    open(os.path.join(work, "keys"), "w").write(KEYS)
    subprocess.run([HEADLESS, "--data", made, "--script", os.path.join(work, "keys"), "--until", str(UNTIL),
                    "--record", recording], check=True, timeout=120)
    server, other = PageServer(site), PageServer(site)
    browser = Browser()
    try:
        # The player's own table in the browser: not the recording's.
        browser.navigate(server.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
        table = open(data_folder(work, "Mine:31000:3") + "/Snurrbas.hi", "rb").read()
        browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % base64.b64encode(table).decode())
        viewer = Viewer(browser, recording, work)
        watch_by_run(browser, server.url, viewer)
        watch_by_file(browser, server.url, viewer, work)
        refused_runs(browser, server.url, other.url, site)
        kept_sessions(browser, server.url, work)
        full_storage(browser, server.url)
        play_again(browser, server.url)
    finally:
        browser.close()
        server.close()
        other.close()
        shutil.rmtree(work, ignore_errors=True)
    finish("viewer test")


main()

#!/usr/bin/python3
"""The browser edition's figures, in Debian's Chromium, headless.

What the page loads (gzip-compressed, as a server would send it), the time
from navigation to the first frame of the start-up screen (the key pressed
as soon as the page asks for it), and then a minute of play (the intro cut
short, a game on the first level running left and right with Ctrl held):
the retraces a second the program held, the sound worklet's underruns, and
the CPU the whole browser took (every Chromium process, in % of one core).

  bench/web_page.py SITE [SECONDS [SCREENSHOT.png]]
prints one line:
  web: load N KB gzip, first frame N ms, N retraces/s over N s, N underruns, play N % CPU
"""

import gzip
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "web", "tests"))
from cdp import Browser, PageServer  # noqa: E402

site = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
screenshot = sys.argv[3] if len(sys.argv) > 3 else None  # the page in play, half way


def tree_ticks(root):
    """CPU ticks (user and system) of a process and all its descendants."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(pid), int(fields[11]) + int(fields[12])))
    total, todo = 0, [root]
    try:
        fields = open("/proc/%d/stat" % root).read().rsplit(")", 1)[1].split()
        total = int(fields[11]) + int(fields[12])
    except OSError:
        pass
    while todo:
        for pid, ticks in children.get(todo.pop(), []):
            total += ticks
            todo.append(pid)
    return total


# The precompressed copies beside the files are the same files again.
loaded = sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in os.listdir(site)
             if os.path.isfile(os.path.join(site, f)) and not f.endswith((".gz", ".br")) and f != "_headers")
server = PageServer(site)
# The canvas as large as the window's default picture: 960 x 720.
browser = Browser(960, 900)
try:
    browser.navigate(server.url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
    browser.tap("Space")
    browser.wait_for("plumpedal.state.presents > 0", 10, "the first frame")
    first = browser.evaluate("plumpedal.state.firstFrameMs")
    browser.wait_for("plumpedal.state.retrace >= 600", 30, "the start-up screen's end")
    browser.tap("Space")
    browser.wait_for("plumpedal.state.retrace >= 690", 10, "the menu")
    browser.tap("Enter")
    browser.wait_for("plumpedal.state.retrace >= 720", 10, "the difficulty")
    browser.tap("Enter")
    browser.wait_for("plumpedal.state.retrace >= 1100", 30, "the first level")
    browser.key("ControlLeft", True)
    hz = os.sysconf("SC_CLK_TCK")
    start = browser.evaluate("[performance.now(), plumpedal.state.retrace, plumpedal.stats().underruns]")
    ticks = tree_ticks(browser.process.pid)
    way, turned = "ArrowRight", time.time()
    browser.key(way, True)
    end_at = time.time() + seconds
    shot_at = time.time() + seconds / 2
    while time.time() < end_at:
        if screenshot and time.time() > shot_at:
            browser.screenshot(screenshot)
            screenshot = None
        time.sleep(0.05)
        if time.time() - turned > 5.7:
            browser.key(way, False)
            way = "ArrowLeft" if way == "ArrowRight" else "ArrowRight"
            browser.key(way, True)
            turned = time.time()
    ticks = tree_ticks(browser.process.pid) - ticks
    end = browser.evaluate("[performance.now(), plumpedal.state.retrace, plumpedal.stats().underruns]")
    phase = browser.evaluate("plumpedal.state.phase")
    elapsed = (end[0] - start[0]) / 1000
    if phase != "running":
        raise SystemExit("web: the game ended during the minute of play (%s)" % phase)
    print("web: load %.0f KB gzip, first frame %.0f ms, %.2f retraces/s over %.0f s, %d underruns, play %.1f %% CPU"
          % (loaded / 1024, first, (end[1] - start[1]) / elapsed, elapsed, end[2] - start[2],
             100.0 * ticks / hz / elapsed))
finally:
    browser.close()
    server.close()

#!/usr/bin/python3
"""The browser edition's figures, in Debian's Chromium, headless.

What the page loads (gzip-compressed, as a server would send it), the time
from navigation to the first frame of the start-up screen (the key pressed
as soon as the page asks for it), and then a minute of play (the intro cut
short, a game on the first level running left and right with Ctrl held):
the retraces a second the program held, the sound worklet's underruns, and
the CPU the whole browser took (every Chromium process, in % of one core).

Beside it, each in a browser of its own started with the same flags and
window, the floor page (bench/web_floor/): a canvas of the page's size drawn
anew at every paint and a silent sound worklet, which is what any page like
this one costs the browser; and the same floor sounding a tone below hearing
(the browser carries true silence more cheaply than sound, which the game's
page always plays). All run through the whole minute and their CPU is read
at the same moments, in windows of ten seconds, so a busy machine weighs on
all alike; a ratio is the page's CPU over a floor's.

  bench/web_page.py SITE [SECONDS [SCREENSHOT.png]]
(with PLUMPEDAL_BENCH_GHOST=FILE, a ghost file, plumpedal-headless --ghost,
raced as the page races one: what drawing it costs is the CPU beside a run
without it)
prints one line (broken here):
  web: load N KB gzip, first frame N ms, N retraces/s over N s, N underruns, play N % CPU, floor N % CPU,
       ratio N (LOWEST..HIGHEST of the windows), sounding floor N % CPU, ratio N (LOWEST..HIGHEST),
       output latency N ms, base latency N ms, longest gap N ms
  web: first visit sent N bytes (CODING; the site is N), N files twice
  web touch: N underruns, longest gap N ms, N retraces/s over N s steered by N touches
(the longest gap: between two of the program's turns; the first visit: what
the server sent the fresh browser, its service worker's downloads too; the
touch row: a phone, 390 x 844 at scale 3 in touch emulation, steered by its
controls alone for half the seconds)
and on stderr the CPU of each kind of process, the busiest threads of the
page and the floor, each window's ratios and the pictures a second the page
painted (of the game's 70 retraces, those that changed the picture).
"""

import gzip
import os
import re
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(BENCH, "..", "hosts", "web", "tests"))
from cdp import Browser, PageServer  # noqa: E402
import downloads  # noqa: E402
import touch  # noqa: E402

site = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
screenshot = sys.argv[3] if len(sys.argv) > 3 else None  # the page in play, half way
WINDOW = 10  # seconds of one reading of both browsers


def kind(pid):
    """What a Chromium process does, from its command line (the zygote's
    children have theirs rewritten into one string, spaces between)."""
    try:
        line = open("/proc/%d/cmdline" % pid, "rb").read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return "gone"
    t = re.search(r"--type=(\S+)", line)
    if not t:
        return "browser"
    if t.group(1) == "utility":
        sub = re.search(r"--utility-sub-type=(\S+)", line)
        return "audio" if sub and "audio" in sub.group(1).lower() else "utility"
    return {"gpu-process": "gpu"}.get(t.group(1), t.group(1))


def tree_ticks(root):
    """CPU ticks (user and system) of a process and all its descendants, by kind of process."""
    children, ticks = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(pid))
        ticks[int(pid)] = int(fields[11]) + int(fields[12])
    found, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in ticks:
            k = kind(pid)
            found[k] = found.get(k, 0) + ticks[pid]
        todo += children.get(pid, [])
    return found


def thread_ticks(root):
    """CPU ticks of every thread of a process tree, by kind of process and thread name."""
    found, todo = {}, [root]
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            children.setdefault(int(open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[1]), []).append(int(pid))
        except OSError:
            continue
    while todo:
        pid = todo.pop()
        k = kind(pid)
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            tasks = []
        for task in tasks:
            try:
                head, rest = open("/proc/%d/task/%s/stat" % (pid, task)).read().rsplit(")", 1)
            except OSError:
                continue
            fields = rest.split()
            name = (k, head.split("(", 1)[1])
            found[name] = found.get(name, 0) + int(fields[11]) + int(fields[12])
        todo += children.get(pid, [])
    return found


def minus(after, before):
    return {k: after.get(k, 0) - before.get(k, 0) for k in after}


# The precompressed copies beside the files are the same files again.
loaded = sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in os.listdir(site)
             if os.path.isfile(os.path.join(site, f)) and not f.endswith((".gz", ".br")) and f != "_headers")
server = PageServer(site)
sent = downloads.count_sent(server)  # the browser's first visit, its service worker's downloads too
floor_server = PageServer(os.path.join(BENCH, "web_floor"))
# The canvas as large as the window's default picture: 960 x 720.
browser = Browser(960, 900)
FLOORS = (("floor", ""), ("sounding floor", "&tone=1"))
floors = []
try:
    browser.navigate(server.url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
    if os.environ.get("PLUMPEDAL_BENCH_GHOST"):
        ghost = list(open(os.environ["PLUMPEDAL_BENCH_GHOST"], "rb").read())
        refused = browser.evaluate("plumpedal.raceGhost(new Uint8Array(%s), 'bench')" % ghost)
        if refused:
            raise SystemExit("web: the ghost is refused: %s" % refused)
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
    if browser.evaluate("plumpedal.stats().audio") != "running":
        raise SystemExit("web: the page's sound does not run (%s)" % browser.evaluate("plumpedal.stats().audio"))

    # The floors, with the canvas the page has now (its pixels and its box).
    size = browser.evaluate("(c => [c.width, c.height, c.style.width, c.style.height])"
                            "(document.getElementById('screen'))")
    for name, option in FLOORS:
        floor = Browser(960, 900)
        floors.append(floor)
        floor.navigate("%s?w=%d&h=%d&cssw=%s&cssh=%s%s" % (floor_server.url, size[0], size[1],
                                                          size[2].rstrip("px"), size[3].rstrip("px"), option))
        floor.wait_for("window.floor && floor.frames > 0", 30, "the %s page" % name)
        floor.tap("Space")
        floor.wait_for("floor.audio === 'running' && floor.quanta > 0", 10, "the %s's sound" % name)

    def read_all():
        return (time.time(), tree_ticks(browser.process.pid), [tree_ticks(f.process.pid) for f in floors])

    browser.key("ControlLeft", True)
    hz = os.sysconf("SC_CLK_TCK")
    start = browser.evaluate("[performance.now(), plumpedal.state.retrace, plumpedal.stats().underruns, "
                             "plumpedal.state.presents]")
    browser.evaluate("plumpedal.state.longestGapMs = 0")
    floor_starts = [f.evaluate("[performance.now(), floor.frames, floor.quanta]") for f in floors]
    readings = [read_all()]
    threads = (thread_ticks(browser.process.pid), thread_ticks(floors[0].process.pid))
    way, turned = "ArrowRight", time.time()
    browser.key(way, True)
    end_at = time.time() + seconds
    shot_at = time.time() + seconds / 2
    next_reading = time.time() + min(WINDOW, seconds)
    while time.time() < end_at:
        if screenshot and time.time() > shot_at:
            browser.screenshot(screenshot)
            screenshot = None
        time.sleep(0.05)
        if time.time() >= next_reading and end_at - time.time() > WINDOW / 2:
            readings.append(read_all())
            next_reading += WINDOW
        if time.time() - turned > 5.7:
            browser.key(way, False)
            way = "ArrowLeft" if way == "ArrowRight" else "ArrowRight"
            browser.key(way, True)
            turned = time.time()
    readings.append(read_all())
    threads = (minus(thread_ticks(browser.process.pid), threads[0]),
               minus(thread_ticks(floors[0].process.pid), threads[1]))
    end = browser.evaluate("[performance.now(), plumpedal.state.retrace, plumpedal.stats().underruns, "
                           "plumpedal.state.presents, plumpedal.state.longestGapMs]")
    floor_ends = [f.evaluate("[performance.now(), floor.frames, floor.quanta]") for f in floors]
    phase = browser.evaluate("plumpedal.state.phase")
    latency = browser.evaluate("[plumpedal.stats().outputLatency, plumpedal.stats().baseLatency]")
    floor_latency = floors[0].evaluate("[floor.outputLatency, floor.baseLatency]")
    elapsed = (end[0] - start[0]) / 1000
    if phase != "running":
        raise SystemExit("web: the game ended during the minute of play (%s)" % phase)
    # A floor that stopped drawing or sounding would be cheap for the wrong reason.
    rates = []
    for (name, _), floor_start, floor_end in zip(FLOORS, floor_starts, floor_ends):
        floor_elapsed = (floor_end[0] - floor_start[0]) / 1000
        paints = (floor_end[1] - floor_start[1]) / floor_elapsed
        quanta = (floor_end[2] - floor_start[2]) / floor_elapsed
        if paints < 30 or quanta < 300:
            raise SystemExit("web: the %s page drew %.1f times and sounded %.0f quanta a second"
                             % (name, paints, quanta))
        rates.append((paints, quanta))

    def share(ticks, wall):
        return 100.0 * sum(ticks.values()) / hz / wall

    wall = readings[-1][0] - readings[0][0]
    page_ticks = minus(readings[-1][1], readings[0][1])
    floor_ticks = [minus(readings[-1][2][i], readings[0][2][i]) for i in range(len(floors))]
    page_cpu = share(page_ticks, wall)
    floor_cpus = [share(t, wall) for t in floor_ticks]
    ratios = [[] for _ in floors]  # by floor, by window
    for (t0, p0, f0), (t1, p1, f1) in zip(readings, readings[1:]):
        p = share(minus(p1, p0), t1 - t0)
        for i in range(len(floors)):
            f = share(minus(f1[i], f0[i]), t1 - t0)
            ratios[i].append(p / f if f else float("inf"))
    for name, ticks in [("page", page_ticks)] + [(n, t) for (n, _), t in zip(FLOORS, floor_ticks)]:
        print("web: %s by process: %s" % (name, ", ".join("%s %.1f %%" % (k, 100.0 * v / hz / wall)
                                                         for k, v in sorted(ticks.items()) if v)), file=sys.stderr)
    # The busiest threads of the page and the floor, side by side: where the page spends more.
    busiest = sorted(set(threads[0]) | set(threads[1]), key=lambda t: -threads[0].get(t, 0) - threads[1].get(t, 0))
    print("web: threads (page / floor): %s" % ", ".join(
        "%s %s %.1f / %.1f %%" % (k, name, 100.0 * threads[0].get((k, name), 0) / hz / wall,
                                  100.0 * threads[1].get((k, name), 0) / hz / wall)
        for k, name in busiest[:12]), file=sys.stderr)
    for (name, _), r, (paints, quanta) in zip(FLOORS, ratios, rates):
        print("web: ratio to the %s by %d s window: %s; it made %.1f paints and %.0f quanta a second"
              % (name, WINDOW, " ".join("%.2f" % x for x in r), paints, quanta), file=sys.stderr)
    # A page that paints fewer of the game's pictures would be cheap for the wrong reason too.
    print("web: the page painted %.1f pictures a second" % ((end[3] - start[3]) / elapsed), file=sys.stderr)
    print("web: the floor's latency %.1f / %.1f ms" % (1000 * floor_latency[0], 1000 * floor_latency[1]),
          file=sys.stderr)
    browser.wait_for("navigator.serviceWorker.getRegistration().then((r) => !!r && !!r.active)", 30,
                     "the service worker's install")
    first_visit = sum(size for sends in sent.values() for size, _ in sends)
    codings = "/".join(sorted({c for sends in sent.values() for _, c in sends if c != "identity"})) or "identity"
    twice = sum(1 for sends in sent.values() if len(sends) > 1)
    print("web: load %.0f KB gzip, first frame %.0f ms, %.2f retraces/s over %.0f s, %d underruns, play %.1f %% CPU, "
          "floor %.1f %% CPU, ratio %.2f (%.2f..%.2f), sounding floor %.1f %% CPU, ratio %.2f (%.2f..%.2f), "
          "output latency %.1f ms, base latency %.1f ms, longest gap %.0f ms"
          % (loaded / 1024, first, (end[1] - start[1]) / elapsed, elapsed, end[2] - start[2], page_cpu,
             floor_cpus[0], page_cpu / floor_cpus[0], min(ratios[0]), max(ratios[0]),
             floor_cpus[1], page_cpu / floor_cpus[1], min(ratios[1]), max(ratios[1]),
             1000 * latency[0], 1000 * latency[1], end[4]))
    print("web: first visit sent %d bytes (%s; the site is %d), %d files twice"
          % (first_visit, codings, downloads.site_bytes(site, codings.split("/")[0]), twice))

    # A phone steered by touch alone, for half as long (its own browser, the floors gone).
    for floor in floors:
        floor.close()
    floors = []
    browser.close()
    browser = Browser()
    touch.phone(browser)
    touch.start_by_touch(browser, server.url)
    touch.to_first_level(browser)
    before = browser.evaluate("[performance.now(), plumpedal.stats().underruns, plumpedal.state.retrace]")
    browser.evaluate("plumpedal.state.longestGapMs = 0")
    touches = touch.steer(browser, seconds / 2)
    after = browser.evaluate("[performance.now(), plumpedal.stats().underruns, plumpedal.state.retrace, "
                             "plumpedal.state.longestGapMs, plumpedal.state.phase]")
    if after[4] != "running":
        raise SystemExit("web: the game ended while steered by touch (%s)" % after[4])
    took = (after[0] - before[0]) / 1000
    print("web touch: %d underruns, longest gap %.0f ms, %.2f retraces/s over %.0f s steered by %d touches"
          % (after[1] - before[1], after[3], (after[2] - before[2]) / took, took, touches))
finally:
    for floor in floors:
        floor.close()
    browser.close()
    server.close()
    floor_server.close()

#!/usr/bin/python3
"""The page with an online table, in headless Chromium, everything on 127.0.0.1.

A real plumpedal-server and plumpedal-verifier on SQLite in a folder of
their own, the page served by serve.py --table: the page gets a challenge
and its game plays from that clock and the default table (this browser's
own table left as it was), a short game is played through the page and
submitted, it is verified, a second submit is refused in words, and the
online table shows it with a hostile name as text, linking to the recording
byte for byte and to the page's viewer. A run the verifiers reject shows
their reason; the page failing while it follows a run says so. A table
that is down, silent or talking nonsense leaves the game to the local
clock at once and the page says the table is unavailable. The player's
name: asked for before the first submission, refused names said in the
server's words (the token kept for the next try), typed with spaces in it
(not a new game), sent with Enter, remembered for the next visit, and
shown as text in place of the name typed in the game.

  table_test.py SITE HEADLESS DATA

SITE is the built page (tools/web), HEADLESS the native plumpedal-headless
(plumpedal-server and plumpedal-verifier are taken from the same build),
DATA the data files the page was built with. Without a site that has the
online table (tools/web not run), it skips (exit 77).
"""

import base64
import glob
import http.server
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, PageServer  # noqa: E402
from checks import check, failures, finish  # noqa: E402

SITE, HEADLESS, DATA = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
BUILD = os.path.join(os.path.dirname(HEADLESS), "..", "..")
SERVER = os.path.join(BUILD, "server", "plumpedal-server")
VERIFIER = os.path.join(BUILD, "server", "plumpedal-verifier")
HISCORE_FILE = os.path.join(BUILD, "tools", "plumpedal-hiscore-file")

# A name as hostile as a player may type one.
HOSTILE = "<img src=x onerror=\"pwned=1\">Ola & <b>"
# A player's name for the table with markup in it (23 characters).
PLAYER = "<b>\u00c5se</b> & <i>Ola</i>"

class Table:
    """plumpedal-server and one plumpedal-verifier on a SQLite file in `folder`."""

    def __init__(self, folder):
        self.db = os.path.join(folder, "table.sqlite")
        scratch = os.path.join(folder, "scratch")
        os.makedirs(scratch)
        self.errors = open(os.path.join(folder, "table.log"), "w")
        self.server = subprocess.Popen([SERVER, "--db", self.db, "--data", DATA, "--listen", "127.0.0.1:0",
                                        "--rate", "0"], stdout=subprocess.PIPE, stderr=self.errors, text=True)
        line = self.server.stdout.readline()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.close()
            raise RuntimeError("plumpedal-server did not start: %r" % line)
        self.url = "http://127.0.0.1:%s" % found.group(1)
        self.verifier = subprocess.Popen([VERIFIER, "--db", self.db, "--data", DATA, "--headless", HEADLESS],
                                         stdout=self.errors, stderr=self.errors,
                                         env=dict(os.environ, TMPDIR=scratch))

    def query(self, sql, *args):
        with sqlite3.connect(self.db, timeout=10) as db:
            return db.execute(sql, args).fetchall()

    def close(self):
        for process in (getattr(self, "verifier", None), self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.errors.close()


class FakeTable:
    """A table server that is not one: `down` (no one listens on its port),
    `silent` (it takes the connection and never answers), `nonsense` (it
    answers every request with JSON that is no challenge and no table) or
    `huge` (its every answer is 600 KB)."""

    def __init__(self, kind):
        self.kind, self.httpd, self.sock = kind, None, None
        if kind in ("nonsense", "huge"):
            class Nonsense(http.server.BaseHTTPRequestHandler):
                def answer(self):
                    self.rfile.read(int(self.headers.get("Content-Length", "0")))
                    body = json.dumps({"token": "<script>", "clock": "99:99:99", "difficulty": "easy",
                                       "runs": "all of them" if kind == "nonsense" else "x" * 600000}).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)

                do_GET = do_POST = answer

                def log_message(self, *args):
                    pass

            self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Nonsense)
            threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
            port = self.httpd.server_address[1]
        else:
            self.sock = socket.socket()
            self.sock.bind(("127.0.0.1", 0))
            port = self.sock.getsockname()[1]
            if kind == "silent":
                self.sock.listen(16)
            else:
                self.sock.close()
        self.url = "http://127.0.0.1:%d" % port

    def close(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
        if self.sock:
            self.sock.close()


def text_of(browser, selector):
    return browser.evaluate("(() => { const e = document.querySelector(%r);"
                            " return e && !e.hidden ? e.textContent : null; })()" % selector)


def start(browser, url):
    """The page's first screen, then Space: how long the game took to start."""
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page's first screen")
    began = time.monotonic()
    browser.tap("Space")
    browser.wait_for("plumpedal.state.phase === 'running'", 15, "the game's start")
    took = time.monotonic() - began
    browser.wait_for("plumpedal.state.presents > 0", 10, "the first frame")
    return took


def play_until(browser, retrace):
    browser.wait_for("plumpedal.state.retrace >= %d || plumpedal.state.phase === 'ended'" % retrace, 60,
                     "retrace %d" % retrace)


def short_game(browser):
    """Into a game on easy, Esc on its first level, on to the hi-score
    screen (its file is written at about retrace 1410), and the session
    stopped there: its recording."""
    for retrace, key in [(600, "Space"), (690, "Enter"), (720, "Enter"), (1250, "Escape")]:
        play_until(browser, retrace)
        browser.tap(key)
    play_until(browser, 1520)
    browser.evaluate("plumpedal.stop()")
    browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
    return browser.evaluate("plumpedal.recording()")


def clock_of(recording):
    found = re.search(r"^clock (\d\d):(\d\d):(\d\d)$", recording or "", re.M)
    return int(found.group(1)) * 3600 + int(found.group(2)) * 60 + int(found.group(3)) if found else None


def submit(browser):
    browser.evaluate("document.getElementById('submit').click()")


def final_status(browser):
    """The submission's status once it is no longer on its way."""
    try:
        return browser.wait_for("(() => { const t = document.getElementById('submit-status').textContent;"
                                " return /^(Verified|Rejected|The online table)/.test(t) ? t : null; })()", 150,
                                "the submission's verdict")
    except AssertionError:
        return "no verdict: " + browser.evaluate("document.getElementById('submit-status').textContent")


def check_player_name(browser, table):
    """Submits the game under PLAYER: asked for first, two names refused in
    words with the token kept, then the name typed (a space typed is not a
    new game) and sent with Enter."""
    def status(prefix, what):
        return browser.wait_for("(() => { const t = document.getElementById('submit-status').textContent;"
                                " return t.startsWith(%s) ? t : null; })()" % json.dumps(prefix), 20, what)

    field = browser.evaluate("document.getElementById('player').value")
    check(field == "", "the name field is empty before the first submission (%r)" % field)
    submit(browser)
    asked = status("Give the name", "the question for a name")
    check("24 characters" in asked and browser.evaluate("document.activeElement.id") == "player" and
          not table.query("SELECT id FROM runs"),
          "a submission without a name asks for one first, and sends nothing (\"%s\")" % asked)
    for name, words in [(HOSTILE, "the name is longer than 24 characters"),
                        ("Ola\u202emarf", "the name has a format character (U+202E)")]:
        browser.evaluate("document.getElementById('player').value = %s" % json.dumps(name))
        submit(browser)
        said = status("The online table refused the name", "the refusal of %r" % name)
        check(words in said and "submit again" in said and not table.query("SELECT id FROM runs"),
              "a name the table refuses is said in its words (\"%s\")" % said)
    browser.evaluate("(() => { const f = document.getElementById('player'); f.value = ''; f.focus(); })()")
    browser.send("Input.insertText", text="<b>\u00c5se</b>")
    browser.tap("Space")
    browser.send("Input.insertText", text="&")
    browser.tap("Space")
    browser.send("Input.insertText", text="<i>Ola</i>")
    typed = browser.evaluate("document.getElementById('player').value")
    check(typed == PLAYER and browser.evaluate("plumpedal.state.phase") == "ended",
          "a name is typed into its field, spaces and all, without starting a game (%r)" % typed)
    browser.tap("Enter")
    stored = browser.wait_for("localStorage.getItem('plumpedal:player')", 10, "the name kept")
    check(stored == PLAYER, "the name sent is kept in the browser's storage (%r)" % stored)


def local_table_bytes():
    """A stored table with a name in code page 865 and one with markup in it."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "Snurrbas.hi")
        subprocess.run([HISCORE_FILE, out, "Bjørn:900:1", "<i>Kari</i>:800:2"] + ["Lowe:-100:1"] * 8,
                       check=True)
        return open(out, "rb").read()


def check_forwarding(table):
    """What serve.py sends on to a table and what it takes back is bounded,
    every refusal is the table's own {"error"} form, and nothing under /api/
    may be cached."""
    def ask(page, path, body=None):
        request = urllib.request.Request(page.url + path, data=body, method="POST" if body is not None else "GET",
                                         headers={"Content-Type": "text/plain"})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    fakes = {kind: FakeTable(kind) for kind in ("down", "huge")}
    pages = {"table": PageServer(SITE, table=table.url), "none": PageServer(SITE),
             "down": PageServer(SITE, table=fakes["down"].url), "huge": PageServer(SITE, table=fakes["huge"].url)}
    try:
        for behind, path, body, status, words in [
                ("table", "api/table?difficulty=hard", None, 200, '"runs"'),
                ("table", "api/runs?token=" + "0" * 32, b"x" * (300 * 1024), 413, "larger than 256 KB"),
                ("none", "api/challenge", b"", 404, "no online table here"),
                ("down", "api/challenge", b"", 502, "not reachable (nothing answers there"),
                ("huge", "api/table?difficulty=easy", None, 502, "answered more than 512 KB")]:
            got, headers, text = ask(pages[behind], path, body)
            said = text.decode("utf-8", "replace")
            check(got == status and words in said and "Errno" not in said and
                  headers.get("Cache-Control") == "no-store",
                  "serve.py with %s behind: %s %s answers %d (%s), Cache-Control %s"
                  % (behind, "POST" if body is not None else "GET", path[:40], got, text[:80],
                     headers.get("Cache-Control")))
    finally:
        for page in pages.values():
            page.close()
        for fake in fakes.values():
            fake.close()


def check_table_down(browser, work):
    """The game starts at once on the local clock, the page says the table is
    unavailable, and nothing is offered for submission."""
    for kind, words in [("down", "not reachable (nothing answers there"), ("silent", "did not answer within 2 s"),
                        ("nonsense", "not a challenge")]:
        fake = FakeTable(kind)
        page = PageServer(SITE, table=fake.url)
        try:
            took = start(browser, page.url)
            note = text_of(browser, "#table-note") or ""
            play_until(browser, 40)
            browser.evaluate("plumpedal.stop()")
            browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")
            recording = browser.evaluate("plumpedal.recording()")
            now = time.localtime()
            local = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec
            clock = clock_of(recording)
            near = clock is not None and min((local - clock) % 86400, (clock - local) % 86400) < 60
            check(took < 4 and near and "unavailable" in note and words in note,
                  "a table %s: the game starts in %.1f s on the local clock (%s, here %s), and the page says so "
                  "(\"%s\")" % (kind, took, clock, local, note))
            check(text_of(browser, "#submit-line") is None, "a table %s: nothing is offered for the table" % kind)
        finally:
            page.close()
            fake.close()


def main():
    if not glob.glob(os.path.join(SITE, "table.*.js")):
        print("table_test.py: skipped: %s is not a site with the online table (run tools/web)" % SITE)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="plumpedal-table-test-")
    table = Table(work)
    page = PageServer(SITE, table=table.url)
    browser = Browser()
    finished = False
    try:
        # This browser's table beside the online one, which is empty yet.
        stored = local_table_bytes()
        browser.navigate(page.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page")
        browser.evaluate("localStorage.setItem('plumpedal:Snurrbas.hi', %r)" % base64.b64encode(stored).decode())
        browser.navigate(page.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' && plumpedal.table.here", 30,
                         "the page with its tables")
        captions = browser.evaluate("[...document.querySelectorAll('#table-lists caption')].map((c) => c.textContent)")
        local = browser.evaluate("[...document.querySelectorAll('#table-lists table')][0].innerText")
        check(captions == ["This browser", "Online: easy", "Online: hard", "Online: impossible"],
              "the page shows this browser's table and the online table's three (%s)" % captions)
        check("Bjørn" in local and "<i>Kari</i>" in local,
              "this browser's table is read from its stored file, names in code page 865 and as text (%r)"
              % local[:80])

        # 1. A game for the table: its challenge's clock and the default table.
        start(browser, page.url)
        recording = short_game(browser)
        challenges = table.query("SELECT clock FROM challenges")
        check(len(challenges) == 1 and clock_of(recording) == challenges[0][0],
              "the game plays from the clock of the challenge the page asked for (%s, the table's %s)"
              % (clock_of(recording), challenges))
        check(recording is not None and "file Snurrbas.hi missing" in recording,
              "the game for the table starts from the default table")
        check(text_of(browser, "#submit-line") is not None, "after the game the page offers to submit it")
        check_player_name(browser, table)
        status = final_status(browser)
        runs = table.query("SELECT id, recording FROM runs")
        run = runs[0][0] if len(runs) == 1 else None
        check(run and status.startswith("Verified: easy") and "place 1 online" in status,
              "the submitted game is verified, with its place on the online table (\"%s\")" % status)
        check(len(runs) == 1 and runs[0][1] == recording, "the table holds the page's recording as it was")
        player = table.query("SELECT player FROM runs")
        check(player == [(PLAYER,)], "the run is kept under the player's name as typed (%r)" % player)
        check(browser.evaluate("document.getElementById('submit').disabled"),
              "once the table has the game, Submit is off")
        # As when the first answer was lost on the way and the player tries again.
        browser.evaluate("document.getElementById('submit').disabled = false")
        submit(browser)
        again = browser.wait_for("document.getElementById('submit-note').textContent", 20, "the second submit")
        check(again.startswith("Submitted already") and "used" in again and
              browser.evaluate("document.getElementById('submit').disabled"),
              "a second submit is refused in words, and Submit is off again (\"%s\")" % again)
        check(base64.b64decode(browser.evaluate("plumpedal.storedHiScores()") or "") == stored,
              "the game for the table leaves this browser's table as it was")

        # 2. The online table on the page: names as text, links to the
        # recording and to the viewer.
        table.query("UPDATE games SET name = ? WHERE run_id = ?", HOSTILE, run)
        first_row = """(() => {
          const t = [...document.querySelectorAll('#table-lists table')][1], r = t.querySelector('tr');
          return {name: r.querySelector('.name').textContent,
                  markup: document.querySelectorAll('#tables img, #tables b, #tables i').length,
                  pwned: window.pwned === 1};
        })()"""
        browser.navigate(page.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' && plumpedal.table.here", 30,
                         "the page again")
        shown = browser.evaluate(first_row)
        field = browser.evaluate("document.getElementById('player').value")
        check(shown["name"] == PLAYER and shown["markup"] == 0 and not shown["pwned"],
              "the online table shows the player's name, markup and all, as text, not the game's (%r)" % shown)
        check(field == PLAYER, "the page remembers the player's name for the next visit (%r)" % field)
        # A run posted without a player's name (an older client's) goes by the game's.
        table.query("UPDATE runs SET player = NULL WHERE id = ?", run)
        browser.navigate(page.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' && plumpedal.table.here", 30,
                         "the page again")
        row = browser.evaluate("""(() => {
          const t = [...document.querySelectorAll('#table-lists table')][1], r = t.querySelector('tr');
          const a = [...r.querySelectorAll('a')];
          const name = r.querySelector('.name');
          return {name: name ? name.textContent : null, links: a.map((l) => l.getAttribute('href')),
                  recording: a.length ? a[0].href : null,
                  markup: document.querySelectorAll('#tables img, #tables b, #tables i').length,
                  pwned: window.pwned === 1};
        })()""")
        check(row["name"] == HOSTILE and row["markup"] == 0 and not row["pwned"],
              "the online table shows a name with markup in it as text (%r)" % row["name"])
        check(len(row["links"]) == 2 and row["links"][1] == "?run=/api/runs/%s/recording" % run,
              "its entry links to its recording and to the page's viewer (%s)" % row["links"])
        fetched = urllib.request.urlopen(row["recording"], timeout=10).read() if row["recording"] else b""
        check(fetched == (recording or "").encode(), "the link gives the recording byte for byte (%d bytes of %d)"
              % (len(fetched), len(recording or "")))

        # The service worker holds the game, and nothing of the table's.
        browser.wait_for("navigator.serviceWorker.controller !== null", 30, "the service worker")
        kept = browser.evaluate("""(async () => {
          const got = [await fetch('api/table?difficulty=easy').then((r) => r.status),
                       await fetch('api/runs/%s/recording').then((r) => r.status)];
          for (const key of await caches.keys())
            for (const r of await (await caches.open(key)).keys()) got.push(r.url);
          return got;
        })()""" % run)
        check(kept[:2] == [200, 200] and len(kept) > 2 and not [u for u in kept[2:] if "/api/" in u],
              "the service worker keeps the game's files and nothing under /api/ (%d kept)" % (len(kept) - 2))

        # 3. A run the verifiers reject: their reason on the page.
        start(browser, page.url)
        recording = short_game(browser)
        tampered = re.sub(r"^result screen [0-9a-f]+$", "result screen " + "0" * 32, recording, flags=re.M)
        browser.evaluate("Module.FS.writeFile('/session/recording.txt', %s)" % json.dumps(tampered))
        submit(browser)
        status = final_status(browser)
        check(status.startswith("Rejected by the online table: it does not replay as recorded") and "screen" in status,
              "a run the verifier rejects shows its reason (\"%s\")" % status)

        # The page itself failing while it follows a run: said, not left at "queued".
        start(browser, page.url)
        short_game(browser)
        browser.evaluate("(() => { let made = 0; const A = AbortController; window.AbortController = function () {"
                         " if (++made > 1) throw new Error('no controller'); return new A(); }; })()")
        submit(browser)
        try:
            status = browser.wait_for("(() => { const t = document.getElementById('submit-status').textContent;"
                                      " return t.includes('failed') ? t : null; })()", 20, "the failure")
        except AssertionError:
            status = browser.evaluate("document.getElementById('submit-status').textContent")
        check("failed" in status and "no controller" in status,
              "a failure of the page's own while it follows a run is said (\"%s\")" % status)

        # 4. Today's challenge: offered on the first screen, played from the
        # day's clock (the one every client draws today), on the day's table.
        browser.navigate(page.url)
        browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready' && plumpedal.table.here === 'yes'",
                         30, "the page again")
        link = browser.evaluate("(() => { const p = document.getElementById('daily-line');"
                                " return p && !p.hidden ? document.getElementById('daily-link').getAttribute('href')"
                                " : null; })()")
        check(link == "?daily=1", "the first screen offers today's challenge (%r)" % link)
        start(browser, page.url + "?daily=1")
        offered = browser.evaluate("!document.getElementById('daily-line').hidden")
        recording = short_game(browser)
        days = table.query("SELECT day, clock FROM daily_clocks")
        check(len(days) == 1 and clock_of(recording) == days[0][1],
              "today's challenge plays from the day's clock (%s, the table's %s)" % (clock_of(recording), days))
        check(not offered, "the daily page offers no daily beside itself")
        note = text_of(browser, "#table-note") or ""
        check(days and note.startswith("Today's challenge (%s" % days[0][0]), "the page says it is the day's (%r)" % note)
        race = browser.evaluate("plumpedal.table.race")
        check(race and race.get("why") == "no one has a verified run of today yet",
              "on a day no one has played, there is no ghost to race (%r)" % race)
        submit(browser)
        status = final_status(browser)
        check(status.startswith("Verified: easy") and ", 1 today" in status,
              "the daily game is verified with its place on the day's table (\"%s\")" % status)
        daily = json.loads(urllib.request.urlopen("%s/api/table?daily=%s" % (table.url, days[0][0] if days else ""),
                                                  timeout=10).read())
        check(len(daily["runs"]) == 1 and daily["runs"][0]["player"] == PLAYER,
              "the day's table lists the page's daily game (%s)" % daily["runs"])
        # Played again that day: the day's best run races it as a ghost.
        start(browser, page.url + "?daily=1")
        try:
            race = browser.wait_for("plumpedal.table.race", 20, "the day's ghost")
        except AssertionError:
            race = None
        best = daily["runs"][0]["run"] if daily["runs"] else None
        check(race and race.get("run") == best and race.get("whose") == PLAYER and race.get("bytes", 0) > 0,
              "played again, the day's best run is raced as a ghost under its player's name (%r)" % race)
        browser.evaluate("plumpedal.stop()")
        browser.wait_for("plumpedal.state.phase === 'ended'", 10, "the session's end")

        # 5. What serve.py forwards, and no table to be had.
        check_forwarding(table)
        check_table_down(browser, work)
        finished = True
    finally:
        browser.close()
        page.close()
        table.close()
        if failures or not finished:
            print("     the table's log: %s" % open(os.path.join(work, "table.log")).read()[-2000:])
        shutil.rmtree(work, ignore_errors=True)
    finish("table test")


main()

"""Debian's Chromium, headless, driven over the DevTools protocol.

A page server on 127.0.0.1 for a folder, a browser with a fresh profile,
and a small client for the protocol: commands, script evaluation, key
presses by physical key, screenshots. Used by the browser test and the
browser benchmark.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import serve  # noqa: E402  hosts/web/serve.py


class PageServer:
    """Serves the site on 127.0.0.1 at a free port with the page's own server
    (hosts/web/serve.py: precompressed files, caching headers). It can be
    stopped and started again at the same address (the page's origin), and
    given another folder to serve (a new build). `table`: the online table's
    URL, where /api/ goes on to (serve.py --table)."""

    def __init__(self, folder, table=None):
        self.folder = folder
        self.table = table
        self.port = 0
        self.httpd = None
        self.start()
        self.url = "http://127.0.0.1:%d/" % self.port

    def start(self):
        self.httpd = serve.make_server(self.folder, self.port, table=self.table)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def serve(self, folder):
        self.folder = self.httpd.folder = os.path.abspath(folder)

    def close(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None


def find_chromium():
    """Chromium from PLUMPEDAL_CHROMIUM, or on PATH."""
    path = os.environ.get("PLUMPEDAL_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path:
        raise SystemExit("no chromium on PATH (Debian's package chromium), nor PLUMPEDAL_CHROMIUM")
    return path


class Browser:
    """A headless Chromium with its own empty profile, and one page in it."""

    def __init__(self, width=1024, height=800):
        self.profile = tempfile.mkdtemp(prefix="plumpedal-chromium-")
        args = [find_chromium(), "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--mute-audio", "--user-data-dir=" + self.profile,
                "--remote-debugging-port=0", "--window-size=%d,%d" % (width, height), "about:blank"]
        # Further flags to try (PLUMPEDAL_CHROMIUM_FLAGS), before the page.
        args[-1:-1] = os.environ.get("PLUMPEDAL_CHROMIUM_FLAGS", "").split()
        # Chromium will not start as root with its sandbox on; players are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("chromium did not start")
            time.sleep(0.05)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.dialogs = []
        self.modifiers = 0  # Alt 1, Ctrl 2 while held
        self.send("Page.enable")
        self.send("Runtime.enable")

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)

    def send(self, method, **params):
        self.next_id += 1
        ident = self.next_id
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Page.javascriptDialogOpening":
                # A dialog (the page asking before it is left) is answered yes.
                self.dialogs.append(message["params"])
                self.next_id += 1
                self.socket.send(json.dumps({"id": self.next_id, "method": "Page.handleJavaScriptDialog",
                                             "params": {"accept": True}}))
                continue
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        """The value of a script in the page (awaited when it is a promise)."""
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("in the page: %s" % json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what):
        deadline = time.time() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError("waited %g s for %s (%s)" % (timeout, what, expression))
            time.sleep(0.02)

    def becomes(self, expression, timeout=10):
        """The script's value once it is true, or None when it is not within
        `timeout` seconds: for a check to say what it saw."""
        try:
            return self.wait_for(expression, timeout, expression)
        except AssertionError:
            return None

    def frames(self, n):
        """Waits until the page has had `n` more animation frames: its own
        time, which a busy machine stretches as it stretches the game's, where
        a test looks for something not to happen (a paused game standing
        still). The browser's own requestAnimationFrame, should a test have
        put another in its place."""
        self.evaluate("new Promise(done => { const raf = (f) => (window.__raf || window.requestAnimationFrame)"
                      ".call(window, f); let left = %d; const turn = () => --left > 0 ? raf(turn) : done(true);"
                      " raf(turn); })" % n)

    def retraces(self, n, timeout=60):
        """Waits until the game has gone `n` retraces on from where it is (or
        has ended): the game's own time."""
        at = self.evaluate("plumpedal.state.retrace")
        self.wait_for("plumpedal.state.retrace >= %d || plumpedal.state.phase === 'ended'" % (at + n), timeout,
                      "retrace %d" % (at + n))

    def navigate(self, url):
        """Loads url and waits, with a deadline, until the new document is
        parsed: until then a test would read the page it left (or a page
        without its elements yet) and take it for the new one."""
        self.evaluate("window.__left = true")
        self.send("Page.navigate", url=url)
        self.wait_for("!window.__left && document.readyState !== 'loading'", 30, "the page at " + url)

    # Keys by their physical code, as a player's keyboard sends them.
    KEYS = {
        "Space": (" ", 32), "Enter": ("Enter", 13), "Escape": ("Escape", 27), "ArrowLeft": ("ArrowLeft", 37),
        "ArrowUp": ("ArrowUp", 38), "ArrowRight": ("ArrowRight", 39), "ArrowDown": ("ArrowDown", 40),
        "ControlLeft": ("Control", 17), "AltLeft": ("Alt", 18), "F1": ("F1", 112), "F8": ("F8", 119),
        "F9": ("F9", 120), "F10": ("F10", 121), "KeyA": ("a", 65),
    }

    def key(self, code, down, key=None):
        """A key by its place (code); `key`: what it types in the player's layout."""
        default, vk = self.KEYS.get(code, ("", 0))
        key = key or default
        held = {"AltLeft": 1, "ControlLeft": 2}.get(code, 0)
        self.modifiers = self.modifiers | held if down else self.modifiers & ~held
        params = {"type": "keyDown" if down else "keyUp", "code": code, "key": key, "windowsVirtualKeyCode": vk,
                  "modifiers": self.modifiers}
        if down and len(key) == 1:
            params["text"] = key
        self.send("Input.dispatchKeyEvent", **params)

    def tap(self, code, key=None):
        self.key(code, True, key)
        self.key(code, False, key)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

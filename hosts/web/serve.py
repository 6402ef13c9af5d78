#!/usr/bin/python3
"""Serves the page's site (tools/web makes it) on 127.0.0.1, as a static
host should: each file precompressed when the browser takes that (brotli,
else gzip), and the caching headers the site wants. tools/web --serve runs
it; the browser test and benchmark serve the site with the same handler.

  serve.py SITE PORT [--table URL]

With --table, requests under /api/ go on to the online table's server at
URL (plumpedal-server), so the page talks to its own origin only; without
it they are answered 404, as on a static host (the page then plays without
the table). A forwarded request and its answer are bounded in size and
time; a table that is down or slow is a 502 or 504 with the reason in the
table's own {"error"} form. Nothing under /api/ is cached. A POST's body
is read whole within 10 s before it goes on, and never sent on cut short.

The caching headers (any host of the site should send the same):
  index.html, sw.js          Cache-Control: no-cache (asked again each visit)
  a name with a hash in it   Cache-Control: public, max-age=31536000, immutable
  a precompressed copy       Content-Encoding: br or gzip, Vary: Accept-Encoding
  *.wasm                     Content-Type: application/wasm
"""

import errno
import http.client
import http.server
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HASHED = re.compile(r"\.[0-9a-f]{16}\.[a-z]+$")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css",
         ".wasm": "application/wasm", ".data": "application/octet-stream", ".png": "image/png",
         ".webmanifest": "application/manifest+json", ".json": "application/json"}


# What a forwarded request may be: a recording is at most 256 KB, and the
# table's answers are smaller than that but for the recordings themselves.
MOST_SENT = 256 * 1024 + 4096
MOST_ANSWERED = 512 * 1024
TABLE_SECONDS = 10
MOST_AT_ONCE = 16
# A POST's whole body, however slowly it comes: it is read before the
# request takes one of the MOST_AT_ONCE, so slow senders shut no one out.
BODY_SECONDS = 10
# The request headers the table reads; no other goes on.
FORWARDED_HEADERS = ("Content-Type", "Accept")
ANSWER_HEADERS = ("Content-Type", "Content-Disposition")


def unreachable_words(e):
    """Why a connection to the table failed, in a player's words: the page
    shows it as it is, so no errno numbers and no Python names."""
    if isinstance(e, socket.gaierror):
        return "its name is not known here"
    if isinstance(e, ssl.SSLError):
        return "its https could not be set up"
    if isinstance(e, http.client.HTTPException):
        return "it answered something that is not HTTP"
    said = {errno.ECONNREFUSED: "nothing answers there: the table's server is not running",
            errno.ECONNRESET: "it broke the connection off",
            errno.EHOSTUNREACH: "there is no way to it from here",
            errno.ENETUNREACH: "there is no network to it from here",
            errno.ETIMEDOUT: "the connection timed out",
            errno.ECONNABORTED: "the connection was given up"}
    return said.get(getattr(e, "errno", None), "the connection failed")


def table_address(url):
    """(scheme, host, port, path prefix) of a table's URL, or None if it is not an http(s) server's."""
    try:
        parts = urllib.parse.urlsplit(url)
        port = parts.port
    except ValueError:
        return None
    if parts.scheme not in ("http", "https") or not parts.hostname or parts.query or parts.fragment or \
            parts.username or parts.password:
        return None
    return parts.scheme, parts.hostname, port or (443 if parts.scheme == "https" else 80), parts.path.rstrip("/")


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Files of one folder (the server's `folder`, which may change between
    requests), and /api/ forwarded to the online table (the server's `table`)."""

    timeout = 15  # a client that sends nothing more is let go

    def do_GET(self):
        if self.api_path():
            self.forward()
        else:
            super().do_GET()

    def do_HEAD(self):
        if self.api_path():
            self.forward()
        else:
            super().do_HEAD()

    def do_POST(self):
        if self.api_path():
            self.forward()
        else:
            self.send_error(405, "Method Not Allowed")

    def api_path(self):
        return self.path == "/api" or self.path.startswith(("/api/", "/api?"))

    def answer_json(self, status, reason, head_only=False):
        body = (json.dumps({"error": reason}) + "\n").encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if not head_only:
            self.wfile.write(body)

    def forward(self):
        head = self.command == "HEAD"
        table = self.server.table
        if table is None:
            self.answer_json(404, "there is no online table here", head)
            return
        # No Content-Length is no body; a body sent in chunks is not read.
        lengths = self.headers.get_all("Content-Length") or ["0"]
        body = None
        if self.command == "POST":
            if self.headers.get("Transfer-Encoding"):
                self.close_connection = True
                self.answer_json(411, "a POST needs its Content-Length")
                return
            # Digits of ASCII only: str.isdigit() takes "²", which int() does not.
            if len(lengths) != 1 or not re.fullmatch(r"[0-9]+", lengths[0]):
                self.close_connection = True
                self.answer_json(400, "Content-Length is not one number of bytes")
                return
            if int(lengths[0]) > MOST_SENT:
                self.close_connection = True  # the body is left unread
                self.answer_json(413, "the body is larger than 256 KB")
                return
            body = self.read_body(int(lengths[0]))
            if body is None:
                return
        if not self.server.at_once.acquire(blocking=False):
            self.answer_json(503, "too many requests to the online table at once: try again", head)
            return
        try:
            self.relay(table, body, head)
        except OSError as e:
            # The player's side went away: nothing to answer.
            self.close_connection = True
            self.log_error("api: %s", e)
        finally:
            self.server.at_once.release()

    def read_body(self, length):
        """A POST's body, all `length` bytes of it within BODY_SECONDS; else
        None, answered 408 (too slow) or 400 (cut short) if the sender is
        still there."""
        deadline = time.monotonic() + BODY_SECONDS
        parts, got = [], 0
        try:
            while got < length:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError
                self.connection.settimeout(min(left, self.timeout))
                part = self.rfile.read1(min(length - got, 65536))
                if not part:
                    break
                parts.append(part)
                got += len(part)
        except TimeoutError:
            status, reason = 408, "the body did not come whole within %d s" % BODY_SECONDS
        except OSError as e:
            self.close_connection = True
            self.log_error("api: %s", e)
            return None
        else:
            if got == length:
                return b"".join(parts)
            status, reason = 400, "the body is shorter than its Content-Length (%d of %d bytes)" % (got, length)
        finally:
            self.connection.settimeout(self.timeout)
        self.close_connection = True
        try:
            self.answer_json(status, reason)
        except OSError:
            pass
        return None

    def relay(self, table, body, head):
        scheme, host, port, prefix = table
        kind = http.client.HTTPSConnection if scheme == "https" else http.client.HTTPConnection
        where = "%s://%s:%d%s" % (scheme, host, port, prefix)
        headers = {name: self.headers[name] for name in FORWARDED_HEADERS if self.headers.get(name)}
        seen = self.headers.get("X-Forwarded-For")
        headers["X-Forwarded-For"] = (seen + ", " if seen else "") + self.client_address[0]
        connection = kind(host, port, timeout=TABLE_SECONDS)
        deadline = time.monotonic() + TABLE_SECONDS
        try:
            try:
                connection.request(self.command, prefix + self.path, body=body, headers=headers)
                answer = connection.getresponse()
                # A table that trickles its answer is as slow as one that sends none.
                data = b""
                while len(data) <= MOST_ANSWERED:
                    part = answer.read1(65536)
                    if not part:
                        break
                    data += part
                    if time.monotonic() > deadline:
                        raise TimeoutError
            except TimeoutError:
                self.answer_json(504, "the online table at %s did not answer within %d s" % (where, TABLE_SECONDS),
                                 head)
                return
            except (OSError, http.client.HTTPException) as e:
                self.log_error("api: the online table at %s: %s", where, e)
                self.answer_json(502, "the online table at %s is not reachable (%s)" % (where, unreachable_words(e)), head)
                return
            # HEAD: no body comes, and the table's Content-Length says what a GET would get.
            said = answer.getheader("Content-Length", "")
            size = int(said) if head and re.fullmatch(r"[0-9]+", said) else len(data)
            if size > MOST_ANSWERED:
                self.answer_json(502, "the online table at %s answered more than %d KB"
                                 % (where, MOST_ANSWERED // 1024), head)
                return
            # An answer ended before its Content-Length is not passed on as whole.
            if answer.length:
                self.answer_json(502, "the online table at %s cut its answer short (%d bytes)"
                                 % (where, len(data)), head)
                return
            self.send_response(answer.status)
            for name in ANSWER_HEADERS:
                if answer.getheader(name):
                    self.send_header(name, answer.getheader(name))
            self.send_header("Content-Length", str(size))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if not head:
                self.wfile.write(data)
        finally:
            connection.close()

    def translate_path(self, path):
        self.directory = self.server.folder
        return super().translate_path(path)

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        name = os.path.basename(path)
        if not os.path.isfile(path) or name.endswith((".gz", ".br")):
            self.send_error(404, "File not found")
            return None
        accepted = {part.split(";")[0].strip() for part in self.headers.get("Accept-Encoding", "").split(",")}
        sent, encoding = path, None
        for coding, ext in (("br", ".br"), ("gzip", ".gz")):
            if coding in accepted and os.path.isfile(path + ext):
                sent, encoding = path + ext, coding
                break
        try:
            f = open(sent, "rb")
        except OSError:
            self.send_error(404, "File not found")
            return None
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        if os.path.isfile(path + ".gz") or os.path.isfile(path + ".br"):
            self.send_header("Vary", "Accept-Encoding")
        immutable = HASHED.search(name) is not None
        self.send_header("Cache-Control", "public, max-age=31536000, immutable" if immutable else "no-cache")
        self.end_headers()
        return f

    def log_message(self, *args):
        if self.server.verbose:
            super().log_message(*args)


def make_server(folder, port=0, verbose=False, table=None):
    """`table`: the online table's URL, or None for none."""
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), SiteHandler)
    httpd.folder, httpd.verbose = os.path.abspath(folder), verbose
    httpd.table = table_address(table) if table else None
    httpd.at_once = threading.BoundedSemaphore(MOST_AT_ONCE)
    return httpd


def usage(message):
    sys.stderr.write("serve.py: %s\nusage: serve.py SITE PORT [--table URL]\n" % message)
    sys.exit(64)


if __name__ == "__main__":
    args = sys.argv[1:]
    table = None
    if len(args) == 4 and args[2] == "--table":
        table = args[3]
        if table_address(table) is None:
            usage("--table: the table server's http:// or https:// address, such as http://127.0.0.1:8080")
        args = args[:2]
    if len(args) != 2 or not re.fullmatch(r"[0-9]+", args[1]) or int(args[1]) > 65535:
        usage("a site folder and a port")
    server = make_server(args[0], int(args[1]), verbose=True, table=table)
    if table:
        print("serve.py: /api/ goes on to the online table at %s" % table, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass

#!/usr/bin/python3
"""Serves the page's site (tools/web makes it) on 127.0.0.1, as a static
host should: each file precompressed when the browser takes that (brotli,
else gzip), and the caching headers the site wants. tools/web --serve runs
it; the browser test and benchmark serve the site with the same handler.

  serve.py SITE PORT

The caching headers (any host of the site should send the same):
  index.html, sw.js          Cache-Control: no-cache (asked again each visit)
  a name with a hash in it   Cache-Control: public, max-age=31536000, immutable
  a precompressed copy       Content-Encoding: br or gzip, Vary: Accept-Encoding
  *.wasm                     Content-Type: application/wasm
"""

import http.server
import os
import re
import sys

HASHED = re.compile(r"\.[0-9a-f]{16}\.[a-z]+$")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css",
         ".wasm": "application/wasm", ".data": "application/octet-stream", ".png": "image/png",
         ".webmanifest": "application/manifest+json", ".json": "application/json"}


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Files of one folder (the server's `folder`, which may change between requests)."""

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


def make_server(folder, port=0, verbose=False):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), SiteHandler)
    httpd.folder, httpd.verbose = os.path.abspath(folder), verbose
    return httpd


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: serve.py SITE PORT")
    server = make_server(sys.argv[1], int(sys.argv[2]), verbose=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass

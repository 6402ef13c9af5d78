#!/usr/bin/python3
"""serve.py's forwarding to an online table, against a small table of its
own on 127.0.0.1: a POST's body goes on only when it came whole, within its
time and before it takes one of the requests allowed at once, so slow
senders shut no one out; a Content-Length that is not a number of bytes is
a 400; a HEAD answers the table's own Content-Length; an answer the table
cuts short is not passed on as whole. (table_test.py holds the rest of
serve.py's bounds, behind a real table, in the browser test.)

  serve_test.py
"""

import http.client
import http.server
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import serve  # noqa: E402  hosts/web/serve.py

BIG = 1000  # the bytes of /api/big


class Table(http.server.BaseHTTPRequestHandler):
    """Answers /api/big with BIG bytes, /api/huge with a Content-Length
    past what serve.py takes, /api/cut with 10 bytes of the 100 it says,
    and anything else with what it was sent. Every request it got is kept
    in the server's `seen`."""

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.server.seen.append((self.command, self.path, body))
        answers = {"/api/big": (BIG, b"b" * BIG), "/api/huge": (600000, b"h" * 600000), "/api/cut": (100, b"c" * 10)}
        said, sent = answers.get(self.path, (None, None))
        if said is None:
            sent = json.dumps({"body": body.decode("latin-1")}).encode()
            said = len(sent)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(said))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(sent)
        self.close_connection = True

    do_GET = do_HEAD = do_POST = answer

    def log_message(self, *args):
        pass


def start(httpd):
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


class Forwarding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.table = start(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Table))
        cls.table.seen = []
        cls.site = start(serve.make_server(cls.folder.name, 0, table="http://127.0.0.1:%d"
                                           % cls.table.server_address[1]))
        cls.port = cls.site.server_address[1]

    @classmethod
    def tearDownClass(cls):
        for httpd in (cls.site, cls.table):
            httpd.shutdown()
            httpd.server_close()
        cls.folder.cleanup()

    def setUp(self):
        self.table.seen.clear()

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=20)
        self.addCleanup(sock.close)
        return sock

    def answer_to(self, sock):
        """Status, headers and body of serve.py's answer on a raw socket."""
        answer = http.client.HTTPResponse(sock, method="POST")
        answer.begin()
        return answer.status, answer.headers, answer.read()

    def raw(self, head, body):
        """serve.py's answer to these request headers and body, and no more."""
        sock = self.connect()
        sock.sendall(head.encode("latin-1") + b"\r\n\r\n" + body)
        sock.shutdown(socket.SHUT_WR)
        return self.answer_to(sock)

    def ask(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        self.addCleanup(c.close)
        c.request(method, path, body=body, headers={"Content-Type": "text/plain"})
        answer = c.getresponse()
        return answer.status, answer.headers, answer.read()

    def test_a_whole_body_goes_on_byte_for_byte(self):
        body = bytes(range(256)) * 40
        status, _, text = self.ask("POST", "/api/runs?token=x", body)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(text)["body"].encode("latin-1"), body)
        self.assertEqual(self.table.seen, [("POST", "/api/runs?token=x", body)])

    def test_a_content_length_that_is_not_one_number_of_bytes_is_400_and_nothing_goes_on(self):
        # Headers are read as Latin-1, where "²" and "¹" are str.isdigit().
        for lengths in (["²"], ["1¹"], ["-1"], ["+5"], ["0x10"], ["1 0"], ["1e3"], ["5", "5"], ["5", "7"]):
            with self.subTest(lengths=lengths):
                head = "POST /api/challenge HTTP/1.1\r\nHost: x" + "".join(
                    "\r\nContent-Length: " + n for n in lengths)
                status, headers, text = self.raw(head, b"12345")
                self.assertEqual(status, 400, text)
                self.assertIn("Content-Length", json.loads(text)["error"])
                self.assertEqual(headers["Cache-Control"], "no-store")
                self.assertEqual(self.table.seen, [])

    def test_a_body_shorter_than_its_content_length_is_400_and_nothing_goes_on(self):
        for sent in (b"", b"x" * 99):
            with self.subTest(sent=len(sent)):
                status, _, text = self.raw("POST /api/runs?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 100", sent)
                self.assertEqual(status, 400, text)
                self.assertIn("shorter than its Content-Length (%d of 100" % len(sent), json.loads(text)["error"])
                self.assertEqual(self.table.seen, [])

    def test_a_body_not_whole_by_its_deadline_is_408_however_it_trickles(self):
        self.patch_body_seconds(1)
        for trickle in (False, True):
            with self.subTest(trickle=trickle):
                sock = self.connect()
                sock.sendall(b"POST /api/runs?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n")
                stop = threading.Event()

                def drip():
                    # A byte each 0.2 s: each comes well within the per-receive
                    # timeout, 20 of them not within the body's second.
                    for _ in range(20):
                        if stop.wait(0.2):
                            return
                        try:
                            sock.sendall(b"x")
                        except OSError:
                            return
                dripping = threading.Thread(target=drip) if trickle else None
                if dripping:
                    dripping.start()
                try:
                    status, _, text = self.answer_to(sock)
                finally:
                    stop.set()
                    if dripping:
                        dripping.join()
                self.assertEqual(status, 408, text)
                self.assertIn("within 1 s", json.loads(text)["error"])
                self.assertEqual(self.table.seen, [])

    def test_senders_still_sending_take_none_of_the_requests_at_once(self):
        # More slow senders than serve.py forwards at once, each with some of
        # its body in; a request after them goes on all the same.
        slow = []
        for _ in range(serve.MOST_AT_ONCE + 4):
            sock = self.connect()
            sock.sendall(b"POST /api/runs?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc")
            slow.append(sock)
        # Each is taken up by a thread of its own; its headers came in one
        # piece with the start of the body, so each waits in its body's read.
        def reading_bodies():
            frames = sys._current_frames()
            reading = 0
            for t in threading.enumerate():
                f = frames.get(t.ident) if "process_request" in t.name else None
                while f is not None and f.f_code.co_name != "read_body":
                    f = f.f_back
                reading += f is not None
            return reading
        deadline = time.monotonic() + 10
        while reading_bodies() < len(slow) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(reading_bodies(), len(slow), "each slow sender's body waited for")
        status, _, text = self.ask("GET", "/api/table?difficulty=easy")
        self.assertEqual(status, 200, text)
        self.assertEqual(self.table.seen, [("GET", "/api/table?difficulty=easy", b"")])
        for sock in slow:
            sock.sendall(b"x" * 97)
            status, _, text = self.answer_to(sock)
            self.assertEqual(status, 200, text)
        self.assertEqual(len(self.table.seen), 1 + len(slow))

    def test_answers_to_head_and_get(self):
        # A HEAD's Content-Length is the table's, what a GET of it gets.
        for method, path, status, length, words in [
                ("HEAD", "/api/big", 200, BIG, None),
                ("GET", "/api/big", 200, BIG, None),
                ("HEAD", "/api/huge", 502, None, None),
                ("GET", "/api/huge", 502, None, "answered more than 512 KB"),
                ("HEAD", "/api/cut", 200, 100, None),
                ("GET", "/api/cut", 502, None, "cut its answer short (10 bytes)")]:
            with self.subTest(method=method, path=path):
                got, headers, text = self.ask(method, path)
                self.assertEqual(got, status, text)
                self.assertEqual(headers["Cache-Control"], "no-store")
                if length is not None:
                    self.assertEqual(headers["Content-Length"], str(length))
                if method == "HEAD":
                    self.assertEqual(text, b"")
                elif words:
                    self.assertIn(words, json.loads(text)["error"])
                else:
                    self.assertEqual(text, b"b" * BIG)

    def patch_body_seconds(self, seconds):
        was = serve.BODY_SECONDS
        serve.BODY_SECONDS = seconds
        self.addCleanup(setattr, serve, "BODY_SECONDS", was)


if __name__ == "__main__":
    unittest.main()

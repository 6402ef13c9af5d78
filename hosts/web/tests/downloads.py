"""What the page's server really sends a browser: the bytes of each file's
body (as compressed as it went), by path, counted at the server. Used by
the phone test and the browser benchmark."""

import os
import threading

import serve  # hosts/web/serve.py (cdp.py puts its folder on the path)


def count_sent(server):
    """Counts, from now on, what `server` (a cdp.PageServer) sends: a dict of
    path to a list of what each request for it was sent, (bytes, coding),
    filled as the browser asks."""
    sent, lock = {}, threading.Lock()

    class Counting(serve.SiteHandler):
        def copyfile(self, source, outputfile):
            path = self.path.split("?", 1)[0]
            size = os.fstat(source.fileno()).st_size
            coding = {".br": "br", ".gz": "gzip"}.get(os.path.splitext(source.name)[1], "identity")
            with lock:
                sent.setdefault(path, []).append((size, coding))
            super().copyfile(source, outputfile)

    server.httpd.RequestHandlerClass = Counting
    return sent


def site_bytes(site, coding):
    """The site's files as sent with `coding` (br, gzip or identity): each
    file once, in its precompressed copy where it has one."""
    total = 0
    for name in os.listdir(site):
        path = os.path.join(site, name)
        if not os.path.isfile(path) or name.endswith((".gz", ".br")) or name == "_headers":
            continue
        ext = {"br": ".br", "gzip": ".gz"}.get(coding)
        total += os.path.getsize(path + ext if ext and os.path.isfile(path + ext) else path)
    return total

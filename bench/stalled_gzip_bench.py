#!/usr/bin/env python3
"""Ruv beside tinyproxy with browsers that stop reading a gzip'd page.

Run through bench/stalled_gzip_bench.sh, which installs tinyproxy when it is
missing. Each proxy is a fresh process (ruv with iSendPauseMs 0) in front of
the same local origin, which answers every request with one HTML page of
32 MB compressed about a thousand to one (Content-Encoding: gzip). Then 100
browsers ask for it at once, read the first kilobyte and stop reading,
holding their connections open. The proxy's resident memory (VmRSS from
/proc) is sampled before they come and every half second for 15 s; the
table gives it at a few moments and its peak. Ruv decodes the page (it
converts it), tinyproxy passes it on compressed. The goal: ruv's VmRSS at
most 32 MB throughout. Loopback only; takes about 40 s.
"""
import argparse
import gzip
import http.server
import os
import socket
import socketserver
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_bench import start_ruv, start_tinyproxy  # noqa: E402

PAGE_SIZE = 32 * 1024 * 1024
READ_FIRST = 1024
GOAL_KB = 32 * 1024


def page() -> bytes:
    head, tail = b"<HTML><BODY><P>", b"</P></BODY></HTML>\n"
    return head + b"a" * (PAGE_SIZE - len(head) - len(tail)) + tail


# ---- The origin: a separate process, as in lan_bench.

class OriginHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    body = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        try:
            self.wfile.write(self.body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class OriginServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 1024


def serve_origin(port_file: str):
    OriginHandler.body = gzip.compress(page(), compresslevel=9)
    server = OriginServer(("127.0.0.1", 0), OriginHandler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


# ---- The browsers.

def stalled_browsers(proxy, origin_port, count, seconds):
    """Samples of (seconds since the browsers came, VmRSS kB); the VmRSS before them;
    how many browsers got their first kilobyte; how many of those were decoded."""
    before = proxy.status("VmRSS")
    want = b"GET http://127.0.0.1:%d/page.html HTTP/1.0\r\n\r\n" % origin_port
    browsers = []
    for _ in range(count):
        s = socket.socket()
        # A small window, set before it is agreed: what the browser does not
        # read stays in the proxy's hands.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
        s.settimeout(10)
        s.connect(("127.0.0.1", proxy.port))
        s.sendall(want)
        browsers.append(s)
    start = time.monotonic()
    served = decoded = 0
    for s in browsers:
        got = b""
        try:
            while len(got) < READ_FIRST:
                data = s.recv(READ_FIRST - len(got))
                if not data:
                    break
                got += data
        except OSError:
            pass
        served += len(got) == READ_FIRST
        decoded += b"<P>aaaa" in got
    samples = []
    while True:
        at = time.monotonic() - start
        samples.append((at, proxy.status("VmRSS")))
        if at >= seconds:
            break
        time.sleep(0.5)
    for s in browsers:
        s.close()
    return samples, before, served, decoded


def at(samples, moment):
    return min(samples, key=lambda s: abs(s[0] - moment))[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--browsers", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--origin", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.origin:
        serve_origin(args.origin)
        return 0
    build = os.path.abspath(args.build)
    # ruv as it is installed, its packs beside it.
    if not os.path.exists(os.path.join(build, "bin", "ruvjpn.so")):
        sys.exit("build ruv and its packs in %s first" % build)

    rows = []
    with tempfile.TemporaryDirectory(prefix="stalledbench.") as scratch:
        port_file = os.path.join(scratch, "origin.port")
        origin = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--origin", port_file])
        try:
            while not os.path.exists(port_file):
                if origin.poll() is not None:
                    sys.exit("the origin did not start")
                time.sleep(0.05)
            with open(port_file) as f:
                origin_port = int(f.read())
            for name, start in (("ruv (pause 0)", lambda: start_ruv(build, scratch, 0)),
                                ("tinyproxy", lambda: start_tinyproxy(scratch))):
                proxy = start()
                try:
                    samples, before, served, decoded = stalled_browsers(proxy, origin_port, args.browsers, args.seconds)
                finally:
                    proxy.stop()
                peak = max(kb for _, kb in samples)
                moments = [1, 5, 10, args.seconds]
                measured = "%d/%d served (%d decoded); VmRSS before %.1f MB, %s; peak %.1f MB" % (
                    served, args.browsers, decoded, before / 1024,
                    ", ".join("%.0f s %.1f" % (m, at(samples, m) / 1024) for m in moments), peak / 1024)
                goal = ("met" if peak <= GOAL_KB and served == args.browsers else "MISSED") if name.startswith("ruv") else ""
                rows.append(("%d stalled on %d MB gzip'd" % (args.browsers, PAGE_SIZE >> 20), name, measured, goal))
        finally:
            origin.terminate()
            origin.wait()

    head = ("case", "proxy", "measured (MB)", "goal")
    widths = [max(len(h), max(len(r[i]) for r in rows)) for i, h in enumerate(head)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    return 0


if __name__ == "__main__":
    sys.exit(main())

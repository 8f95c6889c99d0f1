#!/usr/bin/env python3
"""Proxy CPU time per converted page: the real ruv beside its peers on loopback.

Run through bench/cpu_bench.sh, which installs tinyproxy when it is missing.
A 10 MB UTF-8 HTML page (CJK text between tags, links and ASCII words, about
half of its bytes multi-byte) is served by a loopback origin in a process of
its own, plain and gzip'd. Each figure is the CPU time (user + system) one
fetch of the page costs, over several fetches in a row:

  ruv         ruv (iSendPauseMs 0) converting the page to ASCII with
              character references, from /proc/PID/stat before and after;
  tinyproxy   tinyproxy relaying the same bytes unchanged, likewise;
  pipeline    `curl URL | iconv -f utf-8 -t ascii//TRANSLIT`, the children's
              rusage (curl, iconv and the shell together);
  gzip        ruv on the gzip'd page beside `curl URL | gunzip | iconv ...`.

The rounds take turns, so that a busy moment of the machine falls on every
program, and each figure is the median of the rounds. Prints each ratio
beside the peer's figure and the goals (ruv at most 2.5x tinyproxy, at most
1.0x the pipelines); reports and never fails. /proc/PID/stat counts in clock
ticks (usually 10 ms), which is why each round fetches several times.
"""
import argparse
import gzip
import http.server
import os
import random
import resource
import socket
import socketserver
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lan_bench  # noqa: E402  (its proxies and their CPU readings)

PAGE_SIZE = 10 * 1024 * 1024


def utf8_page(size: int) -> bytes:
    """About `size` bytes of UTF-8 HTML, about half the bytes CJK text."""
    rng = random.Random(4711)
    kana = [chr(c) for c in range(0x3041, 0x3094)]
    kanji = [chr(c) for c in range(0x4E00, 0x9FA6)]
    marks = list("、。「」（）！？・")
    words = ["Ruv", "HTTP/1.0", "2024", "PDA", "Linux 6.10", "128 KB", "OK", "ID", "e-mail", "WWW"]
    tags = ["<B>", "</B>", "<BR>", "<I>", "</I>", '<FONT COLOR="#C00000">', "</FONT>"]
    head = "<HTML><HEAD><TITLE>cpu</TITLE></HEAD><BODY>\r\n"
    parts, length, paragraph = [head], len(head), 0
    while length < size:
        pieces = ['<P CLASS="body">']
        for piece in range(12):
            run = "".join(rng.choice(kana) if rng.random() < 0.4 else rng.choice(kanji)
                          for _ in range(rng.randint(4, 27))) + rng.choice(marks)
            pieces.append(run)
            kind = rng.randrange(4)
            if kind == 0:
                pieces.append(" " + rng.choice(words) + " ")
            elif kind == 1:
                pieces.append(rng.choice(tags))
            elif kind == 2:
                pieces.append('<A HREF="http://www.example.com/news/%d.html">%s</A>'
                              % (paragraph * 12 + piece, "".join(rng.choice(kanji) for _ in range(rng.randint(2, 7)))))
            else:
                pieces.append(rng.choice(words))
        html = "".join(pieces) + "</P>\r\n"
        parts.append(html)
        length += len(html.encode())
        paragraph += 1
    parts.append("</BODY></HTML>\r\n")
    return "".join(parts).encode()


# ---- The origin: a process of its own, serving the page files of a folder.

class OriginHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    files = {}

    def do_GET(self):
        body = self.files.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if self.path.endswith(".gz"):
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class OriginServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve_origin(folder: str, port_file: str):
    for name in ("page.html", "page.html.gz"):
        with open(os.path.join(folder, name), "rb") as f:
            OriginHandler.files["/" + name] = f.read()
    server = OriginServer(("127.0.0.1", 0), OriginHandler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


def start_origin(folder: str):
    port_file = os.path.join(folder, "origin.port")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--origin", folder, port_file],
                            stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(port_file):
        if proc.poll() is not None or time.monotonic() > deadline:
            proc.kill()
            sys.exit("the origin did not start")
        time.sleep(0.05)
    with open(port_file) as f:
        return proc, int(f.read())


# ---- The fetches.

def fetch_through(proxy, origin_port: int, path: str) -> bytes:
    with socket.create_connection(("127.0.0.1", proxy.port), timeout=60) as s:
        s.sendall(b"GET http://127.0.0.1:%d%s HTTP/1.0\r\n\r\n" % (origin_port, path.encode()))
        chunks = []
        while True:
            data = s.recv(1 << 20)
            if not data:
                break
            chunks.append(data)
    return lan_bench.body_of(b"".join(chunks))


def proxy_cpu(proxy, origin_port: int, path: str, fetches: int, check) -> float:
    before = proxy.cpu_seconds()
    for _ in range(fetches):
        body = fetch_through(proxy, origin_port, path)
        if not check(body):
            sys.exit("%s sent a wrong body for %s (%d bytes)" % (proxy.name, path, len(body)))
    return (proxy.cpu_seconds() - before) / fetches


def pipeline_cpu(command: str, fetches: int) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(fetches):
        subprocess.run(["sh", "-c", command + " > /dev/null"], check=True, timeout=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) / fetches


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of turns (default 5)")
    parser.add_argument("--fetches", type=int, default=8, help="fetches of the page per round (default 8)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    page = utf8_page(PAGE_SIZE)
    packed = gzip.compress(page, 6)
    characters = sum(1 for c in page.decode() if ord(c) > 0x7F)

    def converted(body: bytes) -> bool:
        # ASCII, every character above it a reference.
        return body.isascii() and body.count(b"&#") >= characters

    with tempfile.TemporaryDirectory(prefix="ruvcpu.") as scratch:
        os.chmod(scratch, 0o755)
        for name, data in (("page.html", page), ("page.html.gz", packed)):
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(data)
        origin, origin_port = start_origin(scratch)
        url = "http://127.0.0.1:%d/page.html" % origin_port
        iconv = "iconv -f utf-8 -t ascii//TRANSLIT"
        ruv = tinyproxy = None
        try:
            ruv = lan_bench.start_ruv(build, scratch, 0)
            tinyproxy = lan_bench.start_tinyproxy(scratch)
            runs = {
                "ruv": lambda: proxy_cpu(ruv, origin_port, "/page.html", args.fetches, converted),
                "tinyproxy": lambda: proxy_cpu(tinyproxy, origin_port, "/page.html", args.fetches,
                                               lambda body: body == page),
                "pipeline": lambda: pipeline_cpu("curl -s %s | %s" % (url, iconv), args.fetches),
                "ruv gzip": lambda: proxy_cpu(ruv, origin_port, "/page.html.gz", args.fetches, converted),
                "gzip pipeline": lambda: pipeline_cpu("curl -s %s.gz | gunzip | %s" % (url, iconv), args.fetches),
            }
            results = {name: [] for name in runs}
            for name, run in runs.items():  # one fetch each first: caches, connections
                run()
            for _ in range(args.rounds):
                for name, run in runs.items():
                    results[name].append(run())
        finally:
            for proxy in (ruv, tinyproxy):
                if proxy is not None:
                    proxy.stop()
            origin.terminate()
            origin.wait(timeout=15)

    cpu = {name: statistics.median(values) for name, values in results.items()}
    print("page: %d bytes of UTF-8 HTML (%d bytes gzip'd), %d characters above ASCII"
          % (len(page), len(packed), characters))
    print("CPU per fetch, medians of %d rounds of %d fetches:" % (args.rounds, args.fetches))
    print("| measurement | ruv | peer | peer's figure | ratio | goal |")
    print("| --- | ---: | --- | ---: | ---: | ---: |")
    rows = [("10 MB UTF-8 converted", "ruv", "tinyproxy (relays unconverted)", "tinyproxy", 2.5),
            ("10 MB UTF-8 converted", "ruv", "curl \\| iconv", "pipeline", 1.0),
            ("10 MB UTF-8, gzip'd", "ruv gzip", "curl \\| gunzip \\| iconv", "gzip pipeline", 1.0)]
    for what, ours, peer_name, peer, goal in rows:
        ratio = cpu[ours] / cpu[peer] if cpu[peer] > 0 else float("inf")
        print("| %s | %.1f ms | %s | %.1f ms | %.2f | <= %.1f%s |"
              % (what, 1000 * cpu[ours], peer_name, 1000 * cpu[peer], ratio, goal, "" if ratio <= goal else " (missed)"))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--origin":
        serve_origin(sys.argv[2], sys.argv[3])
    else:
        sys.exit(main())

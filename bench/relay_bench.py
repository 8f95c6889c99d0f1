#!/usr/bin/env python3
"""Relay throughput of the real ruv program on loopback.

Starts `ruv` from a build directory (on its port 8000, with HOME in a
temporary folder) and a loopback origin server, fetches each case of CASES
through ruv as a browser would, and prints the body bytes the browser
receives per second against the ceiling the relay is built to: one 512-byte
send per 50 ms, 10240 B/s.

A case with a floor fails the run when it stays below that share of the
ceiling. Add a case by appending to CASES.

Without a real language pack in the build (bin/ruvjpn.so), ruv runs from a
temporary copy of its directory with the upper-casing test pack standing in
as ruvjpn.so: raw bodies never reach a pack, but connections need one.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from typing import Callable, Optional

PROXY_PORT = 8000
CEILING = 512 / 0.050  # bytes per second: one 512-byte send per 50 ms


@dataclass
class Case:
    name: str
    content_type: str
    body: bytes
    # Checks the body the browser received; None accepts any.
    check: Optional[Callable[[bytes], bool]] = None
    # Share of the ceiling the case must reach, in percent; None only reports.
    floor: Optional[float] = None


def raw_body(size: int) -> bytes:
    return bytes((i * 7 + 3) % 256 for i in range(size))


def sjis_page(size: int) -> tuple:
    """A Shift_JIS page of about `size` bytes, about half of them Japanese
    text, and that text as the browser should come to read it."""
    import random
    kana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
    kanji = "日本語東京大阪天気予報今週末晴雨曇気温最高低風強波高注意情報詳細案内新聞記事社会経済政治文化"
    marks = "、。「」（）！？・"
    words = ["Ruv", "HTTP/1.0", "2024", "e-mail", "WWW", "PDA", "OK"]
    rng = random.Random(8000)
    parts = ["<HTML><HEAD><TITLE>relay</TITLE></HEAD><BODY>\r\n"]
    texts = []
    length = 0
    while length < size:
        paragraph = []
        for _ in range(12):
            run = "".join(rng.choice(kana + kanji) for _ in range(rng.randint(4, 24))) + rng.choice(marks)
            paragraph.append(run)
            texts.append(run)
            paragraph.append(" " + rng.choice(words) + " ")
        html = "<P>" + "".join(paragraph) + "</P>\r\n"
        parts.append(html)
        length += len(html.encode("cp932"))
    parts.append("</BODY></HTML>\r\n")
    return "".join(parts).encode("cp932"), texts


def read_converted(body: bytes) -> str:
    """The text inside the FONT elements a pack wrote, references read and
    its blanks dropped."""
    import re
    out = []
    for element in re.findall(rb'<FONT FACE="[^"]*">(.*?)(?:</FONT>|$)', body, re.S):
        out.append("".join(chr(int(n)) for n in re.findall(rb"&#(\d+);", element)))
    return "".join(out)


_raw_1mb = raw_body(1024 * 1024)
_sjis_200kb, _sjis_texts = sjis_page(200 * 1024)

CASES = [
    Case("raw 1 MB", "application/octet-stream", _raw_1mb, check=lambda got: got == _raw_1mb, floor=80.0),
    # Converted by ruvjpn, which writes about four bytes for each it reads:
    # the rate is of the bytes the browser receives, against the same
    # ceiling. Every HtmlConvert call ends with a push, so each 512 bytes
    # read end in one short send: about 86 % is the most there is.
    Case("SJIS 200 KB", "text/html", _sjis_200kb, check=lambda got: read_converted(got) == "".join(_sjis_texts),
         floor=75.0),
]


class Origin:
    """Serves each case at /<index>, with its length, then closes."""

    def __init__(self, cases):
        self.cases = cases
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            request = b""
            while b"\r\n\r\n" not in request:
                data = conn.recv(4096)
                if not data:
                    return
                request += data
            path = request.split(b" ", 2)[1].decode()
            case = self.cases[int(path.lstrip("/"))]
            head = ("HTTP/1.0 200 OK\r\nContent-Length: %d\r\nContent-Type: %s\r\n\r\n"
                    % (len(case.body), case.content_type)).encode()
            conn.sendall(head + case.body)
            conn.shutdown(socket.SHUT_WR)
            while conn.recv(4096):
                pass


def program_dir(build: str, scratch: str) -> str:
    bin_dir = os.path.join(build, "bin")
    if os.path.exists(os.path.join(bin_dir, "ruvjpn.so")):
        return bin_dir
    stand_in = os.path.join(build, "tests", "testpack_upper.so")
    if not os.path.exists(stand_in):
        sys.exit("no language pack: build ruvjpn or the test packs first")
    copy = os.path.join(scratch, "bin")
    os.makedirs(copy)
    for name in ("ruv", "libruv.so"):
        shutil.copy2(os.path.join(bin_dir, name), copy)
    shutil.copy2(stand_in, os.path.join(copy, "ruvjpn.so"))
    return copy


def require_free_port():
    probe = socket.socket()
    # As ruv's own listener: connections of an earlier run in TIME_WAIT do
    # not count, a live listener still does.
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", PROXY_PORT))
    except OSError:
        sys.exit("port %d is taken: another program would be measured" % PROXY_PORT)
    finally:
        probe.close()


def wait_for_proxy(proc, patience=10.0):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit("ruv ended at start (is port %d taken?)" % PROXY_PORT)
        try:
            socket.create_connection(("127.0.0.1", PROXY_PORT), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("ruv does not listen on port %d" % PROXY_PORT)


def fetch(origin_port: int, index: int):
    """Returns (body, seconds from the request to the proxy's close)."""
    with socket.create_connection(("127.0.0.1", PROXY_PORT)) as browser:
        start = time.monotonic()
        browser.sendall(b"GET http://127.0.0.1:%d/%d HTTP/1.0\r\n\r\n" % (origin_port, index))
        answer = bytearray()
        while True:
            data = browser.recv(65536)
            if not data:
                break
            answer += data
        elapsed = time.monotonic() - start
    header, _, body = bytes(answer).partition(b"\r\n\r\n")
    return body, elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    failed = False
    with tempfile.TemporaryDirectory(prefix="ruvbench.") as scratch:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        ruv = os.path.join(program_dir(build, scratch), "ruv")
        origin = Origin(CASES)
        require_free_port()
        proc = subprocess.Popen([ruv], env=env, stdin=subprocess.DEVNULL)
        try:
            wait_for_proxy(proc)
            print("ceiling: %.0f B/s (one 512-byte send per 50 ms)" % CEILING)
            for index, case in enumerate(CASES):
                body, elapsed = fetch(origin.port, index)
                rate = len(body) / elapsed
                share = 100.0 * rate / CEILING
                verdict = ""
                if case.check is not None and not case.check(body):
                    verdict = "  WRONG BODY (%d bytes)" % len(body)
                    failed = True
                elif case.floor is not None and share < case.floor:
                    verdict = "  BELOW %.0f %%" % case.floor
                    failed = True
                print("%-12s %9d bytes (%d received) in %7.2f s: %8.0f B/s, %5.1f %% of the ceiling%s"
                      % (case.name, len(case.body), len(body), elapsed, rate, share, verdict))
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

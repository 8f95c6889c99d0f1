#!/usr/bin/env python3
"""Ruv beside tinyproxy under load, on loopback, against one local origin.

Run through bench/load_bench.sh, which installs tinyproxy when it is missing
and raises the open-file limit. Each case starts a fresh proxy process; Ruv
keeps its default iMaxConnections (512) except in (d):

  (a) 5,000 browsers connecting at once, each asking for a 2 KB page: how
      many got the page, the 503 page, or were closed without a byte;
  (b) 2,000 connections that never send a request (Ruv: iRequestTimeoutS 5),
      then one real browser: is it served, and how long does it wait;
  (c) 520 browsers that start a long download and stop reading (Ruv:
      iIdleTimeoutS 5; tinyproxy: Timeout 5): when a new browser is served,
      when the origin's connections are closed, when the proxy's threads are
      back where they started;
  (d) 5,000 connections held open (Ruv: iMaxConnections 65535): the proxy's
      resident memory (VmRSS).

Figures only; nothing here passes or fails.
"""
import argparse
import os
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_bench import SMALL, Proxy, body_of, free_port, request  # noqa: E402

ENDLESS_LIMIT = 256 * 1024 * 1024  # a "long download" ends here at the latest


# ---- The origin: a process of its own, one thread per connection.

def serve_origin(port_file: str):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4096)
    ended = [0]
    lock = threading.Lock()

    def answer(conn):
        with conn:
            got = b""
            while b"\r\n\r\n" not in got:
                data = conn.recv(4096)
                if not data:
                    return
                got += data
            path = got.split(b" ", 2)[1] if got.count(b" ") >= 2 else b"/"
            try:
                if path.endswith(b"/endless"):
                    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
                    block, sent = b"x" * 65536, 0
                    while sent < ENDLESS_LIMIT:
                        conn.sendall(block)
                        sent += len(block)
                else:
                    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                                 % len(SMALL) + SMALL)
            except OSError:
                pass
            if path.endswith(b"/endless"):
                with lock:
                    ended[0] += 1

    def report():
        # The count of ended downloads, for the bench to read.
        while True:
            with lock:
                n = ended[0]
            with open(port_file + ".ended.tmp", "w") as f:
                f.write(str(n))
            os.rename(port_file + ".ended.tmp", port_file + ".ended")
            time.sleep(0.1)

    threading.Thread(target=report, daemon=True).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


# ---- The proxies.

def start_ruv(build, scratch, values):
    home = tempfile.mkdtemp(prefix="home.", dir=scratch)
    config = os.path.join(home, ".config", "ruv")
    os.makedirs(config)
    port = free_port()
    with open(os.path.join(config, "ruv.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n")
        f.write('"iListenPort"=dword:%08x\n' % port)
        for name, value in values.items():
            f.write('"%s"=dword:%08x\n' % (name, value))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return Proxy("ruv", [os.path.join(build, "bin", "ruv")], env, port)


def start_tinyproxy(scratch, timeout_s=3600):
    port = free_port()
    folder = tempfile.mkdtemp(prefix="tinyproxy.", dir=scratch)
    os.chmod(folder, 0o777)
    conf = os.path.join(folder, "tinyproxy.conf")
    lines = ["Port %d" % port, "Listen 127.0.0.1", "Timeout %d" % timeout_s, "MaxClients 10000",
             "Allow 127.0.0.1", "LogLevel Critical", 'LogFile "%s"' % os.path.join(folder, "tinyproxy.log"),
             "DisableViaHeader Yes"]
    if os.geteuid() == 0:
        lines += ["User nobody", "Group nogroup"]
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    return Proxy("tinyproxy", ["tinyproxy", "-d", "-c", conf], dict(os.environ), port)


def threads_of(proxy) -> int:
    """Every thread of the proxy and of its children (tinyproxy forks)."""
    total = proxy.status("Threads")
    try:
        with open("/proc/%d/task/%d/children" % (proxy.proc.pid, proxy.proc.pid)) as f:
            for child in f.read().split():
                try:
                    with open("/proc/%s/status" % child) as s:
                        total += next(int(l.split()[1]) for l in s if l.startswith("Threads:"))
                except OSError:
                    pass
    except OSError:
        pass
    return total


def rss_of(proxy) -> int:
    """VmRSS in kB of the proxy and its children."""
    total = proxy.status("VmRSS")
    try:
        with open("/proc/%d/task/%d/children" % (proxy.proc.pid, proxy.proc.pid)) as f:
            for child in f.read().split():
                try:
                    with open("/proc/%s/status" % child) as s:
                        total += next(int(l.split()[1]) for l in s if l.startswith("VmRSS:"))
                except OSError:
                    pass
    except OSError:
        pass
    return total


# ---- The browsers.

def burst(proxy, origin_port, count, patience_s=120):
    """How many got the page, the 503 page, nothing at all, or something else;
    the seconds until the last answer."""
    sel = selectors.DefaultSelector()
    want = request(origin_port, "/small.html")
    answers = {}
    for i in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", proxy.port))
        sel.register(s, selectors.EVENT_WRITE, i)
        answers[i] = bytearray()
    start = time.monotonic()
    left = count
    while left > 0 and time.monotonic() - start < patience_s:
        for key, events in sel.select(timeout=1):
            s, i = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                try:
                    s.sendall(want)
                    sel.modify(s, selectors.EVENT_READ, i)
                    continue
                except OSError:
                    data = b""
            else:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
            if data:
                answers[i] += data
            else:
                sel.unregister(s)
                s.close()
                left -= 1
    elapsed = time.monotonic() - start
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    page = sum(1 for a in answers.values() if body_of(bytes(a)) == SMALL)
    busy = sum(1 for a in answers.values() if a.startswith(b"HTTP/1.0 503"))
    empty = sum(1 for a in answers.values() if not a)
    return page, busy, empty, count - page - busy - empty, elapsed


def one_fetch(proxy, origin_port, patience_s=30):
    """(served the page, seconds)."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", proxy.port), timeout=patience_s) as browser:
            browser.sendall(request(origin_port, "/small.html"))
            answer = bytearray()
            while time.monotonic() - start < patience_s:
                data = browser.recv(65536)
                if not data:
                    break
                answer += data
        return body_of(bytes(answer)) == SMALL, time.monotonic() - start
    except OSError:
        return False, time.monotonic() - start


def idle_then_one(proxy, origin_port, idle):
    held = []
    for _ in range(idle):
        try:
            held.append(socket.create_connection(("127.0.0.1", proxy.port), timeout=5))
        except OSError:
            break
    time.sleep(1.0)  # each accepted, or queued
    served, seconds = one_fetch(proxy, origin_port)
    for s in held:
        s.close()
    return len(held), served, seconds


def stalled_readers(proxy, origin_port, count, ended_file, patience_s=60):
    """(a new browser served, its seconds; seconds until every origin
    connection had ended; seconds until the proxy's threads were back), each
    from the moment every stalled request was sent."""
    base_threads = threads_of(proxy)
    with open(ended_file) as f:
        ended_before = int(f.read() or 0)
    stalled = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", proxy.port), timeout=5)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        s.sendall(request(origin_port, "/endless"))
        stalled.append(s)
    start = time.monotonic()
    time.sleep(1.0)  # every download under way and stuck
    served, seconds = one_fetch(proxy, origin_port, patience_s)
    new_browser = seconds + 1.0
    origins_done = threads_back = None
    while time.monotonic() - start < patience_s and (origins_done is None or threads_back is None):
        now = time.monotonic() - start
        try:
            with open(ended_file) as f:
                ended = int(f.read() or 0) - ended_before
        except (OSError, ValueError):
            ended = 0
        if origins_done is None and ended >= count:
            origins_done = now
        if threads_back is None and threads_of(proxy) <= base_threads:
            threads_back = now
        time.sleep(0.1)
    for s in stalled:
        s.close()
    return served, new_browser, origins_done, threads_back


def held_open(proxy, count):
    held = []
    for _ in range(count):
        try:
            held.append(socket.create_connection(("127.0.0.1", proxy.port), timeout=5))
        except OSError:
            break
    time.sleep(2.0)
    rss = rss_of(proxy)
    threads = threads_of(proxy)
    for s in held:
        s.close()
    return len(held), rss, threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--burst", type=int, default=5000)
    parser.add_argument("--idle", type=int, default=2000)
    parser.add_argument("--stalled", type=int, default=520)
    parser.add_argument("--held", type=int, default=5000)
    parser.add_argument("--only", default="abcd", help="the cases to run, by letter (default: abcd)")
    parser.add_argument("--origin", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.origin:
        serve_origin(args.origin)
        return 0
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "bin", "ruvjpn.so")):
        sys.exit("build ruv and ruvjpn in %s first" % build)

    rows = []
    with tempfile.TemporaryDirectory(prefix="loadbench.") as scratch:
        port_file = os.path.join(scratch, "origin.port")
        origin = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--origin", port_file])
        try:
            while not os.path.exists(port_file) or not os.path.exists(port_file + ".ended"):
                if origin.poll() is not None:
                    sys.exit("the origin did not start")
                time.sleep(0.05)
            with open(port_file) as f:
                origin_port = int(f.read())

            def each(start, case):
                proxy = start()
                try:
                    return case(proxy)
                finally:
                    proxy.stop()

            fmt = lambda x: "never" if x is None else "%.1f s" % x
            cases = set(args.only)
            for name, start in (("ruv", lambda: start_ruv(build, scratch, {})),
                                ("tinyproxy", lambda: start_tinyproxy(scratch))) if "a" in cases else ():
                page, busy, empty, other, seconds = each(start, lambda p: burst(p, origin_port, args.burst))
                rows.append(("(a) %d at once" % args.burst, name,
                             "%d page, %d 503, %d closed with 0 bytes, %d other; last in %.1f s"
                             % (page, busy, empty, other, seconds)))
            for name, start in (("ruv", lambda: start_ruv(build, scratch, {"iRequestTimeoutS": 5})),
                                ("tinyproxy", lambda: start_tinyproxy(scratch))) if "b" in cases else ():
                held, served, seconds = each(start, lambda p: idle_then_one(p, origin_port, args.idle))
                rows.append(("(b) %d idle + 1" % args.idle, name, "%d connected; the browser %s in %.2f s"
                             % (held, "served" if served else "NOT served", seconds)))
            for name, start in (("ruv", lambda: start_ruv(build, scratch, {"iIdleTimeoutS": 5, "iSendPauseMs": 0})),
                                ("tinyproxy", lambda: start_tinyproxy(scratch, 5))) if "c" in cases else ():
                served, new, origins, threads = each(
                    start, lambda p: stalled_readers(p, origin_port, args.stalled, port_file + ".ended"))
                rows.append(("(c) %d stalled, idle 5 s" % args.stalled, name,
                             "new browser %s at %.1f s; origin connections closed: %s; threads back: %s"
                             % ("served" if served else "NOT served", new, fmt(origins), fmt(threads))))
            for name, start in (("ruv", lambda: start_ruv(build, scratch, {"iMaxConnections": 65535,
                                                                          "iRequestTimeoutS": 3600})),
                                ("tinyproxy", lambda: start_tinyproxy(scratch))) if "d" in cases else ():
                held, rss, threads = each(start, lambda p: held_open(p, args.held))
                rows.append(("(d) %d held open" % args.held, name,
                             "%d held; VmRSS %.0f MB, %d threads" % (held, rss / 1024, threads)))
        finally:
            origin.terminate()
            origin.wait()

    head = ("case", "proxy", "measured")
    widths = [max(len(h), max(len(r[i]) for r in rows)) for i, h in enumerate(head)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    return 0


if __name__ == "__main__":
    sys.exit(main())

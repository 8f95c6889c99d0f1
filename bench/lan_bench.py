#!/usr/bin/env python3
"""Ruv beside tinyproxy on loopback, against one local origin.

Run through bench/lan_bench.sh, which installs tinyproxy when it is missing
and raises the open-file limit. Each case starts a fresh proxy process:

  (a) 1,000 browsers at once, each fetching a small page (checked byte for
      byte); the proxy's resident memory (VmHWM, the peak, and VmRSS at the
      end) from /proc;
  (b) 5,000 idle connections held open, then one more browser fetches the
      small page: is it served, and how long does it take;
  (c) a 10 MB raw answer with iSendPauseMs 0: throughput, and CPU time per
      MB (utime + stime of /proc/<pid>/stat over the transfers);
  (d) the same 10 MB with the default pause of 50 ms: measured for a bounded
      time (the whole of it takes about 17 minutes), its time projected.

The goals: (a) at most 64 MB; (b) served; (c) at least half of tinyproxy's
throughput and at most twice its CPU per MB. The table says which are met.
"""
import argparse
import http.server
import os
import selectors
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

SMALL = b"<HTML><BODY>" + b"".join(b"<P>line %04d of the small page</P>\n" % i for i in range(60)) + b"</BODY></HTML>"
BIG_SIZE = 10 * 1024 * 1024
TICKS = os.sysconf("SC_CLK_TCK")


def big_body() -> bytes:
    block = bytes((i * 7 + 3) % 256 for i in range(65536))
    return block * (BIG_SIZE // len(block))


# ---- The origin: a separate process, so that it never shares the clients' interpreter.

class OriginHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    big = b""

    def do_GET(self):
        body, kind = (self.big, "application/octet-stream") if self.path.endswith("/big.bin") else (SMALL, "text/html")
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class OriginServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 8192


def serve_origin(port_file: str):
    OriginHandler.big = big_body()
    server = OriginServer(("127.0.0.1", 0), OriginHandler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


# ---- The proxies.

def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(proc, port, patience=15.0):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit("the proxy ended at start: %s" % proc.args)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("the proxy does not listen on %d: %s" % (port, proc.args))


class Proxy:
    def __init__(self, name, argv, env, port):
        self.name, self.port = name, port
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_listening(self.proc, port)

    def status(self, field) -> int:  # kB
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self) -> float:
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def start_ruv(build, scratch, pause_ms):
    home = tempfile.mkdtemp(prefix="home.", dir=scratch)
    config = os.path.join(home, ".config", "ruv")
    os.makedirs(config)
    port = free_port()
    with open(os.path.join(config, "ruv.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n")
        f.write('"iListenPort"=dword:%08x\n"iSendPauseMs"=dword:%08x\n' % (port, pause_ms))
        f.write('"iMaxConnections"=dword:0000ffff\n"iRequestTimeoutS"=dword:00000e10\n')
        f.write('"iIdleTimeoutS"=dword:00015180\n')
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return Proxy("ruv", [os.path.join(build, "bin", "ruv")], env, port)


def start_tinyproxy(scratch):
    port = free_port()
    folder = tempfile.mkdtemp(prefix="tinyproxy.", dir=scratch)
    os.chmod(folder, 0o777)
    conf = os.path.join(folder, "tinyproxy.conf")
    lines = ["Port %d" % port, "Listen 127.0.0.1", "Timeout 3600", "MaxClients 10000", "Allow 127.0.0.1",
             "LogLevel Critical", 'LogFile "%s"' % os.path.join(folder, "tinyproxy.log"), "DisableViaHeader Yes"]
    if os.geteuid() == 0:
        lines += ["User nobody", "Group nogroup"]
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    return Proxy("tinyproxy", ["tinyproxy", "-d", "-c", conf], dict(os.environ), port)


# ---- The browsers.

def request(origin_port, path):
    return b"GET http://127.0.0.1:%d%s HTTP/1.0\r\n\r\n" % (origin_port, path.encode())


def body_of(answer: bytes) -> bytes:
    return answer.partition(b"\r\n\r\n")[2]


def fetch(proxy, origin_port, path, limit_s=None):
    """(bytes of the answer, seconds); stops after limit_s when given."""
    with socket.create_connection(("127.0.0.1", proxy.port)) as browser:
        start = time.monotonic()
        browser.sendall(request(origin_port, path))
        answer = bytearray()
        if limit_s is not None:
            browser.settimeout(0.5)
        while True:
            if limit_s is not None and time.monotonic() - start > limit_s:
                break
            try:
                data = browser.recv(1 << 20)
            except socket.timeout:
                continue
            if not data:
                break
            answer += data
        return bytes(answer), time.monotonic() - start


def many_at_once(proxy, origin_port, count):
    """(answers byte-exact, seconds, peak VmRSS seen in kB)."""
    sel = selectors.DefaultSelector()
    want = request(origin_port, "/small.html")
    answers = {}
    for i in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", proxy.port))
        sel.register(s, selectors.EVENT_WRITE, i)
        answers[i] = bytearray()
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], proxy.status("VmRSS"))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.monotonic()
    open_count = count
    deadline = start + 120
    while open_count > 0 and time.monotonic() < deadline:
        for key, events in sel.select(timeout=1):
            s, i = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                try:
                    s.sendall(want)
                except OSError:
                    sel.unregister(s)
                    s.close()
                    open_count -= 1
                    continue
                sel.modify(s, selectors.EVENT_READ, i)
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
                    open_count -= 1
    elapsed = time.monotonic() - start
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    done.set()
    sampler.join()
    exact = sum(1 for a in answers.values() if body_of(bytes(a)) == SMALL)
    return exact, elapsed, peak[0]


def idle_then_one(proxy, origin_port, idle):
    """(idle connections held, the proxy's threads and memory then, the new browser's
    answer was exact, its seconds, the same browser's seconds before any idle)."""
    _, alone = fetch(proxy, origin_port, "/small.html")
    held = []
    for _ in range(idle):
        try:
            held.append(socket.create_connection(("127.0.0.1", proxy.port), timeout=5))
        except OSError:
            break
    time.sleep(1.0)  # every one accepted and waiting for its request
    try:
        answer, seconds = fetch(proxy, origin_port, "/small.html", limit_s=30)
        exact = body_of(answer) == SMALL
    except OSError:
        exact, seconds = False, float("nan")
    alive, threads = len(held), "%d threads, VmRSS %.0f MB" % (proxy.status("Threads"), proxy.status("VmRSS") / 1024)
    for s in held:
        s.close()
    return alive, threads, exact, seconds, alone


def unpaced_transfer(proxy, origin_port, big, repeats):
    """(MB/s, CPU ms per MB, every answer exact)."""
    cpu_before = proxy.cpu_seconds()
    total_s, exact = 0.0, True
    for _ in range(repeats):
        answer, seconds = fetch(proxy, origin_port, "/big.bin")
        exact = exact and body_of(answer) == big
        total_s += seconds
    cpu = proxy.cpu_seconds() - cpu_before
    mb = repeats * BIG_SIZE / 1e6
    return mb / total_s, 1000.0 * cpu / mb, exact


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--connections", type=int, default=1000)
    parser.add_argument("--idle", type=int, default=5000)
    parser.add_argument("--repeats", type=int, default=10, help="10 MB transfers per proxy in (c)")
    parser.add_argument("--paced-seconds", type=float, default=10.0, help="how long (d) measures")
    parser.add_argument("--origin", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.origin:
        serve_origin(args.origin)
        return 0
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "bin", "ruvjpn.so")):
        sys.exit("build ruv and ruvjpn in %s first" % build)

    big = big_body()
    rows = []
    with tempfile.TemporaryDirectory(prefix="lanbench.") as scratch:
        port_file = os.path.join(scratch, "origin.port")
        origin = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--origin", port_file])
        try:
            while not os.path.exists(port_file):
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

            ruv_default = lambda: start_ruv(build, scratch, 50)
            ruv_unpaced = lambda: start_ruv(build, scratch, 0)
            tiny = lambda: start_tinyproxy(scratch)

            def at_once(proxy):
                exact, seconds, peak = many_at_once(proxy, origin_port, args.connections)
                return exact, seconds, peak, proxy.status("VmHWM"), proxy.status("VmRSS")

            for name, start in (("ruv (pause 50)", ruv_default), ("ruv (pause 0)", ruv_unpaced), ("tinyproxy", tiny)):
                exact, seconds, peak, hwm, rss = each(start, at_once)
                ok = exact == args.connections and (not name.startswith("ruv") or hwm <= 64 * 1024)
                rows.append(("(a) %d at once" % args.connections, name,
                             "%d/%d exact in %.1f s; VmHWM %.1f MB, VmRSS now %.1f MB"
                             % (exact, args.connections, seconds, hwm / 1024, rss / 1024),
                             ("met" if ok else "MISSED") if name.startswith("ruv") else ""))

            for name, start in (("ruv (pause 50)", ruv_default), ("tinyproxy", tiny)):
                alive, threads, exact, seconds, alone = each(start, lambda p: idle_then_one(p, origin_port, args.idle))
                rows.append(("(b) %d idle + 1" % args.idle, name,
                             "%d held (%s); new browser %s in %.2f s (%.2f s without the idle ones)"
                             % (alive, threads, "served" if exact else "NOT served", seconds, alone),
                             ("met" if exact and alive == args.idle else "MISSED") if name.startswith("ruv") else ""))

            ruv_rate, ruv_cpu, ruv_exact = each(ruv_unpaced, lambda p: unpaced_transfer(p, origin_port, big, args.repeats))
            tp_rate, tp_cpu, tp_exact = each(tiny, lambda p: unpaced_transfer(p, origin_port, big, args.repeats))
            met = ruv_exact and ruv_rate >= 0.5 * tp_rate and ruv_cpu <= 2 * tp_cpu
            rows.append(("(c) 10 MB x%d" % args.repeats, "ruv (pause 0)",
                         "%.0f MB/s, %.1f ms CPU/MB%s (%.0f %% of tinyproxy's rate, %.2fx its CPU/MB)"
                         % (ruv_rate, ruv_cpu, "" if ruv_exact else ", WRONG BYTES", 100 * ruv_rate / tp_rate,
                            ruv_cpu / tp_cpu if tp_cpu > 0 else float("inf")), "met" if met else "MISSED"))
            rows.append(("(c) 10 MB x%d" % args.repeats, "tinyproxy",
                         "%.0f MB/s, %.1f ms CPU/MB%s" % (tp_rate, tp_cpu, "" if tp_exact else ", WRONG BYTES"), ""))

            def paced(proxy):
                answer, seconds = fetch(proxy, origin_port, "/big.bin", limit_s=args.paced_seconds)
                got = len(body_of(answer))
                return got / seconds

            rate = each(ruv_default, paced)
            rows.append(("(d) 10 MB paced", "ruv (pause 50)",
                         "%.1f kB/s over %.0f s; the 10 MB would take %.0f min" % (rate / 1000, args.paced_seconds,
                                                                                  BIG_SIZE / rate / 60), ""))
        finally:
            origin.terminate()
            origin.wait()

    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    head = ("case", "proxy", "measured", "goal")
    widths = [max(w, len(h)) for w, h in zip(widths, head)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    return 0


if __name__ == "__main__":
    sys.exit(main())

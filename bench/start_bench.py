#!/usr/bin/env python3
"""`ruv --console` beside tinyproxy at start: how long from exec to a port
that takes connections, and how much memory each holds once idle.

Run through bench/start_bench.sh, which installs tinyproxy when it is
missing. Each run starts a fresh process with no display in its
environment (as a systemd service has none), connects to its port in a
tight loop until it is taken, waits a moment, reads VmRSS from /proc and
ends it. The medians of the runs and ruv's ratios to tinyproxy are printed,
with the number of shared objects each has mapped.
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_bench import free_port  # noqa: E402


def ruv_command(build, scratch):
    home = tempfile.mkdtemp(prefix="home.", dir=scratch)
    config = os.path.join(home, ".config", "ruv")
    os.makedirs(config)
    port = free_port()
    with open(os.path.join(config, "ruv.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n")
        f.write('"iListenPort"=dword:%08x\n' % port)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return [os.path.join(build, "bin", "ruv"), "--console"], env, port


def tinyproxy_command(scratch):
    port = free_port()
    folder = tempfile.mkdtemp(prefix="tinyproxy.", dir=scratch)
    os.chmod(folder, 0o777)
    conf = os.path.join(folder, "tinyproxy.conf")
    lines = ["Port %d" % port, "Listen 127.0.0.1", "Allow 127.0.0.1", "LogLevel Critical",
             'LogFile "%s"' % os.path.join(folder, "tinyproxy.log")]
    if os.geteuid() == 0:
        lines += ["User nobody", "Group nogroup"]
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return ["tinyproxy", "-d", "-c", conf], env, port


def field_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def shared_objects(pid):
    with open("/proc/%d/maps" % pid) as f:
        return len({line.split()[-1] for line in f if ".so" in line.split()[-1]})


def one_run(argv, env, port, settle_s):
    """(ms from exec to a taken connection, idle VmRSS in kB, shared objects)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        deadline = start + 15
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if proc.poll() is not None or time.perf_counter() > deadline:
                    sys.exit("%s did not listen on %d" % (argv[0], port))
        elapsed_ms = (time.perf_counter() - start) * 1000
        time.sleep(settle_s)
        return elapsed_ms, field_kb(proc.pid, "VmRSS"), shared_objects(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build", help="the build directory (default: build)")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--settle", type=float, default=0.3, help="seconds idle before VmRSS is read")
    args = parser.parse_args()

    results = {}
    with tempfile.TemporaryDirectory(prefix="start_bench.") as scratch:
        os.chmod(scratch, 0o755)
        makers = {"ruv --console": lambda: ruv_command(args.build, scratch),
                  "tinyproxy": lambda: tinyproxy_command(scratch)}
        for name in makers:
            results[name] = []
        # Interleaved, so that a busy moment of the machine falls on both.
        for _ in range(args.runs):
            for name, make in makers.items():
                results[name].append(one_run(*make(), args.settle))

    medians = {name: [statistics.median(r[i] for r in runs) for i in range(3)] for name, runs in results.items()}
    print("%d runs each, medians" % args.runs)
    print("| program | start to listening | idle VmRSS | shared objects mapped |")
    print("|---|---|---|---|")
    for name, (ms, rss, objects) in medians.items():
        print("| %s | %.1f ms | %.1f MB | %d |" % (name, ms, rss / 1024, objects))
    ruv, tiny = medians["ruv --console"], medians["tinyproxy"]
    print("ruv / tinyproxy: start %.2fx, idle memory %.2fx" % (ruv[0] / tiny[0], ruv[1] / tiny[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

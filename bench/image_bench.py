#!/usr/bin/env python3
"""ConvertForOldBrowser beside `vips copy` and ImageMagick's `convert`: a
1 MB WebP photo to JPEG, each tool a fresh process per image, so that
process start counts alike.

Run through bench/image_bench.sh, which installs the two peers when they
are missing. The photos are made by build/bench/image_bench itself
(gradients under blurred noise, about 1 MB at two sizes). Each round runs
the three in a rotating order; a process's wall time is from spawn to
exit, its peak resident memory (VmHWM) is ru_maxrss from wait4. Medians
are printed with Ruv's ratio to each peer, and the peak of a process that
only starts libvips, so that the conversion's own share shows.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

SIZES = [(2048, 1536), (3072, 2048)]


def run(command):
    """Wall seconds and peak resident KB of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise SystemExit("%s failed: %s" % (command[0], error.strip()))
    return elapsed, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "image_bench")
    with tempfile.TemporaryDirectory(prefix="image_bench.") as scratch:
        for width, height in SIZES:
            photo = os.path.join(scratch, "photo.webp")
            subprocess.run([bench, "make", photo, str(width), str(height)], check=True)
            tools = {
                "ruv": [bench, "convert", photo, os.path.join(scratch, "ruv.jpg")],
                "vips copy": ["vips", "copy", photo, os.path.join(scratch, "vips.jpg")],
                "convert": ["convert", photo, os.path.join(scratch, "magick.jpg")],
            }
            times = {name: [] for name in tools}
            peaks = {name: [] for name in tools}
            names = list(tools)
            for round_ in range(args.runs):
                for name in names[round_ % 3:] + names[:round_ % 3]:
                    elapsed, peak = run(tools[name])
                    times[name].append(elapsed)
                    peaks[name].append(peak)
            _, started = run([bench, "start"])
            print("%dx%d WebP photo, %d bytes, to JPEG (%d rounds, medians):" %
                  (width, height, os.path.getsize(photo), args.runs))
            ours = statistics.median(times["ruv"])
            our_peak = statistics.median(peaks["ruv"])
            for name in names:
                t = statistics.median(times[name])
                kb = statistics.median(peaks[name])
                print("  %-9s %6.1f ms  peak %6.1f MB  output %7d bytes" %
                      (name, t * 1e3, kb / 1024, os.path.getsize(tools[name][-1])))
            print("  ruv / vips copy: %.2f (goal at most 1.5)" % (ours / statistics.median(times["vips copy"])))
            print("  ruv / convert:   %.2f (goal at most 0.5)" % (ours / statistics.median(times["convert"])))
            print("  ruv peak %.1f MB (goal at most 64): libvips started alone %.1f MB, the conversion %.1f MB" %
                  (our_peak / 1024, started / 1024, (our_peak - started) / 1024))


if __name__ == "__main__":
    main()

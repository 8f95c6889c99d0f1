#!/usr/bin/env bash
# Ruv beside tinyproxy under load on loopback (5,000 browsers at once, 2,000
# idle connections and a browser, 520 stalled readers, memory with 5,000
# open): bench/load_bench.sh [BUILD_DIR] [options of bench/load_bench.py].
# Run on demand; takes about two minutes.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need tinyproxy tinyproxy
# Every browser and idle connection is a descriptor here and one in the proxy.
ulimit -n "$(ulimit -Hn)"
exec python3 "$(dirname "$0")/load_bench.py" "$@"

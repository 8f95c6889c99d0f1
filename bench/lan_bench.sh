#!/usr/bin/env bash
# Ruv beside tinyproxy on loopback (memory with 1,000 browsers at once, 5,000
# idle connections, 10 MB unpaced and paced): bench/lan_bench.sh [BUILD_DIR]
# [options of bench/lan_bench.py]. Run on demand; takes about two minutes.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need tinyproxy tinyproxy
# Every browser and idle connection is a descriptor here and one in the proxy.
ulimit -n "$(ulimit -Hn)"
exec python3 "$(dirname "$0")/lan_bench.py" "$@"

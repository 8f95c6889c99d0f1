#!/usr/bin/env bash
# Proxy CPU time per converted 10 MB UTF-8 page, ruv beside tinyproxy and
# curl | iconv: bench/cpu_bench.sh [BUILD_DIR] [--rounds N] [--fetches N].
# Run on demand; takes about a minute.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need tinyproxy tinyproxy
exec python3 "$(dirname "$0")/cpu_bench.py" "$@"

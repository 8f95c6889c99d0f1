#!/usr/bin/env bash
# Memory of the real program beside tinyproxy while 100 browsers stop
# reading a gzip'd page: bench/stalled_gzip_bench.sh [BUILD_DIR] [options of
# bench/stalled_gzip_bench.py]. Run on demand; takes about 40 seconds.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need tinyproxy tinyproxy
exec python3 "$(dirname "$0")/stalled_gzip_bench.py" "$@"

#!/usr/bin/env bash
# Memory of the real program beside tinyproxy while 100 browsers stop
# reading a gzip'd page: bench/stalled_gzip_bench.sh [BUILD_DIR] [options of
# bench/stalled_gzip_bench.py]. Run on demand; takes about 40 seconds.
set -euo pipefail
if ! command -v tinyproxy > /dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y tinyproxy > /dev/null || {
        "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y tinyproxy > /dev/null
    }
fi
exec python3 "$(dirname "$0")/stalled_gzip_bench.py" "$@"

#!/usr/bin/env bash
# Proxy CPU time per converted 10 MB UTF-8 page, ruv beside tinyproxy and
# curl | iconv: bench/cpu_bench.sh [BUILD_DIR] [--rounds N] [--fetches N].
# Run on demand; takes about a minute.
set -euo pipefail
if ! command -v tinyproxy > /dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y tinyproxy > /dev/null || {
        "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y tinyproxy > /dev/null
    }
fi
exec python3 "$(dirname "$0")/cpu_bench.py" "$@"

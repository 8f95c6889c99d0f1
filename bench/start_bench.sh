#!/usr/bin/env bash
# `ruv --console` beside tinyproxy at start: start-to-listening time and idle
# memory over several runs: bench/start_bench.sh [BUILD_DIR] [--runs N].
# Run on demand; takes a few seconds.
set -euo pipefail
if ! command -v tinyproxy > /dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y tinyproxy > /dev/null || {
        "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y tinyproxy > /dev/null
    }
fi
exec python3 "$(dirname "$0")/start_bench.py" "$@"

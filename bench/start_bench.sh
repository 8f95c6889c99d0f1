#!/usr/bin/env bash
# `ruv --console` beside tinyproxy at start: start-to-listening time and idle
# memory over several runs: bench/start_bench.sh [BUILD_DIR] [--runs N].
# Run on demand; takes a few seconds.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need tinyproxy tinyproxy
exec python3 "$(dirname "$0")/start_bench.py" "$@"

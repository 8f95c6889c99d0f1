#!/usr/bin/env bash
# Relay throughput of the real ruv program: bench/relay_bench.sh [BUILD_DIR]
# (default build). Takes about four minutes; fails below each case's floor.
exec python3 "$(dirname "$0")/relay_bench.py" "$@"

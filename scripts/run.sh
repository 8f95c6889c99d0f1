#!/usr/bin/env bash
# Builds Ruv and runs it: the proxy listens on 127.0.0.1:8000.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ruv_install_missing build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build
exec build/bin/ruv "$@"

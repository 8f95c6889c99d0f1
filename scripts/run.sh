#!/usr/bin/env bash
# Builds Ruv and runs it: the proxy listens on 127.0.0.1:8000.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ruv_install_missing build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
# The program and its libraries only; the tests and benchmarks build with
# cmake --build build.
cmake --build build --target ruv language_packs
exec build/bin/ruv "$@"

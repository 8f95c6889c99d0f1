#!/usr/bin/env bash
# Builds the Debian package from a clean tree: a Release build (-O2, NDEBUG,
# no sanitizers, no tests) installed under /usr, packed by CPack into
# build-package/ruv_<version>_<arch>.deb.
# RUV_JOBS caps the parallel jobs (default: every core); arguments go to
# cmake, e.g. -DRUV_PACKAGE_MAINTAINER="Jane Doe <jane@example.org>".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ruv_install_missing package

dir=build-package
rm -rf "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DRUV_BENCH=OFF -DRUV_FUZZ=OFF \
    -DRUV_SANITIZE= "$@" > /dev/null
cmake --build "$dir" -j "${RUV_JOBS:-$(nproc)}"
(cd "$dir" && cpack -G DEB)
ls "$dir"/*.deb

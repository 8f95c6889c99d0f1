#!/usr/bin/env bash
# ConvertForOldBrowser beside `vips copy` and ImageMagick's `convert` on a
# 1 MB WebP photo: bench/image_bench.sh [BUILD_DIR] [--runs N]. Needs a
# build with -DRUV_BENCH=ON; run on demand, takes about half a minute.
set -euo pipefail
source "$(dirname "$0")/peers.sh"
bench_need vips libvips-tools convert imagemagick
exec python3 "$(dirname "$0")/image_bench.py" "$@"

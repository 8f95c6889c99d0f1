#!/usr/bin/env bash
# ConvertForOldBrowser beside `vips copy` and ImageMagick's `convert` on a
# 1 MB WebP photo: bench/image_bench.sh [BUILD_DIR] [--runs N]. Needs a
# build with -DRUV_BENCH=ON; run on demand, takes about half a minute.
set -euo pipefail
missing=()
command -v vips > /dev/null || missing+=(libvips-tools)
command -v convert > /dev/null || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null || {
        "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null
    }
fi
exec python3 "$(dirname "$0")/image_bench.py" "$@"

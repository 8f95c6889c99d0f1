#!/usr/bin/env bash
# Installs the Debian packages Ruv needs to build, run and test, when they
# are missing. Sourced by run.sh and test.sh; "build" (the program alone) or
# "test" (also the tests, benchmarks, clang and what the end-to-end tests
# drive) or "package" (also the Debian packaging tools) picks the set.
set -euo pipefail

ruv_packages_build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev zlib1g-dev libbrotli-dev libssl-dev libboost-url1.81-dev libidn2-dev)
# libvips converts the images old browsers cannot decode.
ruv_packages_build+=(libvips-dev)
ruv_packages_test=(libgtest-dev libgmock-dev libbenchmark-dev libicu-dev binutils
                   clang libclang-rt-14-dev python3 curl chromium xvfb xauth trayer tint2 xdotool
                   x11-utils imagemagick fonts-dejavu-core)
# A font with Chinese, Japanese and Korean, so that Chromium draws the pages
# of the charset tests as characters rather than empty boxes.
ruv_packages_test+=(fonts-wqy-microhei)
# groff, for the check that the man page renders without a warning.
ruv_packages_test+=(groff-base)
# ip, for the tests that set up a small LAN beside the private network.
ruv_packages_test+=(iproute2)
# What CPack needs for the Debian package and its Depends; the package test
# drives it too.
ruv_packages_package=(dpkg-dev file)
ruv_packages_test+=("${ruv_packages_package[@]}")
# lintian, Debian's check of that package, which the package test runs.
ruv_packages_test+=(lintian)

ruv_install_missing() {
    local wanted=("${ruv_packages_build[@]}")
    case ${1:-build} in
        test) wanted+=("${ruv_packages_test[@]}") ;;
        package) wanted+=("${ruv_packages_package[@]}") ;;
    esac
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

#!/usr/bin/env bash
# Builds everything and runs every test: a plain build and one under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
kx_install_packages "${KX_NATIVE_PACKAGES[@]}"

jobs=$(nproc)
run_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== native build"
run_build "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
